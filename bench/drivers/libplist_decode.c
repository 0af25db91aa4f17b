/* Decode driver for bench/compare: libplist (see measure.h). */
#include "libplist_tree.h"
#include "measure.h"

static int decode(const char* bytes, size_t size) {
  if (decodeWithLibplist(bytes, size) != 0) {
    fprintf(stderr, "libplist could not decode the file\n");
    return 1;
  }
  return 0;
}

int main(int argc, char** argv) { return measureMain(argc, argv, decode); }
