/*
 * Checks PlistValue and PlistDictionary on values built directly in memory, with no reader
 * involved. The dictionary tests fill one through add() and look keys up through find(); the value
 * tests go through the factory functions, the kind and the typed accessors, and end with the
 * teardown of a deeply nested value.
 */
#include "plist/plist_value.h"

#include <gtest/gtest.h>

#include <utility>

namespace whichimage {
namespace {

TEST(PlistDictionaryTest, LastValueOfARepeatedKeyWins) {
  PlistDictionary dictionary;
  // The copies of "b" are kept apart by other keys, so the last one must win without the repeats
  // being neighbours: five adds leave three entries.
  dictionary.add("b", PlistValue::string("first b"));
  dictionary.add("a", PlistValue::string("a"));
  dictionary.add("b", PlistValue::string("second b"));
  dictionary.add("c", PlistValue::string("c"));
  dictionary.add("b", PlistValue::string("last b"));

  EXPECT_EQ(dictionary.size(), 3u);
  ASSERT_NE(dictionary.find("b"), nullptr);
  EXPECT_EQ(*dictionary.find("b")->asString(), "last b");
  ASSERT_NE(dictionary.find("a"), nullptr);
  EXPECT_EQ(*dictionary.find("a")->asString(), "a");
  ASSERT_NE(dictionary.find("c"), nullptr);
  EXPECT_EQ(*dictionary.find("c")->asString(), "c");
}

TEST(PlistDictionaryTest, KeysMatchExactly) {
  PlistDictionary dictionary;
  dictionary.add("images", PlistValue::boolean(true));
  // The length is given because a plain literal would end at the zero byte and store the key "a",
  // which the lookup of "a" below must not find.
  dictionary.add(std::string("a\0b", 3), PlistValue::boolean(false));

  EXPECT_NE(dictionary.find("images"), nullptr);
  EXPECT_EQ(dictionary.find("Images"), nullptr);
  EXPECT_EQ(dictionary.find("images "), nullptr);
  EXPECT_EQ(dictionary.find("image"), nullptr);
  EXPECT_EQ(dictionary.find("a"), nullptr);
  EXPECT_NE(dictionary.find(std::string_view("a\0b", 3)), nullptr);
  EXPECT_EQ(PlistDictionary().find(""), nullptr);
}

TEST(PlistValueTest, KindsAndTheirNames) {
  struct Case {
    PlistValue value;
    PlistValue::Kind kind;
    const char* name;
  };
  const Case cases[] = {
      {PlistValue::dictionary(), PlistValue::Kind::Dictionary, "dictionary"},
      {PlistValue::array(), PlistValue::Kind::Array, "array"},
      {PlistValue::string("s"), PlistValue::Kind::String, "string"},
      {PlistValue::signedInteger(-1), PlistValue::Kind::Integer, "integer"},
      {PlistValue::real(1.5), PlistValue::Kind::Real, "real"},
      {PlistValue::boolean(true), PlistValue::Kind::Boolean, "boolean"},
      {PlistValue::date({}), PlistValue::Kind::Date, "date"},
      {PlistValue::data({1}), PlistValue::Kind::Data, "data"},
      {PlistValue::uid(3), PlistValue::Kind::Uid, "UID"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value.kind(), c.kind) << c.name;
    EXPECT_EQ(kindName(c.kind), c.name);
  }
  // A typed accessor of another kind gives nothing.
  EXPECT_EQ(PlistValue::string("s").asArray(), nullptr);
  // A UID holds a number too, but it is a kind of its own and does not read as an integer.
  EXPECT_EQ(PlistValue::uid(3).asInteger(), nullptr);
}

TEST(PlistValueTest, FreeingAVeryDeepTreeDoesNotExhaustTheStack) {
  PlistValue root = PlistValue::array();
  // Arrays and dictionaries alternate, 500000 of each, so the teardown has to pass from one
  // container kind to the other at every level.
  for (int i = 0; i < 1000000; ++i) {
    if (i % 2 == 0) {
      PlistArray array;
      array.push_back(std::move(root));
      root = PlistValue::array(std::move(array));
    } else {
      PlistDictionary dictionary;
      dictionary.add("k", std::move(root));
      root = PlistValue::dictionary(std::move(dictionary));
    }
  }
  // Leaving the scope frees the tree; a recursive teardown would crash here.
}

}  // namespace
}  // namespace whichimage
