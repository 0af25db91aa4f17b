// The mount table as the kernel shows it to this process in
// /proc/self/mountinfo: which device is mounted where. One line per mount;
// the third field is the device number and the fifth the mount point; after
// the optional fields, a "-" field, the filesystem type and the source (the
// device named when mounting). Blank, tab, line feed and backslash are
// written as octal escapes (\040, \011, \012, \134) so that fields stay
// separated by single blanks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "device_number.h"

namespace whichimage::hdiutil {

/// One mount: the device mounted, the place, the source and the filesystem
/// type, decoded to their real bytes. The source and the type are empty when
/// the line has none.
struct Mount {
  DeviceNumber device;
  std::string mountPoint;
  std::string source;
  std::string fsType{};

  bool operator==(const Mount&) const = default;
};

/// The mounts of a mountinfo text, in its order. A line that does not have
/// the shape the kernel writes is passed over.
std::vector<Mount> parseMountInfo(std::string_view text);

/// Decodes the octal escapes of a mountinfo field; a backslash that does not
/// begin a three-digit octal escape stands for itself.
std::string decodeMountInfoField(std::string_view field);

/// Reads <root>/proc/self/mountinfo; no file gives no mounts.
Result<std::vector<Mount>> readMountInfo(const std::string& root);

}  // namespace whichimage::hdiutil
