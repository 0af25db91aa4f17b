// The capture's one owner of what it must not leave behind: the listing
// file, the shell's process group and the signal window. While the window is
// open (from just before the listing file is created until it is removed),
// the signals that end a process by default are only noted by a handler; the
// capture acts on them at its next step, and every way out (a report, a
// failed allocation, a signal) stops the shell's process group and removes
// the listing file through the same code.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <string>

#include "base/result.h"

namespace whichimage {

/// Opens the window: notes SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM,
/// SIGUSR1, SIGUSR2, SIGPIPE, SIGXCPU, SIGXFSZ, SIGVTALRM and SIGPROF (those
/// inherited as ignored stay ignored), wakes the capture on SIGCHLD whatever
/// the caller set for it, and makes every report clean up first. Fails as
/// "sigaction: ..." or "sigprocmask: ..."; the report made of
/// the failure undoes what was done.
Status openCaptureWindow();

/// The signal mask the tool started with, for the shell to start with.
const sigset_t& callerSignalMask();

/// The listing file to remove on the way out.
void guardListingFile(const std::string& path);

/// The shell, leader of its own process group: the group is stopped on any
/// way out but the normal one, and the shell waited for.
void guardShell(pid_t pid);

/// The shell has been waited for. What is left of its group is still
/// stopped if the run ends abnormally.
void noteShellReaped();

/// Creates the pipe through which the handlers wake a capture that waits in
/// poll(), so that a signal just before the wait is not missed; a handler
/// before then only notes its signal. Fails as "pipe: ...".
Status openWakeupPipe();

/// The read end of that pipe.
int wakeupFd();

/// Empties the pipe after a wake-up.
void drainWakeupPipe();

/// The first of the noted signals received in the window, or 0.
int pendingSignal();

/// Ends the run because of signal: passes it on to the shell's group, kills
/// what is left of the group after a short grace, removes the listing file
/// and dies of the same signal.
[[noreturn]] void endBySignal(int signal);

/// Closes the window on the normal path: removes the listing file and puts
/// back the caller's dispositions and mask; a signal noted meanwhile ends the
/// run. What is left of the shell's group keeps running. Fails as
/// "remove FILE: ...", "sigaction: ..." or "sigprocmask: ..." with the
/// cleanup still due, for the report to make.
Status closeCaptureWindow();

}  // namespace whichimage
