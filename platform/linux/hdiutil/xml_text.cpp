#include "xml_text.h"

#include <cstddef>
#include <cstdint>

namespace whichimage::hdiutil {

namespace {

/// One character decoded from UTF-8, and how many bytes it took; nothing
/// when the bytes at that place are not the shortest well-formed encoding of
/// a Unicode scalar value.
struct DecodedCharacter {
  std::uint32_t codePoint;
  std::size_t length;
};

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

std::optional<DecodedCharacter> decodeUtf8(std::string_view text, std::size_t index) {
  unsigned char lead = static_cast<unsigned char>(text[index]);
  if (lead < 0x80) return DecodedCharacter{lead, 1};
  std::size_t length = 0;
  std::uint32_t codePoint = 0;
  std::uint32_t smallest = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    codePoint = lead & 0x1F;
    smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    codePoint = lead & 0x0F;
    smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    codePoint = lead & 0x07;
    smallest = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() - index < length) return std::nullopt;
  for (std::size_t offset = 1; offset < length; ++offset) {
    unsigned char byte = static_cast<unsigned char>(text[index + offset]);
    if (!isContinuation(byte)) return std::nullopt;
    codePoint = (codePoint << 6) | (byte & 0x3F);
  }
  if (codePoint < smallest || codePoint > 0x10FFFF) return std::nullopt;
  if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return std::nullopt;
  return DecodedCharacter{codePoint, length};
}

/// The characters of XML 1.0: tab, line feed, carriage return and
/// everything from the blank up, but the surrogates, U+FFFE and U+FFFF.
bool isXmlCharacter(std::uint32_t codePoint) {
  if (codePoint < 0x20) return codePoint == 0x09 || codePoint == 0x0A || codePoint == 0x0D;
  return codePoint != 0xFFFE && codePoint != 0xFFFF;
}

}  // namespace

std::optional<std::string> xmlTextProblem(std::string_view text) {
  std::size_t index = 0;
  while (index < text.size()) {
    std::optional<DecodedCharacter> character = decodeUtf8(text, index);
    if (!character) return std::string("is not valid UTF-8");
    if (!isXmlCharacter(character->codePoint)) {
      return std::string("holds a character that XML cannot carry");
    }
    index += character->length;
  }
  return std::nullopt;
}

void appendEscapedXmlText(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\r':
        out += "&#13;";
        break;
      default:
        out.push_back(c);
    }
  }
}

}  // namespace whichimage::hdiutil
