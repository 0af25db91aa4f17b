// Short builders of expected trees for the reader and search tests:
// dict({{"k", str("v")}, {"n", arr({})}}).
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

}  // namespace whichimage::testing
