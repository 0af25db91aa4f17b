// The listing document that `hdiutil info -plist` writes: an XML property
// list whose top-level dictionary holds an `images` array, each image with its
// `image-path`, `system-entities` (a `dev-entry` and, where mounted, a
// `mount-point` each) and `writeable`. A text that XML cannot carry leaves its
// entity or image out, with a message that says so: the document that is
// written is always well-formed.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace whichimage::hdiutil {

/// One block device of an image at one place (or at none).
struct ListingEntity {
  std::string devEntry;
  std::optional<std::string> mountPoint;

  bool operator==(const ListingEntity&) const = default;
};

/// One attached image.
struct ListingImage {
  std::string imagePath;
  bool writable = false;
  /// The image's device node, named in messages about the image.
  std::string devEntry;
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
