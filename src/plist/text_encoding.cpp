/*
 * Tells the encoding from at most the first three bytes, then returns either a view into the input
 * or one into the caller's string, so both must outlive the result.
 */
#include "plist/text_encoding.h"

#include "base/utf16.h"

namespace whichimage {

namespace {

Result<std::string_view> convertUtf16(std::string_view bytes, ByteOrder order,
                                      std::string& converted) {
  if (bytes.size() % 2 != 0) return Error{"truncated utf16"};
  convertUtf16ToUtf8(bytes, order, converted);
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
  // No mark to strip here, so both bytes are converted: 00 7B is "{" in big-endian order. Two zero
  // bytes match no test and pass through unchanged.
  if (first == 0 && second != 0) return convertUtf16(bytes, ByteOrder::BigEndian, converted);
  if (first == 0xFF && second == 0xFE) {
    return convertUtf16(bytes.substr(2), ByteOrder::LittleEndian, converted);
  }
  if (first != 0 && second == 0) return convertUtf16(bytes, ByteOrder::LittleEndian, converted);
  return bytes;
}

}  // namespace whichimage
