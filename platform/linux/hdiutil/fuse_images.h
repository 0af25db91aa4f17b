// Images served through FUSE: a daemon in user space (squashfuse, fuse2fs,
// archivemount and the like) reads an image file and serves its filesystem
// on a FUSE mount. The kernel knows no file behind such a mount; the daemon
// that serves it does. The daemon of a mount is the process whose /dev/fuse
// descriptor the kernel ties to the mount's connection; on a kernel that
// does not show that tie, it is the one daemon one of whose arguments
// resolves to the mount point. Its file is the one regular file it holds
// open that one of its arguments (or the mount's source) resolves to, by
// device and inode (server_process.h). Where any of this is in doubt, the
// mount has no image: never a wrong one.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "device_number.h"
#include "mount_info.h"

namespace whichimage::hdiutil {

/// The file behind one FUSE connection, whose mounts share its device
/// number.
struct FuseImage {
  std::string imagePath;
  /// Whether the daemon holds the file open for writing.
  bool writable = false;
  DeviceNumber device;

  bool operator==(const FuseImage&) const = default;
};

/// Whether the mount is served by a FUSE daemon ("fuse" or "fuse.NAME"; a
/// "fuseblk" mount is of a block device, listed with that device).
bool isFuseMount(const Mount& mount);

/// The devices of the mounts that a daemon in user space serves (fuse,
/// fuse.NAME, fuseblk): a lookup on any of them waits for its daemon.
std::vector<DeviceNumber> daemonDevices(const std::vector<Mount>& mounts);

/// The images behind the FUSE mounts, in the order of their first mount.
/// /proc is read once, and only when there is a FUSE mount.
Result<std::vector<FuseImage>> readFuseImages(const std::string& root,
                                              const std::vector<Mount>& mounts);

}  // namespace whichimage::hdiutil
