/*
 * Checks lexical path cleaning, the quoting of names for messages, and the search of a
 * colon-separated list for an executable. The first two compare fixed inputs with expected
 * strings; the search tests build files and directories under a temporary directory and compare
 * the path found or the exact error text.
 */
#include "lookup/executable_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "test_support.h"

namespace whichimage {
namespace {

TEST(ExecutableSearchTest, CleansPathsLexically) {
  // A ".." cancels the name before it. In "a/b/../../.." two of them use up b and a, so the third
  // stays; directly under the root it is dropped.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/usr//bin/./sh", "/usr/bin/sh"},
      {"./sh", "sh"},
      {"a/../sh", "sh"},
      {"/../sh", "/sh"},
      {"../x/sh", "../x/sh"},
      {"a/b/../../..", ".."},
      {"", "."},
      {"/", "/"},
      {"bin/", "bin"},
  };
  for (const auto& [path, cleaned] : cases) EXPECT_EQ(cleanPath(path), cleaned) << path;
}

TEST(ExecutableSearchTest, QuotesNamesForMessages) {
  EXPECT_EQ(quoteForMessage("zsh"), "\"zsh\"");
  EXPECT_EQ(quoteForMessage("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(quoteForMessage("tab\there\n\x01"), "\"tab\\there\\n\\x01\"");
  // The bytes c3 a9 are valid UTF-8 and pass unchanged; ff never occurs in UTF-8, so it is
  // escaped.
  EXPECT_EQ(quoteForMessage("caf\xc3\xa9 \xff"), "\"caf\xc3\xa9 \\xff\"");
}

class PathSearchTest : public ::testing::Test {
 protected:
  // The explicit chmod makes the mode exact, whatever the umask.
  void addFile(const std::string& relative, mode_t mode) {
    std::string path = dir_.write(relative, "#!/bin/sh\n");
    ::chmod(path.c_str(), mode);
  }
  void addDirectory(const std::string& relative) {
    ::mkdir((dir_.path() + "/" + relative).c_str(), 0755);
  }
  testing::TempDir dir_;
};

TEST_F(PathSearchTest, FirstExecutableNonDirectoryWins) {
  addDirectory("a");
  addDirectory("b");
  addDirectory("c");
  addDirectory("d");
  addDirectory("a/mysh");   // a directory is passed over
  addFile("b/mysh", 0644);  // so is a file without any execute bit
  addFile("c/mysh", 0744);  // the first hit
  addFile("d/mysh", 0755);
  std::string d = dir_.path();
  // The "//c/." entry shows that the result is cleaned, not merely joined.
  std::string path = d + "/a:" + d + "/b:" + d + "//c/.:" + d + "/d";
  Result<std::string> found = searchPath("mysh", path);
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(found.value(), d + "/c/mysh");
}

TEST_F(PathSearchTest, ReportsTheNameWhenNothingIsFound) {
  const std::string notFound = "exec: \"mysh\": executable file not found in $PATH";
  addFile("mysh", 0644);
  for (const std::optional<std::string_view>& path :
       {std::optional<std::string_view>(dir_.path()), std::optional<std::string_view>(""),
        std::optional<std::string_view>()}) {
    Result<std::string> found = searchPath("mysh", path);
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error(), notFound);
  }
}

}  // namespace
}  // namespace whichimage
