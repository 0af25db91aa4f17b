// The reader of the text property-list forms: OpenStep, with the GNUstep
// extensions.
#pragma once

#include <string_view>

#include "base/result.h"
#include "plist/plist_value.h"
#include "plist/reach.h"

namespace whichimage {

/// Reads bytes in the text forms, building the values within reach. Text of
/// nothing but white space and comments is an empty dictionary. A failure's
/// message is the detail only (with its position suffix where it has one),
/// without the "plist: error parsing text property list: " that callers add.
Result<PlistValue> readTextPropertyList(std::string_view bytes,
                                        const Reach& reach = Reach::whole());

}  // namespace whichimage
