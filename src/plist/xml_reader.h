// The reader of the XML property-list form.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "plist/tree_builder.h"

namespace whichimage {

/// What the XML reading made of the bytes when it did not fail.
enum class XmlReading : std::uint8_t {
  /// An XML property list: the builder holds its root, unless the document
  /// has none (a "plist" element without a child element).
  Read,
  /// Not an XML property list: the bytes are to be read again in the text
  /// forms, and whatever the builder holds is to be dropped.
  NotXml,
};

/// Reads bytes as an XML property list, handing what it reads to builder. A
/// failure's message is the detail only, without the "plist: error parsing
/// XML property list: " that callers add.
Result<XmlReading> readXmlPropertyList(std::string_view bytes, TreeBuilder& builder);

}  // namespace whichimage
