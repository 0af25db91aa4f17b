/*
 * Supplies the shared fixed reaches and decides which dictionary keys and array elements a partial
 * reach keeps.
 */
#include "plist/reach.h"

namespace whichimage {

const Reach& Reach::whole() {
  static constexpr Reach kReach(Extent::Whole, {}, nullptr, {});
  return kReach;
}

const Reach& Reach::kind() {
  static constexpr Reach kReach(Extent::Kind, {}, nullptr, {});
  return kReach;
}

const Reach& Reach::leaf() {
  static constexpr Reach kReach(Extent::Leaf, {}, nullptr, {});
  return kReach;
}

const Reach* Reach::keptMember(std::string_view key) const {
  // A linear scan in which the first match wins; a reach without keys, such as kind() or leaf(),
  // leaves out every entry.
  for (const ReachedKey& kept : keys_) {
    if (kept.key == key) return kept.reach;
  }
  return nullptr;
}

ElementUse Reach::use(const PlistValue& element) const {
  if (filter_.use == nullptr) return ElementUse::Keep;
  return filter_.use(element, filter_.text);
}

}  // namespace whichimage
