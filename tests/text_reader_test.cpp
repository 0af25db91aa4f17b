/*
 * Runs property list documents in the brace-and-parenthesis text syntax through readTextTree and
 * compares the outcome with tables. The first test expects a tree, the second an exact error
 * message, and the third only that extreme nesting is refused with the right kind of message. A
 * row passes through the whole reader, so it fixes character decoding, tokens and structure
 * together. The small builders at the top make the values and inputs that would be long to write
 * out. Rows share no state, since each one is a new read of its own text.
 */
#include "plist/text_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include "plist/nesting_limit.h"
#include "plist_builders.h"
#include "reader_trees.h"

namespace whichimage {
namespace {

using testing::arr;
using testing::dict;
using testing::readTextTree;
using testing::str;

// An empty list gives a data value of no bytes, which is what both <> and <[]> must read as.
PlistValue bytes(std::initializer_list<unsigned char> values) { return PlistValue::data(values); }

// unixSeconds is the instant in UTC, with the written offset already taken off; the offset is kept
// beside it. 2024-03-07 09:05:03 +0100 is 08:05:03 UTC, so 1709798703 with 3600. 1969-12-31
// 23:00:00 -0530 is 04:30:00 UTC on the next day, so 16200 with -19800.
PlistValue date(std::int64_t unixSeconds, std::int32_t utcOffsetSeconds) {
  return PlistValue::date(PlistDate{unixSeconds, 0, utcOffsetSeconds});
}

// text as UTF-16 of the given byte order; text must be ASCII.
std::string utf16(std::string_view text, bool bigEndian) {
  // No byte-order mark is written; a row that wants one puts it in front itself.
  std::string out;
  // Each char becomes one two-byte unit whose high byte is zero: an opening brace is 00 7B
  // big-endian and 7B 00 little-endian. A byte above 0x7F would become a unit of its own instead
  // of part of a character, hence the limit to ASCII.
  for (char c : text) {
    out.push_back(bigEndian ? '\0' : c);
    out.push_back(bigEndian ? c : '\0');
  }
  return out;
}

// Gives depth arrays, one inside the other and the innermost empty: 3 makes ((())). A negative
// depth would turn into a huge length in the cast.
std::string nestedArrays(int depth) {
  return std::string(static_cast<std::size_t>(depth), '(') +
         std::string(static_cast<std::size_t>(depth), ')');
}

// expected is compared as a whole tree, so a row also fails on a wrong kind of value, such as a
// string where an integer is due.
struct TreeCase {
  const char* name;
  // Holds zero bytes in the UTF-16 rows. Such a row goes through utf16() or gives the literal's
  // length, because a string made from a bare literal ends at its first zero.
  std::string text;
  PlistValue expected;
};

// The escape rows fix how many digits an escape takes. An octal escape ends after three digits, so
// \1234 is \123, the letter S, followed by a plain 4. Its value is a code point and not a byte:
// \777 is 511, U+01FF, which is C7 BF in UTF-8. A \U escape may have fewer than four digits and
// ends at the first other character, so \U41x is Ax.
TEST(TextReaderTest, ReadsDocumentsIntoTrees) {
  // In the CF$UID rows a string of digits counts as a UID only while no GNUstep extension (a typed
  // value or base64) has been read. The choice falls when the dictionary ends: a UID that closed
  // before the first extension stays one, and a later dictionary keeps its string. A typed integer
  // makes a UID in either place. The dictionary must hold that one key, counted after repeated
  // keys have been merged.
  const TreeCase
      cases[] =
          {
              // Nothing but white space and comments is an empty dictionary.
              {"empty", "", dict({})},
              {"blank and comments", " \t\r\n// line\n/* block\n */ ", dict({})},
              {"root dictionary", "{ a = b; \"c d\" = \"e\"; }",
               dict({{"a", str("b")}, {"c d", str("e")}})},
              {"last key wins", "{ a = 1; b = 2; a = 3; }",
               dict({{"a", str("3")}, {"b", str("2")}})},
              {"root array, commas optional and trailing", "( a, b c, )",
               arr({str("a"), str("b"), str("c")})},
              {"empty string kept in array", "( \"\", a )", arr({str(""), str("a")})},
              {"root string", "\"just me\" // and a comment", str("just me")},
              {"unquoted punctuation", "/Volumes/My_Disk-1.0:$+", str("/Volumes/My_Disk-1.0:$+")},
              {"unquoted non-ASCII", "{ k = /Volumes/Caf\xC3\xA9; }",
               dict({{"k", str("/Volumes/Caf\xC3\xA9")}})},
              {"hex data", "<0fbd 77A1\n>", bytes({0x0f, 0xbd, 0x77, 0xa1})},
              {"empty hex data", "<>", bytes({})},
              {"nested", "{ a = ( { b = <00>; } ); }",
               dict({{"a", arr({dict({{"b", bytes({0})}})})}})},

              // Escapes in quoted strings.
              {"simple escapes", R"("\a\b\f\n\r\t\v\\\"\q")", str("\a\b\f\n\r\t\v\\\"q")},
              {"octal escapes", R"("\101\0x\1234")", str(std::string("A\0x", 3) + "S4")},
              {"octal above 255 is a code point", R"("\777")", str("\xC7\xBF")},
              {"unicode escape", R"("caf\U00e9 \U20ac!")", str("caf\xC3\xA9 \xE2\x82\xAC!")},
              {"short unicode escape", R"("\U41x")", str("Ax")},
              {"surrogate pair escapes join", R"("\UD83D\UDE00")", str("\xF0\x9F\x98\x80")},
              {"lone surrogate escape", R"("\UD83Dx\UDE00")", str("\xEF\xBF\xBDx\xEF\xBF\xBD")},

              // GNUstep typed values.
              {"typed unsigned", "<*I18446744073709551615>",
               PlistValue::unsignedInteger(UINT64_MAX)},
              {"typed signed", "<*I-9223372036854775808>", PlistValue::signedInteger(INT64_MIN)},
              {"typed small signed", "<*I-5>", PlistValue::signedInteger(-5)},
              {"typed quoted", "<*I\"12\">", PlistValue::unsignedInteger(12)},
              {"typed real", "<*R-1.5e3>", PlistValue::real(-1500.0, false)},
              {"typed true", "<*BY>", PlistValue::boolean(true)},
              {"typed true by first letter", "<*BYES>", PlistValue::boolean(true)},
              {"typed false", "<*BN>", PlistValue::boolean(false)},
              {"typed false otherwise", "<*Byes>", PlistValue::boolean(false)},
              {"typed date", "<*D2024-03-07 09:05:03 +0100>", date(1709798703, 3600)},
              {"typed date west", "<*D1969-12-31 23:00:00 -0530>", date(16200, -19800)},
              {"typed date leap day", "<*D2000-02-29 00:00:00 +0000>", date(951782400, 0)},
              {"base64", "<[ aGVs\n bG8= ]>", bytes({'h', 'e', 'l', 'l', 'o'})},
              {"empty base64", "<[]>", bytes({})},

              // A string followed by more text: entries of a dictionary without braces.
              {"strings file",
               "images = ( { \"image-path\" = \"/a.dmg\"; \"system-entities\" = "
               "( { \"mount-point\" = /Volumes/A; } ); } );",
               dict({{"images", arr({dict({{"image-path", str("/a.dmg")},
                                           {"system-entities", arr({dict({{"mount-point", str("/Vol"
                                                                                              "umes"
                                                                                              "/"
                                                                                              "A")}})})}})})}})},
              {"strings file, key as its own value", "\"k\"; a = b;",
               dict({{"k", str("k")}, {"a", str("b")}})},

              // CF$UID.
              {"uid from typed integer", "{ CF$UID = <*I7>; }", PlistValue::uid(7)},
              {"uid from digits", "{ CF$UID = 7; }", PlistValue::uid(7)},
              {"uid from quoted digits", "{ \"CF$UID\" = \"18446744073709551615\"; }",
               PlistValue::uid(UINT64_MAX)},
              {"uid after last wins", "{ CF$UID = x; CF$UID = 2; }", PlistValue::uid(2)},
              {"uid before an extension", "( { CF$UID = 7; }, <*BY> )",
               arr({PlistValue::uid(7), PlistValue::boolean(true)})},
              {"digits after an extension stay a dictionary", "( <*BY>, { CF$UID = 7; } )",
               arr({PlistValue::boolean(true), dict({{"CF$UID", str("7")}})})},
              {"digits after base64 stay a dictionary", "( <[]>, { CF$UID = 7; } )",
               arr({bytes({}), dict({{"CF$UID", str("7")}})})},
              {"typed integer after an extension", "( <*BY>, { CF$UID = <*I7>; } )",
               arr({PlistValue::boolean(true), PlistValue::uid(7)})},
              {"not only digits", "{ CF$UID = -7; }", dict({{"CF$UID", str("-7")}})},
              {"digits out of range", "{ CF$UID = 18446744073709551616; }",
               dict({{"CF$UID", str("18446744073709551616")}})},
              {"another key", "{ CF$UID = 7; x = 1; }",
               dict({{"CF$UID", str("7")}, {"x", str("1")}})},

              // Encodings: positions and values are those of the UTF-8 text.
              {"UTF-8 BOM", "\xEF\xBB\xBF{ a = b; }", dict({{"a", str("b")}})},
              {"UTF-16 big-endian with BOM", "\xFE\xFF" + utf16("{ a = b; }", true),
               dict({{"a", str("b")}})},
              {"UTF-16 big-endian", utf16("{ a = b; }", true), dict({{"a", str("b")}})},
              {"UTF-16 little-endian with BOM", "\xFF\xFE" + utf16("{ a = b; }", false),
               dict({{"a", str("b")}})},
              {"UTF-16 little-endian", utf16("{ a = b; }", false), dict({{"a", str("b")}})},
              {"UTF-16 beyond ASCII", std::string("\0\"\0\xE9\xD8\x3D\xDE\x00\xD8\x00\0\"", 12),
               str("\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBD")},
              {"UTF-16 BOM alone", "\xFF\xFE", dict({})},

              {"just under the nesting limit", "{ a = " + nestedArrays(kMaxNesting - 1) + "; }",
               [] {
                 // One array to start with and kMaxNesting - 2 wraps around it make kMaxNesting -
                 // 1 arrays. The dictionary around them is the last level allowed.
                 PlistValue value = arr({});
                 for (int i = 1; i < kMaxNesting - 1; ++i) value = arr({value});
                 return dict({{"a", value}});
               }()},
          };
  // A failed ASSERT leaves the whole test, so the rows after it do not run; a failed EXPECT
  // carries on with the next row.
  for (const TreeCase& c : cases) {
    // Adds the row's name to each failure below, which otherwise would not tell which document was
    // read.
    SCOPED_TRACE(c.name);
    Result<PlistValue> read = readTextTree(c.text);
    // Must come before value(), which is only there after a successful read.
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_TRUE(read.value() == c.expected);
  }
}

// message is the whole text of the error. Where it has a position, the line is the number of line
// feeds passed, from 0, and the character is the number of bytes of that line consumed, counted in
// the UTF-8 text.
struct ErrorCase {
  std::string text;
  std::string message;
};

// The character number shows whether the offending text was consumed. In <? the question mark is,
// giving 2; in <é> both bytes of the letter are, giving 3. In { a = ; } the semicolon at offset 6
// is not, giving 6. In { a b; } the reader has taken b before it misses the equals sign, giving 5.
TEST(TextReaderTest, ReportsWhereReadingStopped) {
  // The last two rows go one level over the limit in different ways. 513 parentheses fail at the
  // 513th, so at character 513. With "k = " in front, the dictionary without braces is itself a
  // level, so the 512th parenthesis is one too many, at 4 + 512 = 516.
  const ErrorCase cases[] = {
      // An XML listing cut off before its root element reaches this reader.
      {"<?", "unexpected hex digit `?' at line 0 character 2"},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist",
       "unexpected hex digit `?' at line 0 character 2"},
      {"<!DOCTYPE", "unexpected hex digit `!' at line 0 character 2"},
      {"{\n  a = b;\n  c = <12 3g>;\n}", "unexpected hex digit `g' at line 2 character 12"},
      {"<\xC3\xA9>", "unexpected hex digit `\xC3\xA9' at line 0 character 3"},
      {"<\xFF>", "unexpected hex digit `\xEF\xBF\xBD' at line 0 character 2"},
      {"\xFE\xFF" + utf16("\n<?", true), "unexpected hex digit `?' at line 1 character 2"},
      {"<0fb>", "uneven number of hex digits in data at line 0 character 5"},
      {"<0f", "unexpected eof in data at line 0 character 3"},

      {"{} x", "garbage after end of document at line 0 character 3"},
      {"( a ) b", "garbage after end of document at line 0 character 6"},
      {"a = b; } c", "garbage after end of document at line 0 character 7"},
      {"{ a = b; }\n/* open", "unexpected eof in block comment at line 1 character 0"},
      {"{ a = \"open", "unexpected eof in quoted string at line 0 character 11"},
      {"\"ends in \\", "unexpected eof in quoted string at line 0 character 10"},
      {"{ a = ; }",
       "invalid unquoted string (found an unquoted character that should be quoted?) at line 0 "
       "character 6"},
      {"{ a = b;", "unexpected eof in dictionary at line 0 character 8"},
      {"{ a b; }", "missing = in dictionary at line 0 character 5"},
      {"{ a", "missing = in dictionary at line 0 character 3"},
      {"{ a = b }", "missing ; in dictionary at line 0 character 9"},
      {"a = b", "missing ; in dictionary at line 0 character 5"},
      {"( a, b", "unexpected eof in array at line 0 character 6"},

      {"<*", "invalid GNUStep extended value at line 0 character 2"},
      {"<*>", "invalid GNUStep extended value at line 0 character 3"},
      {"<*I12", "unterminated GNUStep extended value at line 0 character 5"},
      {"<*I>", "empty GNUStep extended value at line 0 character 3"},
      {"<*I\"\">", "empty GNUStep extended value at line 0 character 6"},
      {"<*X1>", "unknown GNUStep extended value type `X' at line 0 character 3"},
      {"<[ aGk=", "invalid GNUStep base64 data (expected ']') at line 0 character 7"},
      {"<[ aGk= ]x", "invalid GNUStep base64 data (expected '>') at line 0 character 10"},
      {"<[ aGk= ]", "invalid GNUStep base64 data (expected '>') at line 0 character 9"},
      {"(\n<[ a ]>)",
       "invalid GNUStep base64 data: illegal base64 data at input byte 1 at line 1 character 7"},
      {"<*D2024-13-07 09:05:03 +0100>",
       "invalid date \"2024-13-07 09:05:03 +0100\" at line 0 character 29"},
      {"<*D2023-02-29 09:05:03 +0100>",
       "invalid date \"2023-02-29 09:05:03 +0100\" at line 0 character 29"},
      {"<*D2024-03-07T09:05:03Z>", "invalid date \"2024-03-07T09:05:03Z\" at line 0 character 24"},

      // The number reader's messages and "truncated utf16" carry no position.
      {"{ a = <*I12x>; }", "invalid integer \"12x\""},
      {"<*I+1>", "invalid integer \"+1\""},
      {"<*I18446744073709551616>", "integer \"18446744073709551616\" out of range"},
      {"<*I-9223372036854775809>", "integer \"-9223372036854775809\" out of range"},
      {"<*R1.5.2>", "invalid real \"1.5.2\""},
      {"<*R1e999>", "real \"1e999\" out of range"},
      {std::string("\xFE\xFF\0", 3), "truncated utf16"},
      {std::string("\0{\0", 3), "truncated utf16"},
      {std::string("{\0 ", 3), "truncated utf16"},

      // Nesting: each dictionary or array is one level, the root included.
      {nestedArrays(kMaxNesting + 1),
       "nesting too deep (more than 512 levels) at line 0 character 513"},
      {"k = " + nestedArrays(kMaxNesting) + ";",
       "nesting too deep (more than 512 levels) at line 0 character 516"},
  };
  for (const ErrorCase& c : cases) {
    // Cut to 80 bytes, since the nesting rows are over a thousand characters long and would flood
    // the report.
    SCOPED_TRACE(c.text.substr(0, 80));
    Result<PlistValue> read = readTextTree(c.text);
    // Guards error() in the next line, which needs a failed read.
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), c.message);
  }
}

// The depth is far beyond what one stack frame per level could be counted on to survive, so the
// limit has to stop the read on the way down and not after the input has been taken in.
TEST(TextReaderTest, VeryDeepNestingEndsCleanly) {
  for (char open : {'(', '{'}) {
    std::string text(1'000'000, open);
    // Braces alone would not nest, because a dictionary needs a key before its value. Each {a=
    // opens a dictionary as the value of the one before.
    if (open == '{') {
      text.clear();
      for (int i = 0; i < 1'000'000; ++i) text += "{a=";
    }
    Result<PlistValue> read = readTextTree(text);
    ASSERT_FALSE(read.ok());
    // rfind with start 0 can match only at the beginning, so this tests for a prefix. The number
    // after it is left open, as it depends on whether a level takes one character or three.
    EXPECT_EQ(read.error().rfind("nesting too deep (more than 512 levels) at line 0 character ", 0),
              0u)
        << read.error();
  }
}

}  // namespace
}  // namespace whichimage
