// The listing document that `hdiutil info -plist` writes: an XML property
// list whose top-level dictionary holds an `images` array, each image with its
// `image-path`, `system-entities` (a `dev-entry` where the image has a device
// node, and a `mount-point` where mounted, each) and `writeable`. A text that XML cannot carry
// leaves its entity or image out, with a message that says so: the document that is written is
// always well-formed.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace whichimage::hdiutil {

/// One block device of an image at one place (or at none), or one place
/// where an image without a device node (served through FUSE) is mounted.
struct ListingEntity {
  std::optional<std::string> devEntry;
  std::optional<std::string> mountPoint;

  bool operator==(const ListingEntity&) const = default;
};

/// One attached image.
struct ListingImage {
  std::string imagePath;
  bool writable = false;
  /// What messages about the image call it: its device node, or the mount
  /// point of an image without one.
  std::string shownAs;
  std::vector<ListingEntity> entities;

  bool operator==(const ListingImage&) const = default;
};

/// The document, and one message for each image or entity left out.
struct FormattedListing {
  std::string document;
  std::vector<std::string> leftOut;
};

/// Writes the listing of the given images, in their order.
FormattedListing formatListing(const std::vector<ListingImage>& images);

}  // namespace whichimage::hdiutil
