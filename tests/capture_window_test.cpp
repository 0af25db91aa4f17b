// The capture window's steps used as they must not be, and faults of the
// tool's own code while the window is open: each is refused or ends the
// process at once, and nothing that the window guards is left behind.
#include "lookup/capture_window.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "hostile_run.h"
#include "test_support.h"

namespace whichimage {
namespace {

using Window = CaptureWindow;

// A step takes its token by value: handing it an lvalue does not compile,
// so a token is given up by the step that uses it.
static_assert(!std::is_invocable_v<decltype(&Window::startShell), Window&, Window::ListingFile&>);
static_assert(
    !std::is_invocable_v<decltype(&Window::waitForShell), Window&, Window::RunningShell&>);
static_assert(!std::is_invocable_v<decltype(&Window::close), Window&, Window::EndedShell&>);
// Only the window makes tokens.
static_assert(!std::is_default_constructible_v<Window::ListingFile>);
static_assert(!std::is_default_constructible_v<Window::RunningShell>);
static_assert(!std::is_default_constructible_v<Window::EndedShell>);

// An abort report, the one way a programming error is told.
std::string abortReportOf(const std::string& message) {
  return std::string("^") + testing::kLogStampPattern + message + "\npanic: " + message + "\n";
}

TEST(CaptureWindowDeathTest, SecondListingFileIsRefused) {
  EXPECT_EXIT(
      {
        Window window;
        Window::ListingFile first = window.createListingFile();
        Window::ListingFile second = window.createListingFile();
        std::exit(0);
      },
      ::testing::ExitedWithCode(2),
      abortReportOf("createListingFile: the window has its listing file already"));
}

TEST(CaptureWindowDeathTest, UsedTokenIsRefused) {
  EXPECT_EXIT(
      {
        Window window;
        Window::ListingFile file = window.createListingFile();
        // Kept where memcheck finds it when the abort report ends the process.
        static std::optional<Window::ListingFile> taken;
        taken.emplace(std::move(file));
        // NOLINTNEXTLINE(bugprone-use-after-move): the point of the test
        Window::RunningShell shell = window.startShell(std::move(file));
        std::exit(0);
      },
      ::testing::ExitedWithCode(2),
      abortReportOf("startShell: the token was used already or is another window's"));
}

TEST(CaptureWindowDeathTest, AnotherWindowsTokenIsRefused) {
  EXPECT_EXIT(
      {
        // The first window closes (and removes its file) before the second
        // opens; its storage stays, so the second is elsewhere.
        std::optional<Window> first(std::in_place);
        Window::ListingFile file = first->createListingFile();
        first.reset();
        Window second;
        Window::RunningShell shell = second.startShell(std::move(file));
        std::exit(0);
      },
      ::testing::ExitedWithCode(2),
      abortReportOf("startShell: the token was used already or is another window's"));
}

TEST(CaptureWindowDeathTest, SecondOpenWindowIsRefusedAndTheFirstCleanedUp) {
  testing::ListingFilesAppearing appearing;
  EXPECT_EXIT(
      {
        Window first;
        Window::ListingFile file = first.createListingFile();
        Window second;
        std::exit(0);
      },
      ::testing::ExitedWithCode(2), abortReportOf("CaptureWindow: a window is open already"));
  EXPECT_EQ(appearing.thatStay(), std::vector<std::string>{});
}

// A fault of the tool's own code while the listing command runs.
struct Fault {
  const char* name;
  int signal;
  void (*raise)();
};

void writeToAnInaccessiblePage() {
  void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) std::exit(3);
  *static_cast<volatile char*>(page) = 1;
}

const Fault kFaults[] = {
    {"Abort", SIGABRT, [] { std::abort(); }},
    {"SegmentationFault", SIGSEGV, writeToAnInaccessiblePage},
    {"RaisedSigbus", SIGBUS, [] { ::raise(SIGBUS); }},
    {"RaisedSigill", SIGILL, [] { ::raise(SIGILL); }},
    {"RaisedSigfpe", SIGFPE, [] { ::raise(SIGFPE); }},
    {"RaisedSigtrap", SIGTRAP, [] { ::raise(SIGTRAP); }},
    {"RaisedSigsys", SIGSYS, [] { ::raise(SIGSYS); }},
};

void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

class OwnFaultTest : public ::testing::TestWithParam<Fault> {};

// The handler cleans up and the process dies of the fault's signal; returning
// from it would fault again, or (after abort) end with nothing cleaned up.
TEST_P(OwnFaultTest, StopsTheGroupRemovesTheFileAndEndsByTheSignal) {
  const Fault& fault = GetParam();
  testing::TempDir dir;
  const std::string record = dir.path() + "/record";
  const std::string shellRecord = dir.path() + "/shell-record";
  ::chmod(dir.write("hdiutil",
                    "#!/bin/sh\n"
                    "echo \"pid $$\" >> \"$WHICHIMAGE_HOSTILE_RECORD\"\n"
                    "sleep 30 &\n"
                    "echo \"pid $!\" >> \"$WHICHIMAGE_HOSTILE_RECORD\"\n"
                    "echo ready >> \"$WHICHIMAGE_HOSTILE_RECORD\"\n"
                    "wait\n")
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
        Window window;
        Window::RunningShell shell = window.startShell(window.createListingFile());
        if (!testing::waitForReady(record)) std::exit(4);
        fault.raise();
        std::exit(5);
      },
      ::testing::KilledBySignal(fault.signal), "");

  const std::string listingFile = testing::listingFileFromShellRecord(shellRecord);
  ASSERT_FALSE(listingFile.empty()) << testing::readFile(shellRecord);
  struct stat info {};
  EXPECT_NE(::lstat(listingFile.c_str(), &info), 0) << listingFile << " was left behind";
  for (const std::string& line : testing::lines(testing::readFile(record))) {
    if (line.rfind("pid ", 0) != 0) continue;
    pid_t pid = std::atoi(line.c_str() + 4);
    EXPECT_TRUE(testing::endsWithin(pid, std::chrono::milliseconds(2000)))
        << "process " << pid << " of the listing command's group is still running";
  }
}

std::string faultName(const ::testing::TestParamInfo<Fault>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(DuringTheWait, OwnFaultTest, ::testing::ValuesIn(kFaults), faultName);

}  // namespace
}  // namespace whichimage
