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

const Reach* Reach::member(std::string_view key) const {
  if (extent_ == Extent::Whole) return this;
  for (const ReachedKey& kept : keys_) {
    if (kept.key == key) return kept.reach;
  }
  return nullptr;
}

const Reach* Reach::element() const {
  if (extent_ == Extent::Whole) return this;
  return elements_;
}

ElementUse Reach::use(const PlistValue& element) const {
  if (filter_.use == nullptr) return ElementUse::Keep;
  return filter_.use(element, filter_.text);
}

}  // namespace whichimage
