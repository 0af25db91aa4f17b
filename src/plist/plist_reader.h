// The property-list reader that the lookup calls: it chooses the form by the
// content of the bytes (binary, XML, or the text forms) and decodes them into
// a tree of PlistValues.
#pragma once

#include <optional>
#include <string_view>

#include "base/result.h"
#include "plist/plist_value.h"
#include "plist/reach.h"

namespace whichimage {

/// Decodes bytes in whichever form they are written, building the values
/// within reach; the root may be of any kind, and is empty for a document
/// without a root value. A failure's message is the whole reading error,
/// "plist: error parsing ... property list: " and the detail, whatever the
/// reach.
Result<std::optional<PlistValue>> readPropertyList(std::string_view bytes,
                                                   const Reach& reach = Reach::whole());

/// Decodes bytes whose root must be a dictionary: the top-level dictionary of
/// the listing, empty when the document has no root value. A root of another
/// kind fails with the type-mismatch message.
Result<std::optional<PlistDictionary>> decodeTopLevelDictionary(
    std::string_view bytes, const Reach& reach = Reach::whole());

}  // namespace whichimage
