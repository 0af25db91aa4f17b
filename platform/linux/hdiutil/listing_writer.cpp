/*
 * Builds the property list in memory, so nothing is output until the whole document exists. Paths,
 * device entries and mount points are tested with xmlTextProblem before they are written. A path
 * that fails drops the image with its entities, while a device entry or mount point that fails
 * drops only its own entity. Finished images collect in a separate buffer, which then decides
 * between a filled array and an empty one.
 */
#include "listing_writer.h"

#include <string_view>

#include "xml_text.h"

namespace whichimage::hdiutil {

namespace {

constexpr std::string_view kHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//whichimage//DTD PLIST 1.0//EN\" \"plist.dtd\">\n"
    "<plist version=\"1.0\">\n"
    "<dict>\n";
constexpr std::string_view kFooter =
    "</dict>\n"
    "</plist>\n";

// Appends to a string that it refers to but does not own, so the string must outlive the writer.
// Only stringValue escapes its text; line and key write theirs as given and are meant for fixed
// markup and names.
class DocumentWriter {
 public:
  explicit DocumentWriter(std::string& out) : out_(out) {}

  void line(int depth, std::string_view text) {
    // The cast would turn a negative depth into a huge count, so depth must be zero or more.
    out_.append(static_cast<std::string::size_type>(depth), '\t');
    out_.append(text);
    out_.push_back('\n');
  }

  void key(int depth, std::string_view name) {
    out_.append(static_cast<std::string::size_type>(depth), '\t');
    out_.append("<key>");
    out_.append(name);
    out_.append("</key>\n");
  }

  /// The text must have been checked with xmlTextProblem.
  void stringValue(int depth, std::string_view text) {
    out_.append(static_cast<std::string::size_type>(depth), '\t');
    out_.append("<string>");
    appendEscapedXmlText(out_, text);
    out_.append("</string>\n");
  }

 private:
  std::string& out_;
};

/// The entities that can be written, each problem noted in leftOut.
std::vector<const ListingEntity*> writableEntities(const ListingImage& image,
                                                   std::vector<std::string>& leftOut) {
  // The pointers lead into image.entities and hold only while the image lives and that vector is
  // unchanged.
  std::vector<const ListingEntity*> entities;
  for (const ListingEntity& entity : image.entities) {
    if (entity.devEntry) {
      if (std::optional<std::string> problem = xmlTextProblem(*entity.devEntry)) {
        leftOut.push_back("left out a device of " + image.shownAs + ": its name " + *problem);
        // Moves on at once, so an entity whose device entry and mount point both fail yields one
        // message, not two.
        continue;
      }
    }
    if (entity.mountPoint) {
      if (std::optional<std::string> problem = xmlTextProblem(*entity.mountPoint)) {
        // The device entry has passed its own test by this point; an entity without one is named
        // by the image path, which formatListing tested before calling.
        leftOut.push_back("left out a mount of " + entity.devEntry.value_or(image.imagePath) +
                          ": its mount point " + *problem);
        continue;
      }
    }
    entities.push_back(&entity);
  }
  return entities;
}

void writeImage(DocumentWriter& writer, const ListingImage& image,
                const std::vector<const ListingEntity*>& entities) {
  // Keys in sorted order, as property-list writers put them.
  writer.line(2, "<dict>");
  writer.key(3, "image-path");
  writer.stringValue(3, image.imagePath);
  writer.key(3, "system-entities");
  // An image whose entities were all left out is still written, with an empty array.
  if (entities.empty()) {
    writer.line(3, "<array/>");
  } else {
    writer.line(3, "<array>");
    for (const ListingEntity* entity : entities) {
      writer.line(4, "<dict>");
      if (entity->devEntry) {
        writer.key(5, "dev-entry");
        writer.stringValue(5, *entity->devEntry);
      }
      if (entity->mountPoint) {
        writer.key(5, "mount-point");
        writer.stringValue(5, *entity->mountPoint);
      }
      writer.line(4, "</dict>");
    }
    writer.line(3, "</array>");
  }
  writer.key(3, "writeable");
  writer.line(3, image.writable ? "<true/>" : "<false/>");
  writer.line(2, "</dict>");
}

}  // namespace

FormattedListing formatListing(const std::vector<ListingImage>& images) {
  FormattedListing listing;
  std::string& out = listing.document;
  DocumentWriter writer(out);
  out.append(kHeader);
  writer.key(1, "images");
  std::string imagesBody;
  DocumentWriter imagesWriter(imagesBody);
  for (const ListingImage& image : images) {
    // Tested before writeImage, which appends directly to the buffer and has no way to take back a
    // half-written image.
    if (std::optional<std::string> problem = xmlTextProblem(image.imagePath)) {
      listing.leftOut.push_back("left out the image of " + image.shownAs + ": its path " +
                                *problem);
      continue;
    }
    writeImage(imagesWriter, image, writableEntities(image, listing.leftOut));
  }
  // Empty exactly when no image was written, since writeImage adds at least its dict lines. That
  // covers both an empty input and one whose images were all left out.
  if (imagesBody.empty()) {
    writer.line(1, "<array/>");
  } else {
    writer.line(1, "<array>");
    out.append(imagesBody);
    writer.line(1, "</array>");
  }
  out.append(kFooter);
  return listing;
}

}  // namespace whichimage::hdiutil
