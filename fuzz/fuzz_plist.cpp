// Feeds the reader that chooses the form: every input must end in a tree or in
// a reading error that names its form, never in a crash, a hang or a leak.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "plist/plist_reader.h"
#include "reach_agreement.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto result = whichimage::readPropertyList(bytes);
  if (!result && result.error().rfind("plist: error parsing ", 0) != 0) __builtin_trap();
  whichimage::checkReachAgrees([bytes](const whichimage::Reach& reach) {
    return whichimage::readPropertyList(bytes, reach);
  });
  return 0;
}
