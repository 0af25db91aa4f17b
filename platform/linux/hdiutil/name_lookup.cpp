#include "name_lookup.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>

#include "base/interrupted_call.h"
#include "file_reading.h"

namespace whichimage::hdiutil {

namespace {

// The kernel's own bounds: a longer name fails with ENAMETOOLONG, and more
// links than this with ELOOP.
constexpr std::size_t kMaxNameBytes = 4096;
constexpr int kMaxLinksFollowed = 40;

struct Examined {
  FoundFile file;
  bool symlink = false;
};

std::optional<Examined> examine(int directory, const char* path, int flags) {
  struct statx attributes {};
  constexpr unsigned kWanted = STATX_TYPE | STATX_INO | STATX_NLINK;
  if (retryInterrupted([&] {
        return ::statx(directory, path, flags | AT_STATX_DONT_SYNC, kWanted, &attributes);
      }) != 0)
    return std::nullopt;
  if ((attributes.stx_mask & kWanted) != kWanted) return std::nullopt;
  Examined examined;
  examined.file.identity = {{attributes.stx_dev_major, attributes.stx_dev_minor},
                            attributes.stx_ino};
  examined.file.regular = S_ISREG(attributes.stx_mode);
  examined.file.directory = S_ISDIR(attributes.stx_mode);
  examined.file.linked = attributes.stx_nlink > 0;
  examined.symlink = S_ISLNK(attributes.stx_mode);
  return examined;
}

/// The components of a name, last first, so that the walk pops them in
/// order and can push a link's target in front of the rest.
void pushComponents(std::string_view name, std::vector<std::string>& pending) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  std::string_view part;
  while (start <= name.size()) {
    std::size_t slash = name.find('/', start);
    std::size_t end = slash == std::string_view::npos ? name.size() : slash;
    part = name.substr(start, end - start);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = end + 1;
  }
  // A name that ends in a slash or in "." names a directory: the kernel
  // fails "disk.img/" with ENOTDIR. A final "." is kept as a step of the
  // walk that only a directory can take.
  if (part.empty() || part == ".") parts.emplace_back(".");
  pending.insert(pending.end(), std::make_move_iterator(parts.rbegin()),
                 std::make_move_iterator(parts.rend()));
}

}  // namespace

std::optional<FoundFile> examinePath(const std::string& path) {
  std::optional<Examined> examined = examine(AT_FDCWD, path.c_str(), 0);
  if (!examined) return std::nullopt;
  return examined->file;
}

struct NameLookup::Walked {
  OwnedFd fd;
  FoundFile file;
};

NameLookup::NameLookup(std::vector<DeviceNumber> daemonDevices)
    : daemonDevices_(std::move(daemonDevices)), root_(openStart("/")) {}

bool NameLookup::onDaemonMount(const FileIdentity& identity) const {
  return std::find(daemonDevices_.begin(), daemonDevices_.end(), identity.device) !=
         daemonDevices_.end();
}

std::optional<StartDirectory> NameLookup::openStart(const std::string& path) const {
  OwnedFd fd(
      retryInterrupted([&] { return ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }));
  if (fd.get() < 0) return std::nullopt;
  std::optional<Examined> examined = examine(fd.get(), "", AT_EMPTY_PATH);
  if (!examined || !examined->file.directory || onDaemonMount(examined->file.identity))
    return std::nullopt;
  return StartDirectory{std::move(fd), examined->file.identity};
}

std::optional<NameLookup::Walked> NameLookup::walk(const StartDirectory& start,
                                                   std::string_view name) const {
  if (name.empty() || name.size() > kMaxNameBytes) return std::nullopt;
  std::vector<std::string> pending;
  pushComponents(name, pending);
  // Where the walk stands: the start (no descriptor of our own) until the
  // first step.
  OwnedFd here;
  FoundFile hereFile{start.identity, false, true};
  auto goToRoot = [&] {
    if (!root_) return false;
    here = OwnedFd(retryInterrupted([&] { return ::fcntl(root_->fd.get(), F_DUPFD_CLOEXEC, 0); }));
    hereFile = FoundFile{root_->identity, false, true};
    return here.get() >= 0;
  };
  if (name.front() == '/' && !goToRoot()) return std::nullopt;
  int linksFollowed = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.back());
    pending.pop_back();
    // A final "." only asks that what the walk stands on be a directory,
    // which the kernel already says, on a daemon's mount too.
    if (part == ".") {
      if (!hereFile.directory) return std::nullopt;
      continue;
    }
    if (!hereFile.directory || onDaemonMount(hereFile.identity)) return std::nullopt;
    const int directory = here.get() >= 0 ? here.get() : start.fd.get();
    OwnedFd next(retryInterrupted(
        [&] { return ::openat(directory, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); }));
    if (next.get() < 0) return std::nullopt;
    std::optional<Examined> examined = examine(next.get(), "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW);
    if (!examined) return std::nullopt;
    if (!examined->symlink) {
      here = std::move(next);
      hereFile = examined->file;
      continue;
    }
    // Reading a link on a daemon's mount would ask the daemon.
    if (++linksFollowed > kMaxLinksFollowed || onDaemonMount(examined->file.identity))
      return std::nullopt;
    std::optional<std::string> target = readLinkTargetAt(next.get(), "");
    if (!target || target->empty()) return std::nullopt;
    pushComponents(*target, pending);
    if (target->front() == '/' && !goToRoot()) return std::nullopt;
  }
  if (here.get() < 0) {
    here = OwnedFd(retryInterrupted([&] { return ::fcntl(start.fd.get(), F_DUPFD_CLOEXEC, 0); }));
    if (here.get() < 0) return std::nullopt;
  }
  return Walked{std::move(here), hereFile};
}

std::optional<FoundFile> NameLookup::resolve(const StartDirectory& start,
                                             std::string_view name) const {
  std::optional<Walked> walked = walk(start, name);
  if (!walked) return std::nullopt;
  return walked->file;
}

std::optional<StartDirectory> NameLookup::resolveDirectory(const StartDirectory& start,
                                                           std::string_view name) const {
  std::optional<Walked> walked = walk(start, name);
  if (!walked || !walked->file.directory || onDaemonMount(walked->file.identity))
    return std::nullopt;
  return StartDirectory{std::move(walked->fd), walked->file.identity};
}

}  // namespace whichimage::hdiutil
