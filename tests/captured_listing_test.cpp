// The listing's bytes as the capture hands them over: a file shrunk under the
// mapping ends the run with a read report rather than a crash.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <utility>

#include "base/file_bytes.h"
#include "base/owned_fd.h"
#include "lookup/listing_capture.h"

namespace whichimage {
namespace {

class CapturedListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/whichimage-captured-listing-test-XXXXXX";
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
TEST_F(CapturedListingTest, GivesSigbusBackWhenItEnds) {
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

TEST_F(CapturedListingTest, FileShrunkUnderTheMappingIsAReadReport) {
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
TEST_F(CapturedListingTest, FileShrunkWithinAPageIsAReadReportOnceChecked) {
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

}  // namespace
}  // namespace whichimage
