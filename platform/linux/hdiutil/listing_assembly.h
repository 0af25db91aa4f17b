// Joins what /sys says about loop devices with what mountinfo says about
// mounts: each block device of an image becomes one entity per place where
// its device number is mounted, or one entity without a mount point when it
// is mounted nowhere.
#pragma once

#include <vector>

#include "listing_writer.h"
#include "loop_devices.h"
#include "mount_info.h"

namespace whichimage::hdiutil {

/// The listing's images, in the order of the loop devices.
std::vector<ListingImage> assembleListing(const std::vector<LoopDevice>& loops,
                                          const std::vector<Mount>& mounts);

}  // namespace whichimage::hdiutil
