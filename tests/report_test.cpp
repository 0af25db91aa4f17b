#include "report/report.h"

#include <gtest/gtest.h>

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

constexpr char kStamp[] = "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";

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

TEST(ReportDeathTest, ConversionFailureNamesBothKindsWithoutLogLine) {
  EXPECT_EXIT(conversionFailure("array", "string"), ::testing::ExitedWithCode(2),
              std::string("^panic: [^\n]*array[^\n]*string[^\n]*\n\n") + kTrace);
}

}  // namespace
}  // namespace whichimage
