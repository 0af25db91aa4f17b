// The builder as a reader of a new form would drive it: events in document
// order in, a tree out.
#include "plist/tree_builder.h"

#include <gtest/gtest.h>

#include <string>

#include "plist/nesting_limit.h"
#include "plist_builders.h"

namespace whichimage {
namespace {

using testing::arr;
using testing::dict;
using testing::str;

TEST(TreeBuilderTest, AssemblesContainersInDocumentOrder) {
  TreeBuilder builder;
  ASSERT_TRUE(builder.beginDictionary());
  builder.key("b");
  builder.boolean(true);
  builder.key("a");
  ASSERT_TRUE(builder.beginArray());
  builder.string("x");
  builder.data(PlistData{1, 2});
  builder.endArray();
  builder.key("b");  // a repeated key: the last value wins
  builder.string("last");
  builder.endDictionary();
  EXPECT_EQ(builder.takeRoot(),
            dict({{"a", arr({str("x"), PlistValue::data({1, 2})})}, {"b", str("last")}}));
  EXPECT_FALSE(builder.takeRoot().has_value()) << "the root is handed over once";
}

// The forms without a UID kind write one as a dictionary of its number
// under CF$UID; which numbers count depends on the form.
TEST(TreeBuilderTest, TurnsTheUidDictionariesOfEachFormBackIntoUids) {
  using Form = TreeBuilder::Form;
  struct Case {
    const char* name;
    Form form;
    PlistValue number;  // an unsigned integer or a string
    bool isUid;
  };
  const Case cases[] = {
      {"binary has UIDs of its own", Form::Binary, PlistValue::unsignedInteger(7), false},
      {"XML integer", Form::Xml, PlistValue::unsignedInteger(7), true},
      {"XML string of digits", Form::Xml, str("7"), false},
      {"OpenStep integer", Form::OpenStep, PlistValue::unsignedInteger(7), true},
      {"OpenStep string of digits", Form::OpenStep, str("7"), true},
      {"OpenStep string of other text", Form::OpenStep, str("7a"), false},
      {"GNUstep string of digits", Form::Gnustep, str("7"), false},
  };
  for (const Case& c : cases) {
    TreeBuilder builder;
    builder.setForm(c.form);
    ASSERT_TRUE(builder.beginDictionary());
    builder.key("CF$UID");
    if (const PlistInteger* integer = c.number.asInteger()) {
      builder.integer(*integer);
    } else {
      builder.string(*c.number.asString());
    }
    builder.endDictionary();
    const PlistValue expected = c.isUid ? PlistValue::uid(7) : dict({{"CF$UID", c.number}});
    EXPECT_EQ(builder.takeRoot(), expected) << c.name;
  }
}

TEST(TreeBuilderTest, RefusesALevelBeyondTheLimitWrappersIncluded) {
  TreeBuilder builder;
  ASSERT_TRUE(builder.beginWrapper());
  for (int level = 1; level < kMaxNesting; ++level) ASSERT_TRUE(builder.beginArray()) << level;
  EXPECT_FALSE(builder.beginDictionary());
  EXPECT_FALSE(builder.beginWrapper());
  builder.endArray();
  EXPECT_TRUE(builder.beginDictionary()) << "a closed level no longer counts";
  EXPECT_EQ(TreeBuilder::nestingMessage(), kNestingTooDeep);
}

}  // namespace
}  // namespace whichimage
