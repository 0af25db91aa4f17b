#include "fuse_daemon.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <unordered_set>
#include <utility>

#include "process_files.h"

namespace whichimage::hdiutil {

namespace {

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    std::string_view part = path.substr(start, end - start);
    if (!part.empty()) parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

/// An absolute path with "." and ".." taken out and slashes single; ".." at
/// the root stays there, as the kernel takes it.
std::string normalAbsolute(std::string_view path) {
  std::vector<std::string_view> kept;
  for (std::string_view part : components(path)) {
    if (part == ".") continue;
    if (part == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(part);
  }
  if (kept.empty()) return "/";
  std::string normal;
  for (std::string_view part : kept) {
    normal.push_back('/');
    normal.append(part);
  }
  return normal;
}

/// Whether the path's last components are those of the relative name after
/// its last "..", "." left out; a name with none names nothing this way.
bool endsWithNamedComponents(std::string_view name, std::string_view path) {
  std::vector<std::string_view> named;
  for (std::string_view part : components(name)) {
    if (part == "..") {
      named.clear();
    } else if (part != ".") {
      named.push_back(part);
    }
  }
  if (named.empty()) return false;
  std::vector<std::string_view> parts = components(path);
  if (parts.size() < named.size()) return false;
  std::size_t offset = parts.size() - named.size();
  for (std::size_t index = 0; index < named.size(); ++index) {
    if (parts[offset + index] != named[index]) return false;
  }
  return true;
}

/// The access mode in an fdinfo's "flags:" (octal, as open(2) takes them).
bool openForWriting(std::string_view fdinfo) {
  std::optional<std::string_view> flags = fdinfoField(fdinfo, "flags");
  if (!flags) return false;
  unsigned value = 0;
  const char* end = flags->data() + flags->size();
  std::from_chars_result result = std::from_chars(flags->data(), end, value, 8);
  if (result.ec != std::errc() || result.ptr != end) return false;
  return (value & O_ACCMODE) != O_RDONLY;
}

/// Whether the descriptor's file is a regular file with a name: one that was
/// unlinked since has none, and whatever the link says is no longer it. The
/// attributes the kernel has are enough, and asking for no fresher ones
/// keeps a file on a FUSE mount whose daemon hangs from hanging us.
bool isLinkedRegularFile(const std::string& descriptorPath) {
  struct statx attributes {};
  if (::statx(AT_FDCWD, descriptorPath.c_str(), AT_STATX_DONT_SYNC, STATX_TYPE | STATX_NLINK,
              &attributes) != 0)
    return false;
  return S_ISREG(attributes.stx_mode) && attributes.stx_nlink > 0;
}

bool writableDescriptor(const std::string& directory, const std::string& descriptor) {
  std::optional<std::string> fdinfo = readFdinfo(directory, descriptor);
  return fdinfo && openForWriting(*fdinfo);
}

std::string_view lastComponent(std::string_view path) {
  std::vector<std::string_view> parts = components(path);
  return parts.empty() ? std::string_view() : parts.back();
}

/// Whether one of the names names the path. A name can only name a path
/// that ends with its own last component: the set of those rules out at
/// once the many descriptors that no name could name.
class DaemonNames {
 public:
  DaemonNames(const FuseDaemon& daemon, std::string_view mountSource) : daemon_(daemon) {
    names_.reserve(daemon.arguments.size() + 1);
    for (const std::string& argument : daemon.arguments) names_.emplace_back(argument);
    if (!mountSource.empty()) names_.push_back(mountSource);
    for (std::string_view name : names_) lastComponents_.insert(lastComponent(name));
  }

  bool name(std::string_view path) const {
    if (!lastComponents_.contains(lastComponent(path))) return false;
    return std::any_of(names_.begin(), names_.end(), [&](std::string_view name) {
      return namesPath(name, daemon_.workingDirectory, path);
    });
  }

 private:
  const FuseDaemon& daemon_;
  std::vector<std::string_view> names_;
  std::unordered_set<std::string_view> lastComponents_;
};

}  // namespace

bool namesPath(std::string_view name, const std::optional<std::string>& workingDirectory,
               std::string_view path) {
  if (name.empty()) return false;
  if (name.front() == '/') return normalAbsolute(name) == path;
  if (workingDirectory && normalAbsolute(*workingDirectory) != "/")
    return normalAbsolute(*workingDirectory + "/" + std::string(name)) == path;
  return endsWithNamedComponents(name, path);
}

std::optional<OpenFile> servedFile(const FuseDaemon& daemon,
                                   const std::vector<DirectoryLink>& links,
                                   std::string_view mountSource) {
  const DaemonNames names(daemon, mountSource);
  std::optional<OpenFile> found;
  for (const DirectoryLink& link : links) {
    // Pipes, sockets and the like have no path.
    if (link.target.empty() || link.target.front() != '/') continue;
    if (found && found->path == link.target) {
      found->writable = found->writable || writableDescriptor(daemon.directory, link.name);
      continue;
    }
    if (!names.name(link.target)) continue;
    if (!isLinkedRegularFile(daemon.directory + "/fd/" + link.name)) continue;
    if (found) return std::nullopt;
    found = OpenFile{link.target, writableDescriptor(daemon.directory, link.name)};
  }
  return found;
}

std::optional<FuseDaemon> readFuseDaemon(const std::string& root, long pid,
                                         const std::optional<std::string>& ourNamespace) {
  const std::string directory = processDirectory(root, pid);
  std::optional<std::string> theirNamespace = readLinkTarget(directory + "/ns/mnt");
  if (!ourNamespace || !theirNamespace || *theirNamespace != *ourNamespace) return std::nullopt;
  std::optional<std::string> commandLine = readCommandLine(directory);
  if (!commandLine) return std::nullopt;
  FuseDaemon daemon;
  daemon.directory = directory;
  for (std::string_view argument : splitCommandLine(*commandLine))
    daemon.arguments.emplace_back(argument);
  daemon.workingDirectory = readWorkingDirectory(directory);
  return daemon;
}

}  // namespace whichimage::hdiutil
