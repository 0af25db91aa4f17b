// Feeds the reader of the text forms alone, with bytes in any encoding.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "plist/text_reader.h"
#include "reach_agreement.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto result = whichimage::readTextPropertyList(bytes);
  if (!result && result.error().empty()) __builtin_trap();
  whichimage::checkReachAgrees([bytes](const whichimage::Reach& reach) -> whichimage::ReadOutcome {
    whichimage::TreeBuilder builder(reach);
    auto read = whichimage::readTextPropertyList(bytes, builder);
    if (!read) return whichimage::Error{read.error()};
    return std::optional<whichimage::PlistValue>(std::move(read).value());
  });
  return 0;
}
