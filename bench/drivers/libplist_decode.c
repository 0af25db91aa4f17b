/* Decode driver for bench/compare: libplist (see measure.h). */
#include <plist/plist.h>

#include "measure.h"

static int decode(const char* bytes, size_t size) {
  plist_t root = NULL;
  if (size >= 6 && memcmp(bytes, "bplist", 6) == 0) {
    plist_from_bin(bytes, (uint32_t)size, &root);
  } else {
    plist_from_xml(bytes, (uint32_t)size, &root);
  }
  if (root == NULL) {
    fprintf(stderr, "libplist could not decode the file\n");
    return 1;
  }
  plist_free(root);
  return 0;
}

int main(int argc, char** argv) { return measureMain(argc, argv, decode); }
