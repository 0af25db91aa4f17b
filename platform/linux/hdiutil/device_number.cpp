#include "device_number.h"

#include <charconv>

namespace whichimage::hdiutil {

namespace {

/// One decimal number that fills the whole text; from_chars alone would also
/// accept a prefix of the text.
std::optional<unsigned> parseWholeDecimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  const char* end = text.data() + text.size();
  std::from_chars_result result = std::from_chars(text.data(), end, value);
  if (result.ec != std::errc() || result.ptr != end) return std::nullopt;
  return value;
}

}  // namespace

std::optional<DeviceNumber> parseDeviceNumber(std::string_view text) {
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::optional<unsigned> major = parseWholeDecimal(text.substr(0, colon));
  std::optional<unsigned> minor = parseWholeDecimal(text.substr(colon + 1));
  if (!major || !minor) return std::nullopt;
  return DeviceNumber{*major, *minor};
}

}  // namespace whichimage::hdiutil
