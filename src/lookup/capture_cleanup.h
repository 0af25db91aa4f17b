// What a capture must not leave behind, and the one place that cleans it up.
// While the capture's window is open (from just before the listing file is
// created until it is removed), SIGINT, SIGTERM and SIGHUP are only noted by
// a handler; the capture acts on them at its next step, and every way out
// (the normal path, a report, a failed allocation, a signal) stops the
// shell's process group and removes the listing file through the same code.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <string>

#include "base/result.h"

namespace whichimage {

/// Opens the window: notes SIGINT, SIGTERM and SIGHUP (those inherited as
/// ignored stay ignored), wakes the capture on SIGCHLD whatever the caller
/// set for it, and makes every report clean up first.
void openCaptureWindow();

/// The signal mask the tool started with, for the shell to start with.
const sigset_t& callerSignalMask();

/// The listing file to remove on the way out.
void guardListingFile(const std::string& path);

/// The shell, leader of its own process group, to stop on the way out.
void guardShell(pid_t pid);

/// The shell has been waited for: nothing of it is left to stop.
void forgetShell();

/// Creates the pipe through which the handlers wake a capture that waits in
/// poll(), so that a signal just before the wait is not missed.
Status openWakeupPipe();

/// The read end of that pipe.
int wakeupFd();

/// Empties the pipe after a wake-up.
void drainWakeupPipe();

/// The first of SIGINT, SIGTERM and SIGHUP received in the window, or 0.
int pendingSignal();

/// Ends the run because of signal: passes it on to the shell's group, kills
/// what is left of the group after a short grace, removes the listing file
/// and dies of the same signal.
[[noreturn]] void endBySignal(int signal);

/// Closes the window on the normal path: removes the listing file and puts
/// back the caller's dispositions; a signal noted meanwhile then ends the run.
void closeCaptureWindow();

}  // namespace whichimage
