// Joins what /sys says about attached images with what mountinfo says about
// mounts: each block device of an image becomes one entity per place where it
// is mounted, or one entity without a mount point when it is mounted nowhere.
// A mount belongs to a device by its device number; a mount whose number is
// none of the listed devices' (btrfs reports a number of its own) belongs to
// the device that its source names.
#pragma once

#include <vector>

#include "image_device.h"
#include "listing_writer.h"
#include "mount_info.h"

namespace whichimage::hdiutil {

/// The listing's images, in the order given.
std::vector<ListingImage> assembleListing(const std::vector<ImageDevice>& images,
                                          const std::vector<Mount>& mounts);

}  // namespace whichimage::hdiutil
