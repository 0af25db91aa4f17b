// The reach that builds no more of a listing than the search can look at.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "plist/reach.h"

namespace whichimage {

/// The reach of a listing's top-level dictionary for findImagePaths with one
/// target: the images, each image's path and its entities mounted at the
/// target, and the kind of every value that the search would stop at; nothing
/// after such a value, nothing that the search passes over. Which image and
/// entity is kept is the search's own judgement of it (judgeImage,
/// judgeEntity), so the search gives the same result on a listing decoded
/// within it as on the whole listing.
class ListingReach {
 public:
  explicit ListingReach(std::string_view targetMountPoint);
  ListingReach(const ListingReach&) = delete;
  ListingReach& operator=(const ListingReach&) = delete;

  const Reach& topLevel() const { return topLevel_.reach; }

 private:
  /// A dictionary's kept keys and the reach that points at them, which is
  /// why it cannot be copied.
  template <std::size_t N>
  struct DictionaryLevel {
    explicit DictionaryLevel(std::array<ReachedKey, N> kept)
        : keys(kept), reach(Reach::dictionaryParts(keys)) {}
    DictionaryLevel(const DictionaryLevel&) = delete;
    DictionaryLevel& operator=(const DictionaryLevel&) = delete;

    std::array<ReachedKey, N> keys;
    Reach reach;
  };

  // The listing's levels from the innermost out: each is built on the one
  // declared just before it.
  DictionaryLevel<1> entity_;
  Reach entities_;
  DictionaryLevel<2> image_;
  Reach images_;
  DictionaryLevel<1> topLevel_;
};

}  // namespace whichimage
