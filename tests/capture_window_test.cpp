// The capture window's steps used as they must not be, and faults of the
// tool's own code while the window is open: each is refused or ends the
// process at once, and nothing that the window guards is left behind.
#include "lookup/capture_window.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "hostile_run.h"
#include "test_support.h"

namespace whichimage {
namespace {

using Window = CaptureWindow;

// An abort report, the one way a programming error is told.
std::string abortReportOf(const std::string& message) {
  return std::string("^") + testing::kLogStampPattern + message + "\npanic: " + message + "\n";
}

struct Misuse {
  const char* name;
  std::function<void(Window&)> steps;
  const char* refusedStep;
};

const Misuse kMisuses[] = {
    {"ListingFileTwice",
     [](Window& window) {
       window.createListingFile();
       window.createListingFile();
     },
     "createListingFile"},
    {"ShellBeforeTheFile", [](Window& window) { window.startShell(); }, "startShell"},
    {"WaitBeforeTheShell",
     [](Window& window) {
       window.createListingFile();
       window.waitForShell();
     },
     "waitForShell"},
    {"CloseBeforeTheWait",
     [](Window& window) {
       window.createListingFile();
       window.close();
     },
     "close"},
};

// A step out of order is refused before it does anything, and the report's
// way out removes the file that the steps before it made.
TEST(CaptureWindowDeathTest, StepOutOfOrderOrTwiceIsRefusedAndCleanedUp) {
  for (const Misuse& misuse : kMisuses) {
    SCOPED_TRACE(misuse.name);
    testing::ListingFilesAppearing appearing;
    EXPECT_EXIT(
        {
          Window window;
          misuse.steps(window);
          std::exit(0);
        },
        ::testing::ExitedWithCode(2),
        abortReportOf(std::string("CaptureWindow::") + misuse.refusedStep +
                      ": out of order or called twice"));
    EXPECT_EQ(appearing.thatStay(), std::vector<std::string>{});
  }
}

TEST(CaptureWindowDeathTest, SecondOpenWindowIsRefusedAndTheFirstCleanedUp) {
  testing::ListingFilesAppearing appearing;
  EXPECT_EXIT(
      {
        Window first;
        first.createListingFile();
        Window second;
        std::exit(0);
      },
      ::testing::ExitedWithCode(2), abortReportOf("CaptureWindow: a window is open already"));
  EXPECT_EQ(appearing.thatStay(), std::vector<std::string>{});
}

// A fault of the tool's own code while the listing command runs, with its
// signal free or blocked in the mask that the tool started with.
struct Fault {
  const char* name;
  int signal;
  void (*raise)();
  bool blockedByTheCaller = false;
  /// Another signal the system may give the same fault (0: none).
  int orSignal = 0;
};

void writeToAnInaccessiblePage() {
  void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) std::exit(3);
  *static_cast<volatile char*>(page) = 1;
}

// Never equal to a depth: the recursion has no end the compiler can see.
volatile int unreachedDepth = -1;

// Each frame keeps bytes of its own and uses them after the call, so that
// the recursion can be neither dropped nor made a loop.
int descend(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (depth == unreachedDepth) return 0;
  return descend(depth + 1) + frame[0];
}

// A fault that leaves the stack no room for a handler's frame.
void overflowTheStack() { std::exit(descend(0)); }

const Fault kFaults[] = {
    {"Abort", SIGABRT, [] { std::abort(); }},
    {"SegmentationFault", SIGSEGV, writeToAnInaccessiblePage},
    {"RaisedSigbus", SIGBUS, [] { ::raise(SIGBUS); }},
    {"RaisedSigill", SIGILL, [] { ::raise(SIGILL); }},
    {"RaisedSigfpe", SIGFPE, [] { ::raise(SIGFPE); }},
    {"RaisedSigtrap", SIGTRAP, [] { ::raise(SIGTRAP); }},
    {"RaisedSigsys", SIGSYS, [] { ::raise(SIGSYS); }},
    // Some systems tell a run into the stack's guard page by SIGBUS.
    {"StackOverflow", SIGSEGV, overflowTheStack, false, SIGBUS},
    // A genuine fault whose signal is blocked skips any handler: the system
    // forces the default action on it.
    {"SegmentationFaultWithSigsegvBlocked", SIGSEGV, writeToAnInaccessiblePage, true},
    // The signal is blocked again in its own handler, and by the caller.
    {"AbortWithSigabrtBlocked", SIGABRT, [] { std::abort(); }, true},
};

void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

class OwnFaultTest : public ::testing::TestWithParam<Fault> {};

// The handler cleans up and the process dies of the fault's signal; returning
// from it would fault again, or (after abort) end with nothing cleaned up.
// The listing command's group gets SIGTERM, not the fault's signal: a child
// that traps SIGTERM records it.
TEST_P(OwnFaultTest, StopsTheGroupRemovesTheFileAndEndsByTheSignal) {
  const Fault& fault = GetParam();
  testing::TempDir dir;
  const std::string record = dir.path() + "/record";
  const std::string shellRecord = dir.path() + "/shell-record";
  ::chmod(dir.write("hdiutil",
                    R"(#!/bin/sh
echo "pid $$" >> "$WHICHIMAGE_HOSTILE_RECORD"
sh -c 'trap "echo got TERM >> $0; exit 0" TERM; echo ready >> "$0"; sleep 30 & wait' \
  "$WHICHIMAGE_HOSTILE_RECORD" &
echo "pid $!" >> "$WHICHIMAGE_HOSTILE_RECORD"
wait
)")
              .c_str(),
          0755);
  const char* path = std::getenv("PATH");
  const std::string searched = dir.path() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
  EXPECT_EXIT(
      {
        ::setenv("SHELL", RECORDING_SHELL, 1);
        ::setenv("PATH", searched.c_str(), 1);
        ::setenv("WHICHIMAGE_HOSTILE_RECORD", record.c_str(), 1);
        ::setenv("WHICHIMAGE_TEST_SHELL_RECORD", shellRecord.c_str(), 1);
        if (fault.blockedByTheCaller) {
          sigset_t blocked;
          sigemptyset(&blocked);
          sigaddset(&blocked, fault.signal);
          if (::sigprocmask(SIG_BLOCK, &blocked, nullptr) != 0) std::exit(6);
        }
        Window window;
        window.createListingFile();
        window.startShell();
        if (!testing::waitForReady(record)) std::exit(4);
        fault.raise();
        std::exit(5);
      },
      [&fault](int status) {
        return WIFSIGNALED(status) &&
               (WTERMSIG(status) == fault.signal || WTERMSIG(status) == fault.orSignal);
      },
      "");

  const std::string listingFile = testing::listingFileFromShellRecord(shellRecord);
  ASSERT_FALSE(listingFile.empty()) << testing::readFile(shellRecord);
  struct stat info {};
  EXPECT_NE(::lstat(listingFile.c_str(), &info), 0) << listingFile << " was left behind";
  const std::vector<std::string> recorded = testing::lines(testing::readFile(record));
  for (const std::string& line : recorded) {
    if (line.rfind("pid ", 0) != 0) continue;
    pid_t pid = std::atoi(line.c_str() + 4);
    EXPECT_TRUE(testing::endsWithin(pid, std::chrono::milliseconds(2000)))
        << "process " << pid << " of the listing command's group is still running";
  }
  EXPECT_NE(std::find(recorded.begin(), recorded.end(), "got TERM"), recorded.end())
      << "the listing command's group never got SIGTERM";
}

std::string faultName(const ::testing::TestParamInfo<Fault>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(DuringTheWait, OwnFaultTest, ::testing::ValuesIn(kFaults), faultName);

}  // namespace
}  // namespace whichimage
