/*
 * Walks a decoded listing from its images down to their entities and collects the image path for
 * each entity mounted at the target. Each step answers with an ElementUse, and KeepAndStop from an
 * entity passes up through its image to end the whole walk. Findings go into one ListingSearch
 * handed down by pointer; with a null pointer the same steps only judge, so both uses follow the
 * same rules.
 */
#include "lookup/listing_search.h"

#include <cstdio>

namespace whichimage {

namespace {

using namespace listing_keys;

bool isMountedAt(const PlistDictionary& entity, std::string_view targetMountPoint) {
  const PlistValue* mountPoint = entity.find(kMountPoint);
  if (mountPoint == nullptr) return false;
  const PlistString* text = mountPoint->asString();
  // A mount point that is missing or not a string means not mounted here, and is no mismatch.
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
    // 17 significant digits are enough to tell any two doubles apart, so 0.1 prints as
    // 0.10000000000000001.
    std::snprintf(buffer, sizeof buffer, "%.17g", real->value);
    return buffer;
  }
  if (const bool* boolean = imagePath->asBoolean()) return *boolean ? "true" : "false";
  if (const PlistUid* uid = imagePath->asUid()) return std::to_string(uid->value);
  return "<" + std::string(kindName(imagePath->kind())) + ">";
}

void noteMismatch(ListingSearch* search, PlistValue::Kind expected, const PlistValue& found) {
  if (search != nullptr)
    search->mismatch = KindMismatch{kindName(expected), kindName(found.kind())};
}

}  // namespace

ElementUse searchEntity(const PlistValue& entity, std::string_view targetMountPoint) {
  const PlistDictionary* dictionary = entity.asDictionary();
  // Nothing is recorded here: searchImage notes the mismatch when it sees this answer.
  if (dictionary == nullptr) return ElementUse::KeepAndStop;
  return isMountedAt(*dictionary, targetMountPoint) ? ElementUse::Keep : ElementUse::Drop;
}

ElementUse searchImage(const PlistValue& image, std::string_view targetMountPoint,
                       ListingSearch* search) {
  const PlistDictionary* dictionary = image.asDictionary();
  if (dictionary == nullptr) {
    noteMismatch(search, PlistValue::Kind::Dictionary, image);
    return ElementUse::KeepAndStop;
  }
  const PlistValue* entities = dictionary->find(kSystemEntities);
  // An image without the key is passed over, while one holding another kind under it stops the
  // search.
  if (entities == nullptr) return ElementUse::Drop;
  const PlistArray* entityList = entities->asArray();
  if (entityList == nullptr) {
    noteMismatch(search, PlistValue::Kind::Array, *entities);
    return ElementUse::KeepAndStop;
  }
  // Once set to Keep this stays so, as later entities that do not match leave it alone.
  ElementUse use = ElementUse::Drop;
  for (const PlistValue& entity : *entityList) {
    switch (searchEntity(entity, targetMountPoint)) {
      case ElementUse::Drop:
        break;
      case ElementUse::Keep:
        use = ElementUse::Keep;
        // Runs once per matching entity, so an image with two entities mounted at the target adds
        // its path twice.
        if (search != nullptr)
          search->imagePaths.push_back(imagePathText(dictionary->find(kImagePath)));
        break;
      case ElementUse::KeepAndStop:
        noteMismatch(search, PlistValue::Kind::Dictionary, entity);
        // Paths already added for this image's earlier entities stay in the result.
        return ElementUse::KeepAndStop;
    }
  }
  return use;
}

ListingSearch findImagePaths(const PlistDictionary& topLevel, std::string_view targetMountPoint) {
  ListingSearch search;
  const PlistValue* images = topLevel.find(kImages);
  if (images == nullptr) return search;
  const PlistArray* imageList = images->asArray();
  if (imageList == nullptr) {
    noteMismatch(&search, PlistValue::Kind::Array, *images);
    return search;
  }
  for (const PlistValue& image : *imageList) {
    // The mismatch is already in search by now, so leaving the loop is enough.
    if (searchImage(image, targetMountPoint, &search) == ElementUse::KeepAndStop) break;
  }
  return search;
}

}  // namespace whichimage
