#include "base/civil_calendar.h"

#include <gtest/gtest.h>

namespace whichimage {
namespace {

TEST(CivilCalendarTest, LeapYearsAndMonthLengths) {
  EXPECT_TRUE(isLeapYear(2024));
  EXPECT_TRUE(isLeapYear(2000));
  EXPECT_TRUE(isLeapYear(0));
  EXPECT_TRUE(isLeapYear(-4));
  EXPECT_FALSE(isLeapYear(1900));
  EXPECT_FALSE(isLeapYear(2023));
  EXPECT_FALSE(isLeapYear(-1));
  EXPECT_EQ(daysInMonth(2024, 2), 29);
  EXPECT_EQ(daysInMonth(1900, 2), 28);
  EXPECT_EQ(daysInMonth(2023, 4), 30);
  EXPECT_EQ(daysInMonth(2023, 12), 31);
}

TEST(CivilCalendarTest, DaysSince1970AtKnownDays) {
  EXPECT_EQ(daysSince1970(1970, 1, 1), 0);
  EXPECT_EQ(daysSince1970(1969, 12, 31), -1);
  EXPECT_EQ(daysSince1970(2001, 1, 1), 11323);  // the binary form's epoch
  EXPECT_EQ(daysSince1970(2000, 3, 1), 11017);
  EXPECT_EQ(daysSince1970(0, 1, 1), -719528);
  EXPECT_EQ(daysSince1970(9999, 12, 31), 2932896);
}

// Walking day by day from 1600 to 2400 crosses every rule of the calendar:
// each day is one more than the day before.
TEST(CivilCalendarTest, ConsecutiveDaysAreOneApart) {
  std::int64_t expected = daysSince1970(1600, 1, 1);
  for (std::int64_t year = 1600; year <= 2400; ++year) {
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1; day <= daysInMonth(year, month); ++day) {
        ASSERT_EQ(daysSince1970(year, month, day), expected) << year << "-" << month << "-" << day;
        ++expected;
      }
    }
  }
}

}  // namespace
}  // namespace whichimage
