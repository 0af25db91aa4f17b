// Strings cross into the library here, as in every real test: a GoogleTest
// built against the other C++ library fails to link this.
#ifdef GOOGLETEST_NOT_FOUND
#error "no GoogleTest was found"
#endif
#include <gtest/gtest.h>

#include <string>

TEST(GoogleTestCheck, ComparesStrings) { EXPECT_EQ(std::string("a"), "a"); }
