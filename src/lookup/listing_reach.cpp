#include "lookup/listing_reach.h"

#include "lookup/listing_search.h"

namespace whichimage {

using namespace listing_keys;

ElementUse ListingReach::ImageFilter::use(const PlistValue& image) const {
  return searchImage(image, target_);
}

ElementUse ListingReach::EntityFilter::use(const PlistValue& entity) const {
  return searchEntity(entity, target_);
}

// Each level keeps the keys that the search reads at it: an entity's mount
// point and an image's path whole, the images and the entities through their
// filters.
ListingReach::ListingReach(std::string_view targetMountPoint)
    : imageFilter_(targetMountPoint),
      entityFilter_(targetMountPoint),
      entityKeys_{{kMountPoint, &Reach::leaf()}},
      entity_(Reach::dictionaryParts(entityKeys_)),
      entities_(Reach::arrayParts(entity_, entityFilter_)),
      imageKeys_{{kImagePath, &Reach::leaf()}, {kSystemEntities, &entities_}},
      image_(Reach::dictionaryParts(imageKeys_)),
      images_(Reach::arrayParts(image_, imageFilter_)),
      topLevelKeys_{{kImages, &images_}},
      topLevel_(Reach::dictionaryParts(topLevelKeys_)) {}

}  // namespace whichimage
