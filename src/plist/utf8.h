// Small UTF-8 helpers shared by the readers and the messages: encoding code
// points (escapes, UTF-16 and character references become UTF-8) and measuring
// a well-formed sequence.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace whichimage {

/// The replacement character, for surrogates and malformed sequences.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

/// Appends codePoint as UTF-8; surrogates and values above U+10FFFF become
/// U+FFFD, so the result is always well-formed.
void appendUtf8(std::string& out, char32_t codePoint);

/// The length of the well-formed UTF-8 sequence that text begins with, or 0
/// when text is empty or does not begin with one.
std::size_t utf8SequenceLength(std::string_view text);

}  // namespace whichimage
