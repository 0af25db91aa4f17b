/* Decode driver for bench/compare: expat with no handlers, so that it does
   nothing but tokenize the XML (see measure.h). */
#include <expat.h>

#include "measure.h"

static int tokenize(const char* bytes, size_t size) {
  XML_Parser parser = XML_ParserCreate(NULL);
  int ok = XML_Parse(parser, bytes, (int)size, 1) == XML_STATUS_OK;
  if (!ok) fprintf(stderr, "expat: %s\n", XML_ErrorString(XML_GetErrorCode(parser)));
  XML_ParserFree(parser);
  return ok ? 0 : 1;
}

int main(int argc, char** argv) { return measureMain(argc, argv, tokenize); }
