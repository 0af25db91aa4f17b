// Reading a real number's text, as the XML and text forms write reals.
#pragma once

#include <string_view>

namespace whichimage {

struct RealNumber {
  enum class Status { Ok, Invalid, OutOfRange };
  Status status = Status::Invalid;
  double value = 0;
};

/// Reads text, which must be nothing but a decimal floating-point number with
/// an optional leading "-" (or "inf", "infinity", "nan"), as a 64-bit real.
RealNumber readRealNumber(std::string_view text);

}  // namespace whichimage
