// The search of a decoded listing, as a result rather than as output.
//
// The listing's shape is stated here once: the top-level dictionary holds the
// images, an array of dictionaries, under "images"; each image holds its
// path under "image-path" and its entities, an array of dictionaries, under
// "system-entities"; an entity counts when its "mount-point" is the target.
// The search walks that shape, and the reach that decides what a lookup
// builds of a listing (listing_reach.h) asks the same steps what each image
// and entity is to the search.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plist/plist_value.h"
#include "plist/reach.h"

namespace whichimage {

namespace listing_keys {
inline constexpr std::string_view kImages = "images";
inline constexpr std::string_view kSystemEntities = "system-entities";
inline constexpr std::string_view kMountPoint = "mount-point";
inline constexpr std::string_view kImagePath = "image-path";
}  // namespace listing_keys

/// A value that the listing must hold as one kind and holds as another.
struct KindMismatch {
  std::string_view expectedKind;
  std::string_view foundKind;
};

/// What searching a listing gives: the image-path text of every image with an
/// entity mounted at the target, one per matching entity in listing order, and
/// the mismatch at which the search stopped, after those, if it did.
struct ListingSearch {
  std::vector<std::string> imagePaths;
  std::optional<KindMismatch> mismatch;
};

ListingSearch findImagePaths(const PlistDictionary& topLevel, std::string_view targetMountPoint);

/// What the search makes of one element of the images: Keep when it finds
/// something in it, Drop when it passes over it, KeepAndStop when it stops at
/// it or in it. With search, the step's findings are added to it.
ElementUse searchImage(const PlistValue& image, std::string_view targetMountPoint,
                       ListingSearch* search = nullptr);

/// The same for one entity of an image's entities.
ElementUse searchEntity(const PlistValue& entity, std::string_view targetMountPoint);

}  // namespace whichimage
