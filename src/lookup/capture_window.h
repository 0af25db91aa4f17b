// CaptureWindow: the capture's one owner of what it must not leave behind,
// the listing file, the shell's process group and the signal dispositions.
// The window opens just before the listing file is created and closes once
// the file is removed and the caller's dispositions are back. Meanwhile the
// signals that end a process by default are only noted by a handler; the
// capture acts on them at its next step, and every way out but the normal
// one (a report, a failed allocation, a signal, a fault of the tool's own)
// takes the same way out: stop the shell's group, remove the listing file,
// give the caller's dispositions back. Past the close, the window still owns
// one disposition, SIGBUS, for as long as it holds the listing's mapped bytes.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/file_bytes.h"
#include "base/owned_fd.h"
#include "base/result.h"
#include "lookup/listing_file.h"
#include "lookup/shell_command.h"

namespace whichimage {

/// The listing command, as the shell is given it and as its failures are told.
inline constexpr char kListingCommand[] = "hdiutil info -plist";

/// The window's steps are its methods, called once each in the order below;
/// a step out of order or called again is a programming error, refused at
/// once with an abort report. Each step ends the run with its report when it
/// fails, and by the signal itself when one was noted: on entry to every
/// step, at each wake-up of the wait, and as the window closes.
class CaptureWindow {
 public:
  /// Opens the window. Every signal whose default action ends the process,
  /// SIGKILL aside, is handled (those inherited as ignored stay ignored):
  /// SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGPIPE,
  /// SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGABRT, SIGTRAP, SIGSYS, SIGSEGV,
  /// SIGBUS, SIGILL, SIGFPE, and where the system has them, SIGEMT, SIGLOST
  /// and SIGRTMIN..SIGRTMAX, and on Linux, where they end a process too,
  /// SIGIO (SIGPOLL), SIGPWR and SIGSTKFLT; one that the process may not
  /// handle (refused as invalid: kept by the C library, or by valgrind) is
  /// left as it is. SIGCHLD and the signals of the tool's own faults are
  /// unblocked until the close. A signal sent by another process is only
  /// noted; one that the tool's own code raised (a fault, abort()) cleans up
  /// in the handler, with async-signal-safe calls only, and ends the process
  /// at once. The listing command's group gets the signal itself, or SIGTERM
  /// for a fault's kind. SIGCHLD wakes the capture whatever the caller set
  /// for it, and every report cleans up first. A refusal is the abort report
  /// "sigaction: ..." or "sigprocmask: ..."; a second window while one is
  /// open, "CaptureWindow: a window is open already".
  CaptureWindow();
  /// Takes the abnormal way out if the window is still open, and gives SIGBUS
  /// and the mask back.
  ~CaptureWindow();
  CaptureWindow(const CaptureWindow&) = delete;
  CaptureWindow& operator=(const CaptureWindow&) = delete;

  /// Creates the listing file: "open /tmp/...-XXXXXXXX: ...".
  void createListingFile();
  /// Starts the listing command into the file through the user's shell:
  /// "pipe: ...", "open /dev/null: ...", "fork/exec ...".
  void startShell();
  /// Waits until the shell itself has exited, dropping its output meanwhile:
  /// "pipe: ...", "read |0: ...", "wait: ...", "poll: ...". Until then a
  /// report or a signal stops the shell's group; from then on what is left
  /// of the group runs on, whatever comes.
  void waitForShell();
  /// Reads the listing back, removes the file and closes the window. A failed
  /// read is told before a failed removal ("open FILE", "read FILE", then
  /// "remove FILE", "sigaction", "sigprocmask"), and a failed command that
  /// wrote nothing is "hdiutil info -plist failed: ...". When the bytes are
  /// mapped, SIGBUS stays the window's: reading a page that a process still
  /// holding the removed file cut off ends the run with the fatal report
  /// "read FILE: input/output error", as a failed read would.
  void close();

  /// The listing's bytes, once closed.
  std::string_view bytes() const { return bytes_.view(); }
  /// Fails as "read FILE: input/output error" when the mapped file is now
  /// shorter than its bytes: past a new end within the last page, the mapping
  /// reads zeros instead of faulting. For after the bytes have been used.
  Status checkWhole() const;

 private:
  /// The steps in their order; each method moves the window one on.
  enum class Step { Opened, FileCreated, ShellStarted, ShellEnded, Closed };

  /// Room for every signal number the system has.
#ifdef NSIG
  static constexpr std::size_t kSignalCapacity = NSIG;
#else
  static constexpr std::size_t kSignalCapacity = 128;
#endif

  /// A handled signal and the caller's action for it, kept while the
  /// window's own action is in.
  struct SavedAction {
    int signal;
    bool replaced;
    struct sigaction callers;
  };

  /// A call that failed while the heap may be exhausted: nullptr, none.
  struct Refusal {
    const char* call = nullptr;
    int error = 0;
    void note(const char* failedCall);
  };

  void beginStep(Step expected, const char* name);
  static void endOnOwnFault(int signal, siginfo_t* info, void* context);
  void useFaultStack();
  void installHandlers();
  Refusal restoreDispositions(bool keepListingGuard);
  void openWakeupPipe();
  void drainWakeupPipe() const;
  void closeWakeupPipe();
  static void dropShellOutput(int fd, bool& outputOpen);
  bool reapShell(int options) const;
  bool groupIsGone() const;
  void stopShellGroup(int signal);
  Refusal removeListingFile();
  void takeAbnormalWayOut(int stopSignal);
  [[noreturn]] void endBySignal(int signal);

  Step step_ = Step::Opened;
  // Plain storage, not the heap: the way out also runs when it is exhausted,
  // and in a handler.
  char listingPath_[sizeof kListingTemplate] = {};
  pid_t shellGroup_ = 0;
  ShellRun shell_;
  int shellStatus_ = 0;
  int wakeupReadEnd_ = -1;
  // Filled up to savedCount_ only: the rest is never touched.
  SavedAction saved_[kSignalCapacity];
  std::size_t savedCount_ = 0;
  sigset_t callerMask_{};
  bool maskChanged_ = false;
  bool faultStackInUse_ = false;
  // The listing, once read: the descriptor it was read through tells whether
  // the removed file has shrunk since.
  FileBytes bytes_;
  OwnedFd listingFile_;
  std::string readPath_;
};

}  // namespace whichimage
