// Devices stacked on an image's block devices: an encrypted container opened
// on a loop device, a volume group on one of its partitions, and whatever is
// stacked on those in turn. The kernel names the devices that hold a device
// in its holders/ directory, one symlink each to the holder's own directory,
// which /sys/block names too.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "image_device.h"

namespace whichimage::hdiutil {

/// Stacks deeper than this are not built by anyone; a deeper chain is a
/// hostile or broken /sys, and what lies beyond it is left out.
constexpr int kMaxStackDepth = 16;

/// The block devices of the device whose /sys directory is given: the whole
/// device, its partitions, then the devices stacked on any of these, level by
/// level, each once. Nothing when the whole device has no device number.
/// A holder is followed only when it is the device that <root>/sys/block
/// names, and a device-mapper device is named by its node in /dev/mapper.
Result<std::optional<std::vector<BlockDevice>>> readImageBlockDevices(
    const std::string& root, const std::string& directory, const std::string& deviceName);

}  // namespace whichimage::hdiutil
