// CaptureWindow: the capture's one owner of what it must not leave behind,
// the listing file, the shell's process group and the signal dispositions.
// Its life is the window: from just before the listing file is created until
// the file is removed and the caller's dispositions are back. Meanwhile the
// signals that end a process by default are only noted by a handler; the
// capture acts on them at its next step, and every way out but the normal
// one (a report, a failed allocation, a signal, a fault of the tool's own)
// stops the shell's group and removes the listing file through the same code.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>

#include "base/file_bytes.h"
#include "base/owned_fd.h"
#include "base/result.h"
#include "lookup/listing_file.h"
#include "lookup/shell_command.h"

namespace whichimage {

/// The listing command, as the shell is given it and as its failures are told.
inline constexpr char kListingCommand[] = "hdiutil info -plist";

/// The window's steps, in the only order they compile in: each takes what the
/// step before it returned, by value, and consumes it; only the window makes
/// those tokens, and they move but cannot be copied. What the compiler cannot
/// refuse (a second createListingFile, a token already used or made by
/// another window) is refused at once as a programming error, with an abort
/// report. Each step ends the run with its report when it fails, and by the
/// signal itself when one was noted: on entry to every step, at each wake-up
/// of the wait, and as the window closes.
class CaptureWindow {
 public:
  class ListingFile;
  class RunningShell;
  class EndedShell;
  /// The listing's bytes, the descriptor they were read through, and the
  /// name the file had.
  struct Listing {
    FileBytes bytes;
    OwnedFd file;
    std::string path;
  };

  /// Opens the window. Every signal whose default action ends the process,
  /// SIGKILL aside, is handled (those inherited as ignored stay ignored):
  /// SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGPIPE,
  /// SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGABRT, SIGTRAP, SIGSYS, SIGSEGV,
  /// SIGBUS, SIGILL, SIGFPE, and where the system has them, SIGEMT, SIGLOST
  /// and SIGRTMIN..SIGRTMAX, and on Linux, where they end a process too,
  /// SIGIO (SIGPOLL), SIGPWR and SIGSTKFLT; one that the process may not
  /// handle (refused as invalid: kept by the C library, or by valgrind) is
  /// left as it is. A signal sent by another process is only noted; one that
  /// the tool's own code raised (a fault, abort()) cleans up in the handler,
  /// with async-signal-safe calls only, and ends the process at once. The
  /// listing command's group gets the signal itself, or SIGTERM for a
  /// fault's kind. SIGCHLD wakes the capture whatever the caller set for it,
  /// and every report cleans up first. A refusal is the abort report
  /// "sigaction: ..." or "sigprocmask: ..."; a second window while one is
  /// open, "CaptureWindow: a window is open already".
  CaptureWindow();
  /// Undoes whatever the normal close has not, as an abnormal way out does.
  ~CaptureWindow();
  CaptureWindow(const CaptureWindow&) = delete;
  CaptureWindow& operator=(const CaptureWindow&) = delete;

  /// Creates the listing file and guards it: "open /tmp/...-XXXXXXXX: ...".
  /// Once per window.
  ListingFile createListingFile();
  /// Starts the listing command into the file through the user's shell and
  /// guards its group: "pipe: ...", "open /dev/null: ...", "fork/exec ...".
  RunningShell startShell(ListingFile file);
  /// Waits until the shell itself has exited, dropping its output meanwhile:
  /// "pipe: ...", "read |0: ...", "wait: ...", "poll: ...". Until then a
  /// report or a signal stops the shell's group; from then on what is left
  /// of the group runs on, whatever comes.
  EndedShell waitForShell(RunningShell shell);
  /// Reads the listing back, removes the file and closes the window; what is
  /// left of the shell's group runs on. A failed read is told before a failed
  /// removal ("open FILE", "read FILE", then "remove FILE", "sigaction",
  /// "sigprocmask"), and a failed command that wrote nothing is
  /// "hdiutil info -plist failed: ...".
  Listing close(EndedShell shell);

 private:
  /// Room for every signal number the system has.
#ifdef NSIG
  static constexpr std::size_t kSignalCapacity = NSIG;
#else
  static constexpr std::size_t kSignalCapacity = 128;
#endif

  /// The window a token belongs to. Moving a token leaves none behind, so a
  /// step can refuse a token that was used already or that another window
  /// made.
  class Owner {
   public:
    explicit Owner(const CaptureWindow* window) : window_(window) {}
    Owner(Owner&& other) noexcept : window_(std::exchange(other.window_, nullptr)) {}
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;
    Owner& operator=(Owner&&) = delete;
    ~Owner() = default;
    const CaptureWindow* window() const { return window_; }

   private:
    const CaptureWindow* window_;
  };

  /// A call that failed while the heap may be exhausted: nullptr, none.
  struct Refusal {
    const char* call = nullptr;
    int error = 0;
    void note(const char* failedCall);
  };

  static void cleanUpBeforeReport();
  static void endOnOwnFault(int signal, siginfo_t* info, void* context);
  void accept(const Owner& owner, const char* step) const;
  void installHandlers();
  Refusal restoreDispositions();
  void openWakeupPipe();
  void drainWakeupPipe() const;
  void closeWakeupPipe();
  static void dropShellOutput(int fd, bool& outputOpen);
  bool reapShell(int options) const;
  bool groupIsGone() const;
  void stopShellGroup(int signal);
  Refusal removeListingFile();
  void release(int stopSignal);
  [[noreturn]] void endBySignal(int signal, int stopSignal);
  void endOnNotedSignal();
  Status closeWindow();

  // Plain storage, not the heap: the cleanup also runs when it is exhausted,
  // and in a handler.
  char listingPath_[sizeof kListingTemplate] = {};
  bool fileCreated_ = false;
  pid_t shellGroup_ = 0;
  int wakeupReadEnd_ = -1;
  int handledSignals_[kSignalCapacity] = {};
  std::size_t handledCount_ = 0;
  bool replacedActions_[kSignalCapacity] = {};
  // Whether the caller's action was other than the plain default, and then
  // the action itself, left unset otherwise.
  bool keptActions_[kSignalCapacity] = {};
  struct sigaction previousActions_[kSignalCapacity];
  sigset_t callerMask_{};
  bool maskChanged_ = false;
};

/// A listing file that exists and is guarded.
class CaptureWindow::ListingFile {
 private:
  friend class CaptureWindow;
  ListingFile(const CaptureWindow* window, std::string path)
      : owner_(window), path_(std::move(path)) {}
  Owner owner_;
  std::string path_;
};

/// A shell running the listing command into the file, its group guarded
/// until it ends.
class CaptureWindow::RunningShell {
 private:
  friend class CaptureWindow;
  RunningShell(Owner owner, std::string path, ShellRun run)
      : owner_(std::move(owner)), path_(std::move(path)), run_(std::move(run)) {}
  Owner owner_;
  std::string path_;
  ShellRun run_;
};

/// The shell's wait status, once it has been reaped, and the file it wrote.
class CaptureWindow::EndedShell {
 private:
  friend class CaptureWindow;
  EndedShell(Owner owner, std::string path, int status)
      : owner_(std::move(owner)), path_(std::move(path)), status_(status) {}
  Owner owner_;
  std::string path_;
  int status_;
};

// Each step's token is used up by it: a copy would let it run twice.
static_assert(!std::is_copy_constructible_v<CaptureWindow::ListingFile> &&
              !std::is_copy_assignable_v<CaptureWindow::ListingFile>);
static_assert(!std::is_copy_constructible_v<CaptureWindow::RunningShell> &&
              !std::is_copy_assignable_v<CaptureWindow::RunningShell>);
static_assert(!std::is_copy_constructible_v<CaptureWindow::EndedShell> &&
              !std::is_copy_assignable_v<CaptureWindow::EndedShell>);

}  // namespace whichimage
