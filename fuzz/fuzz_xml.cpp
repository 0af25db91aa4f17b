// Feeds the XML reader alone, text forms and binary bytes included: it must
// decide between a tree, "not XML" and a failure without crashing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "plist/xml_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto result = whichimage::readXmlPropertyList(bytes);
  if (result && result.value().notXml && result.value().root) __builtin_trap();
  return 0;
}
