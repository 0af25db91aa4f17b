#include "plist/rfc3339_date.h"

#include <gtest/gtest.h>

#include <string_view>

namespace whichimage {
namespace {

struct DateCase {
  std::string_view text;
  PlistDate expected;
};

TEST(Rfc3339DateTest, ReadsInstantFractionAndOffset) {
  const DateCase cases[] = {
      {"1970-01-01T00:00:00Z", {0, 0, 0}},
      {"2024-03-07T09:05:03Z", {1709802303, 0, 0}},
      // Leap day, an offset east of UTC, and a fraction longer than
      // nanoseconds, of which the tenth digit on is dropped.
      {"2024-02-29T23:59:59.123456789999+01:30", {1709245799, 123456789, 5400}},
      {"1969-12-31T23:59:59.5-05:00", {17999, 500000000, -18000}},
      {"2000-02-29T12:00:00-00:00", {951825600, 0, 0}},
      {"0000-01-01T00:00:00Z", {-62167219200, 0, 0}},
      {"9999-12-31T23:59:59Z", {253402300799, 0, 0}},
  };
  for (const DateCase& c : cases) {
    Result<PlistDate> date = readRfc3339Date(c.text);
    ASSERT_TRUE(date.ok()) << c.text << ": " << date.error();
    EXPECT_EQ(date.value().unixSeconds, c.expected.unixSeconds) << c.text;
    EXPECT_EQ(date.value().nanoseconds, c.expected.nanoseconds) << c.text;
    EXPECT_EQ(date.value().utcOffsetSeconds, c.expected.utcOffsetSeconds) << c.text;
  }
}

TEST(Rfc3339DateTest, RejectsMalformedAndOutOfRangeFields) {
  const std::string_view cases[] = {
      "",
      "2024-03-07",                 // no time
      "2024-03-07T09:05:03",        // no zone
      "2024-03-07 09:05:03Z",       // space for T
      "2024-03-07t09:05:03z",       // lower case
      "24-03-07T09:05:03Z",         // two-digit year
      "2024-3-07T09:05:03Z",        // one-digit month
      "2024-00-07T09:05:03Z",       // month 0
      "2024-13-07T09:05:03Z",       // month 13
      "2023-02-29T09:05:03Z",       // no leap day in 2023
      "1900-02-29T09:05:03Z",       // nor in 1900
      "2024-04-31T09:05:03Z",       // April has 30 days
      "2024-03-00T09:05:03Z",       // day 0
      "2024-03-07T24:00:00Z",       // hour 24
      "2024-03-07T09:60:03Z",       // minute 60
      "2024-03-07T09:05:60Z",       // second 60
      "2024-03-07T09:05:03.Z",      // fraction without digits
      "2024-03-07T09:05:03+0100",   // offset without colon
      "2024-03-07T09:05:03+24:00",  // offset hour 24
      "2024-03-07T09:05:03Z ",      // trailing space
      " 2024-03-07T09:05:03Z",      // leading space
  };
  for (std::string_view text : cases) {
    Result<PlistDate> date = readRfc3339Date(text);
    ASSERT_FALSE(date.ok()) << text;
    EXPECT_EQ(date.error(), "invalid date \"" + std::string(text) + "\"");
  }
}

}  // namespace
}  // namespace whichimage
