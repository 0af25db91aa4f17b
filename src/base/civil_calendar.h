// The proleptic Gregorian calendar that dates in property lists are written
// in, for turning a written day into a count of days and checking it exists.
#pragma once

#include <cstdint>

namespace whichimage {

bool isLeapYear(std::int64_t year);

/// The number of days of month (1 to 12) in year.
int daysInMonth(std::int64_t year, int month);

/// Days from 1970-01-01 to the given day (month 1 to 12, day 1 to 31),
/// negative before it. Counted in whole 400-year eras, so that no table or
/// loop is needed (Howard Hinnant's days_from_civil).
std::int64_t daysSince1970(std::int64_t year, int month, int day);

/// Seconds from 1970-01-01 00:00:00 to the given day and time of day, both
/// read on the same clock.
std::int64_t secondsSince1970(std::int64_t year, int month, int day, int hour, int minute,
                              int second);

}  // namespace whichimage
