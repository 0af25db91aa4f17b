// Resolving a name that a process was given, as the kernel would resolve it
// for that process, to the file it names: its device and inode. A daemon's
// argument names the file it holds open only when the two are the same
// file; comparing names as text ties a folder's daemon to a file inside it
// that happens to share the mount point's name.
//
// The walk goes one component at a time and follows symbolic links itself,
// so that it can stop as soon as it stands on a mount that a FUSE daemon
// serves: a lookup there is a request to the daemon, and a stopped or hung
// daemon would never answer it. Which mounts those are comes from the mount
// table, and what the walk stands on from the attributes the kernel already
// has (statx with AT_STATX_DONT_SYNC), which never ask the daemon either.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/owned_fd.h"
#include "device_number.h"

namespace whichimage::hdiutil {

/// Which file an object is: the same device and inode are the same file.
struct FileIdentity {
  DeviceNumber device;
  std::uint64_t inode = 0;

  bool operator==(const FileIdentity&) const = default;
};

/// What a name resolved to.
struct FoundFile {
  FileIdentity identity;
  bool regular = false;
  bool directory = false;
  /// Whether it still has a name: an open file unlinked since has none.
  bool linked = true;

  bool operator==(const FoundFile&) const = default;
};

/// The object behind a path, its last link followed (a descriptor's link in
/// /proc/PID/fd leads to the open file itself, with no lookup by name), from
/// the attributes the kernel has; nothing when it cannot be examined.
std::optional<FoundFile> examinePath(const std::string& path);

/// A directory to resolve names from, open, and what it is.
struct StartDirectory {
  OwnedFd fd;
  FileIdentity identity;
};

class NameLookup {
 public:
  /// daemonDevices: the devices of the mounts that a daemon serves (fuse,
  /// fuse.NAME, fuseblk), from the mount table.
  explicit NameLookup(std::vector<DeviceNumber> daemonDevices);

  /// The root that absolute names start from; nothing when / cannot be
  /// opened.
  const std::optional<StartDirectory>& root() const { return root_; }

  /// Opens a directory the kernel gives a path of, such as /proc/PID/cwd
  /// (followed as a link, never looked up by its text) or "/"; nothing when
  /// it is not a directory or lies on a daemon's mount.
  std::optional<StartDirectory> openStart(const std::string& path) const;

  /// Resolves the name from the start directory (an absolute name from
  /// root()), following symbolic links, at most 40 as the kernel does. Nothing
  /// when a component is missing, or the walk would look a name up on a
  /// daemon's mount; a name that ends on such a mount (its mount point, say)
  /// resolves to what the kernel has of that object.
  std::optional<FoundFile> resolve(const StartDirectory& start, std::string_view name) const;

  /// resolve() for a directory, kept open to resolve more names from.
  std::optional<StartDirectory> resolveDirectory(const StartDirectory& start,
                                                 std::string_view name) const;

 private:
  struct Walked;
  std::optional<Walked> walk(const StartDirectory& start, std::string_view name) const;
  bool onDaemonMount(const FileIdentity& identity) const;

  std::vector<DeviceNumber> daemonDevices_;
  std::optional<StartDirectory> root_;
};

}  // namespace whichimage::hdiutil
