// UTF-8, the form in which every text of the tool is kept: decoding one
// character with the strictness that XML asks for, measuring a well-formed
// sequence, and encoding a code point.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace whichimage {

/// The replacement character, for surrogates and malformed sequences.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

/// What decodeUtf8 found at the start of a text.
struct Utf8Decoding {
  enum class Outcome {
    Ok,         ///< a well-formed sequence: codePoint and length are set
    Malformed,  ///< not the shortest encoding of a Unicode scalar value
    Truncated,  ///< a well-formed beginning that the end of the text cuts short
  };
  Outcome outcome = Outcome::Malformed;
  char32_t codePoint = 0;
  std::size_t length = 0;
};

/// Decodes the character that text begins with. Overlong forms, surrogates
/// and values past U+10FFFF are malformed; so is an empty text. A sequence is
/// judged byte by byte, so a beginning that is already wrong is Malformed even
/// when the text ends before the sequence would.
Utf8Decoding decodeUtf8(std::string_view text);

/// The length of the well-formed UTF-8 sequence that text begins with, or 0
/// when text is empty or does not begin with one.
std::size_t utf8SequenceLength(std::string_view text);

/// Appends codePoint as UTF-8; surrogates and values above U+10FFFF become
/// U+FFFD, so the result is always well-formed.
void appendUtf8(std::string& out, char32_t codePoint);

}  // namespace whichimage
