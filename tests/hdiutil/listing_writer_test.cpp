/*
 * Checks the property list that formatListing writes and the messages it returns for what it had
 * to leave out. Each test hands it a few images and compares the whole document, tabs and line
 * ends included, with a text set between a shared header and footer. Each also checks leftOut, so
 * that nothing disappears without a message and nothing is reported needlessly.
 */
#include "listing_writer.h"

#include <gtest/gtest.h>

namespace whichimage::hdiutil {
namespace {

// Opens the plist and dict elements that kFooter closes. The same text is spelled out in the test
// of the built program, so a change to the header has to be made there too.
const std::string kHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//whichimage//DTD PLIST 1.0//EN\" \"plist.dtd\">\n"
    "<plist version=\"1.0\">\n"
    "<dict>\n";
const std::string kFooter =
    "</dict>\n"
    "</plist>\n";

TEST(ListingWriterTest, WritesNoImagesAsAnEmptyArray) {
  FormattedListing listing = formatListing({});
  // With no images the key stays and its array is written in the short, self-closing form.
  EXPECT_EQ(listing.document, kHeader + "\t<key>images</key>\n\t<array/>\n" + kFooter);
  EXPECT_TRUE(listing.leftOut.empty());
}

TEST(ListingWriterTest, WritesImagesWithTheirEntitiesEscaped) {
  // The ampersand and the angle brackets have to be escaped. The bytes c3 a9 are one valid UTF-8
  // letter and pass through unchanged. The second image has no entities and is listed all the
  // same, with an empty array.
  std::vector<ListingImage> images = {
      {"/images/R&D <draft>.img",
       true,
       "/dev/loop0",
       {{"/dev/loop0", std::nullopt}, {"/dev/loop0p1", "/mnt/Backup Disk"}}},
      {"/images/caf\xc3\xa9.iso", false, "/dev/loop1", {}},
  };
  FormattedListing listing = formatListing(images);
  // The entity without a mount point has no mount-point key at all, rather than an empty one.
  EXPECT_EQ(listing.document, kHeader +
                                  "\t<key>images</key>\n"
                                  "\t<array>\n"
                                  "\t\t<dict>\n"
                                  "\t\t\t<key>image-path</key>\n"
                                  "\t\t\t<string>/images/R&amp;D &lt;draft&gt;.img</string>\n"
                                  "\t\t\t<key>system-entities</key>\n"
                                  "\t\t\t<array>\n"
                                  "\t\t\t\t<dict>\n"
                                  "\t\t\t\t\t<key>dev-entry</key>\n"
                                  "\t\t\t\t\t<string>/dev/loop0</string>\n"
                                  "\t\t\t\t</dict>\n"
                                  "\t\t\t\t<dict>\n"
                                  "\t\t\t\t\t<key>dev-entry</key>\n"
                                  "\t\t\t\t\t<string>/dev/loop0p1</string>\n"
                                  "\t\t\t\t\t<key>mount-point</key>\n"
                                  "\t\t\t\t\t<string>/mnt/Backup Disk</string>\n"
                                  "\t\t\t\t</dict>\n"
                                  "\t\t\t</array>\n"
                                  "\t\t\t<key>writeable</key>\n"
                                  "\t\t\t<true/>\n"
                                  "\t\t</dict>\n"
                                  "\t\t<dict>\n"
                                  "\t\t\t<key>image-path</key>\n"
                                  "\t\t\t<string>/images/caf\xc3\xa9.iso</string>\n"
                                  "\t\t\t<key>system-entities</key>\n"
                                  "\t\t\t<array/>\n"
                                  "\t\t\t<key>writeable</key>\n"
                                  "\t\t\t<false/>\n"
                                  "\t\t</dict>\n"
                                  "\t</array>\n" +
                                  kFooter);
  EXPECT_TRUE(listing.leftOut.empty());
}

TEST(ListingWriterTest, LeavesOutWhatXmlCannotCarryAndSaysSo) {
  // Two kinds of text are refused. The bytes ff and e9 are not valid UTF-8 here: e9 opens a
  // sequence of three bytes, but the text ends after it. The characters 07 and 01 are valid UTF-8,
  // but XML 1.0 allows no control characters below 20 hex except tab, line feed and carriage
  // return.
  std::vector<ListingImage> images = {
      {"/images/bad \xff.img", true, "/dev/loop0", {{"/dev/loop0", "/mnt/a"}}},
      {"/images/good.img",
       true,
       "/dev/loop1",
       {{"/dev/loop1", "/mnt/bell\x07"},
        {"/dev/loop1", "/mnt/latin1 \xe9"},
        {"/dev/loop1\x01", std::nullopt},
        {"/dev/loop1", "/mnt/kept"}}},
  };
  FormattedListing listing = formatListing(images);
  // The messages follow the order of the input. They name the device and the reason but do not
  // repeat the offending text, except for the part of a device's name that the image's own label
  // gives.
  EXPECT_EQ(listing.leftOut,
            (std::vector<std::string>{
                "left out the image of /dev/loop0: its path is not valid UTF-8",
                "left out a mount of /dev/loop1: its mount point holds a character that XML "
                "cannot carry",
                "left out a mount of /dev/loop1: its mount point is not valid UTF-8",
                "left out a device of /dev/loop1: its name holds a character that XML cannot "
                "carry",
            }));
  // A bad path costs the whole image, good mount included, while a bad mount point or device name
  // costs one entity: of the four given for loop1, the last remains.
  EXPECT_EQ(listing.document, kHeader +
                                  "\t<key>images</key>\n"
                                  "\t<array>\n"
                                  "\t\t<dict>\n"
                                  "\t\t\t<key>image-path</key>\n"
                                  "\t\t\t<string>/images/good.img</string>\n"
                                  "\t\t\t<key>system-entities</key>\n"
                                  "\t\t\t<array>\n"
                                  "\t\t\t\t<dict>\n"
                                  "\t\t\t\t\t<key>dev-entry</key>\n"
                                  "\t\t\t\t\t<string>/dev/loop1</string>\n"
                                  "\t\t\t\t\t<key>mount-point</key>\n"
                                  "\t\t\t\t\t<string>/mnt/kept</string>\n"
                                  "\t\t\t\t</dict>\n"
                                  "\t\t\t</array>\n"
                                  "\t\t\t<key>writeable</key>\n"
                                  "\t\t\t<true/>\n"
                                  "\t\t</dict>\n"
                                  "\t</array>\n" +
                                  kFooter);
}

// The third field, a device node in the tests above, is a mount point here. It serves as a label
// for messages and does not appear as a field of its own in the document.
TEST(ListingWriterTest, WritesAnImageWithoutADeviceNodeAsMountPointsOnly) {
  // Images served through FUSE: named in messages by their mount point.
  std::vector<ListingImage> images = {
      {"/images/bad \xff.sqfs", false, "/mnt/sq", {{std::nullopt, "/mnt/sq"}}},
      {"/images/disk.img",
       true,
       "/mnt/disk",
       {{std::nullopt, "/mnt/disk"}, {std::nullopt, "/mnt/latin1 \xe9"}}},
  };
  FormattedListing listing = formatListing(images);
  // The first message has to use the label, because the path is the bad text. The second has no
  // device to name and falls back on the image's path, which is good.
  EXPECT_EQ(listing.leftOut,
            (std::vector<std::string>{
                "left out the image of /mnt/sq: its path is not valid UTF-8",
                "left out a mount of /images/disk.img: its mount point is not valid UTF-8",
            }));
  // Without a device the entity's dict holds the mount point alone, with no dev-entry key. The
  // image stays listed after losing one of its two mounts.
  EXPECT_EQ(listing.document, kHeader +
                                  "\t<key>images</key>\n"
                                  "\t<array>\n"
                                  "\t\t<dict>\n"
                                  "\t\t\t<key>image-path</key>\n"
                                  "\t\t\t<string>/images/disk.img</string>\n"
                                  "\t\t\t<key>system-entities</key>\n"
                                  "\t\t\t<array>\n"
                                  "\t\t\t\t<dict>\n"
                                  "\t\t\t\t\t<key>mount-point</key>\n"
                                  "\t\t\t\t\t<string>/mnt/disk</string>\n"
                                  "\t\t\t\t</dict>\n"
                                  "\t\t\t</array>\n"
                                  "\t\t\t<key>writeable</key>\n"
                                  "\t\t\t<true/>\n"
                                  "\t\t</dict>\n"
                                  "\t</array>\n" +
                                  kFooter);
}

}  // namespace
}  // namespace whichimage::hdiutil
