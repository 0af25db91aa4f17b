// The text that stands for a failed system call's error number in messages.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace whichimage {

/// The system's description of errnum with its first letter in lower case
/// ("no such file or directory"), unless it begins with a word written in
/// capitals ("RPC struct is bad"); "errno N" when the system has none. This is
/// how the tool's own messages put it.
std::string systemErrorText(int errnum);

/// The failure of a system call as the tool reports it: "OPERATION: TEXT",
/// TEXT as systemErrorText gives it ("pipe: too many open files").
Error systemError(std::string_view operation, int errnum);

/// The system's description of errnum exactly as strerror() gives it.
std::string systemErrorDescription(int errnum);

}  // namespace whichimage
