// The nesting limit through the reader that the lookup calls, in each form:
// a document nested exactly kMaxNesting levels decodes, one level more fails
// with that form's reading error, and a million levels end the same way
// without exhausting the stack, whether the levels are built or only read.
// Containers alternate between arrays and dictionaries, so that both kinds
// count.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "binary_document.h"
#include "lookup/listing_reach.h"
#include "plist/nesting_limit.h"
#include "plist/plist_reader.h"

namespace whichimage {
namespace {

constexpr int kMillion = 1000000;

// Level i (from 0) is a dictionary {"k": next} when i is even, an array
// [next] when it is odd; the innermost level is an empty container.

std::string xmlNested(int levels) {
  std::string open;
  std::string close;
  for (int i = 0; i < levels; ++i) {
    open.append(i % 2 == 0 ? "<dict><key>k</key>" : "<array>");
  }
  for (int i = levels - 1; i >= 0; --i) close.append(i % 2 == 0 ? "</dict>" : "</array>");
  return "<?xml version=\"1.0\"?><plist version=\"1.0\">" + open + close + "</plist>";
}

std::string textNested(int levels) {
  std::string open;
  std::string close;
  for (int i = 0; i < levels; ++i) open.append(i % 2 == 0 ? "{k=" : "(");
  for (int i = levels - 1; i >= 0; --i) close.append(i % 2 == 0 ? ";}" : ")");
  return open + close;
}

// Objects 0 .. levels-1 are the containers, each referring to the next;
// object `levels` is the key "k". References and offsets take four bytes.
std::string binaryNested(int levels) {
  testing::bplist::Document document;
  document.offsetSize = 4;
  document.refSize = 4;
  const auto keyObject = static_cast<std::uint64_t>(levels);
  for (int i = 0; i < levels; ++i) {
    const bool innermost = i + 1 == levels;
    const auto next = static_cast<std::uint64_t>(i + 1);
    if (i % 2 == 0) {
      document.objects.push_back(innermost ? testing::bplist::dictObject({}, {}, 4)
                                           : testing::bplist::dictObject({keyObject}, {next}, 4));
    } else {
      document.objects.push_back(innermost ? testing::bplist::arrayObject({}, 4)
                                           : testing::bplist::arrayObject({next}, 4));
    }
  }
  document.objects.push_back(testing::bplist::ascii("k"));
  return document.bytes();
}

/// How many containers deep the tree goes, the root included.
int depthOf(const PlistValue& root) {
  int depth = 0;
  const PlistValue* value = &root;
  while (value != nullptr) {
    if (const PlistDictionary* dictionary = value->asDictionary()) {
      ++depth;
      value = dictionary->find("k");
    } else if (const PlistArray* array = value->asArray()) {
      ++depth;
      value = array->empty() ? nullptr : &array->front();
    } else {
      break;
    }
  }
  return depth;
}

struct Form {
  const char* name;
  std::string (*nested)(int levels);
  const char* tooDeepMessage;
};

const Form kForms[] = {
    {"XML", xmlNested,
     "plist: error parsing XML property list: nesting too deep (more than 512 levels)"},
    {"binary", binaryNested,
     "plist: error parsing binary property list: nesting too deep (more than 512 levels)"},
    // The text reader stops at the bracket that opens level 513.
    {"text", textNested,
     "plist: error parsing text property list: nesting too deep (more than 512 levels) at line 0 "
     "character 1025"},
};

// Names the form in test names and failures, in place of the struct's bytes.
void PrintTo(const Form& form, std::ostream* out) { *out << form.name; }

class NestingTest : public ::testing::TestWithParam<Form> {};

TEST_P(NestingTest, DocumentAtTheLimitDecodes) {
  Result<std::optional<PlistValue>> read = readPropertyList(GetParam().nested(kMaxNesting));
  ASSERT_TRUE(read.ok()) << read.error();
  ASSERT_TRUE(read.value().has_value());
  EXPECT_EQ(depthOf(*read.value()), kMaxNesting);
}

TEST_P(NestingTest, OneLevelMoreIsAReadingError) {
  Result<std::optional<PlistValue>> read = readPropertyList(GetParam().nested(kMaxNesting + 1));
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), GetParam().tooDeepMessage);
}

TEST_P(NestingTest, AMillionLevelsEndCleanly) {
  Result<std::optional<PlistValue>> read = readPropertyList(GetParam().nested(kMillion));
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), GetParam().tooDeepMessage);
}

// The lookup reads within a reach that builds none of these levels: the
// limit must hold all the same.
TEST_P(NestingTest, TheLimitHoldsWhereNothingIsBuilt) {
  const ListingReach reach("/Volumes/Backup");
  Result<std::optional<PlistValue>> atLimit =
      readPropertyList(GetParam().nested(kMaxNesting), reach.topLevel());
  EXPECT_TRUE(atLimit.ok()) << atLimit.error();
  Result<std::optional<PlistValue>> tooDeep =
      readPropertyList(GetParam().nested(kMaxNesting + 1), reach.topLevel());
  ASSERT_FALSE(tooDeep.ok());
  EXPECT_EQ(tooDeep.error(), GetParam().tooDeepMessage);
}

INSTANTIATE_TEST_SUITE_P(EachForm, NestingTest, ::testing::ValuesIn(kForms),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace whichimage
