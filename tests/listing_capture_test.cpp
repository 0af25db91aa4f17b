// The capture as its callers use it: the listing's bytes handed over, the
// caller's signal state given back, and a file shrunk under the mapping a
// read report rather than a crash.
#include "lookup/listing_capture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "base/file_bytes.h"
#include "base/owned_fd.h"
#include "test_support.h"

namespace whichimage {
namespace {

class ListingCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/whichimage-listing-capture-test-XXXXXX";
    OwnedFd fd(::mkstemp(name));
    ASSERT_GE(fd.get(), 0);
    path_ = name;
  }
  void TearDown() override { ::unlink(path_.c_str()); }

  void write(const std::string& bytes) {
    OwnedFd fd(::open(path_.c_str(), O_WRONLY | O_TRUNC));
    ASSERT_EQ(::write(fd.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  CapturedListing capture() {
    OwnedFd fd(::open(path_.c_str(), O_RDONLY));
    FileBytes bytes;
    EXPECT_EQ(bytes.load(fd.get()), 0);
    return CapturedListing(std::move(bytes), std::move(fd), path_);
  }

  std::string path_;
};

// Once the listing is gone, SIGBUS means what it meant before: the report
// must not outlive the mapping it is about.
TEST_F(ListingCaptureTest, GivesSigbusBackWhenItEnds) {
  write("listing");
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGBUS, nullptr, &before), 0);
  {
    CapturedListing listing = capture();
    struct sigaction during {};
    ASSERT_EQ(::sigaction(SIGBUS, nullptr, &during), 0);
    EXPECT_NE(during.sa_handler, before.sa_handler);
  }
  struct sigaction after {};
  ASSERT_EQ(::sigaction(SIGBUS, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST_F(ListingCaptureTest, FileShrunkUnderTheMappingIsAReadReport) {
  write(std::string(1 << 20, 'x'));
  const std::string report = "read " + path_ + ": input/output error";
  EXPECT_EXIT(
      {
        CapturedListing listing = capture();
        if (::truncate(path_.c_str(), 0) != 0) std::exit(3);
        std::string_view bytes = listing.bytes();
        volatile char last = bytes[bytes.size() - 1];
        static_cast<void>(last);
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "^[0-9/]+ [0-9:]+ " + report + "\n$");
}

// Shrunk to a length within the last page, the mapping reads zeros where the
// listing was: no fault, so the size is checked once the bytes have been used.
TEST_F(ListingCaptureTest, FileShrunkWithinAPageIsAReadReportOnceChecked) {
  write(std::string(100000, 'x'));
  CapturedListing listing = capture();
  EXPECT_TRUE(listing.checkWhole().ok());
  ASSERT_EQ(::truncate(path_.c_str(), 99999), 0);
  Status whole = listing.checkWhole();
  EXPECT_EQ(whole.error(), "read " + path_ + ": input/output error");
  // Grown instead, what was read is still what was written.
  ASSERT_EQ(::truncate(path_.c_str(), 200000), 0);
  EXPECT_TRUE(listing.checkWhole().ok());
}

// The window closes on the normal path as it opened: the listing's bytes
// come back, the file is gone, and the caller's dispositions and mask are
// its own again, a blocked SIGCHLD and an ignored signal included.
TEST_F(ListingCaptureTest, HandsOverTheListingAndGivesTheSignalStateBack) {
  const std::string listing = testing::readFile(testing::testsPath("fixtures/listing.plist"));
  testing::TempDir dir;
  const std::string record = dir.path() + "/record";
  testing::EnvChanges env = testing::standInEnvironment(path_);
  env["WHICHIMAGE_TEST_RECORD"] = record;
  for (const auto& [name, value] : env) ::setenv(name.c_str(), value->c_str(), 1);
  write(listing);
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
  sigset_t maskBefore;
  ASSERT_EQ(::sigprocmask(SIG_BLOCK, &blocked, &maskBefore), 0);
  const int kSignals[] = {SIGINT, SIGTERM, SIGUSR1, SIGUSR2, SIGCHLD, SIGPIPE, SIGSEGV, SIGABRT};
  constexpr int kCount = sizeof kSignals / sizeof kSignals[0];
  // The C library may add flags of its own (glibc's SA_RESTORER) to any
  // action it sets.
  constexpr int kCallersFlags = SA_RESTART | SA_NODEFER | SA_SIGINFO | SA_ONSTACK | SA_RESETHAND |
                                SA_NOCLDSTOP | SA_NOCLDWAIT;
  struct sigaction before[kCount];
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(::sigaction(kSignals[i], nullptr, &before[i]), 0);

  CapturedListing captured = captureListing();

  EXPECT_EQ(captured.bytes(), listing);
  sigset_t maskAfter;
  ASSERT_EQ(::sigprocmask(SIG_SETMASK, &maskBefore, &maskAfter), 0);
  EXPECT_EQ(sigismember(&maskAfter, SIGCHLD), 1);
  for (int i = 0; i < kCount; ++i) {
    struct sigaction after {};
    ASSERT_EQ(::sigaction(kSignals[i], nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before[i].sa_handler) << "signal " << kSignals[i];
    EXPECT_EQ(after.sa_flags & kCallersFlags, before[i].sa_flags & kCallersFlags)
        << "signal " << kSignals[i];
  }
  ::signal(SIGUSR2, SIG_DFL);
  const std::vector<std::string> recorded = testing::lines(testing::readFile(record));
  ASSERT_FALSE(recorded.empty()) << "the utility stand-in recorded no listing file";
  EXPECT_NE(::access(recorded[0].c_str(), F_OK), 0) << recorded[0] << " left behind";
}

}  // namespace
}  // namespace whichimage
