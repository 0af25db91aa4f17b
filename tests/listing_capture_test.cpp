// The capture as its callers use it: the listing's bytes handed over, the
// caller's signal state given back, and a file shrunk under the mapping a
// read report rather than a crash.
#include "lookup/listing_capture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace whichimage {
namespace {

class ListingCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    saved_ = path != nullptr ? std::optional<std::string>(path) : std::nullopt;
  }
  void TearDown() override {
    for (const char* name :
         {"SHELL", "WHICHIMAGE_TEST_LISTING", "WHICHIMAGE_TEST_RECORD", "WHICHIMAGE_TEST_RECORDER",
          "WHICHIMAGE_TEST_SHELL_RECORD", "WHICHIMAGE_KEEP"}) {
      ::unsetenv(name);
    }
    if (saved_) ::setenv("PATH", saved_->c_str(), 1);
  }

  static void setEnvironment(const testing::EnvChanges& env) {
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value->c_str(), 1);
  }

  // A capture whose listing command writes listing and leaves a second name
  // for the listing file, kept: through it the test can shrink the file
  // under the mapping once the capture has removed the first.
  void useKeepingStandIn(const std::string& listing) {
    const std::string listingPath = dir_.write("listing", listing);
    ::chmod(dir_.write("hdiutil",
                       "#!/bin/sh\n"
                       "cat \"$WHICHIMAGE_TEST_LISTING\"\n"
                       "ln \"$(sed -n 's/^arg 2: hdiutil info -plist > //p' "
                       "\"$WHICHIMAGE_TEST_SHELL_RECORD\")\" \"$WHICHIMAGE_KEEP\"\n")
                .c_str(),
            0755);
    setEnvironment({{"SHELL", RECORDING_SHELL},
                    {"PATH", dir_.path() + ":" + saved_.value_or("/usr/bin:/bin")},
                    {"WHICHIMAGE_TEST_LISTING", listingPath},
                    {"WHICHIMAGE_TEST_SHELL_RECORD", dir_.path() + "/shell-record"},
                    {"WHICHIMAGE_KEEP", kept()}});
  }
  std::string kept() const { return dir_.path() + "/kept"; }
  std::string readReport() const {
    return "read " + testing::listingFileFromShellRecord(dir_.path() + "/shell-record") +
           ": input/output error";
  }

  testing::TempDir dir_;
  std::optional<std::string> saved_;
};

TEST_F(ListingCaptureTest, FileShrunkUnderTheMappingIsAReadReport) {
  useKeepingStandIn(std::string(1 << 20, 'x'));
  // The random name shows in the report; the test's own checks come after.
  EXPECT_EXIT(
      {
        CapturedListing listing = captureListing();
        if (::truncate(kept().c_str(), 0) != 0) std::exit(3);
        std::string_view bytes = listing.bytes();
        volatile char last = bytes[bytes.size() - 1];
        static_cast<void>(last);
        std::exit(0);
      },
      ::testing::ExitedWithCode(1),
      std::string("^") + testing::kLogStampPattern +
          "read /tmp/whichimage-listing-[A-Za-z0-9]{8}: input/output error\n$");
  ::unlink(kept().c_str());
}

// Shrunk to a length within the last page, the mapping reads zeros where the
// listing was: no fault, so the size is checked once the bytes have been used.
TEST_F(ListingCaptureTest, FileShrunkWithinAPageIsAReadReportOnceChecked) {
  useKeepingStandIn(std::string(100000, 'x'));
  CapturedListing listing = captureListing();
  EXPECT_TRUE(listing.checkWhole().ok());
  ASSERT_EQ(::truncate(kept().c_str(), 99999), 0);
  EXPECT_EQ(listing.checkWhole().error(), readReport());
  // Grown instead, what was read is still what was written.
  ASSERT_EQ(::truncate(kept().c_str(), 200000), 0);
  EXPECT_TRUE(listing.checkWhole().ok());
  ::unlink(kept().c_str());
}

// The window closes on the normal path as it opened: the listing's bytes
// come back, the file is gone, and the caller's dispositions and mask are
// its own again, a blocked SIGCHLD and SIGSEGV and an ignored signal
// included; SIGBUS's action and mask bit too, once the listing's mapped bytes
// are let go.
TEST_F(ListingCaptureTest, HandsOverTheListingAndGivesTheSignalStateBack) {
  const std::string listing = testing::readFile(testing::testsPath("fixtures/listing.plist"));
  const std::string record = dir_.path() + "/record";
  testing::EnvChanges env = testing::standInEnvironment(dir_.write("listing", listing));
  env["WHICHIMAGE_TEST_RECORD"] = record;
  setEnvironment(env);
  struct sigaction ignored {};
  ignored.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGUSR1, &ignored, nullptr), 0);
  // A caller's own handler, with its flags, among the defaults.
  struct sigaction handled {};
  handled.sa_handler = [](int) {};
  sigemptyset(&handled.sa_mask);
  handled.sa_flags = SA_RESTART | SA_NODEFER;
  ASSERT_EQ(::sigaction(SIGUSR2, &handled, nullptr), 0);
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGCHLD);
  sigaddset(&blocked, SIGSEGV);
  sigaddset(&blocked, SIGBUS);
  sigset_t maskBefore;
  ASSERT_EQ(::sigprocmask(SIG_BLOCK, &blocked, &maskBefore), 0);
  const int kSignals[] = {SIGINT,  SIGTERM, SIGUSR1, SIGUSR2, SIGCHLD,
                          SIGPIPE, SIGSEGV, SIGABRT, SIGBUS};
  constexpr int kCount = sizeof kSignals / sizeof kSignals[0];
  // The C library may add flags of its own (glibc's SA_RESTORER) to any
  // action it sets.
  constexpr int kCallersFlags = SA_RESTART | SA_NODEFER | SA_SIGINFO | SA_ONSTACK | SA_RESETHAND |
                                SA_NOCLDSTOP | SA_NOCLDWAIT;
  struct sigaction before[kCount];
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(::sigaction(kSignals[i], nullptr, &before[i]), 0);
  // No signal stack (a sanitizer's is set aside, and put back at the end):
  // the window brings one of its own only for as long as it is open.
  stack_t processStack{};
  ASSERT_EQ(::sigaltstack(nullptr, &processStack), 0);
  stack_t none{};
  none.ss_flags = SS_DISABLE;
  ASSERT_EQ(::sigaltstack(&none, nullptr), 0);

  {
    CapturedListing captured = captureListing();
    EXPECT_EQ(captured.bytes(), listing);
    struct sigaction guard {};
    ASSERT_EQ(::sigaction(SIGBUS, nullptr, &guard), 0);
    EXPECT_NE(guard.sa_handler, before[kCount - 1].sa_handler) << "the mapped bytes are unguarded";
  }

  stack_t stackAfter{};
  ASSERT_EQ(::sigaltstack(nullptr, &stackAfter), 0);
  EXPECT_EQ(stackAfter.ss_flags, SS_DISABLE) << "the window's signal stack stayed";
  if ((processStack.ss_flags & SS_DISABLE) == 0) {
    processStack.ss_flags = 0;
    ASSERT_EQ(::sigaltstack(&processStack, nullptr), 0);
  }
  sigset_t maskAfter;
  ASSERT_EQ(::sigprocmask(SIG_SETMASK, &maskBefore, &maskAfter), 0);
  EXPECT_EQ(sigismember(&maskAfter, SIGCHLD), 1);
  EXPECT_EQ(sigismember(&maskAfter, SIGSEGV), 1);
  EXPECT_EQ(sigismember(&maskAfter, SIGBUS), 1);
  for (int i = 0; i < kCount; ++i) {
    struct sigaction after {};
    ASSERT_EQ(::sigaction(kSignals[i], nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before[i].sa_handler) << "signal " << kSignals[i];
    EXPECT_EQ(after.sa_flags & kCallersFlags, before[i].sa_flags & kCallersFlags)
        << "signal " << kSignals[i];
  }
  ::signal(SIGUSR1, SIG_DFL);
  ::signal(SIGUSR2, SIG_DFL);
  const std::vector<std::string> recorded = testing::lines(testing::readFile(record));
  ASSERT_FALSE(recorded.empty()) << "the utility stand-in recorded no listing file";
  EXPECT_NE(::access(recorded[0].c_str(), F_OK), 0) << recorded[0] << " left behind";
}

}  // namespace
}  // namespace whichimage
