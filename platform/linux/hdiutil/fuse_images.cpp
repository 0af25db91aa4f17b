#include "fuse_images.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "fuse_daemon.h"
#include "fuse_holders.h"
#include "process_files.h"

namespace whichimage::hdiutil {

namespace {

/// One FUSE connection: its device number, the mount's source and the
/// places where it is mounted.
struct FuseConnection {
  DeviceNumber device;
  std::string source;
  std::vector<std::string> mountPoints;
};

std::vector<FuseConnection> fuseConnections(const std::vector<Mount>& mounts) {
  std::vector<FuseConnection> connections;
  std::map<std::pair<unsigned, unsigned>, std::size_t> byDevice;
  for (const Mount& mount : mounts) {
    if (!isFuseMount(mount)) continue;
    auto [known, added] =
        byDevice.emplace(std::pair(mount.device.major, mount.device.minor), connections.size());
    if (added) {
      connections.push_back(FuseConnection{mount.device, mount.source, {mount.mountPoint}});
    } else {
      connections[known->second].mountPoints.push_back(mount.mountPoint);
    }
  }
  return connections;
}

/// Reads each daemon once, however many mounts ask about it.
class DaemonReader {
 public:
  explicit DaemonReader(const std::string& root)
      : root_(root), ourNamespace_(readLinkTarget(root + "/proc/self/ns/mnt")) {}

  const std::optional<FuseDaemon>& daemon(const FuseHolder& holder) {
    auto known = daemons_.find(holder.pid);
    if (known == daemons_.end())
      known = daemons_.emplace(holder.pid, readFuseDaemon(root_, holder.pid, ourNamespace_)).first;
    return known->second;
  }

 private:
  const std::string& root_;
  std::optional<std::string> ourNamespace_;
  std::map<long, std::optional<FuseDaemon>> daemons_;
};

/// The holders whose /dev/fuse the kernel ties to the connection.
std::vector<const FuseHolder*> heldByKernelTie(const FuseConnection& connection,
                                               const std::vector<FuseHolder>& holders) {
  std::vector<const FuseHolder*> tied;
  if (connection.device.major != 0) return tied;
  for (const FuseHolder& holder : holders) {
    const std::vector<unsigned>& served = holder.connections;
    if (std::find(served.begin(), served.end(), connection.device.minor) != served.end())
      tied.push_back(&holder);
  }
  return tied;
}

/// Without the kernel's tie: the one holder that does not say its
/// connection and whose arguments name a place where the connection is
/// mounted. Two such holders (daemons given the same relative mount point in
/// different folders, say) leave the connection without one.
std::vector<const FuseHolder*> heldByNaming(const FuseConnection& connection,
                                            const std::vector<FuseHolder>& holders,
                                            DaemonReader& reader) {
  std::vector<const FuseHolder*> tied;
  for (const FuseHolder& holder : holders) {
    if (!holder.unnamedConnection) continue;
    const std::optional<FuseDaemon>& daemon = reader.daemon(holder);
    if (!daemon) continue;
    bool names = false;
    for (const std::string& place : connection.mountPoints) {
      for (const std::string& argument : daemon->arguments)
        names = names || namesPath(argument, daemon->workingDirectory, place);
    }
    if (names) tied.push_back(&holder);
  }
  if (tied.size() > 1) tied.clear();
  return tied;
}

/// The file that the connection's daemons serve: every one of them read,
/// and those that name a file all naming the same.
std::optional<OpenFile> fileOfConnection(const FuseConnection& connection,
                                         const std::vector<const FuseHolder*>& tied,
                                         DaemonReader& reader) {
  std::optional<OpenFile> found;
  for (const FuseHolder* holder : tied) {
    const std::optional<FuseDaemon>& daemon = reader.daemon(*holder);
    if (!daemon) return std::nullopt;
    std::optional<OpenFile> file = servedFile(*daemon, holder->links, connection.source);
    if (!file) continue;
    if (found && found->path != file->path) return std::nullopt;
    if (found) file->writable = file->writable || found->writable;
    found = std::move(file);
  }
  return found;
}

}  // namespace

bool isFuseMount(const Mount& mount) {
  return mount.fsType == "fuse" || mount.fsType.rfind("fuse.", 0) == 0;
}

Result<std::vector<FuseImage>> readFuseImages(const std::string& root,
                                              const std::vector<Mount>& mounts) {
  std::vector<FuseImage> images;
  const std::vector<FuseConnection> connections = fuseConnections(mounts);
  if (connections.empty()) return images;
  Result<std::vector<FuseHolder>> holders = findFuseHolders(root);
  if (!holders) return Error{holders.error()};
  DaemonReader reader(root);
  for (const FuseConnection& connection : connections) {
    std::vector<const FuseHolder*> tied = heldByKernelTie(connection, holders.value());
    if (tied.empty()) tied = heldByNaming(connection, holders.value(), reader);
    std::optional<OpenFile> file = fileOfConnection(connection, tied, reader);
    if (file) images.push_back(FuseImage{std::move(file->path), file->writable, connection.device});
  }
  return images;
}

}  // namespace whichimage::hdiutil
