// The search of a decoded listing, as a result rather than as output, and the
// reach that builds no more of a listing than the search can look at.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plist/plist_value.h"
#include "plist/reach.h"

namespace whichimage {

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

/// The reach of a listing's top-level dictionary for findImagePaths with one
/// target: the images, each image's path and its entities mounted at the
/// target, and the kind of every value that the search would stop at; nothing
/// after such a value, nothing that the search passes over. The search gives
/// the same result on a listing decoded within it as on the whole listing.
class ListingReach {
 public:
  explicit ListingReach(std::string_view targetMountPoint);
  ListingReach(const ListingReach&) = delete;
  ListingReach& operator=(const ListingReach&) = delete;

  const Reach& topLevel() const { return topLevel_; }

 private:
  std::string_view target_;
  ReachedKey entityKeys_[1];
  Reach entity_;
  Reach entities_;
  ReachedKey imageKeys_[2];
  Reach image_;
  Reach images_;
  ReachedKey topLevelKeys_[1];
  Reach topLevel_;
};

}  // namespace whichimage
