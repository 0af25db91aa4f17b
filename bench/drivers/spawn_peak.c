/* The launcher of bench/compare's cold comparison: runs one command as a fresh
   process, its output discarded, and prints
     SECONDS PEAK_KB STATUS
   the wall time from before the spawn to after the wait, the largest resident
   size of the command's process tree (wait4 reports the child's peak and that
   of the descendants it waited for), and its exit status (128 + the signal if
   a signal ended it). posix_spawn and not a fork of a big parent: Linux
   carries the peak of the process image an exec replaces, so the launcher
   must be small, and a fork would copy a big parent's peak into the child.
   Usage: spawn_peak COMMAND [ARGUMENT...] */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static double now(void) {
  struct timespec time;
  clock_gettime(CLOCK_MONOTONIC, &time);
  return (double)time.tv_sec + (double)time.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  posix_spawn_file_actions_t actions;
  struct rusage usage;
  pid_t pid;
  int status = 0;
  double start;
  long peak_kb;
  if (argc < 2) return 2;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  start = now();
  if (posix_spawnp(&pid, argv[1], &actions, NULL, argv + 1, environ) != 0) {
    perror(argv[1]);
    return 1;
  }
  if (wait4(pid, &status, 0, &usage) != pid) {
    perror("wait4");
    return 1;
  }
  peak_kb = usage.ru_maxrss;
#ifdef __APPLE__
  peak_kb /= 1024; /* bytes there, kilobytes on Linux and the BSDs */
#endif
  printf("%.9f %ld %d\n", now() - start, peak_kb,
         WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  return 0;
}
