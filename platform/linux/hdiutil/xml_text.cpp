#include "xml_text.h"

#include <cstddef>

#include "base/utf8.h"

namespace whichimage::hdiutil {

namespace {

/// The characters of XML 1.0: tab, line feed, carriage return and
/// everything from the blank up, but the surrogates, U+FFFE and U+FFFF.
bool isXmlCharacter(char32_t codePoint) {
  if (codePoint < 0x20) return codePoint == 0x09 || codePoint == 0x0A || codePoint == 0x0D;
  return codePoint != 0xFFFE && codePoint != 0xFFFF;
}

}  // namespace

std::optional<std::string> xmlTextProblem(std::string_view text) {
  std::size_t index = 0;
  while (index < text.size()) {
    Utf8Decoding character = decodeUtf8(text.substr(index));
    if (character.outcome != Utf8Decoding::Outcome::Ok) return std::string("is not valid UTF-8");
    if (!isXmlCharacter(character.codePoint)) {
      return std::string("holds a character that XML cannot carry");
    }
    index += character.length;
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
