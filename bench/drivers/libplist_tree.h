/* Decoding with libplist, shared by the warm driver (libplist_decode.c) and
   the one-shot program of the cold runs (read_file.c): builds the tree of the
   bytes in whichever form they are written, then frees it. 0 on success. */
#ifndef WHICHIMAGE_BENCH_LIBPLIST_TREE_H
#define WHICHIMAGE_BENCH_LIBPLIST_TREE_H

#include <plist/plist.h>
#include <stdint.h>
#include <string.h>

static int decodeWithLibplist(const char* bytes, size_t size) {
  plist_t root = NULL;
  if (size >= 6 && memcmp(bytes, "bplist", 6) == 0) {
    plist_from_bin(bytes, (uint32_t)size, &root);
  } else {
    plist_from_xml(bytes, (uint32_t)size, &root);
  }
  if (root == NULL) return 1;
  plist_free(root);
  return 0;
}

#endif
