// captureListing: the listing file's whole life, from creation to removal.
#include "lookup/listing_capture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "base/system_error.h"
#include "report/report.h"

namespace whichimage {

namespace {

// mkstemp() fills in the X's with letters and digits only, which the shell
// reads literally, so the path can stand unquoted in the listing command.
constexpr char kListingTemplate[] = "/tmp/whichimage-listing-XXXXXXXX";

std::string createListingFile() {
  std::string path = kListingTemplate;
  int fd = ::mkstemp(path.data());
  if (fd < 0) fatalReport("open " + std::string(kListingTemplate) + ": " + systemErrorText(errno));
  // mkstemp() creates the file exclusively; the mode is set explicitly so
  // that an unusual umask cannot leave it unwritable for the redirection.
  ::fchmod(fd, S_IRUSR | S_IWUSR);
  ::close(fd);
  return path;
}

/// Waits for the shell; its status, or nullopt when it cannot be had (for
/// instance when the caller set SIGCHLD to be ignored and the kernel reaped it).
std::optional<int> waitForShell(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  return status;
}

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

Result<std::string> readListingFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error{"open " + path + ": " + systemErrorText(errno)};
  std::string bytes;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && info.st_size > 0) {
    bytes.reserve(static_cast<std::size_t>(info.st_size));
  }
  char buffer[65536];
  while (true) {
    ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      int savedErrno = errno;
      ::close(fd);
      return Error{"read " + path + ": " + systemErrorText(savedErrno)};
    }
    if (count == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(fd);
  return bytes;
}

}  // namespace

std::string captureListing() {
  std::string listingPath = createListingFile();
  Result<ShellRun> shell = runShellCommand("hdiutil info -plist > " + listingPath);
  if (!shell) {
    ::unlink(listingPath.c_str());
    abortReport(shell.error());
  }

  // End of file on the shell's output can come as soon as the shell has set
  // up the redirection, long before hdiutil has written its listing; only
  // the shell's exit says that the listing is complete.
  std::optional<std::string> commandFailure =
      listingCommandFailure(waitForShell(shell.value().pid));

  Result<std::string> listing = readListingFile(listingPath);
  // Removed before any report below; a failed removal changes nothing else.
  ::unlink(listingPath.c_str());
  if (!listing) fatalReport(listing.error());

  // A command that failed and left nothing behind must not pass for an
  // empty listing: the caller would conclude that nothing is mounted.
  if (commandFailure && listing.value().empty()) fatalReport(*commandFailure);
  return std::move(listing).value();
}

}  // namespace whichimage
