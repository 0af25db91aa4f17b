#include "held_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_root.h"

namespace whichimage::hdiutil {
namespace {

const std::string kReadOnly = "pos:\t0\nflags:\t0100000\nmnt_id:\t31\nino:\t1234\n";

// The links are read for every descriptor first, the identities after: a
// process may meanwhile close a descriptor and open another file on its
// number. The path read before must then not be paired with the identity
// of the file that came after it.
TEST(HeldFilesTest, DescriptorChangedBetweenItsPathAndItsIdentityIsPassedOver) {
  FakeRoot root;
  root.writeFile("images/before.img", "image");
  root.writeFile("images/after.img", "image");
  root.addProcess("100", {"daemon"});
  const std::string before = root.path() + "/images/before.img";
  const std::string after = root.path() + "/images/after.img";
  root.addDescriptor("100", 3, after, kReadOnly);
  const std::string process = root.path() + "/proc/100";

  EXPECT_TRUE(readHeldFiles(process, {{"3", before}}).empty());

  std::vector<HeldFile> unchanged = readHeldFiles(process, {{"3", after}});
  ASSERT_EQ(unchanged.size(), 1U);
  EXPECT_EQ(unchanged[0].path, after);
}

}  // namespace
}  // namespace whichimage::hdiutil
