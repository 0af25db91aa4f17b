// The reader of the binary property-list form ("bplist00", "bplist01").
#pragma once

#include <string_view>

#include "base/result.h"
#include "plist/plist_value.h"
#include "plist/tree_builder.h"

namespace whichimage {

/// Reads bytes that begin with "bplist", handing what it reads to builder,
/// and returns the root that the builder built. A failure's message is the
/// detail only, without the "plist: error parsing binary property list: "
/// that callers add.
Result<PlistValue> readBinaryPropertyList(std::string_view bytes, TreeBuilder& builder);
/// The same, building the whole tree.
Result<PlistValue> readBinaryPropertyList(std::string_view bytes);

}  // namespace whichimage
