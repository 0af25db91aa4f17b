// The regular files a process holds open, each once however many of its
// descriptors lead to it, by the path the kernel gives the descriptor and
// by identity. The link in /proc/PID/fd leads to the open file itself, so
// examining it asks no FUSE daemon anything, even for a file on its mount.
#pragma once

#include <string>
#include <vector>

#include "file_reading.h"
#include "name_lookup.h"

namespace whichimage::hdiutil {

struct HeldFile {
  /// The kernel's path of the descriptor.
  std::string path;
  FileIdentity identity;
  /// Whether one of the process's descriptors of it is open for writing.
  bool writable = false;

  bool operator==(const HeldFile&) const = default;
};

/// The regular files that the descriptors (the links of
/// <processDirectory>/fd) lead to, in descriptor-listing order, each open for
/// reading, not for appending, and still linked by the name it was opened
/// by: its kernel path not marked " (deleted)". A descriptor that closes
/// while we look, or that leads to another file than its link in links
/// said, is passed over.
std::vector<HeldFile> readHeldFiles(const std::string& processDirectory,
                                    const std::vector<DirectoryLink>& links);

}  // namespace whichimage::hdiutil
