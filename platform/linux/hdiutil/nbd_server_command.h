// The image that a network block device's server serves, told by the server's
// command line as /proc/PID/cmdline gives it: its arguments, each ended by a
// NUL byte. qemu-nbd, the usual server for image files, takes the image as
// its one argument that is neither an option nor an option's value, and with
// --image-opts that argument is a list of options that holds the file name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace whichimage::hdiutil {

/// The image file named by a server's command line (the program's name
/// first), or nothing when it names none: no argument, or more than one,
/// that could be the file; a protocol rather than a file; options without a
/// file name.
std::optional<std::string> imageOfServerCommandLine(std::string_view commandLine);

}  // namespace whichimage::hdiutil
