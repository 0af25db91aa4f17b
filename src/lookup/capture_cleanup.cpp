#include "lookup/capture_cleanup.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>

#include "base/interrupted_call.h"
#include "base/pipe.h"
#include "base/system_error.h"
#include "lookup/listing_file.h"
#include "report/report.h"

namespace whichimage {

namespace {

// Every catchable signal whose default action ends the process, the set that
// careful tools clean up for, and SIGCHLD to learn of the shell's end.
constexpr int kHandledSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGALRM, SIGUSR1, SIGUSR2,
                                   SIGPIPE, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGCHLD};
constexpr std::size_t kHandledCount = sizeof kHandledSignals / sizeof kHandledSignals[0];

// The shell's group gets this long from the first signal to end by itself;
// the whole run must still end well within three seconds of the signal when
// the listing command ignores it. A deadline by the monotonic clock, so that
// more signals meanwhile (each cutting a sleep short) cannot shorten it.
constexpr long kGraceNanoseconds = 200L * 1000 * 1000;
constexpr long kGraceStepNanoseconds = 10L * 1000 * 1000;
constexpr long kNanosecondsPerSecond = 1000L * 1000 * 1000;

// What the handlers touch: nothing else is safe for them.
volatile std::sig_atomic_t notedSignal = 0;
volatile std::sig_atomic_t wakeupWriteEnd = -1;

int wakeupReadEnd = -1;
struct sigaction previousActions[kHandledCount];
bool replacedActions[kHandledCount] = {};
sigset_t callerMask;
bool maskChanged = false;

// Static storage: the cleanup also runs when the heap is exhausted.
char listingPath[sizeof kListingTemplate] = {};
pid_t shellGroup = 0;
bool shellReaped = false;

void noteSignal(int signal) {
  int savedErrno = errno;
  if (signal != SIGCHLD && notedSignal == 0) notedSignal = signal;
  int fd = wakeupWriteEnd;
  if (fd >= 0) {
    char byte = 0;
    // A full pipe already holds a wake-up; a lost one costs the capture at
    // most one bounded poll.
    ssize_t ignored = ::write(fd, &byte, 1);
    static_cast<void>(ignored);
  }
  errno = savedErrno;
}

/// A call of the cleanup that failed, told without the heap: the cleanup
/// also runs when the heap is exhausted.
struct CleanupFailure {
  const char* call = nullptr;  ///< nullptr: nothing failed
  int error = 0;

  void note(const char* failedCall) {
    if (call != nullptr) return;
    call = failedCall;
    error = errno;
  }
};

/// The caller's dispositions and mask back; the first failure, if any.
CleanupFailure restoreDispositions() {
  CleanupFailure result;
  for (std::size_t i = 0; i < kHandledCount; ++i) {
    if (!replacedActions[i]) continue;
    replacedActions[i] = false;
    const int signal = kHandledSignals[i];
    const struct sigaction& previous = previousActions[i];
    if (retryInterrupted([signal, &previous] { return ::sigaction(signal, &previous, nullptr); }) !=
        0) {
      result.note("sigaction");
    }
  }
  if (maskChanged) {
    maskChanged = false;
    if (retryInterrupted([] { return ::sigprocmask(SIG_SETMASK, &callerMask, nullptr); }) != 0) {
      result.note("sigprocmask");
    }
  }
  return result;
}

void closeWakeupPipe() {
  int writeEnd = wakeupWriteEnd;
  wakeupWriteEnd = -1;
  if (writeEnd >= 0) ::close(writeEnd);
  if (wakeupReadEnd >= 0) ::close(wakeupReadEnd);
  wakeupReadEnd = -1;
}

/// Whether the shell is gone for good: waited for, or not ours to wait for.
bool reapShell(int options) {
  int status = 0;
  pid_t result =
      retryInterrupted([options, &status] { return ::waitpid(shellGroup, &status, options); });
  return result == shellGroup || result < 0;
}

bool groupIsGone() { return ::kill(-shellGroup, 0) != 0 && errno == ESRCH; }

long long monotonicNanoseconds() {
  timespec now{};
  // Cannot fail with a valid clock and address; a zero reading would only
  // end the grace early.
  static_cast<void>(::clock_gettime(CLOCK_MONOTONIC, &now));
  return static_cast<long long>(now.tv_sec) * kNanosecondsPerSecond + now.tv_nsec;
}

void pauseUntilNextStep(long long deadline) {
  long long left = deadline - monotonicNanoseconds();
  if (left <= 0) return;
  timespec step{0, left < kGraceStepNanoseconds ? static_cast<long>(left) : kGraceStepNanoseconds};
  // Cut short by a signal, it only checks once more before the deadline.
  static_cast<void>(::nanosleep(&step, nullptr));
}

// A background job of a non-interactive shell ignores SIGINT, and a listing
// command may ignore anything, so passing the signal on is only a first try.
// The group is stopped whether or not the shell has been waited for: what it
// left in the background belongs to the run as well.
void stopShellGroup(int signal) {
  if (shellGroup <= 0) return;
  static_cast<void>(::kill(-shellGroup, signal));
  const long long deadline = monotonicNanoseconds() + kGraceNanoseconds;
  bool gone = false;
  for (;;) {
    if (!shellReaped) shellReaped = reapShell(WNOHANG);
    gone = shellReaped && groupIsGone();
    if (gone || monotonicNanoseconds() >= deadline) break;
    pauseUntilNextStep(deadline);
  }
  if (!gone) static_cast<void>(::kill(-shellGroup, SIGKILL));
  if (!shellReaped) {
    // In case the shell left its group: it is ours, and must not outlive us.
    static_cast<void>(::kill(shellGroup, SIGKILL));
    shellReaped = reapShell(0);
  }
  shellGroup = 0;
}

// A name already gone counts as removed. On a failure the name stays
// guarded: the report's cleanup tries once more.
CleanupFailure removeListingFile() {
  CleanupFailure result;
  if (listingPath[0] == '\0') return result;
  int removed = retryInterrupted([] { return ::unlink(listingPath); });
  if (removed != 0 && errno != ENOENT) {
    result.note("remove");
    return result;
  }
  listingPath[0] = '\0';
  return result;
}

// The one cleanup of every way out but the normal one; doing it twice is
// harmless. What fails here cannot be reported: a report or the signal is
// already on its way.
void releaseCapture(int stopSignal) {
  stopShellGroup(stopSignal);
  static_cast<void>(removeListingFile());
  listingPath[0] = '\0';
  closeWakeupPipe();
  static_cast<void>(restoreDispositions());
  setReportCleanup(nullptr);
}

void cleanUpBeforeReport() { releaseCapture(SIGTERM); }

Status handleSignals() {
  for (std::size_t i = 0; i < kHandledCount; ++i) {
    int signal = kHandledSignals[i];
    struct sigaction& previous = previousActions[i];
    if (retryInterrupted([signal, &previous] { return ::sigaction(signal, nullptr, &previous); }) !=
        0) {
      return systemError("sigaction", errno);
    }
    // An ignored SIGCHLD is replaced too: with it the system would discard
    // the shell's exit status. The others stay ignored, as the caller chose.
    if (signal != SIGCHLD && previousActions[i].sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | (signal == SIGCHLD ? SA_NOCLDSTOP : 0);
    if (retryInterrupted([signal, &action] { return ::sigaction(signal, &action, nullptr); }) !=
        0) {
      return systemError("sigaction", errno);
    }
    replacedActions[i] = true;
  }
  return Status();
}

}  // namespace

Status openCaptureWindow() {
  // Whatever fails from here is reported, and the report undoes this first.
  setReportCleanup(&cleanUpBeforeReport);
  sigset_t childSignal;
  sigemptyset(&childSignal);
  sigaddset(&childSignal, SIGCHLD);
  // A caller may have blocked SIGCHLD; the capture's wait is woken by it.
  if (retryInterrupted(
          [&childSignal] { return ::sigprocmask(SIG_UNBLOCK, &childSignal, &callerMask); }) != 0) {
    return systemError("sigprocmask", errno);
  }
  maskChanged = true;
  return handleSignals();
}

Status openWakeupPipe() {
  Result<Pipe> wakeup = makePipe(PipeWaits::DoNotBlock);
  if (!wakeup) return Error{wakeup.error()};
  wakeupReadEnd = wakeup.value().readEnd.release();
  wakeupWriteEnd = wakeup.value().writeEnd.release();
  return Status();
}

const sigset_t& callerSignalMask() { return callerMask; }

void guardListingFile(const std::string& path) {
  std::size_t length = path.copy(listingPath, sizeof listingPath - 1);
  listingPath[length] = '\0';
}

void guardShell(pid_t pid) {
  shellGroup = pid;
  shellReaped = false;
}

void noteShellReaped() { shellReaped = true; }

int wakeupFd() { return wakeupReadEnd; }

void drainWakeupPipe() {
  char buffer[64];
  while (::read(wakeupReadEnd, buffer, sizeof buffer) > 0) {
  }
}

int pendingSignal() { return notedSignal; }

void endBySignal(int signal) {
  releaseCapture(signal);
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  static_cast<void>(::sigaction(signal, &byDefault, nullptr));
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  static_cast<void>(::sigprocmask(SIG_UNBLOCK, &only, nullptr));
  // The caller sees the run ended by the signal it sent, as it would have
  // without the window (status 128+N in a shell, 124 from timeout). Should
  // the system refuse the default action, the status still says it.
  static_cast<void>(::raise(signal));
  std::_Exit(128 + signal);
}

Status closeCaptureWindow() {
  if (int signal = notedSignal) endBySignal(signal);
  CleanupFailure removed = removeListingFile();
  if (removed.call != nullptr) {
    return systemError(std::string(removed.call) + " " + listingPath, removed.error);
  }
  closeWakeupPipe();
  CleanupFailure restored = restoreDispositions();
  if (restored.call != nullptr) return systemError(restored.call, restored.error);
  // Noted between the check above and the handlers' removal.
  if (int signal = notedSignal) endBySignal(signal);
  setReportCleanup(nullptr);
  // The group is no longer the run's to stop: what the listing command left
  // in the background keeps running, as it would after any other command.
  shellGroup = 0;
  return Status();
}

}  // namespace whichimage
