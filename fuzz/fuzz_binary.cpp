// Feeds the binary reader alone. Inputs that lack the "bplist" magic get it
// put in front, so that the fuzzer spends its time past the magic check.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "plist/binary_reader.h"
#include "reach_agreement.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.rfind("bplist", 0) != 0) bytes.insert(0, "bplist00");
  auto result = whichimage::readBinaryPropertyList(bytes);
  if (!result && result.error().empty()) __builtin_trap();
  whichimage::checkReachAgrees([&bytes](const whichimage::Reach& reach) -> whichimage::ReadOutcome {
    whichimage::TreeBuilder builder(reach);
    auto read = whichimage::readBinaryPropertyList(bytes, builder);
    if (!read) return whichimage::Error{read.error()};
    return std::optional<whichimage::PlistValue>(std::move(read).value());
  });
  return 0;
}
