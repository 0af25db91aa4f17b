/*
 * Derives both zero-based numbers from the text before the offset, scanning it afresh on each
 * call.
 */
#include "plist/text_position.h"

#include <algorithm>

namespace whichimage {

TextPosition locate(std::string_view text, std::size_t offset) {
  std::string_view before = text.substr(0, std::min(offset, text.size()));
  TextPosition position;
  position.lineFeedsBefore =
      static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  std::size_t lastLineFeed = before.rfind('\n');
  // In "ab\ncd", offset 4 leaves "ab\nc" before it: 4 - 2 - 1 = 1.
  position.bytesIntoLine =
      lastLineFeed == std::string_view::npos ? before.size() : before.size() - lastLineFeed - 1;
  return position;
}

}  // namespace whichimage
