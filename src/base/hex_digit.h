// Hexadecimal digits, as character references, escapes, data and messages
// spell them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace whichimage {

/// The value of c as a hexadecimal digit of either case, or -1.
inline constexpr int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

enum class HexLetters : std::uint8_t { Lower, Upper };

/// Appends the hexadecimal digits of value to out, with zeros in front up to
/// minDigits digits.
inline void appendHexDigits(std::string& out, std::uint32_t value, std::size_t minDigits,
                            HexLetters letters = HexLetters::Lower) {
  const char* digits = letters == HexLetters::Lower ? "0123456789abcdef" : "0123456789ABCDEF";
  std::size_t count = 1;
  while (count < 8 && (value >> (4 * count)) != 0) ++count;
  if (count < minDigits) count = minDigits;
  for (std::size_t i = count; i > 0; --i) {
    out.push_back(i > 8 ? '0' : digits[(value >> (4 * (i - 1))) & 0xF]);
  }
}

}  // namespace whichimage
