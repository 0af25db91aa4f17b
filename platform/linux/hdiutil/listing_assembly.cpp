#include "listing_assembly.h"

#include <algorithm>
#include <string>

namespace whichimage::hdiutil {

namespace {

/// The distinct places where a device is mounted, in mount-table order. The
/// same device mounted twice on one place (one mount stacked on another)
/// is still one mount point.
std::vector<std::string> mountPointsOf(DeviceNumber device, const std::vector<Mount>& mounts) {
  std::vector<std::string> places;
  for (const Mount& mount : mounts) {
    if (mount.device != device) continue;
    if (std::find(places.begin(), places.end(), mount.mountPoint) != places.end()) continue;
    places.push_back(mount.mountPoint);
  }
  return places;
}

}  // namespace

std::vector<ListingImage> assembleListing(const std::vector<LoopDevice>& loops,
                                          const std::vector<Mount>& mounts) {
  std::vector<ListingImage> images;
  for (const LoopDevice& loop : loops) {
    ListingImage image;
    image.imagePath = loop.backingFile;
    image.writable = loop.writable;
    if (!loop.blockDevices.empty()) image.devEntry = "/dev/" + loop.blockDevices.front().name;
    for (const BlockDevice& device : loop.blockDevices) {
      std::string devEntry = "/dev/" + device.name;
      std::vector<std::string> places = mountPointsOf(device.number, mounts);
      if (places.empty()) image.entities.push_back(ListingEntity{devEntry, std::nullopt});
      for (std::string& place : places) {
        image.entities.push_back(ListingEntity{devEntry, std::move(place)});
      }
    }
    images.push_back(std::move(image));
  }
  return images;
}

}  // namespace whichimage::hdiutil
