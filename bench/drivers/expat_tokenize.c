/* Decode driver for bench/compare: expat with no handlers, so that it does
   nothing but tokenize the XML (see measure.h). */
#include <expat.h>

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
    double start = measureNow();
    XML_Parser parser = XML_ParserCreate(NULL);
    if (XML_Parse(parser, bytes, (int)size, 1) != XML_STATUS_OK) {
      fprintf(stderr, "expat: %s\n", XML_ErrorString(XML_GetErrorCode(parser)));
      return 1;
    }
    XML_ParserFree(parser);
    printf(" %.9f", measureNow() - start);
  }
  printf("\nmemory: %ld %ld\n", before, measurePeakKb());
  free(bytes);
  return 0;
}
