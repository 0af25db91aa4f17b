/*
 * Converts civil dates to day and second counts with integer arithmetic, without checking that the
 * date exists.
 */
#include "base/civil_calendar.h"

namespace whichimage {

bool isLeapYear(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(std::int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && isLeapYear(year)) return 29;
  // A month outside 1 to 12 would index past the table.
  return kDays[month - 1];
}

std::int64_t daysSince1970(std::int64_t year, int month, int day) {
  // Years start in March here, which puts the leap day last.
  const std::int64_t y = year - (month <= 2 ? 1 : 0);
  // Rounds down for negative years too: -1 falls in era -1, as year 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yearOfEra = y - era * 400;
  const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // 1970-01-01 gives era 4 and dayOfEra 135080: 584388 + 135080 - 719468 = 0.
  return era * 146097 + dayOfEra - 719468;
}

std::int64_t secondsSince1970(std::int64_t year, int month, int day, int hour, int minute,
                              int second) {
  return daysSince1970(year, month, day) * 86400 + std::int64_t{hour} * 3600 +
         std::int64_t{minute} * 60 + second;
}

}  // namespace whichimage
