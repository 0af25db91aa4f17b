#include "plist/gnustep_date.h"

#include <cstdint>
#include <string>

namespace whichimage {

namespace {

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar
// (Howard Hinnant's days_from_civil).
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

bool isLeapYear(unsigned year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

unsigned daysInMonth(unsigned year, unsigned month) {
  constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Reads the decimal digits at text[offset, offset + count) into value.
bool readDigits(std::string_view text, std::size_t offset, std::size_t count, unsigned& value) {
  value = 0;
  for (std::size_t i = offset; i < offset + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return true;
}

}  // namespace

Result<PlistDate> readGnustepDate(std::string_view text) {
  Error invalid{"invalid date \"" + std::string(text) + "\""};
  // "YYYY-MM-DD HH:MM:SS +HHMM": every field at a fixed place.
  constexpr std::string_view kShape = "0000-00-00 00:00:00 +0000";
  if (text.size() != kShape.size()) return invalid;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    if (kShape[i] != '0' && kShape[i] != '+' && text[i] != kShape[i]) return invalid;
  }
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  unsigned offsetHours = 0, offsetMinutes = 0;
  if (!readDigits(text, 0, 4, year) || !readDigits(text, 5, 2, month) ||
      !readDigits(text, 8, 2, day) || !readDigits(text, 11, 2, hour) ||
      !readDigits(text, 14, 2, minute) || !readDigits(text, 17, 2, second) ||
      !readDigits(text, 21, 2, offsetHours) || !readDigits(text, 23, 2, offsetMinutes)) {
    return invalid;
  }
  const char sign = text[20];
  if (sign != '+' && sign != '-') return invalid;
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return invalid;
  if (hour > 23 || minute > 59 || second > 59) return invalid;
  if (offsetHours > 23 || offsetMinutes > 59) return invalid;

  const auto offset = static_cast<std::int32_t>(offsetHours * 3600 + offsetMinutes * 60);
  PlistDate date;
  date.utcOffsetSeconds = sign == '-' ? -offset : offset;
  // The written time is local to the offset: UTC is that time minus the offset.
  date.unixSeconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second -
                     date.utcOffsetSeconds;
  return date;
}

}  // namespace whichimage
