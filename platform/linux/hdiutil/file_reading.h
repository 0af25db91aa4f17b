// Reading the small files and directories of /sys and /proc. An entry that is
// not there is not a failure: loop devices come and go while we look, and a
// machine without them simply has a shorter listing. Any other failure to read
// is one, with a message that names the path.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace whichimage::hdiutil {

/// The file's whole content, or nothing when the file is not there. A file
/// longer than maxBytes fails rather than grow the buffer without bound.
Result<std::optional<std::string>> readFileIfPresent(const std::string& path, std::size_t maxBytes);

/// The names in a directory ("." and ".." left out), in no particular order,
/// or nothing when the directory is not there.
Result<std::optional<std::vector<std::string>>> listDirectoryIfPresent(const std::string& path);

}  // namespace whichimage::hdiutil
