// Reading a listing within the reach of one lookup: the search answers as it
// does on the whole listing, every failure is the same, and only what the
// search looks at is built.
#include "lookup/listing_reach.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binary_document.h"
#include "lookup/image_search.h"
#include "plist/plist_reader.h"
#include "plist_builders.h"

namespace whichimage {
namespace {

using testing::arr;
using testing::dict;
using testing::str;

// The body goes in as the only root element, so a case can also pass an array, or a dictionary
// that repeats the images key.
std::string xml(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body +
         "\n</plist>\n";
}

// The entities are XML already rendered, joined end to end; an empty string gives an image with an
// empty system-entities array. The search never uses image-alias, so a reading within the reach
// must leave it out of the tree.
std::string xmlImage(const std::string& path, const std::string& entities) {
  return "<dict><key>image-path</key><string>" + path +
         "</string><key>image-alias</key><data>AAEC</data><key>system-entities</key><array>" +
         entities + "</array></dict>";
}

// As with image-alias, dev-entry is there to be dropped: only mount-point is compared with the
// target.
std::string xmlEntity(const std::string& mountPoint) {
  return "<dict><key>dev-entry</key><string>/dev/disk9s1</string><key>mount-point</key><string>" +
         mountPoint + "</string></dict>";
}

// The framework key comes before images, so the reader has to pass over a value outside the reach
// before it gets to the part that counts.
std::string xmlListing(const std::string& images) {
  return xml("<dict><key>framework</key><string>1</string><key>images</key><array>" + images +
             "</array></dict>");
}

// The reach is a named local so that it is still alive while the reader works with what topLevel()
// gives. The tree handed back is used after the reach is gone.
Result<std::optional<PlistValue>> readWithin(const std::string& document, std::string_view target) {
  const ListingReach reach(target);
  return readPropertyList(document, reach.topLevel());
}

// Paths keep the order in which the search found them, repeats included, one to a line. A mismatch
// comes last, so a search that stopped early still shows what it had found before. Finding nothing
// gives an empty string.
std::string describe(const ListingSearch& search) {
  std::string text;
  for (const std::string& path : search.imagePaths) text += path + "\n";
  if (search.mismatch) {
    text += "mismatch " + std::string(search.mismatch->expectedKind) + " " +
            std::string(search.mismatch->foundKind) + "\n";
  }
  return text;
}

/// The search's answer, or the reading error, or the root's kind when the
/// root is no dictionary.
std::string answer(const Result<std::optional<PlistValue>>& read, std::string_view target) {
  // The order of the checks matters: the optional may be looked at only once the reading
  // succeeded, and the root only once there is one. Each outcome gets its own text, so two
  // readings agree only if they ended the same way.
  if (!read) return "error " + read.error();
  if (!read.value()) return "no root";
  const PlistDictionary* top = read.value()->asDictionary();
  if (top == nullptr) return "root " + std::string(kindName(read.value()->kind()));
  return describe(findImagePaths(*top, target));
}

// One document and the mount point to look for. The expected text is in the form that answer()
// produces.
struct AgreementCase {
  const char* name;
  std::string document;
  const char* target;
  std::string expected;  // the answer on the whole listing, as a check of the case itself
};

// Each document is read twice, once whole and once within the reach, and both trees go through the
// same search. Leaving values out must not change the answer, the place where the search stops or
// the text of an error, even when the error lies in a key the search ignores.
TEST(ListingReachTest, SearchAnswersAsOnTheWholeListing) {
  namespace bp = testing::bplist;
  // The second image is mounted at /B twice, so a search for /B lists /b.dmg twice: a reading that
  // merged equal entities or stopped at the first match would fail.
  const std::string twoImages =
      xmlImage("/a.dmg", xmlEntity("/A")) + xmlImage("/b.dmg", xmlEntity("/B") + xmlEntity("/B"));
  // In LaterKeysWin the second images array replaces the empty first one and /y.dmg replaces
  // /x.dmg, so a reach must not settle on the first occurrence of a key. In the UID cases CF$UID
  // alone makes a UID, but any other key beside it makes a dictionary, even a key that is left
  // out. In Binary, numbers refer to objects by position from 0: object 2 is the images array,
  // holding image 3 and the boolean 7, so the search finds /bin.dmg and then stops.
  const std::vector<AgreementCase> cases = {
      {"Matches", xmlListing(twoImages), "/B", "/b.dmg\n/b.dmg\n"},
      {"NoMatch", xmlListing(twoImages), "/C", ""},
      {"LaterKeysWin",
       xml("<dict><key>images</key><array/><key>images</key><array>" + xmlImage("/old.dmg", "") +
           "<dict><key>system-entities</key><array>" + xmlEntity("/A") +
           "</array><key>image-path</key><string>/x.dmg</string>"
           "<key>image-path</key><string>/y.dmg</string></dict></array></dict>"),
       "/A", "/y.dmg\n"},
      {"StopsAtAnImageOfAnotherKind",
       xmlListing(xmlImage("/a.dmg", xmlEntity("/A")) + "<true/>" +
                  xmlImage("/c.dmg", xmlEntity("/A"))),
       "/A", "/a.dmg\nmismatch dictionary boolean\n"},
      {"StopsAtAnEntityOfAnotherKind",
       xmlListing(xmlImage("/a.dmg", xmlEntity("/A") + "<string>x</string>" + xmlEntity("/A"))),
       "/A", "/a.dmg\nmismatch dictionary string\n"},
      {"EntitiesOfAnotherKind", xmlListing("<dict><key>system-entities</key><dict/></dict>"), "/A",
       "mismatch array dictionary\n"},
      {"ImagesOfAnotherKind", xml("<dict><key>images</key><data>AA==</data></dict>"), "/A",
       "mismatch array data\n"},
      {"UidImage", xmlListing("<dict><key>CF$UID</key><integer>7</integer></dict>"), "/A",
       "mismatch dictionary UID\n"},
      {"UidKeyBesideOthersIsADictionary",
       xmlListing("<dict><key>CF$UID</key><integer>7</integer><key>system-entities</key><array>" +
                  xmlEntity("/A") + "</array></dict>"),
       "/A", "<nil>\n"},
      {"UidKeyBesideALeftOutKeyIsADictionary",
       xmlListing("<dict><key>CF$UID</key><integer>7</integer><key>other</key><true/></dict>" +
                  xmlImage("/a.dmg", xmlEntity("/A"))),
       "/A", "/a.dmg\n"},
      {"ImagePathOfOtherKinds",
       xmlListing("<dict><key>image-path</key><dict><key>CF$UID</key><integer>3</integer></dict>"
                  "<key>system-entities</key><array>" +
                  xmlEntity("/A") +
                  "</array></dict>"
                  "<dict><key>image-path</key><data>AAEC</data><key>system-entities</key><array>" +
                  xmlEntity("/A") + "</array></dict>"),
       "/A", "3\n<data>\n"},
      {"RootOfAnotherKind", xml("<array><true/><true/></array>"), "/A", "root array"},
      {"ErrorAfterTheReachedPart",
       xml("<dict><key>images</key><array>" + xmlImage("/a.dmg", xmlEntity("/A")) +
           "</array><key>other</key><integer>12x</integer></dict>"),
       "/A", "error plist: error parsing XML property list: invalid integer \"12x\""},
      {"Text",
       "{ images = ( { image-path = \"/t.dmg\"; system-entities = ( { mount-point = /A; }, "
       "{ mount-point = /B; } ); }, { system-entities = (); } ); other = <0a0b>; }",
       "/A", "/t.dmg\n"},
      {"TextUid", "{ images = ( { CF$UID = 12; } ); }", "/A", "mismatch dictionary UID\n"},
      {"TextErrorInAnUnreadKey", "{ images = (); other = ( <*I1x> ); }", "/A",
       "error plist: error parsing text property list: invalid integer \"1x\""},
      {"Binary",
       bp::document({bp::dictObject({1}, {2}), bp::ascii("images"), bp::arrayObject({3, 7}),
                     bp::dictObject({4, 5}, {6, 8}), bp::ascii("image-path"),
                     bp::ascii("system-entities"), bp::ascii("/bin.dmg"), bp::byte(0x08),
                     bp::arrayObject({9}), bp::dictObject({10}, {11}), bp::ascii("mount-point"),
                     bp::ascii("/A")})
           .bytes(),
       "/A", "/bin.dmg\nmismatch dictionary boolean\n"},
  };
  for (const AgreementCase& c : cases) {
    const Result<std::optional<PlistValue>> whole = readPropertyList(c.document);
    // This checks the expectation against the whole tree first, so a failure here points to the
    // case or the search, and one only in the next check points to the reach.
    EXPECT_EQ(answer(whole, c.target), c.expected) << c.name;
    EXPECT_EQ(answer(readWithin(c.document, c.target), c.target), answer(whole, c.target))
        << c.name;
  }
}

// The tree itself is compared here, since equal answers would not show that needless values were
// built.
TEST(ListingReachTest, BuildsOnlyWhatTheSearchLooksAt) {
  std::string padding;
  for (int i = 0; i < 100; ++i) padding += "<true/>";
  const std::string document =
      xml("<dict><key>padding</key><array>" + padding + "</array><key>images</key><array>" +
          xmlImage("/a.dmg", xmlEntity("/A")) + "<dict/>" +
          xmlImage("/b.dmg", xmlEntity("/A") + xmlEntity("/B")) + "</array></dict>");
  const Result<std::optional<PlistValue>> reached = readWithin(document, "/B");
  ASSERT_TRUE(reached.ok()) << reached.error();
  // For /B, the padding, the image /a.dmg and the empty dictionary are gone, and /b.dmg keeps only
  // its second entity. Images that do not match leave no placeholder, so the array has one
  // element.
  const PlistValue expected = dict(
      {{"images", arr({dict({{"image-path", str("/b.dmg")},
                             {"system-entities", arr({dict({{"mount-point", str("/B")}})})}})})}});
  EXPECT_EQ(*reached.value(), expected);
}

// The value the search stops at is kept only as its kind: a string without
// its text.
TEST(ListingReachTest, KeepsNothingAfterTheValueTheSearchStopsAt) {
  // Each pair holds the element that stops the search and the value expected in its place.
  const std::pair<std::string, PlistValue> stops[] = {
      {"<true/>", PlistValue::boolean(true)},
      {"<string>a text the search never reads</string>", str("")},
  };
  for (const auto& [stop, kept] : stops) {
    std::string rest;
    for (int i = 0; i < 50; ++i) rest += stop;
    // The stopping element occurs 51 times and is followed by an image that matches /A. Just the
    // first occurrence may remain: a second element in the array would mean that reading went on
    // building past the stop.
    const Result<std::optional<PlistValue>> reached =
        readWithin(xmlListing(stop + rest + xmlImage("/a.dmg", xmlEntity("/A"))), "/A");
    ASSERT_TRUE(reached.ok()) << reached.error();
    EXPECT_EQ(*reached.value(), dict({{"images", arr({kept})}})) << stop;
  }
}

}  // namespace
}  // namespace whichimage
