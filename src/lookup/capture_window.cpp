#include "lookup/capture_window.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string_view>

#include "base/interrupted_call.h"
#include "base/pipe.h"
#include "base/system_error.h"
#include "report/report.h"

namespace whichimage {

namespace {

// The signals whose default action ends the process, from what this system's
// headers define; SIGKILL cannot be caught. Some end a process on one system
// and are ignored by default on another: SIGIO is ignored on macOS and the
// BSDs, SIGPWR on the BSDs that have it, and SIGINFO everywhere it means
// something. SIGCHLD is handled too, to learn of the shell's end.
constexpr int kEndingSignals[] = {
    SIGINT,    SIGTERM, SIGHUP,  SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGPIPE, SIGXCPU, SIGXFSZ,
    SIGVTALRM, SIGPROF, SIGABRT, SIGTRAP, SIGSYS,  SIGSEGV, SIGBUS,  SIGILL,  SIGFPE,
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
#ifdef __linux__
    SIGIO,     SIGPWR,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#endif
};

// Those that the tool's own code may raise: a fault, abort() (which the C++
// library calls on its own errors), a trap, a refused system call. Returning
// from the handler would fault again or end the process without cleaning up,
// so unless another process sent it, the handler itself cleans up. A fault
// while its signal is blocked skips the handler (the kernel forces the
// default action), so the window unblocks them all.
constexpr int kOwnFaultSignals[] = {
    SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS,
#ifdef SIGEMT
    SIGEMT,
#endif
};

bool isOwnFaultKind(int signal) {
  for (int fault : kOwnFaultSignals) {
    if (fault == signal) return true;
  }
  return false;
}

// The group gets the signal itself, as a terminal's would, but for a fault's
// kind, whose default would have the listing command dump its core for what
// it did not do.
int stopSignalFor(int signal) { return isOwnFaultKind(signal) ? SIGTERM : signal; }

// The shell's group gets this long from the first signal to end by itself;
// the whole run must still end well within three seconds of the signal when
// the listing command ignores it. A deadline by the monotonic clock, so that
// more signals meanwhile (each cutting a sleep short) cannot shorten it.
constexpr long kGraceNanoseconds = 200L * 1000 * 1000;
constexpr long kGraceStepNanoseconds = 10L * 1000 * 1000;
constexpr long kNanosecondsPerSecond = 1000L * 1000 * 1000;

// SIGCHLD wakes the wait as soon as the shell ends; this bound only covers a
// wake-up that the system failed to deliver, so that none can hang the run.
constexpr int kShellCheckMilliseconds = 100;

// All that a handler or a report's cleanup reaches; nothing else is safe for
// a handler, and a report's cleanup has no other way to the open window.
volatile std::sig_atomic_t notedSignal = 0;
volatile std::sig_atomic_t wakeupWriteEnd = -1;
CaptureWindow* openWindow = nullptr;
// The whole report for a fault in the mapped listing, stamped before the
// window hands the bytes over; the handler only writes it.
PreparedFatalReport listingFaultReport;
// Where a fault's handler runs when the process has no signal stack of its
// own: a fault that overflowed the stack, or came from a stack pointer gone
// wrong, leaves no room on it for the handler's frame. Static, so that no
// page of it is touched unless a fault comes.
alignas(16) char faultStack[64 * 1024];

struct sigaction actionOf(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  return action;
}

struct sigaction defaultAction() {
  return actionOf(SIG_DFL);
}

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

extern "C" void reportListingFault(int /*signal*/) { makePreparedFatalReport(listingFaultReport); }

// kill() or sigqueue() from elsewhere: the tool's own code is not at fault,
// and the signal can wait for the capture's next step like any other.
bool sentByAnotherProcess(const siginfo_t* info) {
  return info != nullptr && (info->si_code == SI_USER || info->si_code == SI_QUEUE) &&
         info->si_pid != ::getpid();
}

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

/// Why the listing command failed, or nullopt when it succeeded.
std::optional<std::string> listingCommandFailure(int status) {
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    return std::string(kListingCommand) + " failed: exit status " +
           std::to_string(WEXITSTATUS(status));
  }
  if (WIFSIGNALED(status)) {
    return std::string(kListingCommand) + " failed: killed by signal " +
           std::to_string(WTERMSIG(status));
  }
  return std::nullopt;
}

}  // namespace

void CaptureWindow::Refusal::note(const char* failedCall) {
  if (call != nullptr) return;
  call = failedCall;
  error = errno;
}

CaptureWindow::CaptureWindow() {
  // One window owns the handlers and the cleanup at a time: a second one
  // would take the first's handlers for the caller's and leave the first's
  // file and group to no cleanup. The report cleans up the open one.
  if (openWindow != nullptr) abortReport("CaptureWindow: a window is open already");
  // Whatever fails from here is reported, and the report undoes this first.
  openWindow = this;
  setReportCleanup([] {
    if (openWindow != nullptr) openWindow->takeAbnormalWayOut(SIGTERM);
  });
  // Every signal waits while the handlers go in: one that came between a
  // handler going in and the caller's ignored action put back would pass
  // for the run's end. Pending, it is discarded as the ignored action goes
  // back, or handled once the mask below lets it through.
  sigset_t everySignal;
  sigfillset(&everySignal);
  if (retryInterrupted([this, &everySignal] {
        return ::sigprocmask(SIG_BLOCK, &everySignal, &callerMask_);
      }) != 0) {
    abortReport(systemError("sigprocmask", errno).message);
  }
  maskChanged_ = true;
  useFaultStack();
  installHandlers();
  // A caller may have blocked SIGCHLD, which wakes the capture's wait, or a
  // fault's signal, which would then skip its handler.
  sigset_t open = callerMask_;
  sigdelset(&open, SIGCHLD);
  for (int signal : kOwnFaultSignals) sigdelset(&open, signal);
  if (retryInterrupted([&open] { return ::sigprocmask(SIG_SETMASK, &open, nullptr); }) != 0) {
    abortReport(systemError("sigprocmask", errno).message);
  }
}

// A signal stack the process has already (a sanitizer's, say) serves as it
// is. Refused one, the window goes on without it: only a fault that leaves
// the stack no room would then go uncleaned, which is no reason to refuse
// the run.
void CaptureWindow::useFaultStack() {
  stack_t current{};
  if (retryInterrupted([&current] { return ::sigaltstack(nullptr, &current); }) != 0 ||
      (current.ss_flags & SS_DISABLE) == 0) {
    return;
  }
  stack_t ours{};
  ours.ss_sp = faultStack;
  ours.ss_size = sizeof faultStack;
  faultStackInUse_ = retryInterrupted([&ours] { return ::sigaltstack(&ours, nullptr); }) == 0;
}

CaptureWindow::~CaptureWindow() {
  if (openWindow == this) {
    takeAbnormalWayOut(SIGTERM);
    return;
  }
  // A SIGBUS after this is not the listing's: a failure to give it back
  // leaves a handler that reports it as the listing's all the same.
  static_cast<void>(restoreDispositions(false));
}

// The listing command did nothing wrong: its group gets the signal that
// ends a run cut short, and the tool dies of its own.
void CaptureWindow::endOnOwnFault(int signal, siginfo_t* info, void* /*context*/) {
  if (sentByAnotherProcess(info)) {
    noteSignal(signal);
    return;
  }
  if (openWindow != nullptr) openWindow->endBySignal(signal);
  // No window to clean up: at its default, the signal ends the process as
  // the handler returns (a fault would come again; a raised signal would not).
  struct sigaction byDefault = defaultAction();
  static_cast<void>(::sigaction(signal, &byDefault, nullptr));
  static_cast<void>(::raise(signal));
}

// A step out of order is a program built wrong, and a run that goes on
// would leave a file or a group unguarded.
void CaptureWindow::beginStep(Step expected, const char* name) {
  if (step_ != expected) {
    abortReport(std::string("CaptureWindow::") + name + ": out of order or called twice");
  }
  if (int signal = notedSignal) endBySignal(signal);
}

// One call per signal: the handler goes in and the caller's action comes
// out into the table; the rare action inherited as ignored is put straight
// back. A repeated number (SIGPOLL is SIGIO, SIGPWR may be SIGLOST) is
// handled once.
void CaptureWindow::installHandlers() {
  struct sigaction noting = actionOf(noteSignal);
  noting.sa_flags = SA_RESTART;
  struct sigaction faulting = defaultAction();
  faulting.sa_sigaction = endOnOwnFault;
  faulting.sa_flags = SA_RESTART | SA_SIGINFO | SA_ONSTACK;
  auto handle = [this, &noting, &faulting](int signal) {
    for (std::size_t i = 0; i < savedCount_; ++i) {
      if (saved_[i].signal == signal) return;
    }
    if (savedCount_ == kSignalCapacity) return;
    SavedAction& entry = saved_[savedCount_++];
    entry.signal = signal;
    entry.replaced = false;
    struct sigaction action = isOwnFaultKind(signal) ? faulting : noting;
    if (signal == SIGCHLD) action.sa_flags |= SA_NOCLDSTOP;
    if (retryInterrupted([signal, &action, &entry] {
          return ::sigaction(signal, &action, &entry.callers);
        }) != 0) {
      // A signal that this process may not handle (one kept by the C
      // library, or by a tool the tool runs under, such as valgrind) cannot
      // reach it as a caught signal either; the window needs SIGCHLD alone.
      if (errno == EINVAL && signal != SIGCHLD) return;
      abortReport(systemError("sigaction", errno).message);
    }
    entry.replaced = true;
    // An ignored SIGCHLD is replaced too: with it the system would discard
    // the shell's exit status. The others stay ignored, as the caller chose.
    if (signal != SIGCHLD && entry.callers.sa_handler == SIG_IGN) {
      entry.replaced = false;
      if (retryInterrupted(
              [signal, &entry] { return ::sigaction(signal, &entry.callers, nullptr); }) != 0) {
        abortReport(systemError("sigaction", errno).message);
      }
    }
  };
  handle(SIGCHLD);
  for (int signal : kEndingSignals) handle(signal);
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  // Not constants on every system; they end a process by default wherever
  // they exist.
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) handle(signal);
#endif
}

// Gives every saved action, the signal stack and the mask back; with
// keepListingGuard, SIGBUS stays the window's, now reporting a fault in the
// mapped listing (even where the caller ignores or blocks it: a fault whose
// signal is ignored or blocked ends the process without a word).
CaptureWindow::Refusal CaptureWindow::restoreDispositions(bool keepListingGuard) {
  Refusal refusal;
  const struct sigaction guard = actionOf(reportListingFault);
  for (std::size_t i = 0; i < savedCount_; ++i) {
    SavedAction& entry = saved_[i];
    const int signal = entry.signal;
    if (keepListingGuard && signal == SIGBUS) {
      if (retryInterrupted([&guard, &entry] {
            return ::sigaction(SIGBUS, &guard, entry.replaced ? nullptr : &entry.callers);
          }) != 0) {
        refusal.note("sigaction");
        continue;
      }
      entry.replaced = true;
      continue;
    }
    if (!entry.replaced) continue;
    entry.replaced = false;
    if (retryInterrupted(
            [signal, &entry] { return ::sigaction(signal, &entry.callers, nullptr); }) != 0) {
      refusal.note("sigaction");
    }
  }
  // Refused in a fault's handler, which runs on that stack and ends the
  // process; left in place otherwise, the stack is static and does no harm.
  if (faultStackInUse_) {
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    if (retryInterrupted([&off] { return ::sigaltstack(&off, nullptr); }) == 0) {
      faultStackInUse_ = false;
    }
  }
  if (maskChanged_) {
    sigset_t mask = callerMask_;
    if (keepListingGuard) {
      sigdelset(&mask, SIGBUS);
    } else {
      maskChanged_ = false;
    }
    if (retryInterrupted([&mask] { return ::sigprocmask(SIG_SETMASK, &mask, nullptr); }) != 0) {
      refusal.note("sigprocmask");
    }
  }
  return refusal;
}

void CaptureWindow::createListingFile() {
  beginStep(Step::Opened, "createListingFile");
  Result<std::string> created = whichimage::createListingFile();
  if (!created) fatalReport(created.error());
  std::size_t length = created.value().copy(listingPath_, sizeof listingPath_ - 1);
  listingPath_[length] = '\0';
  step_ = Step::FileCreated;
}

void CaptureWindow::startShell() {
  beginStep(Step::FileCreated, "startShell");
  constexpr std::string_view kRedirection = " > ";
  std::string command;
  command.reserve(sizeof kListingCommand + kRedirection.size() + sizeof listingPath_);
  command.append(kListingCommand).append(kRedirection).append(listingPath_);
  Result<ShellRun> shell = runShellCommand(command, callerMask_);
  if (!shell) abortReport(shell.error());
  shell_ = std::move(shell.value());
  shellGroup_ = shell_.pid;
  step_ = Step::ShellStarted;
}

// The shell's end, not its output's: the shell may hand its process to
// hdiutil, whose output is the listing file, and the listing is complete only
// at its exit; and whatever the shell started in the background (from a
// start-up file, say) may hold the output open long after.
void CaptureWindow::waitForShell() {
  beginStep(Step::ShellStarted, "waitForShell");
  openWakeupPipe();
  const pid_t pid = shell_.pid;
  const int output = shell_.output.get();
  bool outputOpen = true;
  while (true) {
    if (int signal = notedSignal) endBySignal(signal);
    pid_t waited = retryInterrupted([this, pid] { return ::waitpid(pid, &shellStatus_, WNOHANG); });
    if (waited < 0) abortReport(systemError("wait", errno).message);
    if (waited == pid) break;
    // The handlers write to the wake-up pipe after noting a signal, so one
    // that arrives after the checks above still ends this poll.
    pollfd fds[2] = {{wakeupReadEnd_, POLLIN, 0}, {output, POLLIN, 0}};
    if (::poll(fds, outputOpen ? 2 : 1, kShellCheckMilliseconds) < 0) {
      if (errno == EINTR) continue;
      abortReport(systemError("poll", errno).message);
    }
    if (fds[0].revents != 0) drainWakeupPipe();
    if (outputOpen && fds[1].revents != 0) dropShellOutput(output, outputOpen);
  }
  // The group is no longer the run's to stop, whatever the listing's
  // outcome: what the shell left in the background (a start-up file may
  // start an agent on purpose) keeps running, as it would after any other
  // command.
  shellGroup_ = 0;
  shell_.output.reset();
  step_ = Step::ShellEnded;
}

void CaptureWindow::close() {
  beginStep(Step::ShellEnded, "close");
  readPath_ = listingPath_;
  listingFile_ =
      OwnedFd(retryInterrupted([this] { return ::open(listingPath_, O_RDONLY | O_CLOEXEC); }));
  int readError = listingFile_.get() < 0 ? errno : bytes_.load(listingFile_.get());
  const char* failedRead = listingFile_.get() < 0 ? "open " : "read ";
  if (int signal = notedSignal) endBySignal(signal);
  // The file goes before any report below. A file that cannot be removed, or
  // dispositions that cannot be put back, are the system refusing the
  // capture's own work, reported as a refused pipe is; but a listing that
  // could not be read is the first failure and the one told (its report's
  // way out tries the removal once more).
  Refusal removed = removeListingFile();
  if (readError != 0) fatalReport(systemError(failedRead + readPath_, readError).message);
  if (removed.call != nullptr) {
    abortReport(systemError(std::string(removed.call) + " " + readPath_, removed.error).message);
  }
  closeWakeupPipe();
  const bool guarded = bytes_.isMapped();
  if (guarded) {
    prepareFatalReport(systemError("read " + readPath_, EIO).message, listingFaultReport);
  }
  Refusal restored = restoreDispositions(guarded);
  if (restored.call != nullptr) abortReport(systemError(restored.call, restored.error).message);
  // Noted between the check above and the handlers' removal.
  if (int signal = notedSignal) endBySignal(signal);
  setReportCleanup(nullptr);
  openWindow = nullptr;
  step_ = Step::Closed;
  // A command that failed and left nothing behind must not pass for an
  // empty listing: the caller would conclude that nothing is mounted.
  std::optional<std::string> commandFailure = listingCommandFailure(shellStatus_);
  if (commandFailure && bytes_.view().empty()) fatalReport(*commandFailure);
}

Status CaptureWindow::checkWhole() const {
  if (!bytes_.isMapped()) return Status();
  struct stat info {};
  int fd = listingFile_.get();
  if (retryInterrupted([fd, &info] { return ::fstat(fd, &info); }) != 0) {
    return systemError("read " + readPath_, errno);
  }
  if (static_cast<unsigned long long>(info.st_size) < bytes_.view().size()) {
    return systemError("read " + readPath_, EIO);
  }
  return Status();
}

// Created only for the wait: a handler before then only notes its signal.
void CaptureWindow::openWakeupPipe() {
  Result<Pipe> wakeup = makePipe(PipeWaits::DoNotBlock);
  if (!wakeup) abortReport(wakeup.error());
  wakeupReadEnd_ = wakeup.value().readEnd.release();
  wakeupWriteEnd = wakeup.value().writeEnd.release();
}

void CaptureWindow::drainWakeupPipe() const {
  char buffer[64];
  while (::read(wakeupReadEnd_, buffer, sizeof buffer) > 0) {
  }
}

void CaptureWindow::closeWakeupPipe() {
  int writeEnd = wakeupWriteEnd;
  wakeupWriteEnd = -1;
  if (writeEnd >= 0) ::close(writeEnd);
  if (wakeupReadEnd_ >= 0) ::close(wakeupReadEnd_);
  wakeupReadEnd_ = -1;
}

// Reads the shell's own output as it comes and drops it: it is neither the
// listing nor for the user, and keeping it would let the shell fill memory.
// Its end must be noted: a pipe at its end polls as ready for ever. The
// buffer is static: on the stack, its pages would be touched by the calls
// below it on every run, though the shell mostly writes nothing.
void CaptureWindow::dropShellOutput(int fd, bool& outputOpen) {
  static char buffer[16384];
  ssize_t count = retryInterrupted([fd] { return ::read(fd, buffer, sizeof buffer); });
  if (count == 0) outputOpen = false;
  if (count < 0 && errno != EAGAIN) abortReport(systemError("read |0", errno).message);
}

/// Whether the shell is gone for good: waited for, or not ours to wait for.
bool CaptureWindow::reapShell(int options) const {
  int status = 0;
  const pid_t shell = shellGroup_;
  pid_t result =
      retryInterrupted([shell, options, &status] { return ::waitpid(shell, &status, options); });
  return result == shell || result < 0;
}

bool CaptureWindow::groupIsGone() const { return ::kill(-shellGroup_, 0) != 0 && errno == ESRCH; }

// A background job of a non-interactive shell ignores SIGINT, and a listing
// command may ignore anything, so passing the signal on is only a first try.
// Until the shell has ended by itself, what it started in the background
// belongs to the run as well, and is stopped with it.
void CaptureWindow::stopShellGroup(int signal) {
  if (shellGroup_ <= 0) return;
  static_cast<void>(::kill(-shellGroup_, signal));
  const long long deadline = monotonicNanoseconds() + kGraceNanoseconds;
  bool reaped = false;
  bool gone = false;
  for (;;) {
    if (!reaped) reaped = reapShell(WNOHANG);
    gone = reaped && groupIsGone();
    if (gone || monotonicNanoseconds() >= deadline) break;
    pauseUntilNextStep(deadline);
  }
  if (!gone) static_cast<void>(::kill(-shellGroup_, SIGKILL));
  if (!reaped) {
    // In case the shell left its group: it is ours, and must not outlive us.
    static_cast<void>(::kill(shellGroup_, SIGKILL));
    static_cast<void>(reapShell(0));
  }
  shellGroup_ = 0;
}

// A name already gone counts as removed. On a failure the name stays
// guarded: the report's way out tries once more.
CaptureWindow::Refusal CaptureWindow::removeListingFile() {
  Refusal refusal;
  if (listingPath_[0] == '\0') return refusal;
  if (retryInterrupted([this] { return ::unlink(listingPath_); }) != 0 && errno != ENOENT) {
    refusal.note("remove");
    return refusal;
  }
  listingPath_[0] = '\0';
  return refusal;
}

// The one way out of every path but the normal one; taking it twice is
// harmless. What fails here cannot be reported: a report or the signal is
// already on its way. Only async-signal-safe calls: a fault's handler comes
// this way. The group is stopped before the file goes: a shell still
// setting up its redirection would create the file anew.
void CaptureWindow::takeAbnormalWayOut(int stopSignal) {
  stopShellGroup(stopSignal);
  static_cast<void>(removeListingFile());
  listingPath_[0] = '\0';
  closeWakeupPipe();
  static_cast<void>(restoreDispositions(false));
  setReportCleanup(nullptr);
  openWindow = nullptr;
}

// Takes the way out and dies of the signal.
void CaptureWindow::endBySignal(int signal) {
  takeAbnormalWayOut(stopSignalFor(signal));
  struct sigaction byDefault = defaultAction();
  static_cast<void>(::sigaction(signal, &byDefault, nullptr));
  // Blocked in the handler that comes this way, or by the caller's mask.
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

}  // namespace whichimage
