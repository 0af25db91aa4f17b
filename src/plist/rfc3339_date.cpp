#include "plist/rfc3339_date.h"

#include <cstdint>
#include <string>

#include "base/civil_calendar.h"

namespace whichimage {

namespace {

// Walks the text field by field; each read returns false when the text does
// not hold what the timestamp needs at that point.
class DateScanner {
 public:
  explicit DateScanner(std::string_view text) : text_(text) {}

  bool digits(int count, int& value) {
    value = 0;
    for (int i = 0; i < count; ++i, ++position_) {
      if (position_ >= text_.size()) return false;
      char c = text_[position_];
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    return true;
  }

  bool literal(char expected) {
    if (position_ >= text_.size() || text_[position_] != expected) return false;
    ++position_;
    return true;
  }

  /// The digits after a '.', as nanoseconds; digits past the ninth are cut off.
  bool fraction(std::uint32_t& nanoseconds) {
    nanoseconds = 0;
    if (!literal('.')) return true;
    std::uint32_t scale = 100000000;
    std::size_t first = position_;
    for (; position_ < text_.size() && text_[position_] >= '0' && text_[position_] <= '9';
         ++position_) {
      nanoseconds += static_cast<std::uint32_t>(text_[position_] - '0') * scale;
      scale /= 10;
    }
    return position_ > first;
  }

  bool atEnd() const { return position_ == text_.size(); }
  char peek() const { return position_ < text_.size() ? text_[position_] : '\0'; }

 private:
  std::string_view text_;
  std::size_t position_ = 0;
};

}  // namespace

Result<PlistDate> readRfc3339Date(std::string_view text) {
  DateScanner scan(text);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  PlistDate date;
  bool ok = scan.digits(4, year) && scan.literal('-') && scan.digits(2, month) &&
            scan.literal('-') && scan.digits(2, day) && scan.literal('T') && scan.digits(2, hour) &&
            scan.literal(':') && scan.digits(2, minute) && scan.literal(':') &&
            scan.digits(2, second) && scan.fraction(date.nanoseconds);
  ok = ok && month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month) &&
       hour < 24 && minute < 60 && second < 60;
  if (ok && scan.peek() == 'Z') {
    ok = scan.literal('Z');
  } else if (ok && (scan.peek() == '+' || scan.peek() == '-')) {
    int sign = scan.peek() == '-' ? -1 : 1;
    int offsetHours = 0, offsetMinutes = 0;
    ok = scan.literal(scan.peek()) && scan.digits(2, offsetHours) && scan.literal(':') &&
         scan.digits(2, offsetMinutes) && offsetHours < 24 && offsetMinutes < 60;
    date.utcOffsetSeconds = sign * (offsetHours * 3600 + offsetMinutes * 60);
  } else {
    ok = false;
  }
  if (!ok || !scan.atEnd()) return Error{"invalid date \"" + std::string(text) + "\""};
  // The written time is local to the offset: UTC is that time minus the offset.
  date.unixSeconds =
      secondsSince1970(year, month, day, hour, minute, second) - date.utcOffsetSeconds;
  return date;
}

}  // namespace whichimage
