#include "plist/text_encoding.h"

#include <cstdint>
#include <utility>

#include "plist/utf8.h"

namespace whichimage {

namespace {

enum class ByteOrder { BigEndian, LittleEndian };

std::uint16_t unitAt(std::string_view bytes, std::size_t index, ByteOrder order) {
  auto high = static_cast<unsigned char>(bytes[index]);
  auto low = static_cast<unsigned char>(bytes[index + 1]);
  if (order == ByteOrder::LittleEndian) std::swap(high, low);
  return static_cast<std::uint16_t>((high << 8) | low);
}

Result<std::string_view> convertUtf16(std::string_view bytes, ByteOrder order,
                                      std::string& converted) {
  if (bytes.size() % 2 != 0) return Error{"truncated utf16"};
  converted.clear();
  // Exact for text that is mostly ASCII, which listings are; other text grows
  // the buffer as it goes.
  converted.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    char32_t unit = unitAt(bytes, i, order);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
      char32_t next = unitAt(bytes, i + 2, order);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        appendUtf8(converted, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        i += 2;
        continue;
      }
    }
    // A lone surrogate is turned into U+FFFD by appendUtf8.
    appendUtf8(converted, unit);
  }
  return std::string_view(converted);
}

}  // namespace

Result<std::string_view> textAsUtf8(std::string_view bytes, std::string& converted) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return bytes.substr(3);
  if (bytes.size() < 2) return bytes;
  auto first = static_cast<unsigned char>(bytes[0]);
  auto second = static_cast<unsigned char>(bytes[1]);
  if (first == 0xFE && second == 0xFF) {
    return convertUtf16(bytes.substr(2), ByteOrder::BigEndian, converted);
  }
  if (first == 0 && second != 0) return convertUtf16(bytes, ByteOrder::BigEndian, converted);
  if (first == 0xFF && second == 0xFE) {
    return convertUtf16(bytes.substr(2), ByteOrder::LittleEndian, converted);
  }
  if (first != 0 && second == 0) return convertUtf16(bytes, ByteOrder::LittleEndian, converted);
  return bytes;
}

}  // namespace whichimage
