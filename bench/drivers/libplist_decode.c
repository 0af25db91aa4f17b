/* Decode driver for bench/compare: libplist (see measure.h). The timed part
   includes freeing the tree, as our driver's does. */
#include <plist/plist.h>

#include "measure.h"

int main(int argc, char** argv) {
  size_t size = 0;
  char* bytes;
  int count, i;
  long before;
  if (argc != 3) return 2;
  bytes = measureReadFile(argv[1], &size);
  if (bytes == NULL) return 1;
  count = atoi(argv[2]);
  before = measureRssKb();
  printf("times:");
  for (i = 0; i < count; ++i) {
    plist_t root = NULL;
    double start = measureNow();
    if (size >= 6 && memcmp(bytes, "bplist", 6) == 0) {
      plist_from_bin(bytes, (uint32_t)size, &root);
    } else {
      plist_from_xml(bytes, (uint32_t)size, &root);
    }
    if (root == NULL) {
      fprintf(stderr, "libplist could not decode %s\n", argv[1]);
      return 1;
    }
    plist_free(root);
    printf(" %.9f", measureNow() - start);
  }
  printf("\nmemory: %ld %ld\n", before, measurePeakKb());
  free(bytes);
  return 0;
}
