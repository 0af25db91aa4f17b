// The deepest nesting of arrays and dictionaries that any reader accepts.
// Real listings nest about five levels; the limit only exists so that hostile
// input cannot exhaust the stack of a recursive reader.
//
// The tree builder applies it for every form, so that it is counted in one
// place: a level (a container, or a nested "plist" element of the XML form)
// is refused when the levels already open around it number kMaxNesting or
// more, and a level counts only while it is being read. A reader that is
// refused stops with kNestingTooDeep.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace whichimage {

inline constexpr int kMaxNesting = 512;

namespace nesting_message {

constexpr std::string_view kBefore = "nesting too deep (more than ";
constexpr std::string_view kAfter = " levels)";

constexpr std::size_t decimalDigits(int value) {
  std::size_t digits = 1;
  for (; value >= 10; value /= 10) ++digits;
  return digits;
}

constexpr std::size_t kLength = kBefore.size() + decimalDigits(kMaxNesting) + kAfter.size();

// Spelled out at compile time, so that the message always names the limit
// that is applied.
constexpr std::array<char, kLength> spell() {
  std::array<char, kLength> text{};
  std::size_t at = 0;
  for (char c : kBefore) text[at++] = c;
  at += decimalDigits(kMaxNesting);
  for (int rest = kMaxNesting, i = 1; i <= static_cast<int>(decimalDigits(kMaxNesting));
       ++i, rest /= 10) {
    text[at - static_cast<std::size_t>(i)] = static_cast<char>('0' + rest % 10);
  }
  for (char c : kAfter) text[at++] = c;
  return text;
}

inline constexpr std::array<char, kLength> kText = spell();

}  // namespace nesting_message

/// The detail of the reading error for input nested deeper than kMaxNesting.
inline constexpr std::string_view kNestingTooDeep(nesting_message::kText.data(),
                                                  nesting_message::kText.size());

}  // namespace whichimage
