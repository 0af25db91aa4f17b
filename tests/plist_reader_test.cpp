/*
 * Checks how XML documents come out of the two reading functions. decodeTopLevelDictionary has
 * three outcomes: a dictionary, an empty optional when the document has no root value, and an
 * error when the root is of another kind. readPropertyList is used for malformed input, where the
 * whole message is compared, so any change of wording breaks these tests.
 */
#include "plist/plist_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace whichimage {
namespace {

TEST(PlistReaderTest, XmlDictionaryRootBecomesTheTopLevelDictionary) {
  Result<std::optional<PlistDictionary>> top = decodeTopLevelDictionary(
      "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict><key>images</key><array/></dict>"
      "</plist>");
  ASSERT_TRUE(top.ok()) << top.error();
  ASSERT_TRUE(top.value().has_value());
  const PlistValue* images = top.value()->find("images");
  ASSERT_NE(images, nullptr);
  EXPECT_NE(images->asArray(), nullptr);
}

// A missing root counts as success, so callers must test the optional as well as the result before
// using the dictionary.
TEST(PlistReaderTest, XmlDocumentWithoutRootLeavesNoDictionary) {
  Result<std::optional<PlistDictionary>> top = decodeTopLevelDictionary("<plist>\n</plist>\n");
  ASSERT_TRUE(top.ok()) << top.error();
  EXPECT_FALSE(top.value().has_value());
}

TEST(PlistReaderTest, RootOfAnotherKindIsATypeMismatch) {
  struct Case {
    const char* document;
    const char* kind;
  };
  // The last root is written as a dictionary, but its sole key CF$UID turns it into a UID, so it
  // is refused too. The boolean shows that the plist element around the root is optional.
  const Case cases[] = {
      {"<plist><array/></plist>", "array"},
      {"<plist><string>a</string></plist>", "string"},
      {"<true/>", "boolean"},
      {"<plist><dict><key>CF$UID</key><integer>1</integer></dict></plist>", "UID"},
  };
  for (const Case& c : cases) {
    Result<std::optional<PlistDictionary>> top = decodeTopLevelDictionary(c.document);
    ASSERT_FALSE(top.ok()) << c.document;
    EXPECT_EQ(top.error(), std::string("plist: type mismatch: tried to decode plist type `") +
                               c.kind +
                               "' into value of type `top-level dictionary of PlistValue'");
  }
}

TEST(PlistReaderTest, XmlFailuresCarryTheFormName) {
  struct Case {
    const char* document;
    const char* message;
  };
  const Case cases[] = {
      {"<plist>\n<dict>\n",
       "plist: error parsing XML property list: XML syntax error on line 3: unexpected EOF"},
      {"<plist><dict><true/></dict></plist>",
       "plist: error parsing XML property list: missing key in dictionary"},
      {"<integer>-</integer>", "plist: error parsing XML property list: invalid integer \"-\""},
  };
  for (const Case& c : cases) {
    Result<std::optional<PlistValue>> root = readPropertyList(c.document);
    ASSERT_FALSE(root.ok()) << c.document;
    EXPECT_EQ(root.error(), c.message);
  }
}

}  // namespace
}  // namespace whichimage
