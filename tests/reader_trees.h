// Each form's reader alone, building the whole tree, as the reader tests
// call them: the reader runs with a builder of its own, whose tree is taken
// once the reading succeeded. A failure's message is the reader's detail,
// without the "plist: error parsing ..." that readPropertyList puts first.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "plist/binary_reader.h"
#include "plist/plist_value.h"
#include "plist/text_reader.h"
#include "plist/tree_builder.h"
#include "plist/xml_reader.h"

namespace whichimage::testing {

inline Result<PlistValue> readBinaryTree(std::string_view bytes) {
  TreeBuilder builder;
  Status read = readBinaryPropertyList(bytes, builder);
  if (!read) return Error{read.error()};
  return std::move(*builder.takeRoot());
}

inline Result<PlistValue> readTextTree(std::string_view bytes) {
  TreeBuilder builder;
  Status read = readTextPropertyList(bytes, builder);
  if (!read) return Error{read.error()};
  return std::move(*builder.takeRoot());
}

/// What the XML reader made of a document: "not XML", or its root, empty
/// when the document has none.
struct XmlTree {
  bool notXml = false;
  std::optional<PlistValue> root;
};

inline Result<XmlTree> readXmlTree(std::string_view bytes) {
  TreeBuilder builder;
  Result<XmlReading> read = readXmlPropertyList(bytes, builder);
  if (!read) return Error{read.error()};
  if (read.value() == XmlReading::NotXml) return XmlTree{true, std::nullopt};
  return XmlTree{false, builder.takeRoot()};
}

}  // namespace whichimage::testing
