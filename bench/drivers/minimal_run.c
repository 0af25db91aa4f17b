/* The floor of the end-to-end comparison in bench/compare: the least a program
   can do to answer the question soundly the way whichimage does. It notes
   every signal that ends a process by default (and restores them after), so
   that a signal cannot leave the file behind, creates the listing file, has
   "$SHELL -c 'hdiutil info -plist > FILE'" write it from a session of its
   own, waits, reads the file, removes it and writes the first line of the
   file; no decoding, no checks worth the name. Linked statically, like the
   tool.
   Usage: minimal_run */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

static volatile sig_atomic_t noted = 0;

static void note(int signal) { noted = signal; }

/* The signals of the tool's window: those that end a process by default. */
static const int kEnding[] = {SIGINT,  SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1,   SIGUSR2,
                              SIGPIPE, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGABRT, SIGTRAP,
                              SIGSYS,  SIGSEGV, SIGBUS, SIGILL,  SIGFPE,
#ifdef SIGEMT
                              SIGEMT,
#endif
#ifdef SIGLOST
                              SIGLOST,
#endif
#ifdef __linux__
                              SIGIO,   SIGPWR,  SIGSTKFLT,
#endif
                              SIGCHLD};

int main(void) {
  char path[] = "/tmp/whichimage-floor-XXXXXXXX";
  char command[128];
  char bytes[65536];
  const char* shell = getenv("SHELL");
  char* argv[4];
  pid_t pid;
  int status;
  int fd;
  ssize_t count;
  ssize_t line = 0;
  int signals[128];
  struct sigaction before[128];
  int handled = 0;
  int i;
  struct sigaction action;
  posix_spawnattr_t attributes;
  action.sa_handler = note;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (i = 0; i < (int)(sizeof kEnding / sizeof kEnding[0]); ++i) signals[handled++] = kEnding[i];
#ifdef SIGRTMIN
  for (i = SIGRTMIN; i <= SIGRTMAX && handled < 128; ++i) signals[handled++] = i;
#endif
  for (i = 0; i < handled; ++i) sigaction(signals[i], &action, &before[i]);
  fd = mkstemp(path);
  if (fd < 0) return 1;
  close(fd);
  snprintf(command, sizeof command, "hdiutil info -plist > %s", path);
  argv[0] = (char*)"sh";
  argv[1] = (char*)"-c";
  argv[2] = command;
  argv[3] = NULL;
  posix_spawnattr_init(&attributes);
#ifdef POSIX_SPAWN_SETSID
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
#endif
  if (posix_spawn(&pid, shell ? shell : "/bin/sh", NULL, &attributes, argv, environ) != 0) {
    return 1;
  }
  while (waitpid(pid, &status, 0) < 0 && !noted) {
  }
  fd = open(path, O_RDONLY);
  count = fd < 0 ? -1 : read(fd, bytes, sizeof bytes);
  unlink(path);
  for (i = 0; i < handled; ++i) sigaction(signals[i], &before[i], NULL);
  while (line < count && bytes[line] != '\n') ++line;
  if (line < count) ++line;
  if (line > 0) write(1, bytes, (size_t)line);
  return 0;
}
