#include "plist/plist_string.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace whichimage {
namespace {

// Texts on both sides of the 23 bytes kept in place, with a zero byte and
// bytes above 0x7F, which must survive as they are.
std::vector<std::string> boundaryTexts() {
  std::vector<std::string> texts = {"", "a", std::string("a\0b", 3), "\xC3\xA9\xFF"};
  for (std::size_t size : {22u, 23u, 24u, 100u}) {
    std::string text;
    for (std::size_t i = 0; i < size; ++i) text.push_back(static_cast<char>('!' + i % 90));
    texts.push_back(text);
    text.back() = '\0';
    texts.push_back(text);
  }
  return texts;
}

TEST(PlistStringTest, KeepsEveryByteOfShortAndLongTexts) {
  for (const std::string& text : boundaryTexts()) {
    PlistString string(text);
    EXPECT_EQ(string.view(), text) << "size " << text.size();
    EXPECT_EQ(string.size(), text.size());
    EXPECT_EQ(string.empty(), text.empty());
  }
}

TEST(PlistStringTest, CopiesAndMovesKeepTheTextAndEmptyTheSource) {
  for (const std::string& text : boundaryTexts()) {
    PlistString original(text);
    PlistString copy(original);
    EXPECT_EQ(copy.view(), text);
    EXPECT_EQ(original.view(), text);

    PlistString moved(std::move(copy));
    EXPECT_EQ(moved.view(), text);
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): moved-from state is specified

    // Assigning over short and long texts alike frees what was there (the
    // sanitizer build reports a leak otherwise).
    PlistString target(std::string(40, 'x'));
    target = moved;
    EXPECT_EQ(target.view(), text);
    target = PlistString(std::string(30, 'y'));
    EXPECT_EQ(target.view(), std::string(30, 'y'));
    target = std::move(moved);
    EXPECT_EQ(target.view(), text);

    PlistString& self = target;
    target = self;
    EXPECT_EQ(target.view(), text);
    target = std::move(self);
    EXPECT_EQ(target.view(), text);
  }
}

// Dictionaries sort and search their keys with this order: it must be the
// byte order of std::string, with bytes above 0x7F after ASCII.
TEST(PlistStringTest, OrdersLikeStdString) {
  std::vector<std::string> texts = boundaryTexts();
  texts.insert(texts.end(),
               {"b", "ab", "\x7F", "\x80", std::string(23, 'z'), std::string(24, 'z')});
  for (const std::string& a : texts) {
    for (const std::string& b : texts) {
      // libc++ before 16 has no <=> on std::string.
      EXPECT_EQ(PlistString(a) <=> PlistString(b), a.compare(b) <=> 0) << a << " vs " << b;
      EXPECT_EQ(PlistString(a) == PlistString(b), a == b);
      EXPECT_EQ(PlistString(a) == std::string_view(b), a == b);
    }
  }
}

}  // namespace
}  // namespace whichimage
