#include "lookup/capture_cleanup.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>

#include "base/system_error.h"
#include "lookup/listing_file.h"
#include "report/report.h"

namespace whichimage {

namespace {

constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGCHLD};
constexpr std::size_t kHandledCount = sizeof kHandledSignals / sizeof kHandledSignals[0];

// The shell's group gets this long to end by itself once the signal has
// been passed on; the whole run must still end well within three seconds of
// the signal when the listing command ignores it.
constexpr int kGraceSteps = 20;
constexpr long kGraceStepNanoseconds = 10L * 1000 * 1000;

// What the handlers touch: nothing else is safe for them.
volatile std::sig_atomic_t notedSignal = 0;
volatile std::sig_atomic_t wakeupWriteEnd = -1;

int wakeupReadEnd = -1;
struct sigaction previousActions[kHandledCount];
bool replacedActions[kHandledCount] = {};
sigset_t callerMask;

// Static storage: the cleanup also runs when the heap is exhausted.
char listingPath[sizeof kListingTemplate] = {};
pid_t shellPid = 0;

void noteSignal(int signal) {
  int savedErrno = errno;
  if (signal != SIGCHLD && notedSignal == 0) notedSignal = signal;
  int fd = wakeupWriteEnd;
  if (fd >= 0) {
    char byte = 0;
    // A full pipe already holds a wake-up; this byte is not needed then.
    ssize_t ignored = ::write(fd, &byte, 1);
    static_cast<void>(ignored);
  }
  errno = savedErrno;
}

void restoreDispositions() {
  for (std::size_t i = 0; i < kHandledCount; ++i) {
    if (replacedActions[i]) ::sigaction(kHandledSignals[i], &previousActions[i], nullptr);
    replacedActions[i] = false;
  }
  ::sigprocmask(SIG_SETMASK, &callerMask, nullptr);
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
  pid_t result = ::waitpid(shellPid, &status, options);
  if (result == shellPid) return true;
  return result < 0 && errno != EINTR;
}

bool groupIsGone() { return ::kill(-shellPid, 0) != 0 && errno == ESRCH; }

void pauseOneGraceStep() {
  timespec step{0, kGraceStepNanoseconds};
  ::nanosleep(&step, nullptr);
}

// A background job of a non-interactive shell ignores SIGINT, and a listing
// command may ignore anything, so passing the signal on is only a first try.
void stopShellGroup(int signal) {
  if (shellPid <= 0) return;
  ::kill(-shellPid, signal);
  bool reaped = false;
  bool gone = false;
  for (int step = 0; step < kGraceSteps && !gone; ++step) {
    if (!reaped) reaped = reapShell(WNOHANG);
    gone = reaped && groupIsGone();
    if (!gone) pauseOneGraceStep();
  }
  if (!gone) ::kill(-shellPid, SIGKILL);
  if (!reaped) {
    // In case the shell left its group: it is ours, and must not outlive us.
    ::kill(shellPid, SIGKILL);
    while (!reapShell(0)) {
    }
  }
  shellPid = 0;
}

// The one cleanup: every way out of the window comes through here, and
// doing it twice is harmless.
void releaseCapture(int stopSignal) {
  stopShellGroup(stopSignal);
  if (listingPath[0] != '\0') ::unlink(listingPath);
  listingPath[0] = '\0';
  closeWakeupPipe();
  restoreDispositions();
  setReportCleanup(nullptr);
}

void cleanUpBeforeReport() { releaseCapture(SIGTERM); }

}  // namespace

void openCaptureWindow() {
  sigset_t childSignal;
  sigemptyset(&childSignal);
  sigaddset(&childSignal, SIGCHLD);
  // A caller may have blocked SIGCHLD; the capture's wait depends on it.
  ::sigprocmask(SIG_UNBLOCK, &childSignal, &callerMask);
  for (std::size_t i = 0; i < kHandledCount; ++i) {
    int signal = kHandledSignals[i];
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | (signal == SIGCHLD ? SA_NOCLDSTOP : 0);
    ::sigaction(signal, nullptr, &previousActions[i]);
    // An ignored SIGCHLD is replaced too: with it the system would discard
    // the shell's exit status. The others stay ignored, as the caller chose.
    if (signal != SIGCHLD && previousActions[i].sa_handler == SIG_IGN) continue;
    replacedActions[i] = ::sigaction(signal, &action, nullptr) == 0;
  }
  setReportCleanup(&cleanUpBeforeReport);
}

const sigset_t& callerSignalMask() { return callerMask; }

void guardListingFile(const std::string& path) {
  std::size_t length = path.copy(listingPath, sizeof listingPath - 1);
  listingPath[length] = '\0';
}

void guardShell(pid_t pid) { shellPid = pid; }

void forgetShell() { shellPid = 0; }

Status openWakeupPipe() {
  int ends[2];
  if (::pipe(ends) != 0) return Error{"pipe: " + systemErrorText(errno)};
  for (int end : ends) {
    // Non-blocking: neither a handler nor the drain may ever wait on it.
    int flags = ::fcntl(end, F_GETFL);
    if (flags < 0 || ::fcntl(end, F_SETFL, flags | O_NONBLOCK) != 0 ||
        ::fcntl(end, F_SETFD, FD_CLOEXEC) != 0) {
      int savedErrno = errno;
      ::close(ends[0]);
      ::close(ends[1]);
      return Error{"pipe: " + systemErrorText(savedErrno)};
    }
  }
  wakeupReadEnd = ends[0];
  wakeupWriteEnd = ends[1];
  return Status();
}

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
  ::sigaction(signal, &byDefault, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  // The caller sees the run ended by the signal it sent, as it would have
  // without the window (status 128+N in a shell, 124 from timeout).
  ::raise(signal);
  std::_Exit(128 + signal);
}

void closeCaptureWindow() {
  releaseCapture(SIGTERM);
  if (int signal = notedSignal) endBySignal(signal);
}

}  // namespace whichimage
