/*
 * Checks the wording for errno values: known ones read as the system's phrase with a lower-case
 * start, an unknown one such as 123456 as "errno 123456".
 */
#include "base/system_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace whichimage {
namespace {

TEST(SystemErrorTextTest, LowersTheFirstLetterUnlessTheWordIsInCapitals) {
  EXPECT_EQ(systemErrorText(ENOENT), "no such file or directory");
  EXPECT_EQ(systemErrorText(EACCES), "permission denied");
  EXPECT_EQ(systemErrorText(ENOEXEC), "exec format error");
  EXPECT_EQ(systemErrorText(EMFILE), "too many open files");
  EXPECT_EQ(systemErrorText(123456), "errno 123456");
}

}  // namespace
}  // namespace whichimage
