// The lookup the tool exists for: capture the listing, decode it, walk it for
// the images with a volume mounted at a mount point and write their paths,
// one output line per mounted volume.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lookup/image_judgement.h"
#include "plist/plist_value.h"

namespace whichimage {

/// What walking a listing gives: the image-path text of every image with an
/// entity mounted at the target, one per mounted entity in listing order
/// ("<nil>" for an image without one), and the mismatch at which the walk
/// stopped, after those, if it did.
struct ListingSearch {
  std::vector<std::string> imagePaths;
  std::optional<KindMismatch> mismatch;
};

/// Walks the images of the listing's top-level dictionary in order, judging
/// each against targetMountPoint, until the first mismatch.
ListingSearch findImagePaths(const PlistDictionary& topLevel, std::string_view targetMountPoint);

/// Writes the lines that findImagePaths finds, one per write. A listing of
/// the wrong shape ends the process in a conversion failure; the lines written
/// before it stay written.
void printImagePaths(const PlistDictionary& topLevel, std::string_view targetMountPoint);

/// Captures the listing, decodes it and searches it. Ends the process itself
/// on any failure; returns when the lookup is complete.
void getImagePath(std::string_view targetMountPoint);

}  // namespace whichimage
