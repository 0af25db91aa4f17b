// captureListing: the listing file's whole life, from creation to removal.
#include "lookup/listing_capture.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <optional>
#include <utility>

#include "base/file_bytes.h"
#include "base/interrupted_call.h"
#include "base/owned_fd.h"
#include "base/system_error.h"
#include "lookup/capture_cleanup.h"
#include "lookup/listing_file.h"
#include "lookup/shell_command.h"
#include "report/report.h"

namespace whichimage {

namespace {

// SIGCHLD wakes the wait as soon as the shell ends; this bound only covers a
// wake-up that the system failed to deliver, so that none can hang the run.
constexpr int kShellCheckMilliseconds = 100;

/// Why the listing command failed, or nullopt when it succeeded.
std::optional<std::string> listingCommandFailure(int status) {
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    return "hdiutil info -plist failed: exit status " + std::to_string(WEXITSTATUS(status));
  }
  if (WIFSIGNALED(status)) {
    return "hdiutil info -plist failed: killed by signal " + std::to_string(WTERMSIG(status));
  }
  return std::nullopt;
}

// Reads the shell's own output as it comes and drops it: it is neither the
// listing nor for the user, and keeping it would let the shell fill memory.
Status dropShellOutput(int fd, bool& outputOpen) {
  char buffer[16384];
  ssize_t count = retryInterrupted([fd, &buffer] { return ::read(fd, buffer, sizeof buffer); });
  if (count == 0) outputOpen = false;
  if (count < 0 && errno != EAGAIN) return systemError("read |0", errno);
  return Status();
}

/// Waits until the shell has exited and returns its status. A noted signal
/// ends the run from here. The shell's end, not its output's: the shell may
/// hand its process to hdiutil, whose output is the listing file, and the
/// listing is complete only at its exit; and whatever the shell started in
/// the background (from a startup file, say) may hold the output open long
/// after.
Result<int> waitForShell(const ShellRun& shell) {
  Status wakeup = openWakeupPipe();
  if (!wakeup) return Error{wakeup.error()};
  bool outputOpen = true;
  while (true) {
    if (int signal = pendingSignal()) endBySignal(signal);
    int status = 0;
    pid_t waited =
        retryInterrupted([&shell, &status] { return ::waitpid(shell.pid, &status, WNOHANG); });
    if (waited < 0) return systemError("wait", errno);
    if (waited == shell.pid) {
      noteShellReaped();
      return status;
    }
    // The handlers write to the wake-up pipe after noting a signal, so one
    // that arrives after the checks above still ends this poll.
    pollfd fds[2] = {{wakeupFd(), POLLIN, 0}, {shell.output.get(), POLLIN, 0}};
    if (::poll(fds, outputOpen ? 2 : 1, kShellCheckMilliseconds) < 0) {
      if (errno == EINTR) continue;
      return systemError("poll", errno);
    }
    if (fds[0].revents != 0) drainWakeupPipe();
    if (outputOpen && fds[1].revents != 0) {
      Status read = dropShellOutput(shell.output.get(), outputOpen);
      if (!read) return Error{read.error()};
    }
  }
}

/// The listing's bytes and the descriptor they were read through, which
/// CapturedListing keeps to check the file's size once they are used.
struct ReadListing {
  FileBytes bytes;
  OwnedFd file;
};

Result<ReadListing> readListingFile(const std::string& path) {
  OwnedFd file(retryInterrupted([&path] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }));
  if (file.get() < 0) return systemError("open " + path, errno);
  // A signal noted while this reads ends the run as soon as the window
  // closes, after the file is gone.
  FileBytes bytes;
  if (int error = bytes.load(file.get())) return systemError("read " + path, error);
  return ReadListing{std::move(bytes), std::move(file)};
}

// The report for a fault in the mapped listing, made ready while the heap may
// still be used; the handler only writes it.
char faultReport[kWithoutHeapLimit];
struct sigaction faultActionBefore {};

extern "C" void reportListingFault(int /*signal*/) { fatalReportWithoutHeap(faultReport); }

}  // namespace

CapturedListing::CapturedListing(FileBytes bytes, OwnedFd file, const std::string& path)
    : bytes_(std::move(bytes)), file_(std::move(file)), path_(path) {
  if (!bytes_.isMapped()) return;
  std::string report = systemError("read " + path, EIO).message;
  report.copy(faultReport, sizeof faultReport - 1);
  faultReport[std::min(report.size(), sizeof faultReport - 1)] = '\0';
  struct sigaction action {};
  action.sa_handler = reportListingFault;
  sigemptyset(&action.sa_mask);
  if (retryInterrupted([&action] { return ::sigaction(SIGBUS, &action, &faultActionBefore); }) !=
      0) {
    abortReport(systemError("sigaction", errno).message);
  }
  guarded_ = true;
}

CapturedListing::CapturedListing(CapturedListing&& other) noexcept
    : bytes_(std::move(other.bytes_)),
      file_(std::move(other.file_)),
      path_(std::move(other.path_)),
      guarded_(std::exchange(other.guarded_, false)) {}

CapturedListing::~CapturedListing() {
  // A SIGBUS after this is not the listing's: a failure to give it back
  // leaves a handler that reports it as the listing's all the same.
  if (guarded_) static_cast<void>(::sigaction(SIGBUS, &faultActionBefore, nullptr));
}

Status CapturedListing::checkWhole() const {
  if (!bytes_.isMapped()) return Status();
  struct stat info {};
  int fd = file_.get();
  if (retryInterrupted([fd, &info] { return ::fstat(fd, &info); }) != 0) {
    return systemError("read " + path_, errno);
  }
  if (static_cast<unsigned long long>(info.st_size) < bytes_.view().size()) {
    return systemError("read " + path_, EIO);
  }
  return Status();
}

CapturedListing captureListing() {
  Status window = openCaptureWindow();
  if (!window) abortReport(window.error());
  Result<std::string> created = createListingFile();
  if (!created) fatalReport(created.error());
  const std::string& listingPath = created.value();
  guardListingFile(listingPath);

  Result<ShellRun> shell =
      runShellCommand("hdiutil info -plist > " + listingPath, callerSignalMask());
  if (!shell) abortReport(shell.error());
  guardShell(shell.value().pid);
  Result<int> status = waitForShell(shell.value());
  if (!status) abortReport(status.error());
  std::optional<std::string> commandFailure = listingCommandFailure(status.value());

  Result<ReadListing> listing = readListingFile(listingPath);
  // Removes the file before any report below. A file that cannot be
  // removed, or dispositions that cannot be put back, are the system
  // refusing the capture's own work, reported as a refused pipe is; but a
  // listing that could not be read is the first failure and the one told
  // (its report's cleanup tries the removal once more).
  Status closed = closeCaptureWindow();
  if (!listing) fatalReport(listing.error());
  if (!closed) abortReport(closed.error());

  // A command that failed and left nothing behind must not pass for an
  // empty listing: the caller would conclude that nothing is mounted.
  ReadListing& readBack = listing.value();
  if (commandFailure && readBack.bytes.view().empty()) fatalReport(*commandFailure);
  return CapturedListing(std::move(readBack.bytes), std::move(readBack.file), listingPath);
}

}  // namespace whichimage
