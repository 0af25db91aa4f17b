#include "lookup/listing_reach.h"

#include "lookup/image_judgement.h"

namespace whichimage {

using namespace listing_keys;

namespace {

// A reach's filter takes of a judgement only what it keeps.
template <auto judge>
ElementUse keptBy(const PlistValue& element, std::string_view targetMountPoint) {
  return judge(element, targetMountPoint).use();
}

}  // namespace

// Each level keeps the keys that the search reads at it: an entity's mount
// point and an image's path whole, the images and the entities through their
// filters.
ListingReach::ListingReach(std::string_view targetMountPoint)
    : entity_(std::array{ReachedKey{kMountPoint, &Reach::leaf()}}),
      entities_(
          Reach::arrayParts(entity_.reach, ElementFilter{keptBy<judgeEntity>, targetMountPoint})),
      image_(std::array{ReachedKey{kImagePath, &Reach::leaf()},
                        ReachedKey{kSystemEntities, &entities_}}),
      images_(Reach::arrayParts(image_.reach, ElementFilter{keptBy<judgeImage>, targetMountPoint})),
      topLevel_(std::array{ReachedKey{kImages, &images_}}) {}

}  // namespace whichimage
