#include "lookup/image_search.h"

#include <cstdio>

#include "lookup/listing_capture.h"
#include "lookup/listing_reach.h"
#include "plist/plist_reader.h"
#include "report/report.h"

namespace whichimage {

namespace {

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

ListingSearch findImagePaths(const PlistDictionary& topLevel, std::string_view targetMountPoint) {
  ListingSearch search;
  const PlistValue* images = topLevel.find(listing_keys::kImages);
  if (images == nullptr) return search;
  const PlistArray* imageList = images->asArray();
  if (imageList == nullptr) {
    search.mismatch = KindMismatch::of(PlistValue::Kind::Array, *images);
    return search;
  }
  for (const PlistValue& image : *imageList) {
    const ImageJudgement judgement = judgeImage(image, targetMountPoint);
    if (judgement.mountedEntities > 0) {
      search.imagePaths.insert(search.imagePaths.end(), judgement.mountedEntities,
                               imagePathText(judgement.imagePath));
    }
    if (judgement.mismatch) {
      search.mismatch = judgement.mismatch;
      break;
    }
  }
  return search;
}

void printImagePaths(const PlistDictionary& topLevel, std::string_view targetMountPoint) {
  ListingSearch search = findImagePaths(topLevel, targetMountPoint);
  for (const std::string& imagePath : search.imagePaths) writeResultLine(imagePath);
  if (search.mismatch) conversionFailure(search.mismatch->expectedKind, search.mismatch->foundKind);
}

void getImagePath(std::string_view targetMountPoint) {
  const ListingReach reach(targetMountPoint);
  Result<std::optional<PlistDictionary>> topLevel = [&reach] {
    // The listing's bytes are not needed once the tree is built: the tree
    // keeps copies of the few texts the search reads.
    CapturedListing listing = captureListing();
    auto decoded = decodeTopLevelDictionary(listing.bytes(), reach.topLevel());
    // A listing shrunk while it was decoded may have read as zeros at its
    // end: the reading failed, whatever the decoding made of it.
    if (Status whole = listing.checkWhole(); !whole) fatalReport(whole.error());
    return decoded;
  }();
  if (!topLevel) fatalReport(topLevel.error());
  if (topLevel.value()) printImagePaths(*topLevel.value(), targetMountPoint);
}

}  // namespace whichimage
