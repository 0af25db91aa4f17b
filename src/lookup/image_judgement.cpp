/*
 * Counts the entities of one image that are mounted at the target by running judgeEntity over them
 * in order, up to the first value of the wrong kind.
 */
#include "lookup/image_judgement.h"

namespace whichimage {

using namespace listing_keys;

ImageJudgement judgeImage(const PlistValue& image, std::string_view targetMountPoint) {
  ImageJudgement judgement;
  const PlistDictionary* dictionary = image.asDictionary();
  if (dictionary == nullptr) {
    judgement.mismatch = KindMismatch::of(PlistValue::Kind::Dictionary, image);
    return judgement;
  }
  const PlistValue* entities = dictionary->find(kSystemEntities);
  // An image without entities is no mismatch: the count stays 0 and use() gives Drop.
  if (entities == nullptr) return judgement;
  const PlistArray* entityList = entities->asArray();
  if (entityList == nullptr) {
    judgement.mismatch = KindMismatch::of(PlistValue::Kind::Array, *entities);
    return judgement;
  }
  for (const PlistValue& entity : *entityList) {
    EntityJudgement entityJudgement = judgeEntity(entity, targetMountPoint);
    if (entityJudgement.mismatch) {
      // The count so far stands: two mounted entities before a bad one leave it at 2, and
      // imagePath is still looked up.
      judgement.mismatch = entityJudgement.mismatch;
      break;
    }
    if (entityJudgement.mounted) ++judgement.mountedEntities;
  }
  if (judgement.mountedEntities > 0) judgement.imagePath = dictionary->find(kImagePath);
  return judgement;
}

}  // namespace whichimage
