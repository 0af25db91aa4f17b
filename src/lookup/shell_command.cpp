// runShellCommand: starts the user's shell on one command text, in a process
// group of its own, with its standard output on a pipe.
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <vector>

#include "base/owned_fd.h"
#include "base/system_error.h"
#include "lookup/capture_cleanup.h"
#include "lookup/executable_search.h"
#include "lookup/listing_capture.h"

// POSIX leaves the declaration of environ to the program: not every system
// declares it in <unistd.h>, glibc only does so under _GNU_SOURCE.
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace whichimage {

namespace {

Error systemError(std::string_view operation, int errnum) {
  std::string message(operation);
  message.append(": ");
  message.append(systemErrorText(errnum));
  return Error{std::move(message)};
}

std::optional<std::string_view> environmentVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

// Every descriptor handed to the child is first moved above the standard
// ones, with close-on-exec set. Otherwise a tool started with descriptor 0, 1
// or 2 closed could receive one of them from pipe() or open(), and a dup2()
// of a descriptor onto itself would leave close-on-exec set in the child.
int moveAboveStandard(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  int savedErrno = errno;
  ::close(fd);
  errno = savedErrno;
  return moved;
}

// pipe() with close-on-exec on both ends; pipe2() would do it in one call but
// does not exist everywhere the tool builds.
int makePipe(int ends[2]) {
  if (::pipe(ends) != 0) return -1;
  for (int i = 0; i < 2; ++i) {
    ends[i] = moveAboveStandard(ends[i]);
    if (ends[i] < 0 || ::fcntl(ends[i], F_SETFD, FD_CLOEXEC) != 0) {
      int savedErrno = errno;
      for (int end : {ends[0], ends[1]}) {
        if (end >= 0) ::close(end);
      }
      errno = savedErrno;
      return -1;
    }
  }
  return 0;
}

int openDevNull(int flags) { return moveAboveStandard(::open("/dev/null", flags | O_CLOEXEC)); }

// The shell leads a process group of its own, so that the whole listing
// command, and whatever it starts, can be stopped together when the run is
// cut short. It starts with the caller's signal mask and with SIGCHLD at its
// default, whatever the caller left for it, so that it can wait for hdiutil.
int setShellAttributes(posix_spawnattr_t& attributes) {
  sigset_t defaulted;
  sigemptyset(&defaulted);
  sigaddset(&defaulted, SIGCHLD);
  int error = ::posix_spawnattr_setpgroup(&attributes, 0);
  if (error == 0) error = ::posix_spawnattr_setsigmask(&attributes, &callerSignalMask());
  if (error == 0) error = ::posix_spawnattr_setsigdefault(&attributes, &defaulted);
  if (error == 0) {
    error = ::posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  return error;
}

Result<pid_t> spawnShell(const std::string& executable, const std::vector<std::string>& argv,
                         int stdinFd, int stdoutFd, int stderrFd) {
  posix_spawn_file_actions_t actions;
  int error = ::posix_spawn_file_actions_init(&actions);
  if (error == 0) error = ::posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
  if (error == 0) error = ::posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
  if (error == 0) error = ::posix_spawn_file_actions_adddup2(&actions, stderrFd, STDERR_FILENO);
  posix_spawnattr_t attributes;
  bool haveAttributes = error == 0 && (error = ::posix_spawnattr_init(&attributes)) == 0;
  if (haveAttributes) error = setShellAttributes(attributes);
  pid_t pid = 0;
  if (error == 0) {
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    error = ::posix_spawn(&pid, executable.c_str(), &actions, &attributes, args.data(), environ);
  }
  if (haveAttributes) ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return systemError("fork/exec " + executable, error);
  return pid;
}

}  // namespace

Result<ShellRun> runShellCommand(const std::string& command) {
  std::string shellName(environmentVariable("SHELL").value_or(""));
  std::vector<std::string> argv = {shellName, "-c", command};

  std::optional<Result<std::string>> searched;
  if (!shellName.empty() && shellName.find('/') == std::string::npos) {
    searched.emplace(searchPath(shellName, environmentVariable("PATH")));
  }

  int ends[2];
  if (makePipe(ends) != 0) return systemError("pipe", errno);
  OwnedFd readEnd(ends[0]);
  OwnedFd writeEnd(ends[1]);
  if (searched && !searched->ok()) return Error{searched->error()};
  std::string executable = searched ? searched->value() : shellName;

  OwnedFd nullIn(openDevNull(O_RDONLY));
  if (nullIn.get() < 0) return systemError("open /dev/null", errno);
  OwnedFd nullOut(openDevNull(O_WRONLY));
  if (nullOut.get() < 0) return systemError("open /dev/null", errno);

  Result<pid_t> pid = spawnShell(executable, argv, nullIn.get(), writeEnd.get(), nullOut.get());
  if (!pid) return Error{pid.error()};
  guardShell(pid.value());
  // From here on only the shell, and what it starts, holds the write end, so
  // end of file comes once they have all let go of it.
  return ShellRun{pid.value(), std::move(readEnd)};
}

}  // namespace whichimage
