// Joins what /sys says about attached images with what mountinfo says about
// mounts: each block device of an image becomes one entity per place where it
// is mounted, or one entity without a mount point when it is mounted nowhere.
// A mount belongs to a device by its device number; a mount whose number is
// none of the listed devices' (btrfs reports a number of its own) belongs to
// the device that its source names. An image served through FUSE has no
// device node: one entity per place where its connection is mounted, with a
// mount point only.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "fuse_images.h"
#include "image_device.h"
#include "listing_writer.h"
#include "mount_info.h"

namespace whichimage::hdiutil {

/// The listing's images, in the order given: those of block devices, then
/// those served through FUSE.
std::vector<ListingImage> assembleListing(const std::vector<ImageDevice>& images,
                                          const std::vector<FuseImage>& fuseImages,
                                          const std::vector<Mount>& mounts);

/// The listing of the system under root (empty for /): loop devices, then
/// network block devices, then FUSE mounts.
Result<std::vector<ListingImage>> readSystemListing(const std::string& root);

}  // namespace whichimage::hdiutil
