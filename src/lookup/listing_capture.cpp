// captureListing: the capture window's steps in order, and the listing's
// bytes as they are handed over.
#include "lookup/listing_capture.h"

#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <utility>

#include "base/file_bytes.h"
#include "base/interrupted_call.h"
#include "base/owned_fd.h"
#include "base/system_error.h"
#include "lookup/capture_window.h"
#include "report/report.h"

namespace whichimage {

namespace {

// The whole report for a fault in the mapped listing, stamped before the
// mapping is first read; the handler only writes it.
PreparedFatalReport faultReport;

extern "C" void reportListingFault(int /*signal*/) { makePreparedFatalReport(faultReport); }

}  // namespace

CapturedListing::CapturedListing(FileBytes bytes, OwnedFd file, const std::string& path)
    : bytes_(std::move(bytes)), file_(std::move(file)), path_(path) {
  if (!bytes_.isMapped()) return;
  prepareFatalReport(systemError("read " + path, EIO).message, faultReport);
  struct sigaction action {};
  action.sa_handler = reportListingFault;
  sigemptyset(&action.sa_mask);
  if (retryInterrupted([this, &action] { return ::sigaction(SIGBUS, &action, &actionBefore_); }) !=
      0) {
    abortReport(systemError("sigaction", errno).message);
  }
  guarded_ = true;
}

CapturedListing::CapturedListing(CapturedListing&& other) noexcept
    : bytes_(std::move(other.bytes_)),
      file_(std::move(other.file_)),
      path_(std::move(other.path_)),
      guarded_(std::exchange(other.guarded_, false)),
      actionBefore_(other.actionBefore_) {}

CapturedListing::~CapturedListing() {
  // A SIGBUS after this is not the listing's: a failure to give it back
  // leaves a handler that reports it as the listing's all the same.
  if (guarded_) static_cast<void>(::sigaction(SIGBUS, &actionBefore_, nullptr));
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
  CaptureWindow window;
  CaptureWindow::Listing listing =
      window.close(window.waitForShell(window.startShell(window.createListingFile())));
  return CapturedListing(std::move(listing.bytes), std::move(listing.file), listing.path);
}

}  // namespace whichimage
