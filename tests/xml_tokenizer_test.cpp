/*
 * Runs an XML tokenizer over short inputs and compares what it reports with literal expectations.
 * A helper pulls tokens one at a time until the input ends or an error stops it, and flattens them
 * into strings, so a case is one input and its expected text. Error cases look at just the final
 * string, which carries message and byte offset. The last test checks name prefix handling
 * directly, without a tokenizer.
 */
#include "plist/xml_tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace whichimage {
namespace {

// The tokens of input, one per entry: "<name", "</name", or the character
// data decoded; "!" followed by the message and offset when tokenizing fails.
std::vector<std::string> tokenize(std::string_view input) {
  XmlTokenizer tokens(input);
  std::vector<std::string> seen;
  XmlToken token;
  for (;;) {
    // A false return means failure. A normal end arrives as a successful EndOfInput token, so it
    // adds no entry and empty output is possible.
    if (!tokens.next(token)) {
      seen.push_back("!" + tokens.errorMessage() + " @" + std::to_string(tokens.errorOffset()));
      return seen;
    }
    switch (token.kind) {
      case XmlTokenKind::StartTag:
        seen.push_back("<" + std::string(token.name));
        break;
      case XmlTokenKind::EndTag:
        seen.push_back("</" + std::string(token.name));
        break;
      case XmlTokenKind::Text: {
        std::string text;
        // The call appends, so each text token needs its own empty string or it would repeat
        // earlier text.
        appendCharacterData(token, text);
        seen.push_back(text);
        break;
      }
      case XmlTokenKind::EndOfInput:
        return seen;
    }
  }
}

TEST(XmlTokenizerTest, HandsOutTagsAndDecodedText) {
  // The declaration, DOCTYPE and comments yield no entries, and the > inside the nested comment
  // must not end the DOCTYPE. The empty element <e/> yields both a start and an end. CDATA keeps
  // &lt; as written, yet its \r still becomes \n, as \r\n does in ordinary text.
  EXPECT_EQ(tokenize("<?xml version=\"1.0\"?><!DOCTYPE p [<!-- > -->]><p a='&lt;'>"
                     "x&amp;&#65;&#x1F600;\r\ny<e/><![CDATA[&lt;\r]]></p><!-- end -->"),
            (std::vector<std::string>{"<p", "x&A\U0001F600\ny", "<e", "</e", "&lt;\n", "</p"}));
}

// The offset of each error is where its message points: the XML reader turns
// it into the line number of its message.
TEST(XmlTokenizerTest, ErrorsAndTheirOffsets) {
  struct Case {
    const char* input;
    const char* error;
  };
  // Offsets count bytes from zero: in <a x='1'y='2'/> the y is byte 8. A mismatched end tag is
  // reported at its own <, hence 3 for <a></b>. A UTF-8 sequence cut off by the end of input
  // counts as unexpected EOF, while the same two bytes followed by - are invalid UTF-8.
  const Case cases[] = {
      {"<a>", "unexpected EOF @3"},
      {"<a", "unexpected EOF @2"},
      {"<", "unexpected EOF @1"},
      {"<a></b>", "element <a> closed by </b> @3"},
      {"</a>", "unexpected end element </a> @0"},
      {"<a></a></a>", "unexpected end element </a> @7"},
      {"<a></a x>", "invalid characters between </a and > @7"},
      {"<a></>", "expected element name after </ @3"},
      {"<>", "expected element name after < @0"},
      {"<a x>", "missing attribute value in element <a> @4"},
      {"<a x=1>", "unquoted attribute value in element <a> @5"},
      {"<a x='1'y='2'/>", "expected white space before attribute @8"},
      {"<a ='1'>", "expected attribute name in element <a> @3"},
      {"<a x='<'/>", "unescaped < inside attribute value @6"},
      {"<a/ >", "expected /> in element <a> @3"},
      {"<a>&foo;</a>", "invalid character entity &foo; @3"},
      {"<a>&lt</a>", "invalid character entity &lt (no semicolon) @3"},
      {"<a>&#0;</a>", "invalid character entity &#0; @3"},
      {"<a>&#x110000;</a>", "invalid character entity &#x110000; @3"},
      {"<a>&#;</a>", "invalid character entity &#; @3"},
      {"<a>&amp", "unexpected EOF @7"},
      {"<a>\x01</a>", "illegal character code U+0001 @3"},
      {"<a x='\x02'/>", "illegal character code U+0002 @6"},
      {"<a>\xC3\x28</a>", "invalid UTF-8 @3"},
      {"<a>\xE0\x80\x80</a>", "invalid UTF-8 @3"},
      {"<a>\xED\xA0\x80</a>", "invalid UTF-8 @3"},
      {"<a>\xF4\x90\x80\x80</a>", "invalid UTF-8 @3"},
      {"<a>\xE2\x82", "unexpected EOF @5"},
      {"<a><!-- \xE2\x82-->", "invalid UTF-8 @8"},
      {"<a>\xEF\xBF\xBE</a>", "illegal character code U+FFFE @3"},
      {"<a>\xEF\xBF\xBF</a>", "illegal character code U+FFFF @3"},
      {"<?>", "expected target name after <? @0"},
      {"<?pi \x03?>", "illegal character code U+0003 @5"},
      {"<! >", "expected comment, CDATA section or declaration after <! @0"},
      {"<!-- a", "unexpected EOF @6"},
      {"<!-", "unexpected EOF @3"},
      {"<a><![CDATA[x", "unexpected EOF @13"},
      {"<a><![CD", "unexpected EOF @8"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> tokens = tokenize(c.input);
    // Calling back() on an empty vector is undefined, so this must stop the test first.
    ASSERT_FALSE(tokens.empty()) << c.input;
    // Tokens before the error, such as <a, are ignored.
    EXPECT_EQ(tokens.back(), std::string("!") + c.error) << c.input;
  }
}

// A prefix is dropped only when the colon has text on both sides.
TEST(XmlTokenizerTest, LocalNameDropsOnlyAPrefix) {
  EXPECT_EQ(localName("x:dict"), "dict");
  EXPECT_EQ(localName("dict"), "dict");
  EXPECT_EQ(localName(":dict"), ":dict");
  EXPECT_EQ(localName("dict:"), "dict:");
}

}  // namespace
}  // namespace whichimage
