// Strings cross into the library here, as in every real test: a GoogleTest
// built against the other C++ library fails to link this.
#include <gtest/gtest.h>

#include <string>

TEST(GoogleTestCheck, ComparesStrings) { EXPECT_EQ(std::string("a"), "a"); }
