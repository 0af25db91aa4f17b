#include "fuse_images.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <utility>

#include "daemon_candidates.h"
#include "file_reading.h"
#include "fuse_holders.h"
#include "held_files.h"
#include "name_lookup.h"
#include "server_process.h"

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

}  // namespace

std::vector<DeviceNumber> daemonDevices(const std::vector<Mount>& mounts) {
  std::vector<DeviceNumber> devices;
  for (const Mount& mount : mounts) {
    if (!isFuseMount(mount) && mount.fsType != "fuseblk" && mount.fsType.rfind("fuseblk.", 0) != 0)
      continue;
    if (std::find(devices.begin(), devices.end(), mount.device) == devices.end())
      devices.push_back(mount.device);
  }
  return devices;
}

namespace {

/// Reads each daemon once, however many mounts ask about it.
class DaemonReader {
 public:
  DaemonReader(const std::string& root, const NameLookup& lookup)
      : root_(root), lookup_(lookup), ourNamespace_(readLinkTarget(root + "/proc/self/ns/mnt")) {}

  const std::optional<ServerProcess>& daemon(const FuseHolder& holder) {
    auto known = daemons_.find(holder.pid);
    if (known == daemons_.end()) {
      known =
          daemons_.emplace(holder.pid, readServerProcess(root_, holder.pid, ourNamespace_, lookup_))
              .first;
    }
    return known->second;
  }

 private:
  const std::string& root_;
  const NameLookup& lookup_;
  std::optional<std::string> ourNamespace_;
  std::map<long, std::optional<ServerProcess>> daemons_;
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

/// Whether the kernel ties each connection to one of the holders, so that
/// no other process need be read; a holder that does not say its
/// connection could be anyone's, and leaves the question open.
bool tiesEveryConnection(const std::vector<FuseConnection>& connections,
                         const std::vector<FuseHolder>& holders) {
  for (const FuseHolder& holder : holders) {
    if (holder.unnamedConnection) return false;
  }
  return std::all_of(connections.begin(), connections.end(), [&](const FuseConnection& connection) {
    return !heldByKernelTie(connection, holders).empty();
  });
}

/// The places where the connection is mounted, as the kernel has them:
/// the root of the mount, found with no request to its daemon.
std::vector<FileIdentity> placesOf(const FuseConnection& connection, const NameLookup& lookup) {
  std::vector<FileIdentity> places;
  if (!lookup.root()) return places;
  for (const std::string& place : connection.mountPoints) {
    if (std::optional<FoundFile> found = lookup.resolve(*lookup.root(), place))
      places.push_back(found->identity);
  }
  return places;
}

/// Without the kernel's tie: the one holder that does not say its
/// connection and one of whose arguments resolves to one of the places.
/// Two such holders leave the connection without one: the tie is not the
/// kernel's, and a guess could be wrong.
std::vector<const FuseHolder*> heldByNaming(const std::vector<FileIdentity>& places,
                                            const std::vector<FuseHolder>& holders,
                                            DaemonReader& reader, const NameLookup& lookup) {
  std::vector<const FuseHolder*> tied;
  if (places.empty()) return tied;
  for (const FuseHolder& holder : holders) {
    if (!holder.unnamedConnection) continue;
    const std::optional<ServerProcess>& daemon = reader.daemon(holder);
    if (!daemon) continue;
    bool names = false;
    for (const std::string& argument : daemon->arguments) {
      for (const FoundFile& found : resolveGivenName(*daemon, argument, lookup)) {
        names = names || std::find(places.begin(), places.end(), found.identity) != places.end();
      }
    }
    if (names) tied.push_back(&holder);
  }
  if (tied.size() > 1) tied.clear();
  return tied;
}

/// Whether the mount's source, as the daemon gave it, is a folder other than
/// one of the mount's places: bindfs and gocryptfs give the folder they
/// serve.
bool sourceIsAFolder(const ServerProcess& daemon, std::string_view source,
                     const std::vector<FileIdentity>& places, const NameLookup& lookup) {
  for (const FoundFile& found : resolveGivenName(daemon, source, lookup)) {
    if (found.directory && std::find(places.begin(), places.end(), found.identity) == places.end())
      return true;
  }
  return false;
}

/// The file that the connection's daemons serve: every one of them read,
/// and those that name a file all naming the same.
std::optional<HeldFile> fileOfConnection(const FuseConnection& connection,
                                         const std::vector<FileIdentity>& places,
                                         const std::vector<const FuseHolder*>& tied,
                                         DaemonReader& reader, const NameLookup& lookup) {
  std::optional<HeldFile> found;
  for (const FuseHolder* holder : tied) {
    const std::optional<ServerProcess>& daemon = reader.daemon(*holder);
    if (!daemon) return std::nullopt;
    // The files a folder's daemon holds are its clients', and bindfs holds
    // them by names relative to the folder it went into: the very names
    // that an option's value, its own program or its mount point may have.
    if (daemon->wentIntoAFolder || sourceIsAFolder(*daemon, connection.source, places, lookup))
      return std::nullopt;
    std::vector<std::string_view> names(daemon->arguments.begin(), daemon->arguments.end());
    // The mount's source is what the daemon said it mounts, often the image
    // as it was given.
    if (!connection.source.empty()) names.push_back(connection.source);
    std::optional<HeldFile> file =
        namedHeldFile(*daemon, names, readHeldFiles(daemon->directory, holder->links), lookup);
    if (!file) continue;
    if (found && found->identity != file->identity) return std::nullopt;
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
  std::vector<Mount> fuseMounts;
  for (const Mount& mount : mounts) {
    if (isFuseMount(mount)) fuseMounts.push_back(mount);
  }
  Result<DaemonCandidates> candidates = findDaemonCandidates(root, fuseMounts);
  if (!candidates) return Error{candidates.error()};
  std::vector<FuseHolder> holders = findFuseHolders(root, candidates.value().likely);
  if (!tiesEveryConnection(connections, holders)) {
    std::vector<FuseHolder> more = findFuseHolders(root, candidates.value().others);
    holders.insert(holders.end(), std::make_move_iterator(more.begin()),
                   std::make_move_iterator(more.end()));
  }
  const NameLookup lookup(daemonDevices(mounts));
  DaemonReader reader(root, lookup);
  for (const FuseConnection& connection : connections) {
    const std::vector<FileIdentity> places = placesOf(connection, lookup);
    std::vector<const FuseHolder*> tied = heldByKernelTie(connection, holders);
    if (tied.empty()) tied = heldByNaming(places, holders, reader, lookup);
    std::optional<HeldFile> file = fileOfConnection(connection, places, tied, reader, lookup);
    if (file) images.push_back(FuseImage{std::move(file->path), file->writable, connection.device});
  }
  return images;
}

}  // namespace whichimage::hdiutil
