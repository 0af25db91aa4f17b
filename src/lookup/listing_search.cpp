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

/// Hands each element of value, which the listing needs as an array of
/// dictionaries, to visit; stops when visit returns false, or at a value of
/// another kind, noting the mismatch. False when it stopped.
template <typename Visit>
bool forEachDictionary(const PlistValue& value, ListingSearch& search, Visit visit) {
  const PlistArray* array = value.asArray();
  if (array == nullptr) {
    search.mismatch = mismatch(PlistValue::Kind::Array, value);
    return false;
  }
  for (const PlistValue& element : *array) {
    const PlistDictionary* dictionary = element.asDictionary();
    if (dictionary == nullptr) {
      search.mismatch = mismatch(PlistValue::Kind::Dictionary, element);
      return false;
    }
    if (!visit(*dictionary)) return false;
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
  forEachDictionary(*images, search, [&](const PlistDictionary& image) {
    const PlistValue* entities = image.find(kSystemEntities);
    if (entities == nullptr) return true;
    return forEachDictionary(*entities, search, [&](const PlistDictionary& entity) {
      if (isMountedAt(entity, targetMountPoint)) {
        search.imagePaths.push_back(imagePathText(image.find(kImagePath)));
      }
      return true;
    });
  });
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
