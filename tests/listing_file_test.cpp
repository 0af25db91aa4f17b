#include "lookup/listing_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <string>

#include "test_support.h"

namespace whichimage {
namespace {

// Eight random letters and digits on every C library, a fresh empty file each
// time, private to its owner even under a umask that would grant nothing.
TEST(ListingFileTest, FreshPrivateFileWithEightRandomLettersAndDigits) {
  mode_t savedMask = ::umask(0777);
  std::set<std::string> names;
  for (int i = 0; i < 200; ++i) {
    Result<std::string> path = createListingFile();
    ASSERT_TRUE(path.ok()) << path.error();
    EXPECT_TRUE(
        std::regex_match(path.value(), std::regex("/tmp/whichimage-listing-[A-Za-z0-9]{8}")))
        << path.value();
    struct stat info {};
    ASSERT_EQ(::lstat(path.value().c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0600u) << path.value();
    EXPECT_EQ(info.st_size, 0);
    names.insert(path.value());
    ::unlink(path.value().c_str());
  }
  ::umask(savedMask);
  EXPECT_EQ(names.size(), 200u);
  // Every one of the eight characters varies: none is a literal X that a C
  // library left unfilled.
  const std::size_t start = std::string("/tmp/whichimage-listing-").size();
  for (std::size_t position = start; position < start + 8; ++position) {
    std::set<char> seen;
    for (const std::string& name : names) seen.insert(name[position]);
    EXPECT_GT(seen.size(), 1u) << "character " << position - start << " never changes";
  }
}

// Names a test fixes: the first is the planted file, the others fresh ones
// in the test's own directory.
std::string plantedName;
std::string freshName;
std::string plantedFirst(int attempt) { return attempt == 0 ? plantedName : freshName; }
std::string plantedAlways(int /*attempt*/) { return plantedName; }

// A file planted under the name drawn (another user's, or a run's that is
// still going) is never opened: not written through, not made private, not
// handed back. The next name is tried, and a name that is never free is the
// documented report.
TEST(ListingFileTest, NameThatExistsIsNeverOpened) {
  testing::TempDir dir;
  plantedName = dir.write("planted", "planted");
  ASSERT_EQ(::chmod(plantedName.c_str(), 0644), 0);
  freshName = dir.path() + "/fresh";

  Result<std::string> next = createListingFile(plantedFirst);
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_EQ(next.value(), freshName);
  Result<std::string> none = createListingFile(plantedAlways);
  EXPECT_EQ(none.error(), "open /tmp/whichimage-listing-XXXXXXXX: file exists");

  EXPECT_EQ(testing::readFile(plantedName), "planted");
  struct stat info {};
  ASSERT_EQ(::stat(plantedName.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
}

}  // namespace
}  // namespace whichimage
