// Capturing the listing of attached disk images: the listing command runs
// through the user's shell with its output redirected into a private file in
// /tmp, and the file's bytes come back once the shell has finished.
#pragma once

#include <sys/types.h>

#include <string>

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

/// Runs `hdiutil info -plist > FILE` through the user's shell, waits for the
/// shell, and returns the bytes of FILE, which it has removed. Ends the
/// process with a report on any failure, and by the signal itself when
/// SIGINT, SIGTERM or SIGHUP interrupts it, leaving neither the file nor a
/// process of the listing command behind.
std::string captureListing();

}  // namespace whichimage
