// Reading timestamps of the form 2024-03-07T09:05:03Z: a date, "T", a time of
// day with an optional fraction of a second, then "Z" or an offset from UTC
// such as "+01:00". XML property lists write their dates this way.
#pragma once

#include <string_view>

#include "base/result.h"
#include "plist/plist_value.h"

namespace whichimage {

/// Reads text, which must be one whole timestamp with every field in its
/// range, into the instant it names and the offset it was written with.
Result<PlistDate> readRfc3339Date(std::string_view text);

}  // namespace whichimage
