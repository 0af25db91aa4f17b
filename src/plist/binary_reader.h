// The reader of the binary property-list form ("bplist00", "bplist01").
#pragma once

#include <string_view>

#include "base/result.h"
#include "plist/plist_value.h"
#include "plist/reach.h"

namespace whichimage {

/// Reads bytes that begin with "bplist", building the values within reach. A
/// failure's message is the detail only, without the "plist: error parsing
/// binary property list: " that callers add.
Result<PlistValue> readBinaryPropertyList(std::string_view bytes,
                                          const Reach& reach = Reach::whole());

}  // namespace whichimage
