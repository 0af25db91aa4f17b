// Capturing the listing of attached disk images: the listing command runs
// through the user's shell with its output redirected into a private file in
// /tmp, and the file's bytes come back once the shell has finished.
#pragma once

#include <csignal>
#include <string>
#include <string_view>

#include "base/file_bytes.h"
#include "base/owned_fd.h"
#include "base/result.h"

namespace whichimage {

/// The bytes of the listing file, mapped where the system allows, and the
/// descriptor they were read through. The file is gone by then, but a process
/// that still holds it open (one the listing command left running) could
/// shrink it. Reading a mapped page past the new end raises SIGBUS: while a
/// CapturedListing lives, that signal ends the run with the fatal report
/// "read FILE: input/output error", as a failed read of the file would,
/// instead of a crash. The rest of a page past a new end that is not on a
/// page boundary reads as zeros instead: checkWhole tells.
class CapturedListing {
 public:
  CapturedListing(FileBytes bytes, OwnedFd file, const std::string& path);
  CapturedListing(CapturedListing&& other) noexcept;
  CapturedListing& operator=(CapturedListing&&) = delete;
  ~CapturedListing();

  std::string_view bytes() const { return bytes_.view(); }

  /// Fails as "read FILE: input/output error" when the mapped file is now
  /// shorter than its bytes: what was read of it may not be what was written.
  /// For after the bytes have been used.
  Status checkWhole() const;

 private:
  FileBytes bytes_;
  OwnedFd file_;
  std::string path_;
  bool guarded_ = false;
  struct sigaction actionBefore_ {};
};

/// Runs `hdiutil info -plist > FILE` through the user's shell, waits for the
/// shell, and returns the bytes of FILE, which it has removed. Ends the
/// process with a report on any failure, and by the signal itself when a
/// signal that ends a process by default interrupts it, leaving neither the
/// file nor a process of the listing command's group behind.
CapturedListing captureListing();

}  // namespace whichimage
