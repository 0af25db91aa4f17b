#include "lookup/image_judgement.h"

namespace whichimage {

using namespace listing_keys;

ElementUse EntityJudgement::use() const {
  if (mismatch) return ElementUse::KeepAndStop;
  return mounted ? ElementUse::Keep : ElementUse::Drop;
}

ElementUse ImageJudgement::use() const {
  if (mismatch) return ElementUse::KeepAndStop;
  return mountedEntities > 0 ? ElementUse::Keep : ElementUse::Drop;
}

EntityJudgement judgeEntity(const PlistValue& entity, std::string_view targetMountPoint) {
  const PlistDictionary* dictionary = entity.asDictionary();
  EntityJudgement judgement;
  if (dictionary == nullptr) {
    judgement.mismatch = KindMismatch::of(PlistValue::Kind::Dictionary, entity);
    return judgement;
  }
  // No mount-point, or one of another kind, is no match and no mismatch.
  const PlistValue* mountPoint = dictionary->find(kMountPoint);
  const PlistString* text = mountPoint != nullptr ? mountPoint->asString() : nullptr;
  judgement.mounted = text != nullptr && *text == targetMountPoint;
  return judgement;
}

ImageJudgement judgeImage(const PlistValue& image, std::string_view targetMountPoint) {
  ImageJudgement judgement;
  const PlistDictionary* dictionary = image.asDictionary();
  if (dictionary == nullptr) {
    judgement.mismatch = KindMismatch::of(PlistValue::Kind::Dictionary, image);
    return judgement;
  }
  const PlistValue* entities = dictionary->find(kSystemEntities);
  if (entities == nullptr) return judgement;
  const PlistArray* entityList = entities->asArray();
  if (entityList == nullptr) {
    judgement.mismatch = KindMismatch::of(PlistValue::Kind::Array, *entities);
    return judgement;
  }
  for (const PlistValue& entity : *entityList) {
    EntityJudgement entityJudgement = judgeEntity(entity, targetMountPoint);
    if (entityJudgement.mismatch) {
      judgement.mismatch = entityJudgement.mismatch;
      break;
    }
    if (entityJudgement.mounted) ++judgement.mountedEntities;
  }
  if (judgement.mountedEntities > 0) judgement.imagePath = dictionary->find(kImagePath);
  return judgement;
}

}  // namespace whichimage
