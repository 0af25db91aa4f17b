#include "listing_assembly.h"

#include <algorithm>
#include <string>

namespace whichimage::hdiutil {

namespace {

/// Whether a mount's source names the device, by its node in /dev or by the
/// node the listing gives it (/dev/mapper/NAME).
bool sourceNames(const Mount& mount, const BlockDevice& device) {
  return mount.source == device.devEntry || mount.source == "/dev/" + device.name;
}

/// The mounts of no listed device by their number: those only a source can
/// claim.
std::vector<bool> unclaimedByNumber(const std::vector<ImageDevice>& images,
                                    const std::vector<Mount>& mounts) {
  std::vector<bool> unclaimed;
  unclaimed.reserve(mounts.size());
  for (const Mount& mount : mounts) {
    bool claimed = std::any_of(images.begin(), images.end(), [&](const ImageDevice& image) {
      return std::any_of(image.blockDevices.begin(), image.blockDevices.end(),
                         [&](const BlockDevice& device) { return device.number == mount.device; });
    });
    unclaimed.push_back(!claimed);
  }
  return unclaimed;
}

/// The distinct places where a device is mounted, in mount-table order. The
/// same device mounted twice on one place (one mount stacked on another)
/// is still one mount point.
std::vector<std::string> mountPointsOf(const BlockDevice& device, const std::vector<Mount>& mounts,
                                       const std::vector<bool>& unclaimed) {
  std::vector<std::string> places;
  for (std::size_t index = 0; index < mounts.size(); ++index) {
    const Mount& mount = mounts[index];
    bool ofDevice =
        mount.device == device.number || (unclaimed[index] && sourceNames(mount, device));
    if (!ofDevice) continue;
    if (std::find(places.begin(), places.end(), mount.mountPoint) != places.end()) continue;
    places.push_back(mount.mountPoint);
  }
  return places;
}

}  // namespace

std::vector<ListingImage> assembleListing(const std::vector<ImageDevice>& images,
                                          const std::vector<Mount>& mounts) {
  const std::vector<bool> unclaimed = unclaimedByNumber(images, mounts);
  std::vector<ListingImage> listing;
  for (const ImageDevice& attached : images) {
    ListingImage image;
    image.imagePath = attached.imagePath;
    image.writable = attached.writable;
    if (!attached.blockDevices.empty()) image.devEntry = attached.blockDevices.front().devEntry;
    for (const BlockDevice& device : attached.blockDevices) {
      std::vector<std::string> places = mountPointsOf(device, mounts, unclaimed);
      if (places.empty()) image.entities.push_back(ListingEntity{device.devEntry, std::nullopt});
      for (std::string& place : places) {
        image.entities.push_back(ListingEntity{device.devEntry, std::move(place)});
      }
    }
    listing.push_back(std::move(image));
  }
  return listing;
}

}  // namespace whichimage::hdiutil
