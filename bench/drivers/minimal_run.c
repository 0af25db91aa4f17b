/* The floor of the end-to-end comparison in bench/compare: the least a program
   can do to answer the question the way whichimage does. It creates the
   listing file, has "$SHELL -c 'hdiutil info -plist > FILE'" write it, waits,
   reads the file, removes it and writes the first line of the file; no
   decoding, no checks worth the name. Linked statically, like the tool.
   Usage: minimal_run */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

int main(void) {
  char path[] = "/tmp/whichimage-floor-XXXXXXXX";
  char command[128];
  char bytes[65536];
  const char* shell = getenv("SHELL");
  char* argv[4];
  pid_t pid;
  int status;
  int fd = mkstemp(path);
  ssize_t count;
  ssize_t line = 0;
  if (fd < 0) return 1;
  close(fd);
  snprintf(command, sizeof command, "hdiutil info -plist > %s", path);
  argv[0] = (char*)"sh";
  argv[1] = (char*)"-c";
  argv[2] = command;
  argv[3] = NULL;
  if (posix_spawn(&pid, shell ? shell : "/bin/sh", NULL, NULL, argv, environ) != 0) return 1;
  waitpid(pid, &status, 0);
  fd = open(path, O_RDONLY);
  count = fd < 0 ? -1 : read(fd, bytes, sizeof bytes);
  unlink(path);
  while (line < count && bytes[line] != '\n') ++line;
  if (line < count) ++line;
  if (line > 0) write(1, bytes, (size_t)line);
  return 0;
}
