// The lookup the tool exists for: find the images with a volume mounted at a
// mount point and print their image paths.
#pragma once

#include <string_view>

#include "plist/plist_value.h"

namespace whichimage {

/// Writes the image-path of every image in the listing's top-level
/// dictionary that has an entity mounted at targetMountPoint, one line per
/// matching entity. A listing of the wrong shape ends the process in a
/// conversion failure; the lines written before it stay written.
void printImagePaths(const PlistDictionary& topLevel, std::string_view targetMountPoint);

/// Captures the listing, decodes it and searches it. Ends the process itself
/// on any failure; returns when the lookup is complete.
void getImagePath(std::string_view targetMountPoint);

}  // namespace whichimage
