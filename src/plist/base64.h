// Base64 with the standard alphabet and "=" padding, as property lists write
// their data.
#pragma once

#include <string_view>

#include "base/result.h"
#include "plist/plist_value.h"

namespace whichimage {

/// Decodes text, which must hold nothing but the alphabet and correct padding
/// (callers strip white space first where their form allows it). A failure
/// names the offset of the first byte that cannot be decoded.
Result<PlistData> decodeBase64(std::string_view text);

}  // namespace whichimage
