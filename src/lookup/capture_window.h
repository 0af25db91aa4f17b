// CaptureWindow: the capture's one owner of what it must not leave behind,
// the listing file, the shell's process group and the signal dispositions.
// Its life is the window: from just before the listing file is created until
// the file is removed and the caller's dispositions are back. Meanwhile the
// signals that end a process by default are only noted by a handler; the
// capture acts on them at its next step, and every way out but the normal
// one (a report, a failed allocation, a signal) stops the shell's group and
// removes the listing file through the same code.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <cstddef>
#include <string>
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
/// step before it returned, and only the window makes those. Each step ends
/// the run with its report when it fails, and by the signal itself when one
/// was noted.
class CaptureWindow {
 public:
  class ListingFile;
  class RunningShell;
  class EndedShell;
  /// The listing's bytes and the descriptor they were read through.
  struct Listing {
    FileBytes bytes;
    OwnedFd file;
  };

  /// Opens the window: notes SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM,
  /// SIGUSR1, SIGUSR2, SIGPIPE, SIGXCPU, SIGXFSZ, SIGVTALRM and SIGPROF
  /// (those inherited as ignored stay ignored), wakes the capture on SIGCHLD
  /// whatever the caller set for it, and makes every report clean up first.
  /// A refusal is the abort report "sigaction: ..." or "sigprocmask: ...".
  CaptureWindow();
  /// Undoes whatever the normal close has not, as an abnormal way out does.
  ~CaptureWindow();
  CaptureWindow(const CaptureWindow&) = delete;
  CaptureWindow& operator=(const CaptureWindow&) = delete;

  /// Creates the listing file and guards it: "open /tmp/...-XXXXXXXX: ...".
  ListingFile createListingFile();
  /// Starts the listing command into the file through the user's shell and
  /// guards its group: "pipe: ...", "open /dev/null: ...", "fork/exec ...".
  RunningShell startShell(const ListingFile& file);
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
  Listing close(const ListingFile& file, const EndedShell& shell);

 private:
  static constexpr std::size_t kHandledCount = 13;

  /// A call that failed while the heap may be exhausted: nullptr, none.
  struct Refusal {
    const char* call = nullptr;
    int error = 0;
    void note(const char* failedCall);
  };

  static void cleanUpBeforeReport();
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
  [[noreturn]] void endBySignal(int signal);
  void endOnNotedSignal();
  Status closeWindow();

  // Plain storage, not the heap: the cleanup also runs when it is exhausted.
  char listingPath_[sizeof kListingTemplate] = {};
  pid_t shellGroup_ = 0;
  int wakeupReadEnd_ = -1;
  struct sigaction previousActions_[kHandledCount] = {};
  bool replacedActions_[kHandledCount] = {};
  sigset_t callerMask_{};
  bool maskChanged_ = false;
};

/// A listing file that exists and is guarded.
class CaptureWindow::ListingFile {
 public:
  const std::string& path() const { return path_; }

 private:
  friend class CaptureWindow;
  explicit ListingFile(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

/// A shell running the listing command, its group guarded until it ends.
class CaptureWindow::RunningShell {
 private:
  friend class CaptureWindow;
  explicit RunningShell(ShellRun run) : run_(std::move(run)) {}
  ShellRun run_;
};

/// The shell's wait status, once it has been reaped.
class CaptureWindow::EndedShell {
 private:
  friend class CaptureWindow;
  explicit EndedShell(int status) : status_(status) {}
  int status_;
};

}  // namespace whichimage
