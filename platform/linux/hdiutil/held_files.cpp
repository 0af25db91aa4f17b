#include "held_files.h"

#include <fcntl.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

#include "fuse_holders.h"

namespace whichimage::hdiutil {

namespace {

// What the kernel writes after the path of a descriptor whose name has been
// unlinked. The file may live on under another name (a hard link, or the
// same name linked again), so its link count does not show it; the path
// before the mark names nothing, or another file, and is never printed.
// A file really named so is passed over too: a miss, never a wrong path.
constexpr std::string_view kUnlinkedMark = " (deleted)";

bool markedUnlinked(std::string_view target) {
  return target.size() >= kUnlinkedMark.size() &&
         target.substr(target.size() - kUnlinkedMark.size()) == kUnlinkedMark;
}

/// The flags of an fdinfo's "flags:" (octal, as open(2) takes them).
std::optional<unsigned> openFlags(std::string_view fdinfo) {
  std::optional<std::string_view> flags = fdinfoField(fdinfo, "flags");
  if (!flags) return std::nullopt;
  unsigned value = 0;
  const char* end = flags->data() + flags->size();
  std::from_chars_result result = std::from_chars(flags->data(), end, value, 8);
  if (result.ec != std::errc() || result.ptr != end) return std::nullopt;
  return value;
}

}  // namespace

std::vector<HeldFile> readHeldFiles(const std::string& processDirectory,
                                    const std::vector<DirectoryLink>& links) {
  std::vector<HeldFile> held;
  for (const DirectoryLink& link : links) {
    // Pipes, sockets and the like have no path.
    if (link.target.empty() || link.target.front() != '/' || markedUnlinked(link.target)) continue;
    std::string descriptorPath = processDirectory + "/fd/" + link.name;
    std::optional<FoundFile> file = examinePath(descriptorPath);
    if (!file || !file->regular || !file->linked) continue;
    // A process serves a file it reads; one it only writes, or appends to,
    // is a log (rclone's --log-file, say), whatever names it.
    std::optional<std::string> fdinfo = readFdinfo(processDirectory, link.name);
    std::optional<unsigned> flags = fdinfo ? openFlags(*fdinfo) : std::nullopt;
    if (!flags || (*flags & O_ACCMODE) == O_WRONLY || (*flags & O_APPEND) != 0) continue;
    const bool writable = (*flags & O_ACCMODE) != O_RDONLY;
    // The path was read before the identity and the flags: had the process
    // put another file on that number in between, the path would name the
    // wrong one. Read once more after, and pass over a descriptor that
    // changed.
    if (readLinkTarget(descriptorPath) != link.target) continue;
    auto known = std::find_if(held.begin(), held.end(), [&](const HeldFile& other) {
      return other.identity == file->identity;
    });
    if (known != held.end()) {
      known->writable = known->writable || writable;
      continue;
    }
    held.push_back(HeldFile{link.target, file->identity, writable});
  }
  return held;
}

}  // namespace whichimage::hdiutil
