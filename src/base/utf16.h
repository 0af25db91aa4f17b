// UTF-16, in which some property lists keep their text: telling surrogates
// apart, joining a pair into one character, and converting a run of units to
// UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace whichimage {

inline constexpr bool isSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }
inline constexpr bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline constexpr bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

/// The character that a high and a low surrogate stand for together.
inline constexpr char32_t joinSurrogatePair(char32_t high, char32_t low) {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

enum class ByteOrder { BigEndian, LittleEndian };

/// Replaces out with the UTF-8 of the UTF-16 units in bytes (two bytes a
/// unit, in order; an odd last byte is ignored). A surrogate without its
/// partner becomes U+FFFD. out is the caller's, so that a reader converting
/// many strings reuses one buffer.
void convertUtf16ToUtf8(std::string_view bytes, ByteOrder order, std::string& out);

}  // namespace whichimage
