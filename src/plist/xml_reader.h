// The reader of the XML property-list form.
#pragma once

#include <optional>
#include <string_view>

#include "base/result.h"
#include "plist/plist_value.h"
#include "plist/tree_builder.h"

namespace whichimage {

/// What the XML reading made of the bytes when it did not fail.
struct XmlReading {
  /// True when the bytes turned out not to be an XML property list; they are
  /// then to be read again in the text forms, and root is empty.
  bool notXml = false;
  /// The root value; empty when the document has none (a "plist" element
  /// without a child element).
  std::optional<PlistValue> root;
};

/// Reads bytes as an XML property list, handing what it reads to builder;
/// root is what the builder built. A failure's message is the detail only,
/// without the "plist: error parsing XML property list: " that callers add.
Result<XmlReading> readXmlPropertyList(std::string_view bytes, TreeBuilder& builder);
/// The same, building the whole tree.
Result<XmlReading> readXmlPropertyList(std::string_view bytes);

}  // namespace whichimage
