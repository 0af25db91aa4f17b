// The loop devices that have a backing file, as /sys/block shows them: for
// each, the file behind it and its block devices, the whole device first and
// then its partitions. A loop device without a backing file is not attached
// and has no place in the listing.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "device_number.h"

namespace whichimage::hdiutil {

/// A block device of a loop device: its kernel name ("loop3", "loop3p1")
/// and its device number.
struct BlockDevice {
  std::string name;
  DeviceNumber number;

  bool operator==(const BlockDevice&) const = default;
};

/// An attached loop device.
struct LoopDevice {
  /// The backing file's path as the kernel reports it.
  std::string backingFile;
  /// Whether the device accepts writes.
  bool writable = false;
  /// The whole device, then its partitions by partition number.
  std::vector<BlockDevice> blockDevices;

  bool operator==(const LoopDevice&) const = default;
};

/// Reads the attached loop devices under <root>/sys/block, ordered by their
/// number. Entries missing from /sys leave out what they would have told.
Result<std::vector<LoopDevice>> readLoopDevices(const std::string& root);

}  // namespace whichimage::hdiutil
