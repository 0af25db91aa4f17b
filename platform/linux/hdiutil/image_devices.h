// What loop and network block devices have in common once the image behind a
// device is known: the device's block devices and write access, and the walk
// over /sys/block that finds the devices of one kind in number order.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "image_device.h"

namespace whichimage::hdiutil {

/// The image imagePath behind the device whose /sys directory is given: its
/// block devices (the device, its partitions and what is stacked on them)
/// and whether it accepts writes. Nothing when the device has vanished.
Result<std::optional<ImageDevice>> readImageDevice(const std::string& root,
                                                   const std::string& directory,
                                                   const std::string& deviceName,
                                                   std::string imagePath);

/// Reads one device of a kind, named deviceName, from its /sys directory;
/// nothing when it backs no image of ours.
using DeviceReader = std::function<Result<std::optional<ImageDevice>>(
    const std::string& root, const std::string& directory, const std::string& deviceName)>;

/// The devices under <root>/sys/block named prefix and a number ("loop3",
/// "nbd0") that readDevice finds an image behind, ordered by that number so
/// that loop2 comes before loop10.
Result<std::vector<ImageDevice>> readNumberedImageDevices(const std::string& root,
                                                          std::string_view prefix,
                                                          const DeviceReader& readDevice);

}  // namespace whichimage::hdiutil
