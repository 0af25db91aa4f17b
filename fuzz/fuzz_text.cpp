// Feeds the reader of the text forms alone, with bytes in any encoding.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "plist/text_reader.h"
#include "reach_agreement.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  whichimage::checkReachAgrees([bytes](const whichimage::Reach& reach) -> whichimage::ReadOutcome {
    whichimage::TreeBuilder builder(reach);
    whichimage::Status read = whichimage::readTextPropertyList(bytes, builder);
    if (!read && read.error().empty()) __builtin_trap();
    if (!read) return whichimage::Error{read.error()};
    // Whatever the text, a reading that succeeds has a root.
    std::optional<whichimage::PlistValue> root = builder.takeRoot();
    if (!root) __builtin_trap();
    return root;
  });
  return 0;
}
