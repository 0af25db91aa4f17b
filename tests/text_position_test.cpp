#include "plist/text_position.h"

#include <gtest/gtest.h>

namespace whichimage {
namespace {

TEST(TextPositionTest, CountsLineFeedsBeforeAndBytesIntoTheLine) {
  struct Case {
    std::string_view text;
    std::size_t offset;
    std::size_t lineFeeds;
    std::size_t bytesIntoLine;
  };
  const Case cases[] = {
      {"", 0, 0, 0},
      {"<?", 2, 0, 2},
      {"ab\ncd", 3, 1, 0},          // just after the line feed
      {"ab\ncd", 2, 0, 2},          // on the line feed itself
      {"a\n\n\xc3\xa9x", 6, 2, 3},  // bytes, not characters
      {"ab\ncd", 99, 1, 2},         // clamped to the end
  };
  for (const Case& c : cases) {
    TextPosition position = locate(c.text, c.offset);
    EXPECT_EQ(position.lineFeedsBefore, c.lineFeeds) << c.text << " @" << c.offset;
    EXPECT_EQ(position.bytesIntoLine, c.bytesIntoLine) << c.text << " @" << c.offset;
  }
}

}  // namespace
}  // namespace whichimage
