// captureListing: the listing file's whole life, from creation to removal.
#include "lookup/listing_capture.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <optional>
#include <utility>

#include "base/file_bytes.h"
#include "base/owned_fd.h"
#include "base/system_error.h"
#include "lookup/capture_cleanup.h"
#include "lookup/listing_file.h"
#include "report/report.h"

namespace whichimage {

namespace {

/// Why the listing command failed, or nullopt when it succeeded.
std::optional<std::string> listingCommandFailure(const std::optional<int>& status) {
  if (!status) return std::nullopt;
  if (WIFEXITED(*status) && WEXITSTATUS(*status) != 0) {
    return "hdiutil info -plist failed: exit status " + std::to_string(WEXITSTATUS(*status));
  }
  if (WIFSIGNALED(*status)) {
    return "hdiutil info -plist failed: killed by signal " + std::to_string(WTERMSIG(*status));
  }
  return std::nullopt;
}

/// What waiting for the shell has seen so far.
struct ShellWatch {
  bool outputOpen = true;
  bool exited = false;
  std::optional<int> status;  ///< nullopt when the system could not give it
};

void checkShellExit(pid_t pid, ShellWatch& watch) {
  if (watch.exited) return;
  int status = 0;
  pid_t result = ::waitpid(pid, &status, WNOHANG);
  if (result == pid) {
    watch.status = status;
  } else if (result == 0 || errno == EINTR) {
    return;
  }
  watch.exited = true;
  forgetShell();
}

// Reads the shell's own output as it comes and drops it: it is neither the
// listing nor for the user, and keeping it would let the shell fill memory.
Status dropShellOutput(int fd, ShellWatch& watch) {
  char buffer[16384];
  ssize_t count = ::read(fd, buffer, sizeof buffer);
  if (count == 0) watch.outputOpen = false;
  if (count < 0 && errno != EINTR && errno != EAGAIN)
    return Error{"read |0: " + systemErrorText(errno)};
  return Status();
}

/// Waits until the shell has exited and closed its standard output, and
/// returns its status. A noted signal ends the run from here. End of file
/// alone says little: the shell may hand its process to hdiutil, whose
/// output is the listing file, and the listing is complete only at its exit.
Result<std::optional<int>> waitForShell(const ShellRun& shell) {
  Status wakeup = openWakeupPipe();
  if (!wakeup) return Error{wakeup.error()};
  ShellWatch watch;
  while (true) {
    if (int signal = pendingSignal()) endBySignal(signal);
    checkShellExit(shell.pid, watch);
    if (watch.exited && !watch.outputOpen) return watch.status;
    // The handlers write to the wake-up pipe after noting a signal, so one
    // that arrives after the checks above still ends this poll.
    pollfd fds[2] = {{wakeupFd(), POLLIN, 0}, {shell.output.get(), POLLIN, 0}};
    if (::poll(fds, watch.outputOpen ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      return Error{"poll: " + systemErrorText(errno)};
    }
    if (fds[0].revents != 0) drainWakeupPipe();
    if (watch.outputOpen && fds[1].revents != 0) {
      Status read = dropShellOutput(shell.output.get(), watch);
      if (!read) return Error{read.error()};
    }
  }
}

Result<FileBytes> readListingFile(const std::string& path) {
  OwnedFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return Error{"open " + path + ": " + systemErrorText(errno)};
  // A signal noted while this reads ends the run as soon as the window
  // closes, after the file is gone.
  FileBytes bytes;
  if (int error = bytes.load(file.get())) {
    return Error{"read " + path + ": " + systemErrorText(error)};
  }
  return bytes;
}

// The report for a fault in the mapped listing, made ready while the heap may
// still be used; the handler only writes it.
char faultReport[kWithoutHeapLimit];
struct sigaction faultActionBefore {};

extern "C" void reportListingFault(int /*signal*/) { fatalReportWithoutHeap(faultReport); }

}  // namespace

CapturedListing::CapturedListing(FileBytes bytes, const std::string& path)
    : bytes_(std::move(bytes)) {
  if (!bytes_.isMapped()) return;
  std::string report = "read " + path + ": " + systemErrorText(EIO);
  report.copy(faultReport, sizeof faultReport - 1);
  faultReport[std::min(report.size(), sizeof faultReport - 1)] = '\0';
  struct sigaction action {};
  action.sa_handler = reportListingFault;
  sigemptyset(&action.sa_mask);
  guarded_ = ::sigaction(SIGBUS, &action, &faultActionBefore) == 0;
}

CapturedListing::CapturedListing(CapturedListing&& other) noexcept
    : bytes_(std::move(other.bytes_)), guarded_(std::exchange(other.guarded_, false)) {}

CapturedListing::~CapturedListing() {
  if (guarded_) ::sigaction(SIGBUS, &faultActionBefore, nullptr);
}

CapturedListing captureListing() {
  openCaptureWindow();
  Result<std::string> created = createListingFile();
  if (!created) fatalReport(created.error());
  const std::string& listingPath = created.value();
  guardListingFile(listingPath);

  Result<ShellRun> shell = runShellCommand("hdiutil info -plist > " + listingPath);
  if (!shell) abortReport(shell.error());
  Result<std::optional<int>> status = waitForShell(shell.value());
  if (!status) abortReport(status.error());
  std::optional<std::string> commandFailure = listingCommandFailure(status.value());

  Result<FileBytes> listing = readListingFile(listingPath);
  // Removes the file before any report below; a failed removal changes
  // nothing else.
  closeCaptureWindow();
  if (!listing) fatalReport(listing.error());

  // A command that failed and left nothing behind must not pass for an
  // empty listing: the caller would conclude that nothing is mounted.
  if (commandFailure && listing.value().view().empty()) fatalReport(*commandFailure);
  return CapturedListing(std::move(listing).value(), listingPath);
}

}  // namespace whichimage
