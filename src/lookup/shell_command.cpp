#include "lookup/shell_command.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <vector>

#include "base/interrupted_call.h"
#include "base/owned_fd.h"
#include "base/pipe.h"
#include "base/system_error.h"
#include "lookup/executable_search.h"

// POSIX leaves the declaration of environ to the program: not every system
// declares it in <unistd.h>, glibc only does so under _GNU_SOURCE.
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace whichimage {

namespace {

std::optional<std::string_view> environmentVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

int openDevNull(int flags) {
  return moveAboveStandard(
      retryInterrupted([flags] { return ::open("/dev/null", flags | O_CLOEXEC); }));
}

std::vector<char*> argumentPointers(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  return args;
}

#if defined(POSIX_SPAWN_SETSID) && !defined(WHICHIMAGE_FORK_FALLBACK)

// The shell leads a session of its own, and so a process group of its own:
// the whole listing command, and whatever it starts, can be stopped together
// when the run is cut short, and it has no controlling terminal. Left in our
// session, a group of its own would be a background group of the caller's
// terminal, and a start-up file that touches the terminal (`stty`, `tput`, a
// `read`) would have the shell stopped by SIGTTOU or SIGTTIN for ever; with
// no terminal, opening /dev/tty fails at once and the start-up file goes on.
// It starts with the caller's signal mask and with SIGCHLD at its default,
// whatever the caller left for it, so that it can wait for hdiutil.
int setShellAttributes(posix_spawnattr_t& attributes, const sigset_t& signalMask) {
  sigset_t defaulted;
  sigemptyset(&defaulted);
  sigaddset(&defaulted, SIGCHLD);
  // Not POSIX_SPAWN_SETPGROUP as well: a session leader already leads its
  // group, and may not be moved to another.
  int error = ::posix_spawnattr_setsigmask(&attributes, &signalMask);
  if (error == 0) error = ::posix_spawnattr_setsigdefault(&attributes, &defaulted);
  if (error == 0) {
    error = ::posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  return error;
}

Result<pid_t> spawnShell(const std::string& executable, const std::vector<std::string>& argv,
                         int stdinFd, int stdoutFd, int stderrFd, const sigset_t& signalMask) {
  posix_spawn_file_actions_t actions;
  int error = ::posix_spawn_file_actions_init(&actions);
  if (error == 0) error = ::posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
  if (error == 0) error = ::posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
  if (error == 0) error = ::posix_spawn_file_actions_adddup2(&actions, stderrFd, STDERR_FILENO);
  posix_spawnattr_t attributes;
  bool haveAttributes = error == 0 && (error = ::posix_spawnattr_init(&attributes)) == 0;
  if (haveAttributes) error = setShellAttributes(attributes, signalMask);
  pid_t pid = 0;
  if (error == 0) {
    std::vector<char*> args = argumentPointers(argv);
    // posix_spawn reports its failure as its result, not in errno.
    int spawned = retryInterrupted([&] {
      errno = ::posix_spawn(&pid, executable.c_str(), &actions, &attributes, args.data(), environ);
      return errno == 0 ? 0 : -1;
    });
    error = spawned == 0 ? 0 : errno;
  }
  if (haveAttributes) ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return systemError("fork/exec " + executable, error);
  return pid;
}

#else

// Where posix_spawn cannot start a session, fork does it by hand, with the
// same result: the shell leads a session and a group of its own, without a
// controlling terminal, with the caller's signal mask and SIGCHLD at its
// default. The child tells why its exec failed through a close-on-exec pipe,
// so the failure is reported as posix_spawn's would be.
[[noreturn]] void becomeShell(const char* executable, char* const* args, int stdinFd, int stdoutFd,
                              int stderrFd, const sigset_t& signalMask, int errorFd) {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  if (::setsid() >= 0 && ::dup2(stdinFd, STDIN_FILENO) >= 0 &&
      ::dup2(stdoutFd, STDOUT_FILENO) >= 0 && ::dup2(stderrFd, STDERR_FILENO) >= 0 &&
      ::sigaction(SIGCHLD, &byDefault, nullptr) == 0 &&
      ::sigprocmask(SIG_SETMASK, &signalMask, nullptr) == 0) {
    ::execve(executable, args, environ);
  }
  int error = errno;
  ssize_t ignored = ::write(errorFd, &error, sizeof error);
  static_cast<void>(ignored);
  ::_exit(127);
}

// A close that fails may leave the descriptor open (POSIX leaves it open or
// not after EINTR): it is tried again while the descriptor is still there.
bool closeForGood(int fd) {
  constexpr int kAttempts = 3;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (::close(fd) == 0) return true;
    int error = errno;
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) return true;
    errno = error;
  }
  return false;
}

Result<pid_t> spawnShell(const std::string& executable, const std::vector<std::string>& argv,
                         int stdinFd, int stdoutFd, int stderrFd, const sigset_t& signalMask) {
  std::vector<char*> args = argumentPointers(argv);
  Result<Pipe> failure = makePipe(PipeWaits::Block);
  if (!failure) return Error{failure.error()};
  pid_t pid = retryInterrupted([] { return ::fork(); });
  if (pid < 0) return systemError("fork/exec " + executable, errno);
  if (pid == 0) {
    becomeShell(executable.c_str(), args.data(), stdinFd, stdoutFd, stderrFd, signalMask,
                failure.value().writeEnd.get());
  }
  // The read below sees the pipe's end only once no write end is left here.
  if (!closeForGood(failure.value().writeEnd.release())) {
    int error = errno;
    // Not the caller's to stop: it has no pid yet. The child may have made
    // its session already, or not.
    static_cast<void>(::kill(-pid, SIGKILL));
    static_cast<void>(::kill(pid, SIGKILL));
    int status = 0;
    static_cast<void>(retryInterrupted([pid, &status] { return ::waitpid(pid, &status, 0); }));
    return systemError("fork/exec " + executable, error);
  }
  int error = 0;
  const int readFd = failure.value().readEnd.get();
  ssize_t count =
      retryInterrupted([readFd, &error] { return ::read(readFd, &error, sizeof error); });
  if (count != static_cast<ssize_t>(sizeof error)) return pid;
  int status = 0;
  static_cast<void>(retryInterrupted([pid, &status] { return ::waitpid(pid, &status, 0); }));
  return systemError("fork/exec " + executable, error);
}

#endif

}  // namespace

Result<ShellRun> runShellCommand(const std::string& command, const sigset_t& signalMask) {
  std::string shellName(environmentVariable("SHELL").value_or(""));
  std::vector<std::string> argv = {shellName, "-c", command};

  std::optional<Result<std::string>> searched;
  if (!shellName.empty() && shellName.find('/') == std::string::npos) {
    searched.emplace(searchPath(shellName, environmentVariable("PATH")));
  }

  Result<Pipe> output = makePipe(PipeWaits::Block);
  if (!output) return Error{output.error()};
  if (searched && !searched->ok()) return Error{searched->error()};
  std::string executable = searched ? searched->value() : shellName;

  OwnedFd nullIn(openDevNull(O_RDONLY));
  if (nullIn.get() < 0) return systemError("open /dev/null", errno);
  OwnedFd nullOut(openDevNull(O_WRONLY));
  if (nullOut.get() < 0) return systemError("open /dev/null", errno);

  Result<pid_t> pid = spawnShell(executable, argv, nullIn.get(), output.value().writeEnd.get(),
                                 nullOut.get(), signalMask);
  if (!pid) return Error{pid.error()};
  // From here on only the shell, and what it starts, holds the write end.
  return ShellRun{pid.value(), std::move(output.value().readEnd)};
}

}  // namespace whichimage
