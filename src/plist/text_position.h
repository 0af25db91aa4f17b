// Turning a byte offset into a line and a column, for reading errors. Readers
// keep byte offsets while they scan and only call this when a message is built.
#pragma once

#include <cstddef>
#include <string_view>

namespace whichimage {

struct TextPosition {
  std::size_t lineFeedsBefore = 0;  ///< line feeds in text before offset
  std::size_t bytesIntoLine = 0;    ///< bytes between the last line feed and offset
};

/// Where offset (clamped to the text's size) lies in text.
TextPosition locate(std::string_view text, std::size_t offset);

}  // namespace whichimage
