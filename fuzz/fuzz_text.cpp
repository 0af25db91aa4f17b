// Feeds the reader of the text forms alone, with bytes in any encoding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "plist/text_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto result = whichimage::readTextPropertyList(bytes);
  if (!result && result.error().empty()) __builtin_trap();
  return 0;
}
