// Capturing the listing of attached disk images: the listing command runs
// through the user's shell with its output redirected into a private file in
// /tmp, and the file's bytes come back once the shell has finished.
#pragma once

#include <string_view>

#include "base/result.h"
#include "lookup/capture_window.h"

namespace whichimage {

/// The listing as the capture hands it back: the bytes of the file, which is
/// gone by then, mapped where the system allows. A process that still holds
/// the file open (one the listing command left running) could shrink it;
/// while a CapturedListing lives, reading a mapped page past the new end ends
/// the run with the fatal report "read FILE: input/output error", as a failed
/// read of the file would, instead of a crash, and checkWhole tells of a new
/// end within the last page, which reads as zeros instead.
class CapturedListing {
 public:
  /// Runs the capture, as captureListing() does.
  CapturedListing();

  std::string_view bytes() const { return window_.bytes(); }
  /// For after the bytes have been used.
  Status checkWhole() const { return window_.checkWhole(); }

 private:
  // Closed once constructed, but still the owner of SIGBUS over the bytes.
  CaptureWindow window_;
};

/// Runs `hdiutil info -plist > FILE` through the user's shell, waits for the
/// shell, and returns the bytes of FILE, which it has removed. Ends the
/// process with a report on any failure, and by the signal itself when a
/// signal that ends a process by default interrupts it, leaving neither the
/// file nor a process of the listing command's group behind.
CapturedListing captureListing();

}  // namespace whichimage
