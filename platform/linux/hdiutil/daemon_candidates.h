// Which processes could be the daemons of the FUSE mounts, told from their
// command lines alone. Reading a process's descriptor links costs some
// microseconds for each descriptor, and a busy machine has hundreds of
// thousands of them; a command line is one read per process. A daemon is
// nearly always given its mount point (by any name that ends with the mount
// point's last component) or the mount's source, or is the program that the
// mount's type fuse.NAME names. This only orders the reading: the tie
// itself is still the kernel's, and whoever reads the candidates first must
// read the others when they leave a mount untied.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "mount_info.h"

namespace whichimage::hdiutil {

struct DaemonCandidates {
  /// The processes whose command line could be a daemon's of one of the
  /// mounts.
  std::vector<long> likely;
  /// All the others, those whose command line cannot be read included.
  std::vector<long> others;
};

/// The processes under <root>/proc sorted by their command lines against
/// the FUSE mounts given, each list in the order /proc lists them. No /proc
/// gives no processes; only a /proc that cannot be listed fails.
Result<DaemonCandidates> findDaemonCandidates(const std::string& root,
                                              const std::vector<Mount>& fuseMounts);

}  // namespace whichimage::hdiutil
