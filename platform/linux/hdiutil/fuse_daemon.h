// What a FUSE daemon shows of the file it serves: its arguments (the names
// it was given, relative to the folder it was started in), its working
// directory, and the regular files it holds open, by the absolute paths the
// kernel gives them. A file it holds open that one of its arguments names is
// the file it serves.
//
// Most daemons change to / once they have mounted, so a relative argument
// can seldom be taken from the working directory: it then names a path that
// ends with the argument's own components (those after its last ".."). That
// is sound for a file the daemon holds open: the daemon opened that file by
// that name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuse_holders.h"

namespace whichimage::hdiutil {

/// A regular file that a process holds open, still linked in the filesystem.
struct OpenFile {
  std::string path;
  /// Whether one of the process's descriptors of it is open for writing.
  bool writable = false;

  bool operator==(const OpenFile&) const = default;
};

struct FuseDaemon {
  /// The command line's arguments, the program's name first.
  std::vector<std::string> arguments;
  std::optional<std::string> workingDirectory;
  std::vector<OpenFile> openFiles;
};

/// Whether a name given to a process started in workingDirectory (when
/// known) names the absolute path: an absolute name once "." and ".." are
/// taken out; a relative one from the working directory, unless that is /
/// or unknown: then the path ends with the name's components after its
/// last "..".
bool namesPath(std::string_view name, const std::optional<std::string>& workingDirectory,
               std::string_view path);

/// The one file the daemon serves: the one open file that one of its
/// arguments, or the mount's source, names. Nothing when no open file is
/// named, or more than one is.
std::optional<OpenFile> servedFile(const FuseDaemon& daemon, std::string_view mountSource);

/// Reads the holder's process under <root>/proc: nothing when its command
/// line cannot be read, or it is not in the mount namespace ourNamespace
/// (the link of our own ns/mnt): its paths would not be ours.
std::optional<FuseDaemon> readFuseDaemon(const std::string& root, const FuseHolder& holder,
                                         const std::optional<std::string>& ourNamespace);

}  // namespace whichimage::hdiutil
