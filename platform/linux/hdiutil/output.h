// Writing the listing to standard output. A listing cut short is worse than
// none, since the reader would take it for the whole: every failed write is
// reported, and the program then ends with status 1.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace whichimage::hdiutil {

/// Writes all of bytes to fd, resuming after partial writes and interrupts.
Status writeOutput(int fd, std::string_view bytes);

/// Copies the file at path to fd as it is, in chunks (the sample mode).
Status copyFileTo(const std::string& path, int fd);

}  // namespace whichimage::hdiutil
