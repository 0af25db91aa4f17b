// Feeds the XML reader alone, text forms and binary bytes included: it must
// decide between a tree, "not XML" and a failure without crashing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "plist/xml_reader.h"
#include "reach_agreement.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  whichimage::checkReachAgrees([bytes](const whichimage::Reach& reach) -> whichimage::ReadOutcome {
    whichimage::TreeBuilder builder(reach);
    auto read = whichimage::readXmlPropertyList(bytes, builder);
    if (!read && read.error().empty()) __builtin_trap();
    if (!read) return whichimage::Error{read.error()};
    // Telling XML from the text forms must not depend on the reach either.
    if (read.value() == whichimage::XmlReading::NotXml) return whichimage::Error{"not XML"};
    return builder.takeRoot();
  });
  return 0;
}
