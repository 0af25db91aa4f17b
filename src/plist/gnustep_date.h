// The date of a typed date value in a text property list: year-month-day, a
// space, hours:minutes:seconds, a space, and the offset from UTC as a sign and
// four digits, e.g. "2024-03-07 09:05:03 +0100".
#pragma once

#include <string_view>

#include "base/result.h"
#include "plist/plist_value.h"

namespace whichimage {

/// Reads text, which must be exactly of that shape and name a real calendar
/// day and time. Fails with `invalid date "TEXT"`.
Result<PlistDate> readGnustepDate(std::string_view text);

}  // namespace whichimage
