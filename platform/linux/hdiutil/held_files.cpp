#include "held_files.h"

#include <fcntl.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

#include "fuse_holders.h"

namespace whichimage::hdiutil {

namespace {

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

bool writableDescriptor(const std::string& directory, const std::string& descriptor) {
  std::optional<std::string> fdinfo = readFdinfo(directory, descriptor);
  return fdinfo && openForWriting(*fdinfo);
}

}  // namespace

std::vector<HeldFile> readHeldFiles(const std::string& processDirectory,
                                    const std::vector<DirectoryLink>& links) {
  std::vector<HeldFile> held;
  for (const DirectoryLink& link : links) {
    // Pipes, sockets and the like have no path.
    if (link.target.empty() || link.target.front() != '/') continue;
    std::optional<FoundFile> file = examinePath(processDirectory + "/fd/" + link.name);
    if (!file || !file->regular || !file->linked) continue;
    bool writable = writableDescriptor(processDirectory, link.name);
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
