/*
 * Runs XML property lists through readXmlTree and checks which of its outcomes each input gives: a
 * tree, a document without a value, the verdict that it is no XML property list, or an error with
 * its exact text. Most inputs are a short body that document() wraps in the usual head and end
 * tag; inputs that test the head or a cut-off are written whole. expectValues and expectFailures
 * run the tables for the first and last outcome, and the other two have loops of their own.
 */
#include "plist/xml_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>

#include "plist/nesting_limit.h"
#include "plist_builders.h"
#include "reader_trees.h"

namespace whichimage {
namespace {

using testing::arr;
using testing::dict;
using testing::readXmlTree;
using testing::str;
using testing::XmlTree;

// The head that listings begin with.
constexpr std::string_view kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Example//DTD PLIST 1.0//EN\" "
    "\"http://example.com/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";

std::string document(std::string_view body) {
  return std::string(kHead) + std::string(body) + "\n</plist>\n";
}

// Zero or fewer times gives an empty string.
std::string repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out.append(text);
  return out;
}

struct ValueCase {
  const char* name;
  std::string input;
  PlistValue expected;
};

// An ASSERT in a helper leaves only the helper: the remaining rows are skipped, but the calling
// test goes on with its next statement.
void expectValues(const std::vector<ValueCase>& cases) {
  for (const ValueCase& c : cases) {
    Result<XmlTree> reading = readXmlTree(c.input);
    ASSERT_TRUE(reading.ok()) << c.name << ": " << reading.error();
    EXPECT_FALSE(reading.value().notXml) << c.name;
    // A successful read may still have no root, so this must come before the dereference below.
    ASSERT_TRUE(reading.value().root.has_value()) << c.name;
    EXPECT_TRUE(*reading.value().root == c.expected) << c.name;
  }
}

struct FailureCase {
  const char* name;
  std::string input;
  std::string detail;
};

// The detail must match completely, including whether it names a line: syntax errors do, errors
// about values and structure do not.
void expectFailures(const std::vector<FailureCase>& cases) {
  for (const FailureCase& c : cases) {
    Result<XmlTree> reading = readXmlTree(c.input);
    // A read that ends with notXml counts as successful, so it fails here as well.
    ASSERT_FALSE(reading.ok()) << c.name;
    EXPECT_EQ(reading.error(), c.detail) << c.name;
  }
}

// Only text taken literally is exempt from the usual rewriting. In CDATA, &amp; stays five
// characters, though its line ends are still turned into line feeds. A carriage return written as
// &#13; survives, while a bare one, alone or before a line feed, becomes a line feed. A child
// element inside a string vanishes with all its text.
TEST(XmlReaderTest, ReadsEachElement) {
  expectValues({
      {"string keeps white space", document("<string> a b\n</string>"), str(" a b\n")},
      {"empty string", document("<string/>"), str("")},
      {"references, CDATA and a skipped child",
       document("<string>&lt;&gt;&amp;&apos;&quot;&#65;&#x42;&#xe9;<![CDATA[<x>&amp;]]>"
                "<b>gone<i/></b>!</string>"),
       str("<>&'\"AB\xC3\xA9<x>&amp;!")},
      {"line ends become line feeds", document("<string>a\r\nb\rc<![CDATA[\r\n]]>&#13;</string>"),
       str("a\nb\nc\n\r")},
      {"UTF-8 kept", document("<string>\xE2\x82\xAC\xF0\x9F\x98\x80</string>"),
       str("\xE2\x82\xAC\xF0\x9F\x98\x80")},
      {"true", document("<true/>"), PlistValue::boolean(true)},
      {"false with content skipped", document("<false>yes<x/></false>"),
       PlistValue::boolean(false)},
      {"real", document("<real>-0.25e2</real>"), PlistValue::real(-25.0)},
      {"real infinity", document("<real>inf</real>"),
       PlistValue::real(std::numeric_limits<double>::infinity())},
      {"data with white space", document("<data>\n\tSGVs\r\n bG8=\n</data>"),
       PlistValue::data({'H', 'e', 'l', 'l', 'o'})},
      {"empty data", document("<data></data>"), PlistValue::data({})},
      {"date", document("<date>2024-03-07T09:05:03Z</date>"), PlistValue::date({1709802303, 0, 0})},
      {"array in order, text between ignored",
       document("<array>x<string>a</string> <!-- c --> <array/>y<true/></array>"),
       arr({str("a"), arr({}), PlistValue::boolean(true)})},
      {"namespace prefixes ignored",
       document("<p:dict><p:key>k</p:key><q:array><q:string>v</q:string></q:array></p:dict>"),
       dict({{"k", arr({str("v")})}})},
  });
}

// isSigned follows the minus sign and not the value, so -0 is signed while 0 is not. Hexadecimal
// takes either case of x, and a sign before it.
TEST(XmlReaderTest, Integers) {
  struct IntegerCase {
    const char* text;
    // The value in two's complement: -1 has all 64 bits set, 18446744073709551615, and the lowest
    // signed value has just the top bit, 9223372036854775808.
    std::uint64_t bits;
    bool isSigned;
  };
  const IntegerCase cases[] = {
      {"0", 0, false},
      {"42", 42, false},
      {"18446744073709551615", 18446744073709551615u, false},
      {"0xff", 255, false},
      {"0XFF", 255, false},
      {"0xFFFFFFFFFFFFFFFF", 18446744073709551615u, false},
      {"007", 7, false},
      {"-0", 0, true},
      {"-1", 18446744073709551615u, true},
      {"-0x10", static_cast<std::uint64_t>(-16), true},
      {"-9223372036854775808", 9223372036854775808u, true},
      {"-0X8000000000000000", 9223372036854775808u, true},
  };
  for (const IntegerCase& c : cases) {
    Result<XmlTree> reading =
        readXmlTree(document("<integer>" + std::string(c.text) + "</integer>"));
    ASSERT_TRUE(reading.ok()) << c.text << ": " << reading.error();
    ASSERT_TRUE(reading.value().root.has_value()) << c.text;
    const PlistInteger* integer = reading.value().root->asInteger();
    // Ends the test if the root is another kind of value, since the checks below read through the
    // pointer.
    ASSERT_NE(integer, nullptr) << c.text;
    EXPECT_EQ(integer->bits, c.bits) << c.text;
    EXPECT_EQ(integer->isSigned, c.isSigned) << c.text;
  }
}

// Three kinds of number failure are told apart: text that is no number, a number that does not
// fit, and an integer element with nothing in it.
TEST(XmlReaderTest, NumberAndDataFailures) {
  std::vector<FailureCase> cases;
  // The whole element text must be the number; surrounding white space is not trimmed, and a
  // prefix such as 12 in 12a does not count.
  for (std::string text :
       {" 1", "1 ", "+1", "-", "0x", "-0x", "1.5", "--1", "-+1", "0x-1", "1e3", "0b1", "12a"}) {
    cases.push_back({"integer", document("<integer>" + text + "</integer>"),
                     "invalid integer \"" + text + "\""});
  }
  // Each is just beyond a limit, except the last, which is far beyond: 2 to the 64th in decimal
  // and hexadecimal, then one below the lowest signed value in both.
  for (std::string text : {"18446744073709551616", "0x10000000000000000", "-9223372036854775809",
                           "-0x8000000000000001", "99999999999999999999999"}) {
    cases.push_back({"integer out of range", document("<integer>" + text + "</integer>"),
                     "integer \"" + text + "\" out of range"});
  }
  // Both spellings of an empty element must give the same message, which differs from the one for
  // bad text.
  cases.push_back({"empty integer", document("<integer></integer>"), "invalid empty <integer/>"});
  cases.push_back({"self-closed integer", document("<integer/>"), "invalid empty <integer/>"});
  // An empty real has no message of its own, and one too large for a double, 1e999, is reported as
  // invalid like the others.
  for (std::string text : {"", " 1", "1.5x", "+1", "1,5", "0x1p3", "1e999"}) {
    cases.push_back(
        {"real", document("<real>" + text + "</real>"), "invalid real \"" + text + "\""});
  }
  // The byte number counts from 0 within the element's text: S, G, V and s are 0 to 3, so the
  // asterisk is 4.
  cases.push_back(
      {"data", document("<data>SGVs*G8=</data>"), "illegal base64 data at input byte 4"});
  // 2023 is not a leap year, so the shape is right but the day does not exist.
  cases.push_back({"date", document("<date>2023-02-29T00:00:00Z</date>"),
                   "invalid date \"2023-02-29T00:00:00Z\""});
  expectFailures(cases);
}

// A key waits for the next value. A second key takes its place, so the first leaves no entry. The
// UID rule looks at the finished dictionary: with CF$UID given twice the last integer counts, and
// its bits are taken as they are, so -1 becomes 18446744073709551615. Unlike in the text syntax, a
// string of digits never makes a UID.
TEST(XmlReaderTest, DictionaryKeysAndUids) {
  expectValues({
      {"last value of a repeated key wins",
       document("<dict><key>a</key><string>1</string><key>b</key><string>2</string>"
                "<key>a</key><string>3</string></dict>"),
       dict({{"a", str("3")}, {"b", str("2")}})},
      {"a second key replaces the first",
       document("<dict><key>lost</key>\n<key>kept</key><true/></dict>"),
       dict({{"kept", PlistValue::boolean(true)}})},
      {"key text read like a string",
       document("<dict><key> k&amp;<![CDATA[ ]]></key><false/></dict>"),
       dict({{" k& ", PlistValue::boolean(false)}})},
      {"empty key", document("<dict><key/><string>v</string></dict>"), dict({{"", str("v")}})},
      {"CF$UID with an integer", document("<dict><key>CF$UID</key><integer>7</integer></dict>"),
       PlistValue::uid(7)},
      {"CF$UID taken after last-wins",
       document("<dict><key>CF$UID</key><integer>1</integer>"
                "<key>CF$UID</key><integer>-1</integer></dict>"),
       PlistValue::uid(18446744073709551615u)},
      {"CF$UID with a string stays a dictionary",
       document("<dict><key>CF$UID</key><string>7</string></dict>"), dict({{"CF$UID", str("7")}})},
      {"CF$UID beside another key stays a dictionary",
       document("<dict><key>CF$UID</key><integer>7</integer><key>x</key><true/></dict>"),
       dict({{"CF$UID", PlistValue::unsignedInteger(7)}, {"x", PlistValue::boolean(true)}})},
  });
  // A value uses up its key, so the next one needs a new key. An unknown element is named without
  // its prefix, x:foo as foo, and key itself is unknown wherever a value is expected outside a
  // dictionary.
  expectFailures({
      {"value without key", document("<dict><string>a</string></dict>"),
       "missing key in dictionary"},
      {"value after a used key", document("<dict><key>a</key><true/><false/></dict>"),
       "missing key in dictionary"},
      {"key without value", document("<dict><key>a</key></dict>"), "missing value in dictionary"},
      {"unknown element as value", document("<dict><key>a</key><x:foo/></dict>"),
       "encountered unknown element foo"},
      {"key outside a dictionary", document("<array><key>a</key></array>"),
       "encountered unknown element key"},
  });
}

// At the root, reading ends as soon as the wrapper's first child is complete. What follows is not
// even checked for syntax, so a listing cut off after its dictionary still gives that dictionary.
TEST(XmlReaderTest, PlistWrapperGivesItsFirstChild) {
  expectValues({
      {"nothing after the first child is read",
       std::string(kHead) + "<string>a</string><string>b</string></bogus> & <", str("a")},
      {"listing cut after its dictionary", std::string(kHead) + "<dict>\n</dict>\n</pli", dict({})},
      {"root without wrapper, rest unread", "<array/></plist><<<", arr({})},
      {"text before the first child", document("  text\n<!-- c --><true/>"),
       PlistValue::boolean(true)},
      // Below the root the rest of a plist element is skipped, so that the
      // array carries on after it; one without a child adds nothing.
      {"plist inside an array",
       document("<array><plist><string>a</string><string>b</string></plist><plist/>"
                "<string>c</string></array>"),
       arr({str("a"), str("c")})},
      {"plist inside a dictionary",
       document("<dict><key>k</key><plist><true/></plist><key>gone</key><plist/>"
                "<key>n</key><integer>1</integer></dict>"),
       dict({{"k", PlistValue::boolean(true)}, {"n", PlistValue::unsignedInteger(1)}})},
      {"plist inside the root's plist", document("<plist><string>a</string></plist>"), str("a")},
  });
  // An empty wrapper is neither an error nor a sign of another format: the read succeeds, notXml
  // is false and root stays empty. Callers have to test root before using it.
  for (std::string input : {document(""), document("text <!-- c -->"), std::string("<plist/>")}) {
    Result<XmlTree> reading = readXmlTree(input);
    ASSERT_TRUE(reading.ok()) << input << ": " << reading.error();
    EXPECT_FALSE(reading.value().notXml) << input;
    EXPECT_FALSE(reading.value().root.has_value()) << input;
  }
}

// The subset in the DOCTYPE holds ]> once in a quoted entity value and once in a comment. Neither
// may end it, or the rest of the declaration would be taken for document text.
TEST(XmlReaderTest, WhatComesBeforeTheRootIsPassedOver) {
  expectValues({
      {"byte-order mark, declaration, internal subset, comment and PI",
       "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!DOCTYPE plist [ <!ENTITY x \"]>\"> "
       "<!-- ]> --> ]>\n<!-- <dict> -->\n<?pi <dict>?>\n<plist><true/></plist>",
       PlistValue::boolean(true)},
      {"other character data", "junk &amp; more <![CDATA[<x>]]> <plist><false/></plist>",
       PlistValue::boolean(false)},
  });
}

// Before a root element is recognised, even broken markup gives this verdict and not an error,
// which leaves the input open to another reader. A bare integer, real, data or date gives it too,
// although the same elements are ordinary values inside plist.
TEST(XmlReaderTest, NotAnXmlPropertyList) {
  // Cutting three characters off the head removes the closing quote, the angle bracket and the
  // line feed, so the start tag ends inside its attribute. The row with explicit length 6 contains
  // zero bytes that would otherwise end the string early.
  const std::string cases[] = {
      "",
      " \n\t",
      "<?",
      "<?xml version=\"1.0\"?>\n",
      std::string(kHead).substr(0, kHead.size() - 3),  // root start tag cut off
      "{ a = b; }",
      "( \"a\" )",
      "<foo><string>a</string></foo>",
      "<x:foo/>",
      "<key>a</key>",
      "&bogus; <plist/>",
      std::string("\xFF\xFE<\0p\0", 6),
      "</plist>",
      "<plist ver=1.0></plist>",
      "<integer>12</integer>",
      "<real>1.5</real>",
      "<data>AA==</data>",
      "<date>2024-03-07T09:05:03Z</date>",
  };
  for (const std::string& input : cases) {
    Result<XmlTree> reading = readXmlTree(input);
    // The verdict is part of a successful result; an error here would mean that the reader had
    // already settled on XML.
    ASSERT_TRUE(reading.ok()) << input << ": " << reading.error();
    EXPECT_TRUE(reading.value().notXml) << input;
    EXPECT_FALSE(reading.value().root.has_value()) << input;
  }
  // Read with failure, a scalar root is an XML document after all.
  expectFailures({{"failing integer root", "<integer>x</integer>", "invalid integer \"x\""},
                  {"failing date root", "<date>x</date>", "invalid date \"x\""}});
}

TEST(XmlReaderTest, SyntaxErrorsTellTheirLine) {
  expectFailures({
      {"end inside the root: line after the last line feed", std::string(kHead) + "<dict>\n\n",
       "XML syntax error on line 6: unexpected EOF"},
      {"end inside a tag", std::string(kHead) + "<dict><ke",
       "XML syntax error on line 4: unexpected EOF"},
      {"end inside a reference", std::string(kHead) + "<string>&am",
       "XML syntax error on line 4: unexpected EOF"},
      {"end inside a UTF-8 sequence", std::string(kHead) + "<string>\xE2\x82",
       "XML syntax error on line 4: unexpected EOF"},
      {"end inside a skipped child", "<true>\n<a>\n<b>\n",
       "XML syntax error on line 4: unexpected EOF"},
      {"mismatched end tag", "<plist>\n<dict>\n</array>\n</plist>",
       "XML syntax error on line 3: element <dict> closed by </array>"},
      {"end tags compare the prefix", "<plist><x:dict></y:dict></plist>",
       "XML syntax error on line 1: element <x:dict> closed by </y:dict>"},
      {"unknown entity", "<plist>\n<string>&foo;</string>",
       "XML syntax error on line 2: invalid character entity &foo;"},
      {"entity without semicolon", "<plist><string>a & b</string>",
       "XML syntax error on line 1: invalid character entity & (no semicolon)"},
      {"reference to an illegal character", "<plist><string>&#0;</string>",
       "XML syntax error on line 1: invalid character entity &#0;"},
      {"reference beyond Unicode", "<plist><string>&#x110000;</string>",
       "XML syntax error on line 1: invalid character entity &#x110000;"},
      {"invalid UTF-8", "<plist>\n\n<string>\xC0\x80</string>",
       "XML syntax error on line 3: invalid UTF-8"},
      {"encoded surrogate", "<plist><string>\xED\xA0\x80</string>",
       "XML syntax error on line 1: invalid UTF-8"},
      {"control character", "<plist><string>\x01</string>",
       "XML syntax error on line 1: illegal character code U+0001"},
      {"malformed skipped child", "<plist><string>a<b></c></string>",
       "XML syntax error on line 1: element <b> closed by </c>"},
      {"unknown element", "<plist><array>\n<foo>x</foo></array>",
       "encountered unknown element foo"},
  });
}

// Depth counts arrays and dictionaries (and plist elements below the root);
// the plist wrapper at the root does not count.
TEST(XmlReaderTest, NestingIsBounded) {
  // levels - 1 arrays around a dictionary make exactly that many containers. The plist tag that
  // document() adds is not counted.
  auto nested = [](int levels) {
    return document(repeat("<array>", levels - 1) + "<dict/>" + repeat("</array>", levels - 1));
  };
  Result<XmlTree> deepest = readXmlTree(nested(kMaxNesting));
  ASSERT_TRUE(deepest.ok()) << deepest.error();
  // Points into the tree that deepest owns, so deepest must outlive the walk.
  const PlistValue* value = &*deepest.value().root;
  // kMaxNesting - 1 steps inwards pass all the arrays and end at the dictionary, which shows that
  // no level was lost on the way.
  for (int i = 1; i < kMaxNesting; ++i) value = &value->asArray()->front();
  EXPECT_NE(value->asDictionary(), nullptr);

  // Deep enough to exhaust the stack of a reader or a destructor that recursed once per level
  // without a bound.
  const int kHuge = 1000000;
  // In the row of plist tags the first is the uncounted wrapper, but those inside it count as
  // levels, so they cannot be used to get past the limit. This input has no end tags; the limit is
  // reported before the missing end is noticed.
  expectFailures({
      {"one level too deep", nested(kMaxNesting + 1), std::string(kNestingTooDeep)},
      {"very deep arrays", repeat("<array>", kHuge) + repeat("</array>", kHuge),
       std::string(kNestingTooDeep)},
      {"very deep plists", repeat("<plist>", kHuge), std::string(kNestingTooDeep)},
  });
  // A skipped child is not a container, however deep it goes.
  expectValues(
      {{"very deep skipped child",
        "<string>a" + repeat("<b>", kHuge) + repeat("</b>", kHuge) + "z</string>", str("az")}});
}

}  // namespace
}  // namespace whichimage
