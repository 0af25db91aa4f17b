// Reading a real number's text, as the XML and text forms write reals.
#pragma once

#include <string_view>

namespace whichimage {

struct RealNumber {
  enum class Outcome { Ok, Invalid, OutOfRange };
  Outcome outcome = Outcome::Invalid;
  double value = 0;
};

/// Reads text, which must be nothing but a decimal floating-point number with
/// an optional leading "-" (or "inf", "infinity", "nan"), as a 64-bit real.
RealNumber readRealNumber(std::string_view text);

/// The same reading through strtod: what readRealNumber is where the standard
/// library lacks a floating-point from_chars. Declared here so that the tests
/// hold both ways to the same results on every library.
RealNumber readRealNumberWithStrtod(std::string_view text);

}  // namespace whichimage
