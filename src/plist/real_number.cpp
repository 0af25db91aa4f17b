#include "plist/real_number.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>

namespace whichimage {

// strtod is held to from_chars's syntax: strtod would also take leading white
// space, a "+" and hexadecimal numbers. The tool never changes its locale, so
// strtod reads the C locale's decimal point.
RealNumber readRealNumberWithStrtod(std::string_view text) {
  RealNumber number;
  if (text.empty() || text.front() == '+' ||
      text.find_first_of(" \t\n\v\f\rxX") != std::string_view::npos) {
    return number;
  }
  std::string terminated(text);
  char* end = nullptr;
  errno = 0;
  number.value = std::strtod(terminated.c_str(), &end);
  if (end != terminated.c_str() + terminated.size()) return number;
  // strtod also sets ERANGE for a subnormal result, which is exact enough to
  // keep; only a result flushed to zero or to infinity is out of range, as
  // from_chars has it.
  bool lost = errno == ERANGE && (number.value == 0 || std::isinf(number.value));
  number.outcome = lost ? RealNumber::Outcome::OutOfRange : RealNumber::Outcome::Ok;
  return number;
}

#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L

RealNumber readRealNumber(std::string_view text) {
  RealNumber number;
  const char* last = text.data() + text.size();
  std::from_chars_result read = std::from_chars(text.data(), last, number.value);
  if (read.ec == std::errc::result_out_of_range) {
    number.outcome = RealNumber::Outcome::OutOfRange;
  } else if (read.ec == std::errc() && read.ptr == last && !text.empty()) {
    number.outcome = RealNumber::Outcome::Ok;
  }
  return number;
}

#else

// libc++ has no floating-point from_chars (Xcode's included).
RealNumber readRealNumber(std::string_view text) { return readRealNumberWithStrtod(text); }

#endif

}  // namespace whichimage
