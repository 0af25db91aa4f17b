// An image attached to the system through a block device (a loop device, or a
// network block device whose server serves a file) and the block devices it
// shows up as: the whole device, its partitions and what is stacked on them.
#pragma once

#include <string>
#include <vector>

#include "device_number.h"

namespace whichimage::hdiutil {

/// One block device: its kernel name ("loop3", "loop3p1", "dm-0"), its device
/// number and the device node the listing names it by ("/dev/loop3p1",
/// "/dev/mapper/vault").
struct BlockDevice {
  std::string name;
  DeviceNumber number;
  std::string devEntry;

  bool operator==(const BlockDevice&) const = default;
};

/// An attached image.
struct ImageDevice {
  /// The image file's path, as the kernel or the server reports it.
  std::string imagePath;
  /// Whether the device accepts writes.
  bool writable = false;
  /// The whole device, then its partitions by partition number, then the
  /// devices stacked on them.
  std::vector<BlockDevice> blockDevices;

  bool operator==(const ImageDevice&) const = default;
};

}  // namespace whichimage::hdiutil
