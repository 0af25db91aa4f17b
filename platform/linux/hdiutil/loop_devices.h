// The loop devices that have a backing file, as /sys/block shows them: for
// each, the file behind it and its block devices: the whole device, its
// partitions and the devices stacked on them. A loop device without a backing file is not attached
// and has no place in the listing.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "image_device.h"

namespace whichimage::hdiutil {

/// Reads the attached loop devices under <root>/sys/block, ordered by their
/// number. Entries missing from /sys leave out what they would have told.
Result<std::vector<ImageDevice>> readLoopDevices(const std::string& root);

}  // namespace whichimage::hdiutil
