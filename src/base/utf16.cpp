#include "base/utf16.h"

#include <cstddef>

#include "base/utf8.h"

namespace whichimage {

namespace {

char32_t unitAt(std::string_view bytes, std::size_t index, ByteOrder order) {
  auto first = static_cast<unsigned char>(bytes[index]);
  auto second = static_cast<unsigned char>(bytes[index + 1]);
  if (order == ByteOrder::BigEndian) return (char32_t{first} << 8) | second;
  return (char32_t{second} << 8) | first;
}

}  // namespace

void convertUtf16ToUtf8(std::string_view bytes, ByteOrder order, std::string& out) {
  const std::size_t units = bytes.size() / 2;
  out.clear();
  // Exact for text that is mostly ASCII, which listings are; other text grows
  // the buffer as it goes.
  out.reserve(units);
  for (std::size_t i = 0; i < units; ++i) {
    char32_t unit = unitAt(bytes, 2 * i, order);
    if (unit < 0x80) {
      out.push_back(static_cast<char>(unit));
      continue;
    }
    if (isHighSurrogate(unit) && i + 1 < units) {
      char32_t next = unitAt(bytes, 2 * i + 2, order);
      if (isLowSurrogate(next)) {
        unit = joinSurrogatePair(unit, next);
        ++i;
      }
    }
    // A surrogate left without its partner is turned into U+FFFD here.
    appendUtf8(out, unit);
  }
}

}  // namespace whichimage
