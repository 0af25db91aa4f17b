#include "plist/gnustep_date.h"

#include <cstdint>
#include <string>

#include "base/civil_calendar.h"

namespace whichimage {

namespace {

// Reads the decimal digits at text[offset, offset + count) into value.
bool readDigits(std::string_view text, std::size_t offset, std::size_t count, int& value) {
  value = 0;
  for (std::size_t i = offset; i < offset + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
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
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int offsetHours = 0, offsetMinutes = 0;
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

  const std::int32_t offset = offsetHours * 3600 + offsetMinutes * 60;
  PlistDate date;
  date.utcOffsetSeconds = sign == '-' ? -offset : offset;
  // The written time is local to the offset: UTC is that time minus the offset.
  date.unixSeconds =
      secondsSince1970(year, month, day, hour, minute, second) - date.utcOffsetSeconds;
  return date;
}

}  // namespace whichimage
