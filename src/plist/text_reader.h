// The reader of the text property-list forms: OpenStep, with the GNUstep
// extensions.
#pragma once

#include <string_view>

#include "base/result.h"
#include "plist/tree_builder.h"

namespace whichimage {

/// Reads bytes in the text forms, handing what it reads to builder, which
/// holds the tree once the reading succeeded; there is always a root: text
/// of nothing but white space and comments is an empty dictionary. A
/// failure's message is the detail only (with its position suffix where it
/// has one), without the "plist: error parsing text property list: " that
/// callers add.
Status readTextPropertyList(std::string_view bytes, TreeBuilder& builder);

}  // namespace whichimage
