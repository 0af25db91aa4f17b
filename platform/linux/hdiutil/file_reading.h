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

/// The target of a symbolic link, or nothing when it cannot be read.
std::optional<std::string> readLinkTarget(const std::string& path);

/// The same for a path relative to an open directory; an empty path with a
/// descriptor of the link itself (O_PATH | O_NOFOLLOW) reads that link.
std::optional<std::string> readLinkTargetAt(int directory, const char* path);

/// A symbolic link in a directory and its target.
struct DirectoryLink {
  std::string name;
  std::string target;

  bool operator==(const DirectoryLink&) const = default;
};

/// The symbolic links in a directory with their targets, read relative to
/// the open directory (a link that vanishes meanwhile left out); nothing when
/// the directory cannot be read, whatever the reason.
std::optional<std::vector<DirectoryLink>> readDirectoryLinks(const std::string& path);

}  // namespace whichimage::hdiutil
