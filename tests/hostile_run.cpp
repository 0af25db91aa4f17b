#include "hostile_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

// fork() rather than posix_spawn(), which cannot set ignored signals or
// resource limits.

namespace whichimage::testing {

namespace {

#ifdef NSIG
constexpr int kSignalLimit = NSIG;
#else
constexpr int kSignalLimit = 128;
#endif

// Between fork() and exec only async-signal-safe calls: everything that
// needs memory is prepared before.
[[noreturn]] void execHostile(const HostileStart& start, int outFd, int errFd, const char* path,
                              char* const argv[], char* const envp[]) {
  if (start.ownProcessGroup) ::setpgid(0, 0);
  // The test's own dispositions are not the row's: a test run in the
  // background of a non-interactive shell (sharded, say) has SIGINT and
  // SIGQUIT ignored, which the tool would rightly keep ignored. Those that
  // cannot be set are refused harmlessly.
  for (int signal = 1; signal < kSignalLimit; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP) ::signal(signal, SIG_DFL);
  }
  for (int signal : start.ignoredSignals) ::signal(signal, SIG_IGN);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (start.addressSpaceLimit > 0) {
    rlimit limit{static_cast<rlim_t>(start.addressSpaceLimit),
                 static_cast<rlim_t>(start.addressSpaceLimit)};
    ::setrlimit(RLIMIT_AS, &limit);
  }
  int nullFd = ::open("/dev/null", O_RDONLY);
  ::dup2(nullFd, 0);
  if (start.output == HostileStart::Output::DevFull) outFd = ::open("/dev/full", O_WRONLY);
  if (start.output == HostileStart::Output::Closed) {
    ::close(1);
  } else {
    ::dup2(outFd, 1);
  }
  ::dup2(errFd, 2);
  long maxFd = ::sysconf(_SC_OPEN_MAX);
  if (maxFd < 0 || maxFd > 65536) maxFd = 65536;
  for (int fd = 3; fd < maxFd; ++fd) ::close(fd);
  ::execve(path, argv, envp);
  ::_exit(127);
}

}  // namespace

HostileRun runHostile(const std::string& program, const std::vector<std::string>& argv,
                      const EnvChanges& env, const HostileStart& start,
                      const std::function<void(pid_t)>& whileRunning) {
  int outPipe[2];
  int errPipe[2];
  if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) std::abort();
  std::vector<std::string> args = argv;
  std::vector<std::string> envTexts = environmentWith(env);
  auto argPointers = nullTerminatedPointers(args);
  auto envPointers = nullTerminatedPointers(envTexts);
  pid_t pid = ::fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    execHostile(start, outPipe[1], errPipe[1], program.c_str(), argPointers.data(),
                envPointers.data());
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (start.output != HostileStart::Output::Pipe) {
    // Nothing can arrive there; a gone reader is gone from the start.
    ::close(outPipe[0]);
    if (::pipe(outPipe) != 0) std::abort();
    ::close(outPipe[1]);
  }
  whileRunning(pid);
  HostileRun run;
  drainOutputs(outPipe[0], errPipe[0], run.out, run.err);
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0) {
  }
  if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
#ifdef __APPLE__
  run.peakResidentKilobytes = usage.ru_maxrss / 1024;  // bytes there
#else
  run.peakResidentKilobytes = usage.ru_maxrss;
#endif
  run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return run;
}

bool waitForReady(const std::string& record) {
  for (int i = 0; i < 1000; ++i) {
    for (const std::string& line : lines(readFile(record))) {
      if (line == "ready") return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// An orphan that has ended stays a zombie where nothing reaps orphans (some
// containers' first process does not); it runs no more all the same.
bool isRunning(pid_t pid) {
  if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
  std::string command = "ps -o stat= -p " + std::to_string(pid) + " 2>/dev/null";
  FILE* ps = ::popen(command.c_str(), "r");
  if (ps == nullptr) return true;
  char state[16] = {};
  if (std::fgets(state, sizeof state, ps) == nullptr) state[0] = '\0';
  ::pclose(ps);
  std::string text = state;
  std::size_t first = text.find_first_not_of(' ');
  return first != std::string::npos && text[first] != 'Z';
}

bool endsWithin(pid_t pid, std::chrono::milliseconds settle) {
  auto deadline = std::chrono::steady_clock::now() + settle;
  while (isRunning(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace whichimage::testing
