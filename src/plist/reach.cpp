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
  return filter_.use(element, filter_.context);
}

const Reach* EntryGate::valueReach(std::string_view key) {
  const Reach* reach = dictionary_.member(key);
  if (reach != nullptr) return reach;
  if (keepUidKey_ && key == kUidKey) return &Reach::leaf();
  skippedAny_ = true;
  return nullptr;
}

bool ElementGate::keep(const PlistValue& element) {
  if (element_ == nullptr) return false;
  switch (array_.use(element)) {
    case ElementUse::Keep:
      return true;
    case ElementUse::Drop:
      return false;
    case ElementUse::KeepAndStop:
      element_ = nullptr;
      return true;
  }
  return true;
}

}  // namespace whichimage
