// Feeds the binary reader alone. Inputs that lack the "bplist" magic get it
// put in front, so that the fuzzer spends its time past the magic check.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "plist/binary_reader.h"
#include "reach_agreement.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.rfind("bplist", 0) != 0) bytes.insert(0, "bplist00");
  whichimage::checkReachAgrees([&bytes](const whichimage::Reach& reach) -> whichimage::ReadOutcome {
    whichimage::TreeBuilder builder(reach);
    whichimage::Status read = whichimage::readBinaryPropertyList(bytes, builder);
    if (!read && read.error().empty()) __builtin_trap();
    if (!read) return whichimage::Error{read.error()};
    return builder.takeRoot();
  });
  return 0;
}
