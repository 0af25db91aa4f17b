// Capturing the listing of attached disk images: the listing command runs
// through the user's shell with its output redirected into a private file in
// /tmp, and the file's bytes come back once the shell has finished.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/file_bytes.h"
#include "base/owned_fd.h"
#include "base/result.h"

namespace whichimage {

/// What runShellCommand hands back on success.
struct ShellRun {
  pid_t pid = 0;   ///< the shell's process id, also its process group's
  OwnedFd output;  ///< the read end of the pipe on the shell's standard output
};

/// Starts the user's shell ($SHELL, searched in $PATH when it holds no slash)
/// as `SHELL -c command` in a process group of its own, with standard input
/// and standard error on /dev/null and standard output on a pipe. The shell
/// is left running; the capture's cleanup knows it from then on.
Result<ShellRun> runShellCommand(const std::string& command);

/// The bytes of the listing file, mapped where the system allows. The file
/// is gone by then, but a process that still holds it open (one the listing
/// command left running) could shrink it, and reading a mapped page past the
/// new end raises SIGBUS. While a CapturedListing lives, that signal ends the
/// run with the fatal report "read FILE: input/output error", as a failed
/// read of the file would, instead of a crash.
class CapturedListing {
 public:
  explicit CapturedListing(FileBytes bytes, const std::string& path);
  CapturedListing(CapturedListing&& other) noexcept;
  CapturedListing& operator=(CapturedListing&&) = delete;
  ~CapturedListing();

  std::string_view bytes() const { return bytes_.view(); }

 private:
  FileBytes bytes_;
  bool guarded_ = false;
};

/// Runs `hdiutil info -plist > FILE` through the user's shell, waits for the
/// shell, and returns the bytes of FILE, which it has removed. Ends the
/// process with a report on any failure, and by the signal itself when
/// SIGINT, SIGTERM or SIGHUP interrupts it, leaving neither the file nor a
/// process of the listing command behind.
CapturedListing captureListing();

}  // namespace whichimage
