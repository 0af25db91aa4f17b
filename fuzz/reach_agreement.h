// The check that every reader fuzz target makes beside its own: reading within
// the reach of one lookup must fail exactly when reading the whole document
// fails, with the same message, and otherwise give the search the same answer.
// Any difference traps.
#pragma once

#include <optional>
#include <string_view>

#include "base/result.h"
#include "lookup/listing_search.h"
#include "plist/plist_value.h"

namespace whichimage {

using ReadOutcome = Result<std::optional<PlistValue>>;

/// A mount point that the whole tree holds, so that the search has something
/// to find; a fixed one when it holds none.
inline std::string_view targetIn(const ReadOutcome& whole) {
  const PlistDictionary* top = whole && whole.value() ? whole.value()->asDictionary() : nullptr;
  const PlistValue* images = top ? top->find("images") : nullptr;
  const PlistArray* imageList = images ? images->asArray() : nullptr;
  if (imageList == nullptr) return "/Volumes/Backup";
  for (const PlistValue& image : *imageList) {
    const PlistDictionary* imageEntries = image.asDictionary();
    const PlistValue* entities = imageEntries ? imageEntries->find("system-entities") : nullptr;
    if (entities == nullptr || entities->asArray() == nullptr) continue;
    for (const PlistValue& entity : *entities->asArray()) {
      const PlistDictionary* entityEntries = entity.asDictionary();
      const PlistValue* mountPoint = entityEntries ? entityEntries->find("mount-point") : nullptr;
      if (mountPoint != nullptr && mountPoint->asString() != nullptr) {
        return mountPoint->asString()->view();
      }
    }
  }
  return "/Volumes/Backup";
}

inline bool sameSearch(const ListingSearch& a, const ListingSearch& b) {
  if (a.imagePaths != b.imagePaths || a.mismatch.has_value() != b.mismatch.has_value()) {
    return false;
  }
  return !a.mismatch || (a.mismatch->expectedKind == b.mismatch->expectedKind &&
                         a.mismatch->foundKind == b.mismatch->foundKind);
}

/// read(reach) reads the fuzz input within reach.
template <typename Read>
void checkReachAgrees(Read read) {
  const ReadOutcome whole = read(Reach::whole());
  const ListingReach reach(targetIn(whole));
  const ReadOutcome reached = read(reach.topLevel());
  if (whole.ok() != reached.ok()) __builtin_trap();
  if (!whole) {
    if (whole.error() != reached.error()) __builtin_trap();
    return;
  }
  const std::optional<PlistValue>& a = whole.value();
  const std::optional<PlistValue>& b = reached.value();
  if (a.has_value() != b.has_value()) __builtin_trap();
  if (!a) return;
  if (a->kind() != b->kind()) __builtin_trap();
  if (a->asDictionary() == nullptr) return;
  const std::string_view target = targetIn(whole);
  if (!sameSearch(findImagePaths(*a->asDictionary(), target),
                  findImagePaths(*b->asDictionary(), target))) {
    __builtin_trap();
  }
}

}  // namespace whichimage
