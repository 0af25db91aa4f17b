/* The fresh-process programs of bench/compare's cold comparison, one source so
   that both read the file alike: read FILE whole with read() into a buffer of
   its size and exit. Built with -DDECODE_WITH_LIBPLIST, decode it once with
   libplist in between and free the tree.
   Usage: read_file FILE */
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef DECODE_WITH_LIBPLIST
#include "libplist_tree.h"
#endif

static char* readWhole(const char* path, size_t* size) {
  struct stat info;
  char* bytes;
  size_t done = 0;
  int fd = open(path, O_RDONLY);
  if (fd < 0) return NULL;
  bytes = fstat(fd, &info) == 0 ? malloc((size_t)info.st_size + 1) : NULL;
  *size = bytes != NULL ? (size_t)info.st_size : 0;
  while (done < *size) {
    ssize_t count = read(fd, bytes + done, *size - done);
    if (count <= 0) break;
    done += (size_t)count;
  }
  close(fd);
  if (done == *size) return bytes;
  free(bytes);
  return NULL;
}

int main(int argc, char** argv) {
  size_t size = 0;
  char* bytes = argc == 2 ? readWhole(argv[1], &size) : NULL;
  if (bytes == NULL) return 1;
#ifdef DECODE_WITH_LIBPLIST
  if (decodeWithLibplist(bytes, size) != 0) return 1;
#endif
  free(bytes);
  return 0;
}
