// runShellCommand: the user's shell started on one command text, in a
// session and process group of its own, with its standard output on a pipe.
#pragma once

#include <sys/types.h>

#include <csignal>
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
/// as `SHELL -c command` in a session (so a process group) of its own, without
/// a controlling terminal, with standard input and standard error on
/// /dev/null, standard output on a pipe, signalMask as its signal mask and
/// SIGCHLD at its default. The shell is left running.
Result<ShellRun> runShellCommand(const std::string& command, const sigset_t& signalMask);

}  // namespace whichimage
