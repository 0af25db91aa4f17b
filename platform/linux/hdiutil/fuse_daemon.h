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
  /// <root>/proc/PID.
  std::string directory;
  /// The command line's arguments, the program's name first.
  std::vector<std::string> arguments;
  std::optional<std::string> workingDirectory;
};

/// Whether a name given to a process started in workingDirectory (when
/// known) names the absolute path: an absolute name once "." and ".." are
/// taken out; a relative one from the working directory, unless that is /
/// or unknown: then the path ends with the name's components after its
/// last "..".
bool namesPath(std::string_view name, const std::optional<std::string>& workingDirectory,
               std::string_view path);

/// The one file the daemon serves: among the files its descriptors lead to
/// (links, from its fd folder), the one regular file, still linked, that one
/// of its arguments or the mount's source names. Nothing when none is, or
/// more than one.
std::optional<OpenFile> servedFile(const FuseDaemon& daemon,
                                   const std::vector<DirectoryLink>& links,
                                   std::string_view mountSource);

/// Reads the process under <root>/proc: nothing when its command line
/// cannot be read, or it is not in the mount namespace ourNamespace (the link
/// of our own ns/mnt): its paths would not be ours.
std::optional<FuseDaemon> readFuseDaemon(const std::string& root, long pid,
                                         const std::optional<std::string>& ourNamespace);

}  // namespace whichimage::hdiutil
