#include "fuse_daemon.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <charconv>
#include <cstddef>
#include <utility>

#include "file_reading.h"
#include "process_files.h"

namespace whichimage::hdiutil {

namespace {

constexpr std::size_t kMaxFdinfoBytes = std::size_t{64} * 1024;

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

std::vector<OpenFile> readOpenFiles(const std::string& directory,
                                    const std::vector<DirectoryLink>& links) {
  std::vector<OpenFile> files;
  for (const DirectoryLink& link : links) {
    if (link.target.empty() || link.target.front() != '/') continue;  // pipes, sockets
    if (!isLinkedRegularFile(directory + "/fd/" + link.name)) continue;
    Result<std::optional<std::string>> fdinfo =
        readFileIfPresent(directory + "/fdinfo/" + link.name, kMaxFdinfoBytes);
    bool writable = fdinfo && fdinfo.value() && openForWriting(*fdinfo.value());
    bool known = false;
    for (OpenFile& file : files) {
      if (file.path != link.target) continue;
      file.writable = file.writable || writable;
      known = true;
    }
    if (!known) files.push_back(OpenFile{link.target, writable});
  }
  return files;
}

}  // namespace

bool namesPath(std::string_view name, const std::optional<std::string>& workingDirectory,
               std::string_view path) {
  if (name.empty()) return false;
  if (name.front() == '/') return normalAbsolute(name) == path;
  if (workingDirectory && normalAbsolute(*workingDirectory) != "/")
    return normalAbsolute(*workingDirectory + "/" + std::string(name)) == path;
  return endsWithNamedComponents(name, path);
}

std::optional<OpenFile> servedFile(const FuseDaemon& daemon, std::string_view mountSource) {
  std::optional<OpenFile> found;
  for (const OpenFile& file : daemon.openFiles) {
    bool named = namesPath(mountSource, daemon.workingDirectory, file.path);
    for (const std::string& argument : daemon.arguments) {
      named = named || namesPath(argument, daemon.workingDirectory, file.path);
    }
    if (!named) continue;
    if (found) return std::nullopt;
    found = file;
  }
  return found;
}

std::optional<FuseDaemon> readFuseDaemon(const std::string& root, const FuseHolder& holder,
                                         const std::optional<std::string>& ourNamespace) {
  const std::string directory = processDirectory(root, holder.pid);
  std::optional<std::string> theirNamespace = readLinkTarget(directory + "/ns/mnt");
  if (!ourNamespace || !theirNamespace || *theirNamespace != *ourNamespace) return std::nullopt;
  std::optional<std::string> commandLine = readCommandLine(directory);
  if (!commandLine) return std::nullopt;
  FuseDaemon daemon;
  for (std::string_view argument : splitCommandLine(*commandLine))
    daemon.arguments.emplace_back(argument);
  daemon.workingDirectory = readWorkingDirectory(directory);
  daemon.openFiles = readOpenFiles(directory, holder.links);
  return daemon;
}

}  // namespace whichimage::hdiutil
