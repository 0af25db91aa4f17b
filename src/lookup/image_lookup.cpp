#include "lookup/image_lookup.h"

#include <optional>
#include <string>

#include "lookup/listing_capture.h"
#include "lookup/listing_reach.h"
#include "lookup/listing_search.h"
#include "plist/plist_reader.h"
#include "report/report.h"

namespace whichimage {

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
