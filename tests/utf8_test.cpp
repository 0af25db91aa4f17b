// UTF-8 as every reader and our hdiutil use it.
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/utf16.h"

namespace whichimage {
namespace {

using Outcome = Utf8Decoding::Outcome;

// Only the start of the text is decoded, and length tells how far to move on to the next
// character.
TEST(Utf8Test, DecodesTheFirstCharacterStrictly) {
  struct Case {
    std::string text;
    Outcome outcome;
    char32_t codePoint;
    std::size_t length;
  };
  // An overlong form spells a small number with too many bytes: C0 80 would be U+0000 and E0 9F BF
  // would be U+07FF, which fits in two. Both are refused, so a character has exactly one spelling.
  // A missing tail is Truncated only if the bytes present could still begin a valid character.
  const Case cases[] = {
      {"A rest", Outcome::Ok, U'A', 1},
      {"\xC3\xA9", Outcome::Ok, 0xE9, 2},
      {"\xE2\x82\xAC", Outcome::Ok, 0x20AC, 3},
      {"\xF0\x9F\x98\x80", Outcome::Ok, 0x1F600, 4},
      {"\xF4\x8F\xBF\xBF", Outcome::Ok, 0x10FFFF, 4},
      {"\xEF\xBF\xBE", Outcome::Ok, 0xFFFE, 3},  // a noncharacter is still UTF-8
      {"", Outcome::Malformed, 0, 0},
      {"\x80", Outcome::Malformed, 0, 0},              // a continuation byte first
      {"\xC0\x80", Outcome::Malformed, 0, 0},          // overlong
      {"\xE0\x9F\xBF", Outcome::Malformed, 0, 0},      // overlong
      {"\xED\xA0\x80", Outcome::Malformed, 0, 0},      // a surrogate
      {"\xF4\x90\x80\x80", Outcome::Malformed, 0, 0},  // past U+10FFFF
      {"\xF5\x80\x80\x80", Outcome::Malformed, 0, 0},
      {"\xC3\x28", Outcome::Malformed, 0, 0},
      {"\xE2\x82", Outcome::Truncated, 0, 0},
      {"\xF0\x9F\x98", Outcome::Truncated, 0, 0},
      {"\xE0\x80", Outcome::Malformed, 0, 0},  // already wrong before the end
  };
  for (const Case& c : cases) {
    Utf8Decoding decoded = decodeUtf8(c.text);
    EXPECT_EQ(decoded.outcome, c.outcome) << c.text;
    // Failing rows carry zeros that are not compared; utf8SequenceLength must report 0 for them,
    // whether malformed or truncated.
    if (c.outcome != Outcome::Ok) {
      EXPECT_EQ(utf8SequenceLength(c.text), 0u) << c.text;
      continue;
    }
    EXPECT_EQ(decoded.codePoint, c.codePoint) << c.text;
    EXPECT_EQ(decoded.length, c.length) << c.text;
    EXPECT_EQ(utf8SequenceLength(c.text), c.length) << c.text;
  }
}

TEST(Utf8Test, EncodesEveryScalarValueAndReplacesTheRest) {
  // Every scalar value comes back from its encoding.
  for (char32_t codePoint = 0; codePoint <= 0x10FFFF; ++codePoint) {
    // The encoder would write U+FFFD for these, so the code point could not come back.
    if (isSurrogate(codePoint)) continue;
    std::string text;
    appendUtf8(text, codePoint);
    Utf8Decoding decoded = decodeUtf8(text);
    ASSERT_EQ(decoded.outcome, Outcome::Ok) << static_cast<std::uint32_t>(codePoint);
    ASSERT_EQ(decoded.codePoint, codePoint);
    // Together with the two checks above, this shows that encoder and decoder agree on one whole
    // character.
    ASSERT_EQ(decoded.length, text.size());
  }
  for (char32_t invalid : {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}}) {
    std::string text;
    // Out-of-range input is not an error here; it turns into the three bytes of U+FFFD.
    appendUtf8(text, invalid);
    EXPECT_EQ(text, "\xEF\xBF\xBD") << static_cast<std::uint32_t>(invalid);
  }
}

}  // namespace
}  // namespace whichimage
