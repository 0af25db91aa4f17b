// The reach that builds no more of a listing than the search can look at.
#pragma once

#include <string_view>

#include "plist/reach.h"

namespace whichimage {

/// The reach of a listing's top-level dictionary for findImagePaths with one
/// target: the images, each image's path and its entities mounted at the
/// target, and the kind of every value that the search would stop at; nothing
/// after such a value, nothing that the search passes over. Which image and
/// entity is kept is the search's own verdict on it (searchImage,
/// searchEntity), so the search gives the same result on a listing decoded
/// within it as on the whole listing.
class ListingReach {
 public:
  explicit ListingReach(std::string_view targetMountPoint);
  ListingReach(const ListingReach&) = delete;
  ListingReach& operator=(const ListingReach&) = delete;

  const Reach& topLevel() const { return topLevel_; }

 private:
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
