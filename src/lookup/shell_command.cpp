// runShellCommand: starts the user's shell on one command text and reads the
// shell's own standard output to its end, without waiting for the shell.
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

#include "base/system_error.h"
#include "lookup/executable_search.h"
#include "lookup/listing_capture.h"

// POSIX leaves the declaration of environ to the program: not every system
// declares it in <unistd.h>, glibc only does so under _GNU_SOURCE.
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace whichimage {

namespace {

/// Closes a descriptor at the end of its scope unless release()d.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() { reset(); }

  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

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

Result<pid_t> spawnShell(const std::string& executable, const std::vector<std::string>& argv,
                         int stdinFd, int stdoutFd, int stderrFd) {
  posix_spawn_file_actions_t actions;
  int error = ::posix_spawn_file_actions_init(&actions);
  if (error == 0) error = ::posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
  if (error == 0) error = ::posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
  if (error == 0) error = ::posix_spawn_file_actions_adddup2(&actions, stderrFd, STDERR_FILENO);
  pid_t pid = 0;
  if (error == 0) {
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    error = ::posix_spawn(&pid, executable.c_str(), &actions, nullptr, args.data(), environ);
  }
  ::posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return systemError("fork/exec " + executable, error);
  return pid;
}

Result<std::string> readToEnd(int fd) {
  std::string bytes;
  char buffer[16384];
  while (true) {
    ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return systemError("read |0", errno);
    if (count == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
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
  // From here on only the shell, and what it starts, holds the write end, so
  // end of file comes once they have all let go of it.
  writeEnd.reset();
  nullIn.reset();
  nullOut.reset();

  Result<std::string> output = readToEnd(readEnd.get());
  if (!output) return Error{output.error()};
  return ShellRun{pid.value(), std::move(output).value()};
}

}  // namespace whichimage
