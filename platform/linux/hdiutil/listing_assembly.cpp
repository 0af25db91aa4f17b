/*
 * Matches attached images against the mount table in memory, after the readers called by
 * readSystemListing have gathered both. assembleListing first marks the mounts that no device
 * number claims, then hands those flags to mountPointsOf for each block device; flags and mounts
 * are parallel vectors, tied by index. FUSE images take a separate path through fuseEntities and
 * are appended last. The first reader that fails ends the whole listing with its error, so a
 * partial one is not returned.
 */
#include "listing_assembly.h"

#include <algorithm>
#include <string>
#include <utility>

#include "loop_devices.h"
#include "name_lookup.h"
#include "nbd_devices.h"

namespace whichimage::hdiutil {

namespace {

/// Whether a mount's source names the device, by its node in /dev or by the
/// node the listing gives it (/dev/mapper/NAME).
bool sourceNames(const Mount& mount, const BlockDevice& device) {
  // Both comparisons are of plain text, with no link resolved: a device with devEntry /dev/dm-0
  // and name mapper/data matches the sources /dev/dm-0 and /dev/mapper/data, and no other
  // spelling.
  return mount.source == device.devEntry || mount.source == "/dev/" + device.name;
}

/// The mounts of no listed device by their number: those only a source can
/// claim.
std::vector<bool> unclaimedByNumber(const std::vector<ImageDevice>& images,
                                    const std::vector<Mount>& mounts) {
  std::vector<bool> unclaimed;
  unclaimed.reserve(mounts.size());
  for (const Mount& mount : mounts) {
    // The search spans the devices of all images, so a source cannot give one image a mount that
    // another image's device owns by number.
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
    // The number decides first. With device 7:0 at /dev/loop0, a mount numbered 0:45 from source
    // /dev/loop0 matches only because no listed device has 0:45.
    bool ofDevice =
        mount.device == device.number || (unclaimed[index] && sourceNames(mount, device));
    if (!ofDevice) continue;
    if (std::find(places.begin(), places.end(), mount.mountPoint) != places.end()) continue;
    places.push_back(mount.mountPoint);
  }
  return places;
}

/// One entity for each distinct place where the FUSE connection is mounted.
std::vector<ListingEntity> fuseEntities(const FuseImage& image, const std::vector<Mount>& mounts) {
  std::vector<ListingEntity> entities;
  for (const Mount& mount : mounts) {
    if (mount.device != image.device || !isFuseMount(mount)) continue;
    bool known = std::any_of(entities.begin(), entities.end(), [&](const ListingEntity& entity) {
      return entity.mountPoint == mount.mountPoint;
    });
    // The mount point is set in each entity made here; assembleListing dereferences it without a
    // check.
    if (!known) entities.push_back(ListingEntity{std::nullopt, mount.mountPoint});
  }
  return entities;
}

}  // namespace

std::vector<ListingImage> assembleListing(const std::vector<ImageDevice>& images,
                                          const std::vector<FuseImage>& fuseImages,
                                          const std::vector<Mount>& mounts) {
  const std::vector<bool> unclaimed = unclaimedByNumber(images, mounts);
  std::vector<ListingImage> listing;
  for (const ImageDevice& attached : images) {
    ListingImage image;
    image.imagePath = attached.imagePath;
    image.writable = attached.writable;
    if (!attached.blockDevices.empty()) image.shownAs = attached.blockDevices.front().devEntry;
    for (const BlockDevice& device : attached.blockDevices) {
      std::vector<std::string> places = mountPointsOf(device, mounts, unclaimed);
      // A whole device mounted nowhere whose partition is mounted on two places gives three
      // entities: one without a mount point, then two.
      if (places.empty()) image.entities.push_back(ListingEntity{device.devEntry, std::nullopt});
      for (std::string& place : places) {
        image.entities.push_back(ListingEntity{device.devEntry, std::move(place)});
      }
    }
    listing.push_back(std::move(image));
  }
  for (const FuseImage& served : fuseImages) {
    std::vector<ListingEntity> entities = fuseEntities(served, mounts);
    // Unlike a block device image, a FUSE image without a mount is dropped, which also keeps
    // front() below valid.
    if (entities.empty()) continue;
    // Copied rather than moved, since the entities still need their mount point.
    std::string shownAs = *entities.front().mountPoint;
    listing.push_back(
        ListingImage{served.imagePath, served.writable, std::move(shownAs), std::move(entities)});
  }
  return listing;
}

Result<std::vector<ListingImage>> readSystemListing(const std::string& root) {
  Result<std::vector<ImageDevice>> images = readLoopDevices(root);
  if (!images) return Error{images.error()};
  Result<std::vector<Mount>> mounts = readMountInfo(root);
  if (!mounts) return Error{mounts.error()};
  // The mount table has to be read before this: the lookup takes from it the daemon mounts it must
  // not walk into.
  Result<std::vector<ImageDevice>> served =
      readNbdDevices(root, NameLookup(daemonDevices(mounts.value())));
  if (!served) return Error{served.error()};
  for (ImageDevice& image : served.value()) images.value().push_back(std::move(image));
  Result<std::vector<FuseImage>> fuseImages = readFuseImages(root, mounts.value());
  if (!fuseImages) return Error{fuseImages.error()};
  return assembleListing(images.value(), fuseImages.value(), mounts.value());
}

}  // namespace whichimage::hdiutil
