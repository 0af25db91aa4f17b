// Base64 with the standard alphabet and "=" padding, as property lists write
// their data.
#pragma once

#include <string_view>

#include "base/result.h"
#include "plist/plist_value.h"

namespace whichimage {

/// Decodes text, which must hold nothing but the alphabet and correct padding.
/// A failure names the offset of the first byte that cannot be decoded.
Result<PlistData> decodeBase64(std::string_view text);

/// Decodes text in which the bytes of spaces, the white space that the form
/// allows anywhere inside its data, are passed over; a failure's offset
/// counts only the other bytes.
Result<PlistData> decodeSpacedBase64(std::string_view text, std::string_view spaces);

}  // namespace whichimage
