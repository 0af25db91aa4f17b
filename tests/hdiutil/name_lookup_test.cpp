/*
 * Compares what NameLookup finds for a path with what stat() reports for the file expected there,
 * by device numbers and inode. A lookup is built with a list of devices to keep out of, then names
 * are resolved from an opened start directory or from its root. The first test passes an empty
 * list, so only the path rules decide. The second lists the device of /proc, then repeats one name
 * with an empty list.
 */
#include "name_lookup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <optional>
#include <string>

#include "fake_root.h"

namespace whichimage::hdiutil {
namespace {

// Follows symbolic links, as stat() does. A path that cannot be read gives nullopt, which equals
// no found identity, so a wrong expected path fails the comparison.
std::optional<FileIdentity> identityOf(const std::string& path) {
  struct stat attributes {};
  if (::stat(path.c_str(), &attributes) != 0) return std::nullopt;
  return FileIdentity{{major(attributes.st_dev), minor(attributes.st_dev)}, attributes.st_ino};
}

TEST(NameLookupTest, ResolvesAsTheKernelDoesFromTheStartDirectory) {
  FakeRoot root;
  root.writeFile("images/disk.img", "image");
  root.makeDirectory("images/folder");
  root.makeSymlink("links/relative.img", "../images/disk.img");
  root.makeSymlink("links/absolute.img", root.path() + "/images/disk.img");
  root.makeSymlink("links/chain.img", "relative.img");
  // The two links name each other, so following them must stop with no result.
  root.makeSymlink("links/loop-a", "loop-b");
  root.makeSymlink("links/loop-b", "loop-a");
  // ".." applies after the link is followed: links/folder/../disk.img goes to images/folder, up to
  // images, then to disk.img. Shortening the text first would give links/disk.img, which does not
  // exist.
  root.makeSymlink("links/folder", "../images/folder");
  // Here the slash is in the link's target, so the lookup fails although the name asked for has
  // none.
  root.makeSymlink("links/slashed.img", "../images/disk.img/");
  const std::string image = root.path() + "/images/disk.img";
  struct Case {
    const char* name;
    /// Under the root, or "" for nothing.
    const char* resolvesTo;
  } cases[] = {
      {"images/disk.img", "/images/disk.img"},
      {"./images//disk.img", "/images/disk.img"},
      {"images/folder/../disk.img", "/images/disk.img"},
      {"links/relative.img", "/images/disk.img"},
      {"links/absolute.img", "/images/disk.img"},
      {"links/chain.img", "/images/disk.img"},
      {"links/folder/../disk.img", "/images/disk.img"},
      {"images/folder", "/images/folder"},
      {"images/missing.img", ""},
      {"images/disk.img/inside", ""},
      // A trailing slash or "." asks for a directory.
      {"images/disk.img/", ""},
      {"images/disk.img/.", ""},
      {"links/slashed.img", ""},
      {"links/relative.img/", ""},
      {"links/folder/", "/images/folder"},
      {"images/folder/.", "/images/folder"},
      {"links/loop-a", ""},
      {"", ""},
  };
  const NameLookup lookup({});
  std::optional<StartDirectory> start = lookup.openStart(root.path());
  ASSERT_TRUE(start.has_value());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<FoundFile> found = lookup.resolve(*start, c.name);
    std::string expected = c.resolvesTo;
    if (expected.empty()) {
      EXPECT_FALSE(found.has_value());
      continue;
    }
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->identity, identityOf(root.path() + expected));
    // /images/folder is the one directory among the expected results; a row for another directory
    // needs this condition widened.
    EXPECT_EQ(found->regular, expected != "/images/folder");
  }
  // An absolute name ignores the start.
  std::optional<FoundFile> absolute = lookup.resolve(*start, image);
  ASSERT_TRUE(absolute.has_value());
  EXPECT_EQ(absolute->identity, identityOf(image));
}

TEST(NameLookupTest, NeverLooksANameUpOnADaemonsMount) {
  // /proc stands for a mount whose daemon would have to answer: a name
  // inside it gives nothing, and the mount point itself is what the kernel
  // has of it; a start there is refused.
  std::optional<FileIdentity> proc = identityOf("/proc");
  ASSERT_TRUE(proc.has_value());
  const NameLookup lookup({proc->device});
  ASSERT_TRUE(lookup.root().has_value());
  EXPECT_FALSE(lookup.resolve(*lookup.root(), "/proc/self/status").has_value());
  EXPECT_FALSE(lookup.resolve(*lookup.root(), "/proc/self/../self").has_value());
  std::optional<FoundFile> mountPoint = lookup.resolve(*lookup.root(), "/proc");
  ASSERT_TRUE(mountPoint.has_value());
  EXPECT_EQ(mountPoint->identity, proc);
  std::optional<FoundFile> slashed = lookup.resolve(*lookup.root(), "/proc/");
  ASSERT_TRUE(slashed.has_value());
  EXPECT_EQ(slashed->identity, proc);
  EXPECT_FALSE(lookup.openStart("/proc/self").has_value());
  // resolve() accepts the mount point itself, but resolveDirectory() refuses it.
  EXPECT_FALSE(lookup.resolveDirectory(*lookup.root(), "/proc").has_value());
  // Without it among the daemons' mounts, the same names resolve.
  const NameLookup unguarded({});
  ASSERT_TRUE(unguarded.root().has_value());
  // Shows that the refusal above came from the device list and not from a missing file.
  EXPECT_TRUE(unguarded.resolve(*unguarded.root(), "/proc/self/status").has_value());
}

}  // namespace
}  // namespace whichimage::hdiutil
