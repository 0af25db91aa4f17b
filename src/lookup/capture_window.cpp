#include "lookup/capture_window.h"

#include <fcntl.h>
#include <poll.h>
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
// so unless another process sent it, the handler itself cleans up.
bool isOwnFaultKind(int signal) {
  switch (signal) {
    case SIGSEGV:
    case SIGBUS:
    case SIGILL:
    case SIGFPE:
    case SIGABRT:
    case SIGTRAP:
    case SIGSYS:
#ifdef SIGEMT
    case SIGEMT:
#endif
      return true;
    default:
      return false;
  }
}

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

// kill() or sigqueue() from elsewhere: the tool's own code is not at fault,
// and the signal can wait for the capture's next step like any other.
bool sentByAnotherProcess(const siginfo_t* info) {
  return info != nullptr && (info->si_code == SI_USER || info->si_code == SI_QUEUE) &&
         info->si_pid != ::getpid();
}

// Taken for each window, as SIGRTMIN and SIGRTMAX are not constants on
// every system (the real-time signals end a process by default wherever
// they exist); a repeated number (SIGPOLL is SIGIO, SIGPWR may be SIGLOST)
// is handled once.
std::size_t listHandledSignals(int* signals, std::size_t capacity) {
  std::size_t count = 0;
  auto add = [signals, capacity, &count](int signal) {
    for (std::size_t i = 0; i < count; ++i) {
      if (signals[i] == signal) return;
    }
    if (count < capacity) signals[count++] = signal;
  };
  add(SIGCHLD);
  for (int signal : kEndingSignals) add(signal);
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) add(signal);
#endif
  return count;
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

Result<CaptureWindow::Listing> readListingFile(const std::string& path) {
  OwnedFd file(retryInterrupted([&path] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }));
  if (file.get() < 0) return systemError("open " + path, errno);
  // A signal noted while this reads ends the run as soon as the window
  // closes, after the file is gone.
  FileBytes bytes;
  if (int error = bytes.load(file.get())) return systemError("read " + path, error);
  return CaptureWindow::Listing{std::move(bytes), std::move(file), path};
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
  setReportCleanup(&cleanUpBeforeReport);
  sigset_t childSignal;
  sigemptyset(&childSignal);
  sigaddset(&childSignal, SIGCHLD);
  // A caller may have blocked SIGCHLD; the capture's wait is woken by it.
  if (retryInterrupted([this, &childSignal] {
        return ::sigprocmask(SIG_UNBLOCK, &childSignal, &callerMask_);
      }) != 0) {
    abortReport(systemError("sigprocmask", errno).message);
  }
  maskChanged_ = true;
  installHandlers();
}

CaptureWindow::~CaptureWindow() {
  if (openWindow == this) release(SIGTERM);
}

void CaptureWindow::cleanUpBeforeReport() {
  if (openWindow != nullptr) openWindow->release(SIGTERM);
}

// The listing command did nothing wrong: its group gets the signal that
// ends a run cut short, and the tool dies of its own.
void CaptureWindow::endOnOwnFault(int signal, siginfo_t* info, void* /*context*/) {
  if (sentByAnotherProcess(info)) {
    noteSignal(signal);
    return;
  }
  if (openWindow != nullptr) openWindow->endBySignal(signal, SIGTERM);
  // No window to clean up: at its default, the signal ends the process as
  // the handler returns (a fault would come again; a raised signal would not).
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  static_cast<void>(::sigaction(signal, &byDefault, nullptr));
  static_cast<void>(::raise(signal));
}

// A token is only ever the window's own and used once; anything else is a
// program built wrong, and a run that goes on would leave a file or a group
// unguarded.
void CaptureWindow::accept(const Owner& owner, const char* step) const {
  if (owner.window() != this) {
    abortReport(std::string(step) + ": the token was used already or is another window's");
  }
}

// One call per signal: the handler goes in and the caller's action comes
// out; the rare action inherited as ignored is put straight back. Most of
// the caller's actions are the plain default, which is all that is kept of
// them: the copies of the others stay out of the way of the run's memory.
void CaptureWindow::installHandlers() {
  handledCount_ = listHandledSignals(handledSignals_, kSignalCapacity);
  struct sigaction noting {};
  noting.sa_handler = noteSignal;
  sigemptyset(&noting.sa_mask);
  noting.sa_flags = SA_RESTART;
  struct sigaction faulting {};
  faulting.sa_sigaction = endOnOwnFault;
  sigemptyset(&faulting.sa_mask);
  faulting.sa_flags = SA_RESTART | SA_SIGINFO;
  for (std::size_t i = 0; i < handledCount_; ++i) {
    const int signal = handledSignals_[i];
    struct sigaction action = isOwnFaultKind(signal) ? faulting : noting;
    if (signal == SIGCHLD) action.sa_flags |= SA_NOCLDSTOP;
    struct sigaction previous {};
    if (retryInterrupted([signal, &action, &previous] {
          return ::sigaction(signal, &action, &previous);
        }) != 0) {
      // A signal that this process may not handle (one kept by the C
      // library, or by a tool the tool runs under, such as valgrind) cannot
      // reach it as a caught signal either; the window needs SIGCHLD alone.
      if (errno == EINVAL && signal != SIGCHLD) continue;
      abortReport(systemError("sigaction", errno).message);
    }
    // An ignored SIGCHLD is replaced too: with it the system would discard
    // the shell's exit status. The others stay ignored, as the caller chose.
    if (signal != SIGCHLD && previous.sa_handler == SIG_IGN) {
      if (retryInterrupted(
              [signal, &previous] { return ::sigaction(signal, &previous, nullptr); }) != 0) {
        abortReport(systemError("sigaction", errno).message);
      }
      continue;
    }
    replacedActions_[i] = true;
    keptActions_[i] = previous.sa_handler != SIG_DFL || previous.sa_flags != 0;
    if (keptActions_[i]) previousActions_[i] = previous;
  }
}

CaptureWindow::Refusal CaptureWindow::restoreDispositions() {
  Refusal refusal;
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  for (std::size_t i = 0; i < handledCount_; ++i) {
    if (!replacedActions_[i]) continue;
    replacedActions_[i] = false;
    const int signal = handledSignals_[i];
    const struct sigaction& previous = keptActions_[i] ? previousActions_[i] : byDefault;
    if (retryInterrupted([signal, &previous] { return ::sigaction(signal, &previous, nullptr); }) !=
        0) {
      refusal.note("sigaction");
    }
  }
  if (maskChanged_) {
    maskChanged_ = false;
    if (retryInterrupted([this] { return ::sigprocmask(SIG_SETMASK, &callerMask_, nullptr); }) !=
        0) {
      refusal.note("sigprocmask");
    }
  }
  return refusal;
}

CaptureWindow::ListingFile CaptureWindow::createListingFile() {
  if (fileCreated_) abortReport("createListingFile: the window has its listing file already");
  endOnNotedSignal();
  fileCreated_ = true;
  Result<std::string> created = whichimage::createListingFile();
  if (!created) fatalReport(created.error());
  std::size_t length = created.value().copy(listingPath_, sizeof listingPath_ - 1);
  listingPath_[length] = '\0';
  return ListingFile(this, std::move(created.value()));
}

CaptureWindow::RunningShell CaptureWindow::startShell(ListingFile file) {
  accept(file.owner_, "startShell");
  endOnNotedSignal();
  constexpr std::string_view kRedirection = " > ";
  std::string command;
  command.reserve(sizeof kListingCommand + kRedirection.size() + file.path_.size());
  command.append(kListingCommand).append(kRedirection).append(file.path_);
  Result<ShellRun> shell = runShellCommand(command, callerMask_);
  if (!shell) abortReport(shell.error());
  shellGroup_ = shell.value().pid;
  return RunningShell(std::move(file.owner_), std::move(file.path_), std::move(shell.value()));
}

// The shell's end, not its output's: the shell may hand its process to
// hdiutil, whose output is the listing file, and the listing is complete only
// at its exit; and whatever the shell started in the background (from a
// start-up file, say) may hold the output open long after.
CaptureWindow::EndedShell CaptureWindow::waitForShell(RunningShell shell) {
  accept(shell.owner_, "waitForShell");
  openWakeupPipe();
  const pid_t pid = shell.run_.pid;
  const int output = shell.run_.output.get();
  bool outputOpen = true;
  while (true) {
    endOnNotedSignal();
    int status = 0;
    pid_t waited = retryInterrupted([pid, &status] { return ::waitpid(pid, &status, WNOHANG); });
    if (waited < 0) abortReport(systemError("wait", errno).message);
    if (waited == pid) {
      // The group is no longer the run's to stop, whatever the listing's
      // outcome: what the shell left in the background (a start-up file
      // may start an agent on purpose) keeps running, as it would after
      // any other command.
      shellGroup_ = 0;
      return EndedShell(std::move(shell.owner_), std::move(shell.path_), status);
    }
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
}

CaptureWindow::Listing CaptureWindow::close(EndedShell shell) {
  accept(shell.owner_, "close");
  Result<Listing> listing = readListingFile(shell.path_);
  // The file goes before any report below. A file that cannot be removed,
  // or dispositions that cannot be put back, are the system refusing the
  // capture's own work, reported as a refused pipe is; but a listing that
  // could not be read is the first failure and the one told (its report's
  // cleanup tries the removal once more).
  Status closed = closeWindow();
  if (!listing) fatalReport(listing.error());
  if (!closed) abortReport(closed.error());
  // A command that failed and left nothing behind must not pass for an
  // empty listing: the caller would conclude that nothing is mounted.
  std::optional<std::string> commandFailure = listingCommandFailure(shell.status_);
  if (commandFailure && listing.value().bytes.view().empty()) fatalReport(*commandFailure);
  return std::move(listing.value());
}

// On a refusal the window stays open, for the report's cleanup to close.
Status CaptureWindow::closeWindow() {
  endOnNotedSignal();
  Refusal removed = removeListingFile();
  if (removed.call != nullptr) {
    return systemError(std::string(removed.call) + " " + listingPath_, removed.error);
  }
  closeWakeupPipe();
  Refusal restored = restoreDispositions();
  if (restored.call != nullptr) return systemError(restored.call, restored.error);
  // Noted between the check above and the handlers' removal.
  endOnNotedSignal();
  setReportCleanup(nullptr);
  openWindow = nullptr;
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
// The buffer is static: on the stack, its pages would be touched by the
// calls below it on every run, though the shell mostly writes nothing.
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
// guarded: the report's cleanup tries once more.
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

// The one cleanup of every way out but the normal one; doing it twice is
// harmless. What fails here cannot be reported: a report or the signal is
// already on its way.
void CaptureWindow::release(int stopSignal) {
  stopShellGroup(stopSignal);
  static_cast<void>(removeListingFile());
  listingPath_[0] = '\0';
  closeWakeupPipe();
  static_cast<void>(restoreDispositions());
  setReportCleanup(nullptr);
  openWindow = nullptr;
}

// The group gets the signal itself, as a terminal's would, but for a fault's
// kind, whose default would have the listing command dump its core for what
// it did not do.
void CaptureWindow::endOnNotedSignal() {
  if (int signal = notedSignal) endBySignal(signal, isOwnFaultKind(signal) ? SIGTERM : signal);
}

// Passes stopSignal on to the shell's group, kills what is left of it after
// a short grace, removes the listing file and dies of the signal. Only
// async-signal-safe calls from here: a fault's handler comes this way.
void CaptureWindow::endBySignal(int signal, int stopSignal) {
  release(stopSignal);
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

}  // namespace whichimage
