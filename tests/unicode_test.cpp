// UTF-8 and UTF-16 as every reader and our hdiutil use them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/utf16.h"
#include "base/utf8.h"

namespace whichimage {
namespace {

using Status = Utf8Decoding::Status;

// Strict means that only the shortest encoding of a scalar value passes, and that text after the
// first character has no effect: "A rest" gives length 1.
TEST(Utf8Test, DecodesTheFirstCharacterStrictly) {
  struct Case {
    std::string text;
    Status status;
    char32_t codePoint;
    std::size_t length;
  };
  // Truncated is kept for a sequence that is right so far and merely ends early, such as E2 82. E0
  // 80 is just as short but Malformed, since after E0 no second byte below A0 is allowed and more
  // input could not mend it.
  const Case cases[] = {
      {"A rest", Status::Ok, U'A', 1},
      {"\xC3\xA9", Status::Ok, 0xE9, 2},
      {"\xE2\x82\xAC", Status::Ok, 0x20AC, 3},
      {"\xF0\x9F\x98\x80", Status::Ok, 0x1F600, 4},
      {"\xF4\x8F\xBF\xBF", Status::Ok, 0x10FFFF, 4},
      {"\xEF\xBF\xBE", Status::Ok, 0xFFFE, 3},  // a noncharacter is still UTF-8
      {"", Status::Malformed, 0, 0},
      {"\x80", Status::Malformed, 0, 0},              // a continuation byte first
      {"\xC0\x80", Status::Malformed, 0, 0},          // overlong
      {"\xE0\x9F\xBF", Status::Malformed, 0, 0},      // overlong
      {"\xED\xA0\x80", Status::Malformed, 0, 0},      // a surrogate
      {"\xF4\x90\x80\x80", Status::Malformed, 0, 0},  // past U+10FFFF
      {"\xF5\x80\x80\x80", Status::Malformed, 0, 0},
      {"\xC3\x28", Status::Malformed, 0, 0},
      {"\xE2\x82", Status::Truncated, 0, 0},
      {"\xF0\x9F\x98", Status::Truncated, 0, 0},
      {"\xE0\x80", Status::Malformed, 0, 0},  // already wrong before the end
  };
  for (const Case& c : cases) {
    Utf8Decoding decoded = decodeUtf8(c.text);
    EXPECT_EQ(decoded.status, c.status) << c.text;
    // The zeros in the failing rows are fillers: codePoint and length are compared only for Ok.
    // What is checked instead is that utf8SequenceLength answers 0 for both kinds of failure.
    if (c.status != Status::Ok) {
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
    // Surrogates have no UTF-8 form, so they cannot make the round trip; the loop below covers
    // their two ends.
    if (isSurrogate(codePoint)) continue;
    std::string text;
    appendUtf8(text, codePoint);
    Utf8Decoding decoded = decodeUtf8(text);
    // ASSERT stops at the first bad value instead of reporting up to a million.
    ASSERT_EQ(decoded.status, Status::Ok) << static_cast<std::uint32_t>(codePoint);
    ASSERT_EQ(decoded.codePoint, codePoint);
    // The decoder must use up all that was appended, with no byte left over.
    ASSERT_EQ(decoded.length, text.size());
  }
  // First and last surrogate, and the first number past Unicode: each is written as U+FFFD and not
  // left out.
  for (char32_t invalid : {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}}) {
    std::string text;
    appendUtf8(text, invalid);
    EXPECT_EQ(text, "\xEF\xBF\xBD") << static_cast<std::uint32_t>(invalid);
  }
}

TEST(Utf16Test, JoinsPairsAndReplacesLoneSurrogates) {
  // 0xD83D gives the upper ten bits 0x3D and 0xDE00 the lower ten 0x200; 0x3D * 0x400 + 0x200 +
  // 0x10000 = 0x1F600.
  EXPECT_EQ(joinSurrogatePair(0xD83D, 0xDE00), 0x1F600u);
  EXPECT_EQ(joinSurrogatePair(0xDBFF, 0xDFFF), 0x10FFFFu);

  struct Case {
    const char* name;
    std::u16string units;
    std::string utf8;
  };
  const Case cases[] = {
      {"ASCII", u"ab", "ab"},
      {"two-byte and three-byte", u"\u00e9\u20ac", "\xC3\xA9\xE2\x82\xAC"},
      {"pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {"lone high then ASCII", std::u16string{0xD83D, u'x'}, "\xEF\xBF\xBDx"},
      {"lone low", std::u16string{0xDE00}, "\xEF\xBF\xBD"},
      {"high at the end", std::u16string{u'a', 0xD83D}, "a\xEF\xBF\xBD"},
      {"two highs then a low", std::u16string{0xD83D, 0xD83D, 0xDE00},
       "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    std::string big;
    std::string little;
    for (char16_t unit : c.units) {
      // Splits the unit by hand, so the bytes do not depend on the machine's own order: 0xD83D is
      // D8 3D here and 3D D8 in little.
      big += {static_cast<char>(unit >> 8), static_cast<char>(unit & 0xFF)};
      little += {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
    }
    // Old content shows that the conversion replaces out and does not append to it.
    std::string out = "left over from before";
    convertUtf16ToUtf8(big, ByteOrder::BigEndian, out);
    EXPECT_EQ(out, c.utf8) << c.name;
    convertUtf16ToUtf8(little, ByteOrder::LittleEndian, out);
    EXPECT_EQ(out, c.utf8) << c.name;
  }
}

}  // namespace
}  // namespace whichimage
