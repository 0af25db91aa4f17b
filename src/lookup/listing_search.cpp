#include "lookup/listing_search.h"

#include <cstdio>

namespace whichimage {

namespace {

constexpr std::string_view kImages = "images";
constexpr std::string_view kSystemEntities = "system-entities";
constexpr std::string_view kMountPoint = "mount-point";
constexpr std::string_view kImagePath = "image-path";

bool isMountedAt(const PlistDictionary& entity, std::string_view targetMountPoint) {
  const PlistValue* mountPoint = entity.find(kMountPoint);
  if (mountPoint == nullptr) return false;
  const PlistString* text = mountPoint->asString();
  return text != nullptr && *text == targetMountPoint;
}

// The listing always gives image-path as a string; any other value is still
// printed legibly rather than dropped.
std::string imagePathText(const PlistValue* imagePath) {
  if (imagePath == nullptr) return "<nil>";
  if (const PlistString* text = imagePath->asString()) return std::string(text->view());
  if (const PlistInteger* integer = imagePath->asInteger()) {
    return integer->isSigned ? std::to_string(integer->asSigned()) : std::to_string(integer->bits);
  }
  if (const PlistReal* real = imagePath->asReal()) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", real->value);
    return buffer;
  }
  if (const bool* boolean = imagePath->asBoolean()) return *boolean ? "true" : "false";
  if (const PlistUid* uid = imagePath->asUid()) return std::to_string(uid->value);
  return "<" + std::string(kindName(imagePath->kind())) + ">";
}

KindMismatch mismatch(PlistValue::Kind expected, const PlistValue& found) {
  return KindMismatch{kindName(expected), kindName(found.kind())};
}

/// Searches one image's entities; false when the search stops in them.
bool searchImage(const PlistDictionary& image, std::string_view target, ListingSearch& search) {
  const PlistValue* entities = image.find(kSystemEntities);
  if (entities == nullptr) return true;
  const PlistArray* entityList = entities->asArray();
  if (entityList == nullptr) {
    search.mismatch = mismatch(PlistValue::Kind::Array, *entities);
    return false;
  }
  for (const PlistValue& entityValue : *entityList) {
    const PlistDictionary* entity = entityValue.asDictionary();
    if (entity == nullptr) {
      search.mismatch = mismatch(PlistValue::Kind::Dictionary, entityValue);
      return false;
    }
    if (isMountedAt(*entity, target)) {
      search.imagePaths.push_back(imagePathText(image.find(kImagePath)));
    }
  }
  return true;
}

// The search looks at an entity only to compare its mount point with the
// target, and stops at the first that is not a dictionary.
ElementUse entityUse(const PlistValue& entity, const void* target) {
  const PlistDictionary* dictionary = entity.asDictionary();
  if (dictionary == nullptr) return ElementUse::KeepAndStop;
  const auto& targetMountPoint = *static_cast<const std::string_view*>(target);
  return isMountedAt(*dictionary, targetMountPoint) ? ElementUse::Keep : ElementUse::Drop;
}

// An image counts when some entity was kept, or when the search stops at it
// or in it; an image without such an entity writes nothing.
ElementUse imageUse(const PlistValue& image, const void* /*context*/) {
  const PlistDictionary* dictionary = image.asDictionary();
  if (dictionary == nullptr) return ElementUse::KeepAndStop;
  const PlistValue* entities = dictionary->find(kSystemEntities);
  if (entities == nullptr) return ElementUse::Drop;
  const PlistArray* entityList = entities->asArray();
  if (entityList == nullptr) return ElementUse::KeepAndStop;
  if (entityList->empty()) return ElementUse::Drop;
  if (entityList->back().asDictionary() == nullptr) return ElementUse::KeepAndStop;
  return ElementUse::Keep;
}

}  // namespace

ListingSearch findImagePaths(const PlistDictionary& topLevel, std::string_view targetMountPoint) {
  ListingSearch search;
  const PlistValue* images = topLevel.find(kImages);
  if (images == nullptr) return search;
  const PlistArray* imageList = images->asArray();
  if (imageList == nullptr) {
    search.mismatch = mismatch(PlistValue::Kind::Array, *images);
    return search;
  }
  for (const PlistValue& imageValue : *imageList) {
    const PlistDictionary* image = imageValue.asDictionary();
    if (image == nullptr) {
      search.mismatch = mismatch(PlistValue::Kind::Dictionary, imageValue);
      return search;
    }
    if (!searchImage(*image, targetMountPoint, search)) return search;
  }
  return search;
}

ListingReach::ListingReach(std::string_view targetMountPoint)
    : target_(targetMountPoint),
      entityKeys_{{kMountPoint, &Reach::leaf()}},
      entity_(Reach::dictionaryParts(entityKeys_)),
      entities_(Reach::arrayParts(entity_, ElementFilter{entityUse, &target_})),
      imageKeys_{{kImagePath, &Reach::leaf()}, {kSystemEntities, &entities_}},
      image_(Reach::dictionaryParts(imageKeys_)),
      images_(Reach::arrayParts(image_, ElementFilter{imageUse, nullptr})),
      topLevelKeys_{{kImages, &images_}},
      topLevel_(Reach::dictionaryParts(topLevelKeys_)) {}

}  // namespace whichimage
