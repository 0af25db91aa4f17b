// The processes that hold the FUSE device (/dev/fuse) open: the daemons
// that serve FUSE mounts. The kernel ties each open /dev/fuse to the
// connection of one mount; where it shows that connection in the
// descriptor's fdinfo ("fuse_connection:", the minor number of the mount's
// device), the tie is exact. Finding the holders means reading processes'
// descriptor links, which costs some microseconds each: the caller says
// which processes to read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "file_reading.h"

namespace whichimage::hdiutil {

/// A process that holds /dev/fuse open.
struct FuseHolder {
  long pid = 0;
  /// The connections its /dev/fuse descriptors serve, by the minor number of
  /// the mounts' device, as fdinfo gives them.
  std::vector<unsigned> connections;
  /// Whether one of its /dev/fuse descriptors does not say its connection
  /// (a kernel that does not show it).
  bool unnamedConnection = false;
  /// All its descriptors, to find the files it serves without reading them
  /// again.
  /// (The links of /proc/PID/fd, named by descriptor number.)
  std::vector<DirectoryLink> links;

  bool operator==(const FuseHolder&) const = default;
};

/// The fdinfo of a process's descriptor, from its /proc/PID folder; nothing
/// when it cannot be read.
std::optional<std::string> readFdinfo(const std::string& processDirectory,
                                      const std::string& descriptor);

/// The value of a "NAME:\tVALUE" line of an fdinfo text, or nothing.
std::optional<std::string_view> fdinfoField(std::string_view fdinfo, std::string_view name);

/// The processes among pids that hold /dev/fuse open, in their order. A
/// process that ends or cannot be read while we look is passed over.
std::vector<FuseHolder> findFuseHolders(const std::string& root, const std::vector<long>& pids);

}  // namespace whichimage::hdiutil
