#include "lookup/image_search.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "lookup/listing_capture.h"
#include "plist/plist_reader.h"
#include "report/report.h"

namespace whichimage {

namespace {

/// value as the dictionary the listing needs there, or a conversion failure.
const PlistDictionary& requireDictionary(const PlistValue& value) {
  const PlistDictionary* dictionary = value.asDictionary();
  if (dictionary == nullptr) {
    conversionFailure(kindName(PlistValue::Kind::Dictionary), kindName(value.kind()));
  }
  return *dictionary;
}

/// value as the array the listing needs there, or a conversion failure.
const PlistArray& requireArray(const PlistValue& value) {
  const PlistArray* array = value.asArray();
  if (array == nullptr)
    conversionFailure(kindName(PlistValue::Kind::Array), kindName(value.kind()));
  return *array;
}

bool isMountedAt(const PlistDictionary& entity, std::string_view targetMountPoint) {
  const PlistValue* mountPoint = entity.find("mount-point");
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

}  // namespace

void searchListing(const PlistDictionary& topLevel, std::string_view targetMountPoint) {
  const PlistValue* images = topLevel.find("images");
  if (images == nullptr) return;
  for (const PlistValue& imageValue : requireArray(*images)) {
    const PlistDictionary& image = requireDictionary(imageValue);
    const PlistValue* entities = image.find("system-entities");
    if (entities == nullptr) continue;
    for (const PlistValue& entityValue : requireArray(*entities)) {
      if (isMountedAt(requireDictionary(entityValue), targetMountPoint)) {
        writeResultLine(imagePathText(image.find("image-path")));
      }
    }
  }
}

void getImagePath(std::string_view targetMountPoint) {
  Result<std::optional<PlistDictionary>> topLevel = [] {
    // The listing's bytes are not needed once the tree is built.
    std::string listing = captureListing();
    return decodeTopLevelDictionary(listing);
  }();
  if (!topLevel) fatalReport(topLevel.error());
  if (topLevel.value()) searchListing(*topLevel.value(), targetMountPoint);
}

}  // namespace whichimage
