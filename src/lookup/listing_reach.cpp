#include "lookup/listing_reach.h"

#include "lookup/listing_search.h"

namespace whichimage {

using namespace listing_keys;

namespace {

ElementUse imageUse(const PlistValue& image, std::string_view target) {
  return searchImage(image, target);
}

}  // namespace

// Each level keeps the keys that the search reads at it: an entity's mount
// point and an image's path whole, the images and the entities through their
// filters.
ListingReach::ListingReach(std::string_view targetMountPoint)
    : entityKeys_{{kMountPoint, &Reach::leaf()}},
      entity_(Reach::dictionaryParts(entityKeys_)),
      entities_(Reach::arrayParts(entity_, ElementFilter{searchEntity, targetMountPoint})),
      imageKeys_{{kImagePath, &Reach::leaf()}, {kSystemEntities, &entities_}},
      image_(Reach::dictionaryParts(imageKeys_)),
      images_(Reach::arrayParts(image_, ElementFilter{imageUse, targetMountPoint})),
      topLevelKeys_{{kImages, &images_}},
      topLevel_(Reach::dictionaryParts(topLevelKeys_)) {}

}  // namespace whichimage
