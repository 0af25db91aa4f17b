#include "plist/base64.h"

#include <array>
#include <cstdint>
#include <string>

namespace whichimage {

namespace {

constexpr std::uint8_t kInvalid = 0xff;

constexpr std::array<std::uint8_t, 256> makeDecodeTable() {
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table) entry = kInvalid;
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}

constexpr std::array<std::uint8_t, 256> kDecodeTable = makeDecodeTable();

Error illegalByteAt(std::size_t offset) {
  return Error{"illegal base64 data at input byte " + std::to_string(offset)};
}

}  // namespace

Result<PlistData> decodeBase64(std::string_view text) {
  PlistData bytes;
  bytes.reserve(text.size() / 4 * 3);
  std::size_t i = 0;
  while (i < text.size()) {
    // One quantum of four characters gives up to three bytes; "=" may only
    // stand in its last one or two places, and only in the last quantum.
    std::uint32_t bits = 0;
    int sextets = 0;
    for (; sextets < 4 && i < text.size(); ++sextets, ++i) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      if (c == '=') break;
      std::uint8_t value = kDecodeTable[c];
      if (value == kInvalid) return illegalByteAt(i);
      bits = (bits << 6) | value;
    }
    if (sextets == 4) {
      bytes.push_back(static_cast<unsigned char>(bits >> 16));
      bytes.push_back(static_cast<unsigned char>(bits >> 8));
      bytes.push_back(static_cast<unsigned char>(bits));
      continue;
    }
    // A short quantum: it needs at least two characters and padding to four.
    if (sextets < 2) return illegalByteAt(i);
    std::size_t padding = 4 - static_cast<std::size_t>(sextets);
    for (std::size_t p = 0; p < padding; ++p, ++i) {
      if (i >= text.size() || text[i] != '=') return illegalByteAt(i);
    }
    if (i != text.size()) return illegalByteAt(i);
    bits <<= 6 * padding;
    bytes.push_back(static_cast<unsigned char>(bits >> 16));
    if (sextets == 3) bytes.push_back(static_cast<unsigned char>(bits >> 8));
  }
  return bytes;
}

Result<PlistData> decodeSpacedBase64(std::string_view text, std::string_view spaces) {
  std::string packed;
  packed.reserve(text.size());
  // Every byte of the alphabet, and "=", lies above the space character:
  // only the bytes up to it need looking up among the spaces.
  for (char c : text) {
    if (static_cast<unsigned char>(c) > ' ' || spaces.find(c) == std::string_view::npos) {
      packed.push_back(c);
    }
  }
  return decodeBase64(packed);
}

}  // namespace whichimage
