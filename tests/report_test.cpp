#include "report/report.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <new>

#include "test_support.h"

namespace whichimage {
namespace {

std::tm at(int year, int month, int day, int hour, int minute, int second) {
  std::tm time{};
  time.tm_year = year - 1900;
  time.tm_mon = month - 1;
  time.tm_mday = day;
  time.tm_hour = hour;
  time.tm_min = minute;
  time.tm_sec = second;
  return time;
}

TEST(ReportTest, LogLineHasZeroPaddedLocalStampAndOneNewline) {
  std::tm time = at(2024, 3, 7, 9, 5, 3);
  EXPECT_EQ(formatLogLine("boom", time), "2024/03/07 09:05:03 boom\n");
  EXPECT_EQ(formatLogLine("boom\n", time), "2024/03/07 09:05:03 boom\n");
  EXPECT_EQ(formatLogLine("", time), "2024/03/07 09:05:03 \n");
  EXPECT_EQ(formatLogLine("two\n\n", time), "2024/03/07 09:05:03 two\n\n");
  EXPECT_EQ(formatLogLine("x", at(1999, 12, 31, 23, 59, 59)), "1999/12/31 23:59:59 x\n");
}

constexpr const char* kStamp = testing::kLogStampPattern;

TEST(ReportDeathTest, FatalReportWritesOneLogLineAndExitsWithOne) {
  EXPECT_EXIT(fatalReport("open /tmp/x: permission denied"), ::testing::ExitedWithCode(1),
              std::string("^") + kStamp + "open /tmp/x: permission denied\n$");
}

// The trace's lines, or nothing where the system has no backtrace.
constexpr const char* kTrace = WHICHIMAGE_ABORT_TRACE ? ".+" : "$";

TEST(ReportDeathTest, AbortReportAddsThePanicLineAndATrace) {
  EXPECT_EXIT(abortReport("pipe: too many open files"), ::testing::ExitedWithCode(2),
              std::string("^") + kStamp +
                  "pipe: too many open files\npanic: pipe: too many open files\n\n" + kTrace);
  // The panic line gets its own newline even when the message has one.
  EXPECT_EXIT(abortReport("ends\n"), ::testing::ExitedWithCode(2),
              std::string("^") + kStamp + "ends\npanic: ends\n\n\n");
}

// The one place that holds the conversion failure's wording exactly; other
// tests look only for the kinds it names.
TEST(ReportDeathTest, ConversionFailureNamesBothKindsWithoutLogLine) {
  EXPECT_EXIT(conversionFailure("array", "string"), ::testing::ExitedWithCode(2),
              std::string("^panic: listing value has the wrong kind: expected array, found "
                          "string\n\n") +
                  kTrace);
}

void noteCleanup() { writeLine(STDERR_FILENO, "cleaned up"); }

// The capture hands its cleanup to the reports: it must run before the report
// is written, and once even when a report goes through two stages.
TEST(ReportDeathTest, EveryReportCleansUpFirstAndOnce) {
  EXPECT_EXIT(
      {
        setReportCleanup(&noteCleanup);
        fatalReport("x");
      },
      ::testing::ExitedWithCode(1), std::string("^cleaned up\n") + kStamp + "x\n$");
  EXPECT_EXIT(
      {
        setReportCleanup(&noteCleanup);
        abortReport("x");
      },
      ::testing::ExitedWithCode(2), std::string("^cleaned up\n") + kStamp + "x\npanic: x\n\n.+");
}

// macOS's allocator reports a failed allocation on standard error itself
// ("NAME(PID,THREAD) malloc: *** mach_vm_map(...) failed", "... set a breakpoint
// in malloc_error_break to debug") before operator new calls the new-handler:
// those lines, and only those, may come before ours there.
#if defined(__APPLE__)
constexpr char kAllocatorLines[] = "([^\n]*(malloc: |malloc_error_break)[^\n]*\n)*";
#else
constexpr char kAllocatorLines[] = "";
#endif

TEST(ReportDeathTest, FailedAllocationIsTheFatalReportOutOfMemory) {
#if WHICHIMAGE_SANITIZED
  GTEST_SKIP() << "the sanitizers' allocator ends the process itself on a failed allocation";
#endif
  // More than any machine has, so that the allocation fails without first
  // exhausting the test's own memory.
  volatile std::size_t huge = std::size_t{1} << 62;
  EXPECT_EXIT(
      {
        installOutOfMemoryReport();
        setReportCleanup(&noteCleanup);
        void* volatile block = ::operator new(huge);
        ::operator delete(block);
      },
      ::testing::ExitedWithCode(1),
      std::string("^") + kAllocatorLines + "cleaned up\n" + kStamp + "out of memory\n$");
}

}  // namespace
}  // namespace whichimage
