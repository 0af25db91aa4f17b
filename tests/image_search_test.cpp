/*
 * Runs printImagePaths over small listings and compares the exact text it writes to standard
 * output. Most tests build a listing, capture the output for one target and expect one line per
 * matching entity. The last one instead expects the process to end, since a value of the wrong
 * kind is fatal here rather than passed over.
 */
#include "lookup/image_search.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "plist_builders.h"

namespace whichimage {
namespace {

using testing::dict;
using testing::entity;
using testing::image;
using testing::str;

PlistDictionary listing(std::vector<PlistValue> images) {
  PlistDictionary top;
  top.add("images", PlistValue::array(std::move(images)));
  return top;
}

// Output is captured only around the call, so the result holds just what printImagePaths wrote.
std::string searchOutput(const PlistDictionary& top, std::string_view target) {
  ::testing::internal::CaptureStdout();
  printImagePaths(top, target);
  return ::testing::internal::GetCapturedStdout();
}

// Lines follow entities, not images: /c.dmg has two at /Volumes/A and is written twice, while the
// first entity of /a.dmg has no mount point and adds nothing.
TEST(ImageSearchTest, WritesOneLinePerMatchingEntityInListingOrder) {
  PlistDictionary top = listing({
      image("/a.dmg", {dict({{"dev-entry", str("/dev/disk4")}}), entity("/Volumes/A")}),
      image("/b.dmg", {entity("/Volumes/B")}),
      image("/c.dmg", {entity("/Volumes/A"), entity("/Volumes/A")}),
  });
  EXPECT_EQ(searchOutput(top, "/Volumes/A"), "/a.dmg\n/c.dmg\n/c.dmg\n");
  EXPECT_EQ(searchOutput(top, "/Volumes/B"), "/b.dmg\n");
}

TEST(ImageSearchTest, ComparesMountPointsExactly) {
  PlistDictionary top = listing({image("/a.dmg", {entity("/Volumes/Backup")})});
  for (std::string_view target : {"/Volumes/Backup/", "/volumes/backup", " /Volumes/Backup", ""}) {
    EXPECT_EQ(searchOutput(top, target), "") << target;
  }
}

// A missing mount point is not an empty one, so /none.dmg stays out.
TEST(ImageSearchTest, EmptyTargetMatchesOnlyAnEmptyMountPoint) {
  PlistDictionary top = listing({
      image("/none.dmg", {dict({})}),
      image("/empty.dmg", {entity("")}),
  });
  EXPECT_EQ(searchOutput(top, ""), "/empty.dmg\n");
}

// A mount point that is an integer is no match and no failure, and a listing without "images"
// gives no output, like one with an empty array.
TEST(ImageSearchTest, PassesOverWhatCannotMatch) {
  PlistDictionary top = listing({
      dict({{"image-path", str("/no-entities.dmg")}}),
      image("/odd.dmg", {dict({{"mount-point", PlistValue::signedInteger(1)}})}),
      image("/a.dmg", {entity("/M")}),
  });
  EXPECT_EQ(searchOutput(top, "/M"), "/a.dmg\n");
  EXPECT_EQ(searchOutput(PlistDictionary(), "/M"), "");
  EXPECT_EQ(searchOutput(listing({}), "/M"), "");
}

// The byte \xff is not valid UTF-8, so replacing or escaping it would show here.
TEST(ImageSearchTest, WritesPathsUnchangedAndNilWhenAbsent) {
  PlistDictionary top = listing({
      image("/Users/me/My Images/caf\xc3\xa9 \xff.dmg", {entity("/M")}),
      dict({{"system-entities", PlistValue::array({entity("/M")})}}),
  });
  EXPECT_EQ(searchOutput(top, "/M"), "/Users/me/My Images/caf\xc3\xa9 \xff.dmg\n<nil>\n");
}

// Each call runs in a child process, because it must exit with status 2.
TEST(ImageSearchDeathTest, WrongShapesEndInConversionFailures) {
  struct Case {
    const char* description;
    PlistDictionary top;
    const char* expected;
    const char* found;
  };
  // Built by hand, since listing() can only put an array under "images".
  PlistDictionary imagesIsString;
  imagesIsString.add("images", str("x"));
  std::vector<Case> cases;
  cases.push_back({"images is a string", std::move(imagesIsString), "array", "string"});
  cases.push_back({"an image is an array", listing({PlistValue::array()}), "dictionary", "array"});
  cases.push_back({"an image is a uid", listing({PlistValue::uid(3)}), "dictionary", "UID"});
  cases.push_back({"system-entities is a dictionary",
                   listing({dict({{"system-entities", dict({})}})}), "array", "dictionary"});
  cases.push_back(
      {"an entity is data",
       listing({dict({{"system-entities", PlistValue::array({PlistValue::data({})})}})}),
       "dictionary", "data"});
  for (const Case& c : cases) {
    // The kinds must stand on the panic line itself, expected before found: the first case gives
    // "^panic: [^\n]*array[^\n]*string".
    std::string pattern = std::string("^panic: [^\n]*") + c.expected + "[^\n]*" + c.found;
    EXPECT_EXIT(printImagePaths(c.top, "/M"), ::testing::ExitedWithCode(2), pattern)
        << c.description;
  }
}

}  // namespace
}  // namespace whichimage
