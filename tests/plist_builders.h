// Short builders of expected trees for the reader and search tests:
// dict({{"k", str("v")}, {"n", arr({})}}), and a listing's images and
// entities.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plist/plist_value.h"

namespace whichimage::testing {

inline PlistValue str(std::string_view text) { return PlistValue::string(text); }

inline PlistValue arr(std::vector<PlistValue> values) {
  return PlistValue::array(std::move(values));
}

/// A dictionary of the entries in document order; a repeated key keeps its
/// last value, as in a reader's dictionary.
inline PlistValue dict(std::vector<std::pair<std::string, PlistValue>> entries) {
  PlistDictionary dictionary;
  for (auto& [key, value] : entries) dictionary.add(key, std::move(value));
  return PlistValue::dictionary(std::move(dictionary));
}

/// An entity of an image in a listing, mounted at mountPoint.
inline PlistValue entity(std::string_view mountPoint) {
  return dict({{"mount-point", str(mountPoint)}});
}

/// An image in a listing: its path and its entities.
inline PlistValue image(PlistValue path, std::vector<PlistValue> entities) {
  return dict({{"image-path", std::move(path)}, {"system-entities", arr(std::move(entities))}});
}

inline PlistValue image(std::string_view path, std::vector<PlistValue> entities) {
  return image(str(path), std::move(entities));
}

}  // namespace whichimage::testing
