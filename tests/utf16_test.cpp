// UTF-16 as the binary and text readers use it.
#include "base/utf16.h"

#include <gtest/gtest.h>

#include <string>

namespace whichimage {
namespace {

// A high surrogate is joined only with a low one directly after it. Of two highs and a low, the
// first high becomes U+FFFD and the second still forms its pair.
TEST(Utf16Test, JoinsPairsAndReplacesLoneSurrogates) {
  EXPECT_EQ(joinSurrogatePair(0xD83D, 0xDE00), 0x1F600u);
  // The largest pair: both halves carry 0x3FF, giving 0xFFFFF + 0x10000, the last code point.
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
      // The same units are laid out in both byte orders, and both must convert to the same UTF-8.
      big += {static_cast<char>(unit >> 8), static_cast<char>(unit & 0xFF)};
      little += {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
    }
    // Not empty on purpose: each conversion must discard what out held, the second one the result
    // of the first.
    std::string out = "left over from before";
    convertUtf16ToUtf8(big, ByteOrder::BigEndian, out);
    EXPECT_EQ(out, c.utf8) << c.name;
    convertUtf16ToUtf8(little, ByteOrder::LittleEndian, out);
    EXPECT_EQ(out, c.utf8) << c.name;
  }
}

}  // namespace
}  // namespace whichimage
