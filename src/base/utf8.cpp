/*
 * Decoding takes what it needs from the lead byte: its shape gives the length and the second
 * byte's range, and one loop then checks and gathers the bytes that follow. Measuring a sequence
 * is decoding with the code point dropped, so the two cannot disagree on what is well-formed.
 * Encoding goes the other way, and replaces what has no valid form before it picks a length.
 */
#include "base/utf8.h"

#include "base/utf16.h"

namespace whichimage {

namespace {

/// The length of the sequence that lead begins, and the range of its second
/// byte: the narrow ranges after E0, ED, F0 and F4 are what exclude overlong
/// forms, surrogates and values past the last plane without decoding first.
struct LeadByte {
  std::size_t length = 0;  ///< 0 when lead cannot begin a sequence
  unsigned char secondLow = 0x80;
  unsigned char secondHigh = 0xBF;
};

// 80 to BF only continue a sequence, C0 and C1 could only begin overlong two-byte forms, and F5
// and above lie past the last plane, so they all end at length 0.
LeadByte describeLead(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {2};
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (lead == 0xE0) return {3, 0xA0, 0xBF};
    if (lead == 0xED) return {3, 0x80, 0x9F};
    return {3};
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (lead == 0xF0) return {4, 0x90, 0xBF};
    if (lead == 0xF4) return {4, 0x80, 0x8F};
    return {4};
  }
  return {};
}

}  // namespace

Utf8Decoding decodeUtf8(std::string_view text) {
  using Outcome = Utf8Decoding::Outcome;
  if (text.empty()) return {};
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return {Outcome::Ok, lead, 1};
  const LeadByte shape = describeLead(lead);
  if (shape.length == 0) return {};
  // The mask keeps the lead's payload bits: for length 3 it is 0x0F, so E2 82 AC starts at 2,
  // grows to 0x82 and ends at 0x20AC.
  char32_t codePoint = lead & (0xFF >> (shape.length + 1));
  for (std::size_t i = 1; i < shape.length; ++i) {
    if (i >= text.size()) return {Outcome::Truncated};
    const auto byte = static_cast<unsigned char>(text[i]);
    const unsigned char low = i == 1 ? shape.secondLow : 0x80;
    const unsigned char high = i == 1 ? shape.secondHigh : 0xBF;
    if (byte < low || byte > high) return {};
    codePoint = (codePoint << 6) | (byte & 0x3F);
  }
  return {Outcome::Ok, codePoint, shape.length};
}

std::size_t utf8SequenceLength(std::string_view text) {
  Utf8Decoding decoded = decodeUtf8(text);
  return decoded.outcome == Utf8Decoding::Outcome::Ok ? decoded.length : 0;
}

void appendUtf8(std::string& out, char32_t codePoint) {
  // This must precede the choice of length: a surrogate would otherwise take the three-byte branch
  // and come out as bytes that decodeUtf8 rejects.
  if (isSurrogate(codePoint) || codePoint > 0x10FFFF) codePoint = kReplacementCharacter;
  if (codePoint < 0x80) {
    out.push_back(static_cast<char>(codePoint));
  } else if (codePoint < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else if (codePoint < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  }
}

}  // namespace whichimage
