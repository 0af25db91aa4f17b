// The check that every reader fuzz target makes beside its own: reading within
// the reach of one lookup must fail exactly when reading the whole document
// fails, with the same message, and otherwise give the search the same answer.
// Any difference traps.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "lookup/image_search.h"
#include "lookup/listing_reach.h"
#include "plist/plist_value.h"
#include "plist/tree_builder.h"

namespace whichimage {

using ReadOutcome = Result<std::optional<PlistValue>>;

inline void gatherStrings(const PlistValue& value, std::vector<std::string_view>& strings) {
  if (const PlistString* text = value.asString()) strings.push_back(text->view());
  if (const PlistArray* array = value.asArray()) {
    for (const PlistValue& element : *array) gatherStrings(element, strings);
  }
  if (const PlistDictionary* dictionary = value.asDictionary()) {
    for (const PlistDictionaryEntry& entry : dictionary->entries()) {
      gatherStrings(entry.value, strings);
    }
  }
}

/// A target for which the lookup's own search finds something in the whole
/// tree, tried among the tree's first strings (enough for the inputs a fuzzer
/// makes, few enough to keep each run quick); a fixed one when none does.
inline std::string_view targetIn(const ReadOutcome& whole) {
  const PlistDictionary* top = whole && whole.value() ? whole.value()->asDictionary() : nullptr;
  if (top == nullptr) return "/Volumes/Backup";
  std::vector<std::string_view> strings;
  gatherStrings(*whole.value(), strings);
  if (strings.size() > 64) strings.resize(64);
  for (std::string_view candidate : strings) {
    if (!findImagePaths(*top, candidate).imagePaths.empty()) return candidate;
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
