// The reader of the binary property-list form ("bplist00", "bplist01").
#pragma once

#include <string_view>

#include "base/result.h"
#include "plist/tree_builder.h"

namespace whichimage {

/// Reads bytes that begin with "bplist", handing what it reads to builder,
/// which holds the tree once the reading succeeded. A failure's message is
/// the detail only, without the "plist: error parsing binary property list: "
/// that callers add.
Status readBinaryPropertyList(std::string_view bytes, TreeBuilder& builder);

}  // namespace whichimage
