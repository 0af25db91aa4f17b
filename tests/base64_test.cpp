/*
 * Checks decodeBase64 against two tables: texts that decode, compared byte for byte, and texts
 * that fail, compared by their whole error message. The second table fixes which offset is named,
 * so a change in the decoder's order of checks shows up here.
 */
#include "plist/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace whichimage {
namespace {

TEST(Base64Test, DecodesWithAndWithoutPadding) {
  struct Case {
    const char* text;
    // A std::string, not a C string, because "AAE=" decodes to the bytes 0 and 1 and a C string
    // would end at the first.
    std::string bytes;
  };
  const Case cases[] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYmFy", "foobar"},
      {"+/+/", "\xfb\xff\xbf"},
      {"AAE=", std::string("\0\1", 2)},
  };
  for (const Case& c : cases) {
    Result<PlistData> data = decodeBase64(c.text);
    ASSERT_TRUE(data.ok()) << c.text << ": " << data.error();
    EXPECT_EQ(std::string(data.value().begin(), data.value().end()), c.bytes) << c.text;
  }
}

TEST(Base64Test, NamesTheFirstByteThatCannotBeDecoded) {
  struct Case {
    const char* text;
    // When the text stops inside a group of four, the offset is the text's length: 2 for "Zg".
    const char* message;
  };
  const Case cases[] = {
      {"Zm 9v", "illegal base64 data at input byte 2"},     // white space is the caller's
      {"Zm9v-_==", "illegal base64 data at input byte 4"},  // URL alphabet
      {"Z", "illegal base64 data at input byte 1"},         // too short a quantum
      {"Zg", "illegal base64 data at input byte 2"},        // padding missing
      {"Zg=", "illegal base64 data at input byte 3"},       // padding cut short
      {"Zg=a", "illegal base64 data at input byte 3"},
      {"Zm9v=", "illegal base64 data at input byte 4"},      // padding alone
      {"Zg==Zg==", "illegal base64 data at input byte 4"},   // data after padding
      {"Zm9vYg===", "illegal base64 data at input byte 8"},  // padding too long
  };
  for (const Case& c : cases) {
    Result<PlistData> data = decodeBase64(c.text);
    ASSERT_FALSE(data.ok()) << c.text;
    EXPECT_EQ(data.error(), c.message) << c.text;
  }
}

}  // namespace
}  // namespace whichimage
