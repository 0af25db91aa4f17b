/*
 * Runs the binary property list reader over documents built in memory and compares the whole
 * decoded tree or the exact error text. Two parameterized tables come first, one of documents that
 * decode and one of documents that fail. Nesting tests then probe the depth limit from both sides,
 * and a further test goes through decodeTopLevelDictionary, which also demands a dictionary at the
 * root. The last tests read what Python's plistlib writes, so the reader is not judged by
 * hand-built documents alone.
 */
#include "plist/binary_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binary_document.h"
#include "plist/nesting_limit.h"
#include "plist/plist_reader.h"
#include "plist_builders.h"
#include "reader_trees.h"
#include "test_support.h"

namespace whichimage {
namespace {

// The documents are written byte by byte (binary_document.h).
using namespace testing::bplist;  // NOLINT(google-build-using-namespace)
using testing::dict;
using testing::readBinaryTree;

// ---- Documents that decode ----------------------------------------------

struct Decodes {
  // Becomes the last part of the test's name, so it must be unique in its table and hold only
  // letters, digits and underscores.
  const char* name;
  Document document;
  PlistValue expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of Decodes. Without it a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const Decodes& testCase, std::ostream* out) { *out << testCase.name; }

class BinaryDecodes : public ::testing::TestWithParam<Decodes> {};

TEST_P(BinaryDecodes, ToTheExpectedTree) {
  Result<PlistValue> read = readBinaryTree(GetParam().document.bytes());
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value(), GetParam().expected);
}

// Most rows hold one object, which is object 0, the top, at offset 8. An integer of 8 bytes with
// its top bit set comes out signed, so allOnes - 1 gives -2. One of 16 bytes is signed where the
// upper half is all ones; in the other rows the lower half is taken unsigned, so an upper half of
// 1 is dropped and the value is 5.
std::vector<Decodes> decodingCases() {
  const auto allOnes = std::numeric_limits<std::uint64_t>::max();
  Document version01 = single(byte(0x09));
  version01.version = "01";
  // References and offsets three bytes wide: neither a power of two.
  Document wideRefs = document({arrayObject({1, 1}, 3), ascii("x")});
  // Must equal the width passed to arrayObject above: the trailer tells the reader where to split
  // the references, and nothing in Document compares the two.
  wideRefs.refSize = 3;
  wideRefs.offsetSize = 3;
  // Dates count from 2001-01-01 UTC, 978307200 in Unix seconds, and are floored so that the
  // fraction stays positive: -0.5 gives second 978307199 and 500000000 nanoseconds. In
  // dictLastWins the pairs are k = object 2, j = object 2, k = object 4, so the later true
  // replaces the first false. A surrogate without its partner becomes U+FFFD, and the unit after
  // it is still read, as the A in utf16LoneHigh shows.
  return {
      {"false", single(byte(0x08)), PlistValue::boolean(false)},
      {"true", single(byte(0x09)), PlistValue::boolean(true)},
      {"version01", version01, PlistValue::boolean(true)},
      {"int1", single(integerObject(0xFF, 1)), PlistValue::unsignedInteger(0xFF)},
      {"int2", single(integerObject(0xFFFF, 2)), PlistValue::unsignedInteger(0xFFFF)},
      {"int4", single(integerObject(0xFFFFFFFF, 4)), PlistValue::unsignedInteger(0xFFFFFFFF)},
      {"int8TopBitClear", single(integerObject(0x7FFFFFFFFFFFFFFF, 8)),
       PlistValue::unsignedInteger(0x7FFFFFFFFFFFFFFF)},
      {"int8TopBitSet", single(integerObject(allOnes - 1, 8)), PlistValue::signedInteger(-2)},
      {"int16UpperOnesSigned", single(byte(0x14) + bigEndian(allOnes, 8) + bigEndian(allOnes, 8)),
       PlistValue::signedInteger(-1)},
      {"int16UpperZeroUnsigned", single(byte(0x14) + bigEndian(0, 8) + bigEndian(allOnes, 8)),
       PlistValue::unsignedInteger(allOnes)},
      {"int16UpperMixedUnsigned", single(byte(0x14) + bigEndian(1, 8) + bigEndian(5, 8)),
       PlistValue::unsignedInteger(5)},
      {"real32", single(byte(0x22) + bigEndian(0x3FC00000, 4)), PlistValue::real(1.5, true)},
      {"real64", single(real64(-2.25)), PlistValue::real(-2.25)},
      {"dateAtEpoch", single(date(0)), PlistValue::date(PlistDate{978307200, 0, 0})},
      {"dateFraction", single(date(1.25)), PlistValue::date(PlistDate{978307201, 250000000, 0})},
      {"dateNegativeFloors", single(date(-0.5)),
       PlistValue::date(PlistDate{978307199, 500000000, 0})},
      {"dataShort", single(marker(0x4, 3) + std::string("a\0b", 3)),
       PlistValue::data({'a', 0, 'b'})},
      {"dataCountFollows", single(marker(0x4, 20) + std::string(20, 'z')),
       PlistValue::data(PlistData(20, 'z'))},
      {"asciiEmpty", single(ascii("")), PlistValue::string("")},
      {"asciiLong", single(ascii("/Volumes/Backup Disk")),
       PlistValue::string("/Volumes/Backup Disk")},
      {"utf16Bmp", single(utf16({0x005A, 0x00EB, 0x20AC})),
       PlistValue::string("Z\xC3\xAB\xE2\x82\xAC")},
      {"utf16SurrogatePair", single(utf16({0xD83D, 0xDE00})),
       PlistValue::string("\xF0\x9F\x98\x80")},
      {"utf16LoneHigh", single(utf16({0xD83D, 0x0041})),
       PlistValue::string("\xEF\xBF\xBD"
                          "A")},
      {"utf16LoneHighAtEnd", single(utf16({0x0041, 0xD83D})), PlistValue::string("A\xEF\xBF\xBD")},
      {"utf16LoneLow", single(utf16({0xDE00, 0x0041})),
       PlistValue::string("\xEF\xBF\xBD"
                          "A")},
      {"uid1", single(byte(0x80) + byte(7)), PlistValue::uid(7)},
      {"uid8", single(byte(0x87) + bigEndian(0x0102030405060708, 8)),
       PlistValue::uid(0x0102030405060708)},
      {"arrayEmpty", single(arrayObject({})), PlistValue::array()},
      {"arrayInOrder", document({arrayObject({1, 2}), integerObject(1, 1), ascii("two")}),
       PlistValue::array({PlistValue::unsignedInteger(1), PlistValue::string("two")})},
      {"dictLastWins",
       document(
           {dictObject({1, 3, 1}, {2, 2, 4}), ascii("k"), byte(0x08), utf16({0x006A}), byte(0x09)}),
       dict({{"j", PlistValue::boolean(false)}, {"k", PlistValue::boolean(true)}})},
      {"sharedScalarAndCollection",
       document({arrayObject({1, 1, 2, 2}), ascii("s"), arrayObject({1})}),
       PlistValue::array({PlistValue::string("s"), PlistValue::string("s"),
                          PlistValue::array({PlistValue::string("s")}),
                          PlistValue::array({PlistValue::string("s")})})},
      {"wideReferences", wideRefs,
       PlistValue::array({PlistValue::string("x"), PlistValue::string("x")})},
  };
}

INSTANTIATE_TEST_SUITE_P(Kinds, BinaryDecodes, ::testing::ValuesIn(decodingCases()),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// ---- Documents that fail, each breaking one rule ------------------------

struct Fails {
  const char* name;
  std::string bytes;
  // The reader's whole message, without the prefix that decodeTopLevelDictionary puts before it.
  std::string detail;
};

void PrintTo(const Fails& testCase, std::ostream* out) { *out << testCase.name; }

class BinaryFails : public ::testing::TestWithParam<Fails> {};

TEST_P(BinaryFails, NamingTheBrokenRule) {
  Result<PlistValue> read = readBinaryTree(GetParam().bytes);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), GetParam().detail);
}

std::vector<Fails> failingCases() {
  // The document is taken by value, so each change works on a fresh copy and no row affects the
  // next.
  auto with = [](Document document, auto change) {
    change(document);
    return document.bytes();
  };
  const Document one = single(byte(0x09));  // object at 8, table at 9, trailer at 10
  const auto huge = std::numeric_limits<std::uint64_t>::max();
  // Each array holds the next one twice: 2^60 leaves from a few hundred bytes.
  Document doubling;
  // Object i takes 3 bytes, a marker and two references, so the boolean after the arrays lies at 8
  // + 60 * 3 = 188 and offsets of one byte are enough. Past 82 arrays they would not be. The whole
  // document is 8 + 181 + 61 + 32 = 282 bytes.
  for (std::uint64_t i = 0; i < 60; ++i) doubling.objects.push_back(arrayObject({i + 1, i + 1}));
  doubling.objects.push_back(byte(0x09));

  // A string of 1 MiB referenced 200 times: 200 MiB from 1 MiB of input.
  Document repeatedString;
  // Must equal the 4 passed to arrayObject below. The string starts at 8 + 3 + 200 * 4 = 811, too
  // far for an offset of one byte.
  repeatedString.refSize = 4;
  repeatedString.offsetSize = 4;
  repeatedString.objects = {arrayObject(std::vector<std::uint64_t>(200, 1), 4),
                            ascii(std::string(std::size_t{1} << 20, 's'))};

  // The offsets in the messages follow from the layout. A dictionary of one pair takes 3 bytes, so
  // the next object starts at 11; after a key of 2 bytes there, the value starts at 13, as in
  // failureInsideDictionaryValue. tooShort has 8 + 31 = 39 bytes, one fewer than header and
  // trailer need. In dictCountCountsKeysAndValues the dictionary is cut after its key reference,
  // so count 1 asks for two bytes where one remains.
  return {
      {"tooShort", std::string("bplist00") + std::string(31, '\0'),
       "input too short for a binary property list (39 bytes)"},
      {"version02", with(one, [](Document& d) { d.version = "02"; }), "unsupported version 02"},
      {"version10", with(one, [](Document& d) { d.version = "10"; }), "unsupported version 10"},
      {"versionNotDigits", with(one, [](Document& d) { d.version = std::string("\x01z", 2); }),
       "unsupported version 0x01 0x7a"},
      {"offsetSizeZero", with(one, [](Document& d) { d.offsetSize = 0; }),
       "offset size 0 is not between 1 and 8"},
      {"offsetSizeNine", with(one, [](Document& d) { d.offsetSize = 9; }),
       "offset size 9 is not between 1 and 8"},
      {"refSizeZero", with(one, [](Document& d) { d.refSize = 0; }),
       "object reference size 0 is not between 1 and 8"},
      {"tableInsideHeader", with(one, [](Document& d) { d.tableOffset = 7; }),
       "offset table at offset 7 out of range (it must lie between the header and the trailer)"},
      {"tableAtTrailer", with(one, [](Document& d) { d.tableOffset = 10; }),
       "offset table at offset 10 out of range (it must lie between the header and the trailer)"},
      {"tableOffsetHuge", with(one, [&](Document& d) { d.tableOffset = huge; }),
       "offset table at offset 18446744073709551615 out of range (it must lie between the "
       "header and the trailer)"},
      {"tooManyObjects", with(one, [](Document& d) { d.objectCount = 2; }),
       "offset table of 2 entries does not fit between its offset and the trailer"},
      {"objectCountHuge",
       with(one,
            [&](Document& d) {
              // In 64 bits this count times 8 wraps to 2^64 - 8, and adding the table's offset 9
              // wraps again to 1, which would seem to lie before the trailer. The row passes only
              // if the size is judged without such a wrap.
              d.objectCount = huge;
              d.offsetSize = 8;
            }),
       "offset table of 18446744073709551615 entries does not fit between its offset and the "
       "trailer"},
      {"noObjects", with(one, [](Document& d) { d.objectCount = 0; }),
       "top object 0 out of range (0 objects)"},
      {"topOutOfRange", with(one, [](Document& d) { d.top = 1; }),
       "top object 1 out of range (1 objects)"},
      {"offsetInHeader", with(one, [](Document& d) { d.offsets[0] = 7; }),
       "offset 7 of object 0 out of range (objects lie between offsets 8 and 9)"},
      {"offsetInTable", with(one, [](Document& d) { d.offsets[0] = 9; }),
       "offset 9 of object 0 out of range (objects lie between offsets 8 and 9)"},
      {"referenceOutOfRange",
       document({arrayObject({1, 7}), byte(0x08), byte(0x08), byte(0x08)}).bytes(),
       "object reference 7 out of range (4 objects)"},
      {"null", single(byte(0x00)).bytes(), "object of unsupported type 0x00 at offset 8"},
      {"fill", single(byte(0x0F)).bytes(), "object of unsupported type 0x0f at offset 8"},
      {"int32Bytes", single(byte(0x15) + std::string(32, '\0')).bytes(),
       "object of unsupported type 0x15 at offset 8"},
      {"real2Bytes", single(byte(0x21) + "ab").bytes(),
       "object of unsupported type 0x21 at offset 8"},
      {"dateOf4Bytes", single(byte(0x32) + "abcd").bytes(),
       "object of unsupported type 0x32 at offset 8"},
      {"type7", single(byte(0x70)).bytes(), "object of unsupported type 0x70 at offset 8"},
      {"uid9Bytes", single(byte(0x88) + std::string(9, '\0')).bytes(),
       "object of unsupported type 0x88 at offset 8"},
      {"set", document({byte(0xC1) + byte(1), byte(0x09)}).bytes(),
       "object of unsupported type 0xc1 at offset 8"},
      {"intPastObjects", single(byte(0x13) + "abc").bytes(),
       "object at offset 8 runs past the end of the object area"},
      {"realPastObjects", single(byte(0x23) + "abcdefg").bytes(),
       "object at offset 8 runs past the end of the object area"},
      {"datePastObjects", single(byte(0x33)).bytes(),
       "object at offset 8 runs past the end of the object area"},
      {"uidPastObjects", single(byte(0x83) + "ab").bytes(),
       "object at offset 8 runs past the end of the object area"},
      {"stringCountPastObjects", single(marker(0x5, 10) + "abc").bytes(),
       "count 10 of object at offset 8 exceeds the remaining bytes"},
      {"utf16CountPastObjects", single(marker(0x6, 2) + "abc").bytes(),
       "count 2 of object at offset 8 exceeds the remaining bytes"},
      {"arrayCountHuge", single(marker(0xA, 1000000)).bytes(),
       "count 1000000 of object at offset 8 exceeds the remaining bytes"},
      {"dictCountCountsKeysAndValues",
       document({byte(0x09), dictObject({0}, {0}).substr(0, 2)}, 1).bytes(),
       "count 1 of object at offset 9 exceeds the remaining bytes"},
      {"countOf8BytesHuge", single(byte(0x4F) + integerObject(huge, 8)).bytes(),
       "count 18446744073709551615 of object at offset 8 exceeds the remaining bytes"},
      {"countNotInteger", single(byte(0x5F) + byte(0x23) + std::string(8, '\0')).bytes(),
       "count of object at offset 8 is not an integer of 1, 2, 4 or 8 bytes"},
      {"countMissing", single(byte(0x5F)).bytes(),
       "count of object at offset 8 is not an integer of 1, 2, 4 or 8 bytes"},
      {"countIntegerCut", single(byte(0x5F) + byte(0x11) + "a").bytes(),
       "object at offset 8 runs past the end of the object area"},
      {"dateNaN", single(date(std::numeric_limits<double>::quiet_NaN())).bytes(),
       "date at offset 8 is not a finite number"},
      {"dateInfinite", single(date(-std::numeric_limits<double>::infinity())).bytes(),
       "date at offset 8 is not a finite number"},
      {"dateOutOfRange", single(date(1e300)).bytes(), "date at offset 8 out of range"},
      {"arrayHoldsItself", single(arrayObject({0})).bytes(),
       "collection contains itself (object 0 at offset 8)"},
      {"cycleFurtherDown",
       document({dictObject({1}, {2}), ascii("k"), arrayObject({3}), arrayObject({0})}).bytes(),
       "collection contains itself (object 0 at offset 8)"},
      {"keyNotString", document({dictObject({1}, {1}), integerObject(3, 1)}).bytes(),
       "dictionary key is not a string (object 1 at offset 11)"},
      {"keyIsData", document({dictObject({1}, {1}), marker(0x4, 1) + "k"}).bytes(),
       "dictionary key is not a string (object 1 at offset 11)"},
      {"failureInsideDictionaryValue",
       document({dictObject({1}, {2}), ascii("k"), byte(0x00)}).bytes(),
       "object of unsupported type 0x00 at offset 13"},
      {"sharedCollectionsExpand", doubling.bytes(),
       "shared objects expand the document to more than 32 times its size"},
      {"sharedStringExpands", repeatedString.bytes(),
       "shared objects expand the document to more than 32 times its size"},
  };
}

INSTANTIATE_TEST_SUITE_P(Rules, BinaryFails, ::testing::ValuesIn(failingCases()),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// ---- Nesting ------------------------------------------------------------

/// levels arrays, each holding the next; the innermost one is empty.
std::string nestedArrays(std::uint64_t levels) {
  Document document;
  // Four bytes for references and offsets hold the longest chain used here: 200000 objects, the
  // last of them at 8 + 199999 * 5 = 1000003.
  document.refSize = 4;
  document.offsetSize = 4;
  // For 3 levels the loop makes object 0 holding 1 and object 1 holding 2, and object 2 is the
  // empty array. Comparing i + 1 keeps levels 0 from wrapping round; it gives one empty array, as
  // 1 does.
  for (std::uint64_t i = 0; i + 1 < levels; ++i) {
    document.objects.push_back(arrayObject({i + 1}, 4));
  }
  document.objects.push_back(arrayObject({}));
  return document.bytes();
}

// The limit counts the collections on the path from the root, the root included. Testing
// kMaxNesting and kMaxNesting + 1 catches a limit that is off by one in either direction.
TEST(BinaryNesting, LimitAppliesToArraysAndDictionaries) {
  Result<PlistValue> atLimit = readBinaryTree(nestedArrays(kMaxNesting));
  EXPECT_TRUE(atLimit.ok()) << atLimit.error();

  Result<PlistValue> overLimit = readBinaryTree(nestedArrays(kMaxNesting + 1));
  ASSERT_FALSE(overLimit.ok());
  EXPECT_EQ(overLimit.error(), kNestingTooDeep);

  // A dictionary at the bottom of kMaxNesting arrays is one level too many.
  Document mixed;
  for (std::uint64_t i = 0; i < kMaxNesting; ++i) mixed.objects.push_back(arrayObject({i + 1}, 2));
  mixed.objects.push_back(dictObject({}, {}));
  // Two bytes are enough while kMaxNesting is at most 21842: the dictionary lies at 8 + 3 *
  // kMaxNesting, and bigEndian drops the higher bits of an offset above 65535 without an error. A
  // larger limit needs wider fields here and in arrayObject above.
  mixed.refSize = 2;
  mixed.offsetSize = 2;
  Result<PlistValue> dictTooDeep = readBinaryTree(mixed.bytes());
  ASSERT_FALSE(dictTooDeep.ok());
  EXPECT_EQ(dictTooDeep.error(), kNestingTooDeep);
}

// A reader that called itself for each level with no limit could overflow the stack on this chain,
// and the crash would end the whole test program. The error must be the same as at one level too
// many.
TEST(BinaryNesting, VeryDeepChainFailsWithoutExhaustingTheStack) {
  Result<PlistValue> read = readBinaryTree(nestedArrays(200000));
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), kNestingTooDeep);
}

// ---- Through the reader that the lookup calls ----------------------------

TEST(BinaryThroughPlistReader, FailuresCarryTheFormAndRootMustBeADictionary) {
  Result<std::optional<PlistDictionary>> failed =
      decodeTopLevelDictionary(single(byte(0x00)).bytes());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(),
            "plist: error parsing binary property list: object of unsupported type 0x00 at "
            "offset 8");

  // This document is well-formed and decodes as the row arrayEmpty does; it is refused because its
  // root is not a dictionary, so the message does not speak of a parsing error.
  Result<std::optional<PlistDictionary>> array =
      decodeTopLevelDictionary(single(arrayObject({})).bytes());
  ASSERT_FALSE(array.ok());
  EXPECT_EQ(array.error(),
            "plist: type mismatch: tried to decode plist type `array' into value of type "
            "`top-level dictionary of PlistValue'");

  // "bplist" decides the form even when nothing binary follows.
  Result<std::optional<PlistDictionary>> shortInput = decodeTopLevelDictionary("bplist00<plist>");
  // The text after the header looks like XML, yet the error must come from the binary reader. The
  // length it gives is 8 + 7 = 15 bytes.
  ASSERT_FALSE(shortInput.ok());
  EXPECT_EQ(shortInput.error(),
            "plist: error parsing binary property list: input too short for a binary property "
            "list (15 bytes)");
}

// ---- Listings from an independent writer (Python's plistlib) -------------

bool havePython3() {
  // Kept in a static, so python3 is started for this check once per process, however many tests
  // ask. env looks it up on PATH and exits with a nonzero status when it is not there.
  static const bool found =
      testing::runProgram("/usr/bin/env", {"env", "python3", "-c", ""}).exitStatus == 0;
  return found;
}

// Has Python evaluate valueExpression and returns the result as a binary property list. The text
// is pasted into the script as it stands, so it must be one Python expression; it may use datetime
// and plistlib, which the script imports. The output goes through sys.stdout.buffer because it is
// bytes, not text.
std::string writeWithPlistlib(const std::string& valueExpression) {
  std::string script =
      "import datetime, plistlib, sys\n"
      "value = " +
      valueExpression +
      "\n"
      "sys.stdout.buffer.write(plistlib.dumps(value, fmt=plistlib.FMT_BINARY))\n";
  testing::ToolRun run = testing::runProgram("/usr/bin/env", {"env", "python3", "-c", script});
  // EXPECT, because ASSERT returns without a value and does not compile in a function that returns
  // a string. After a failed run the caller goes on with whatever was written.
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  return run.out;
}

// plistlib stores equal strings once, so keys such as "image-path" are shared objects here, as are
// repeated small values.
TEST(BinaryFromPlistlib, ListingWithEveryKind) {
  if (!havePython3()) GTEST_SKIP() << "python3 is not installed: its plistlib writes these";
  std::string bytes = writeWithPlistlib(R"({
    "images": [
      {"image-path": "/Users/zo\u00eb/Disks/\u00dcber \U0001F600.dmg",
       "image-encrypted": False,
       "system-entities": [
         {"dev-entry": "/dev/disk4", "content-hint": "GUID_partition_scheme"},
         {"dev-entry": "/dev/disk4s1", "mount-point": "/Volumes/Zo\u00eb"}]},
      {"image-path": "/tmp/plain.dmg", "writeable": True, "system-entities": []}],
    "counts": [0, 255, 256, 65535, 65536, 2**32, 2**63 - 1, 2**63, 2**64 - 1, -1, -2**63],
    "attached": datetime.datetime(2024, 3, 7, 9, 5, 3),
    "before": datetime.datetime(2000, 12, 31, 23, 59, 59, 500000),
    "blob": bytes(range(256)),
    "ratio": 0.5,
    "ref": plistlib.UID(300),
    "nested": [[1, [2, {"deep": [True, {}]}]], {}],
  })");

  Result<PlistValue> read = readBinaryTree(bytes);
  ASSERT_TRUE(read.ok()) << read.error();

  PlistArray counts;
  // The order must follow "counts" in the script. plistlib writes 2**63 and 2**64 - 1 in 16 bytes
  // with a zero upper half, which the reader gives as unsigned; the negative numbers take 8 bytes
  // with the top bit set and come out signed.
  for (std::uint64_t n :
       {std::uint64_t{0}, std::uint64_t{255}, std::uint64_t{256}, std::uint64_t{65535},
        std::uint64_t{65536}, std::uint64_t{1} << 32, (std::uint64_t{1} << 63) - 1,
        std::uint64_t{1} << 63, std::numeric_limits<std::uint64_t>::max()}) {
    counts.push_back(PlistValue::unsignedInteger(n));
  }
  counts.push_back(PlistValue::signedInteger(-1));
  counts.push_back(PlistValue::signedInteger(std::numeric_limits<std::int64_t>::min()));
  // Holds each byte value once. A length of 256 fits neither the marker's low nibble nor one byte,
  // so this also reads a count of two bytes.
  PlistData blob;
  for (unsigned i = 0; i < 256; ++i) blob.push_back(static_cast<unsigned char>(i));

  // The date without a zone is taken as UTC: 2024-03-07 is day 19789 from 1970-01-01, and 19789 *
  // 86400 + 32703 = 1709802303. The other date is half a second before 2001 and so floors to
  // 978307199. The first path's literal is split before "ber" because b and e are hex digits and
  // would join the \x9C escape.
  PlistValue expected = dict({
      {"images",
       PlistValue::array(
           {dict({{"image-path", PlistValue::string("/Users/zo\xC3\xAB/Disks/\xC3\x9C"
                                                    "ber \xF0\x9F\x98\x80.dmg")},
                  {"image-encrypted", PlistValue::boolean(false)},
                  {"system-entities",
                   PlistValue::array(
                       {dict({{"dev-entry", PlistValue::string("/dev/disk4")},
                              {"content-hint", PlistValue::string("GUID_partition_scheme")}}),
                        dict({{"dev-entry", PlistValue::string("/dev/disk4s1")},
                              {"mount-point", PlistValue::string("/Volumes/Zo\xC3\xAB")}})})}}),
            dict({{"image-path", PlistValue::string("/tmp/plain.dmg")},
                  {"writeable", PlistValue::boolean(true)},
                  {"system-entities", PlistValue::array()}})})},
      {"counts", PlistValue::array(std::move(counts))},
      {"attached", PlistValue::date(PlistDate{1709802303, 0, 0})},
      {"before", PlistValue::date(PlistDate{978307199, 500000000, 0})},
      {"blob", PlistValue::data(std::move(blob))},
      {"ratio", PlistValue::real(0.5)},
      {"ref", PlistValue::uid(300)},
      {"nested",
       PlistValue::array(
           {PlistValue::array(
                {PlistValue::unsignedInteger(1),
                 PlistValue::array({PlistValue::unsignedInteger(2),
                                    dict({{"deep", PlistValue::array({PlistValue::boolean(true),
                                                                      dict({})})}})})}),
            dict({})})},
  });
  EXPECT_EQ(read.value(), expected);
}

// The strings must all differ, since plistlib would store equal ones once and the object count
// would stay small. The array's own count, 70000 or 0x11170, also needs an integer of four bytes
// after the marker.
TEST(BinaryFromPlistlib, ManyObjectsUseWideReferencesAndOffsets) {
  if (!havePython3()) GTEST_SKIP() << "python3 is not installed: its plistlib writes these";
  // Over 65536 distinct objects: references and offsets of four bytes.
  std::string bytes =
      writeWithPlistlib(R"({"images": ["/Volumes/Disk %d" % i for i in range(70000)]})");
  Result<PlistValue> read = readBinaryTree(bytes);
  ASSERT_TRUE(read.ok()) << read.error();
  // Rebuilt in the order of the script's range, because the comparison covers the position of each
  // string; a reference read at the wrong width would show as a failed read or a different tree.
  PlistArray images;
  for (int i = 0; i < 70000; ++i)
    images.push_back(PlistValue::string("/Volumes/Disk " + std::to_string(i)));
  EXPECT_EQ(read.value(), dict({{"images", PlistValue::array(std::move(images))}}));
}

}  // namespace
}  // namespace whichimage
