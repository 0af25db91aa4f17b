// The deepest nesting of arrays and dictionaries that any reader accepts.
// Real listings nest about five levels; the limit only exists so that hostile
// input cannot exhaust the stack of a recursive reader.
#pragma once

#include <string_view>

namespace whichimage {

inline constexpr int kMaxNesting = 512;

/// The detail of the reading error for input nested deeper than kMaxNesting.
inline constexpr std::string_view kNestingTooDeep = "nesting too deep (more than 512 levels)";

}  // namespace whichimage
