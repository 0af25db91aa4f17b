/*
 * Checks the two steps that put arbitrary text into XML: xmlTextProblem names what makes a text
 * impossible to carry, and appendEscapedXmlText writes text with its markup escaped.
 */
#include "xml_text.h"

#include <gtest/gtest.h>

namespace whichimage::hdiutil {
namespace {

// Two problems are kept apart: bytes that are not UTF-8, and well-formed UTF-8 for characters
// outside XML's range, such as U+FFFE. An overlong form counts as the first: the payload bits of
// C0 AF give 2F, a slash that needs only one byte.
TEST(XmlTextTest, FindsTextThatXmlCannotCarry) {
  const std::string kInvalidUtf8 = "is not valid UTF-8";
  const std::string kNotXml = "holds a character that XML cannot carry";
  struct Case {
    std::string text;
    std::optional<std::string> problem;
  } cases[] = {
      {"", std::nullopt},
      {"/Volumes/Backup Disk", std::nullopt},
      {"tab\tline\ncarriage\rreturn", std::nullopt},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x92\xbe", std::nullopt},  // 2, 3 and 4 bytes
      {"\x7f\xc2\x80", std::nullopt},                               // DEL and C1 are allowed
      {"\xef\xbf\xbd", std::nullopt},                               // U+FFFD
      {"\xf4\x8f\xbf\xbf", std::nullopt},                           // U+10FFFF
      {"bad \xff byte", kInvalidUtf8},
      {"lone \x80 continuation", kInvalidUtf8},
      {"cut \xc3", kInvalidUtf8},
      {"cut \xe2\x82", kInvalidUtf8},
      {"\xc0\xaf", kInvalidUtf8},          // overlong "/"
      {"\xe0\x80\xaf", kInvalidUtf8},      // overlong "/"
      {"\xed\xa0\x80", kInvalidUtf8},      // surrogate
      {"\xf4\x90\x80\x80", kInvalidUtf8},  // beyond U+10FFFF
      {"\xf8\x88\x80\x80\x80", kInvalidUtf8},
      {std::string("nul\0", 4), kNotXml},
      {"bell\x07", kNotXml},
      {"escape\x1b[0m", kNotXml},
      {"\xef\xbf\xbe", kNotXml},  // U+FFFE
      {"\xef\xbf\xbf", kNotXml},  // U+FFFF
  };
  for (const Case& c : cases) {
    EXPECT_EQ(xmlTextProblem(c.text), c.problem) << testing::PrintToString(c.text);
  }
}

TEST(XmlTextTest, EscapesMarkupAndCarriageReturn) {
  // The text already in place must survive unescaped, as the function appends.
  std::string out = "<string>";
  // The carriage return needs a character reference because an XML parser turns a literal CR LF
  // into a single line feed.
  appendEscapedXmlText(out, "a&b <c> ]]> \"q\" 'a' \r\n\t\xc3\xa9");
  EXPECT_EQ(out, "<string>a&amp;b &lt;c&gt; ]]&gt; \"q\" 'a' &#13;\n\t\xc3\xa9");
}

}  // namespace
}  // namespace whichimage::hdiutil
