// What the search finds in one image of a listing, judged against the target
// mount point: the one place that says it, for the walk that writes the answer
// (image_search.h) and for the reach that decides what of a listing is built
// (listing_reach.h), so that the two cannot disagree.
//
// The listing's shape is stated here once: the top-level dictionary holds the
// images, an array of dictionaries, under "images"; each image holds its
// path under "image-path" and its entities, an array of dictionaries, under
// "system-entities"; an entity counts when its "mount-point" is the target.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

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

  static KindMismatch of(PlistValue::Kind expected, const PlistValue& found) {
    return {kindName(expected), kindName(found.kind())};
  }
};

/// What the search finds in one entity of an image's entities.
struct EntityJudgement {
  bool mounted = false;  ///< its mount-point is the target
  /// It is no dictionary: the search stops at it.
  std::optional<KindMismatch> mismatch;

  /// What a reach keeps of the entity: it, when mounted; it and none after it
  /// at a mismatch.
  ElementUse use() const {
    if (mismatch) return ElementUse::KeepAndStop;
    return mounted ? ElementUse::Keep : ElementUse::Drop;
  }
};

/// What the search finds in one element of the images.
struct ImageJudgement {
  /// How many of its entities are mounted at the target, before any
  /// mismatch: the image's path is written once for each.
  std::size_t mountedEntities = 0;
  /// Its image-path, looked up only when an entity is mounted; nullptr when
  /// it has none.
  const PlistValue* imagePath = nullptr;
  /// Where the search stops, at the image or in it, after those entities.
  std::optional<KindMismatch> mismatch;

  /// What a reach keeps of the image: it, when an entity is mounted; it and
  /// none after it at a mismatch.
  ElementUse use() const {
    if (mismatch) return ElementUse::KeepAndStop;
    return mountedEntities > 0 ? ElementUse::Keep : ElementUse::Drop;
  }
};

/// Inline: the reach judges every entity of every image while the listing is
/// read, and needs only the verdict.
inline EntityJudgement judgeEntity(const PlistValue& entity, std::string_view targetMountPoint) {
  EntityJudgement judgement;
  const PlistDictionary* dictionary = entity.asDictionary();
  if (dictionary == nullptr) {
    judgement.mismatch = KindMismatch::of(PlistValue::Kind::Dictionary, entity);
    return judgement;
  }
  // No mount-point, or one of another kind, is no match and no mismatch.
  const PlistValue* mountPoint = dictionary->find(listing_keys::kMountPoint);
  const PlistString* text = mountPoint != nullptr ? mountPoint->asString() : nullptr;
  judgement.mounted = text != nullptr && *text == targetMountPoint;
  return judgement;
}

/// The result points into image and lives no longer than it.
ImageJudgement judgeImage(const PlistValue& image, std::string_view targetMountPoint);

}  // namespace whichimage
