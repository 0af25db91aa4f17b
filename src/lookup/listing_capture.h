// Capturing the listing of attached disk images: the listing command runs
// through the user's shell with its output redirected into a private file in
// /tmp, and the file's bytes come back once the shell has finished.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/result.h"

namespace whichimage {

/// What runShellCommand hands back on success.
struct ShellRun {
  pid_t pid = 0;       ///< the shell's process id; the shell is not waited for
  std::string output;  ///< everything the shell wrote to its standard output
};

/// Starts the user's shell ($SHELL, searched in $PATH when it holds no slash)
/// as `SHELL -c command` with standard input and standard error on /dev/null
/// and standard output on a pipe, and reads that pipe to end of file.
Result<ShellRun> runShellCommand(const std::string& command);

/// Runs `hdiutil info -plist > FILE` through the user's shell, waits for the
/// shell, and returns the bytes of FILE, which it has removed. Ends the
/// process with a report on any failure.
std::string captureListing();

}  // namespace whichimage
