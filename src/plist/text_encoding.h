// Recognising the encoding of a text property list and bringing it to UTF-8.
//
// Text is UTF-8 unless it says otherwise: a UTF-8 byte-order mark is dropped,
// and UTF-16 of either byte order, told by its byte-order mark or by a zero in
// one of the first two bytes (ASCII written as UTF-16), is converted.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace whichimage {

/// The text of bytes in UTF-8: a view into bytes when no conversion is needed,
/// else into converted, which receives the UTF-8 of UTF-16 input. Unpaired
/// surrogates become U+FFFD. UTF-16 of an odd number of bytes fails with
/// "truncated utf16".
Result<std::string_view> textAsUtf8(std::string_view bytes, std::string& converted);

}  // namespace whichimage
