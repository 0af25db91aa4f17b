#include "mount_info.h"

#include <gtest/gtest.h>

#include "fake_root.h"

namespace whichimage::hdiutil {
namespace {

TEST(MountInfoTest, DecodesTheKernelsOctalEscapes) {
  struct Case {
    const char* field;
    std::string decoded;
  } cases[] = {
      {"/mnt/plain", "/mnt/plain"},
      {"/mnt/Backup\\040Disk", "/mnt/Backup Disk"},
      {"/mnt/tab\\011here", "/mnt/tab\there"},
      {"/mnt/line\\012feed", "/mnt/line\nfeed"},
      {"/mnt/back\\134slash", "/mnt/back\\slash"},
      // A decoded backslash does not start another escape.
      {"/mnt/\\134040", "/mnt/\\040"},
      {"/mnt/\\040\\040", "/mnt/  "},
      // Not escapes: too few digits, a non-octal digit, a value beyond a byte.
      {"/mnt/a\\04", "/mnt/a\\04"},
      {"/mnt/a\\", "/mnt/a\\"},
      {"/mnt/a\\089", "/mnt/a\\089"},
      {"/mnt/a\\400", "/mnt/a\\400"},
      {"/mnt/caf\xc3\xa9", "/mnt/caf\xc3\xa9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decodeMountInfoField(c.field), c.decoded) << c.field;
  }
}

TEST(MountInfoTest, TakesDeviceNumberMountPointSourceAndTypeFromEachLine) {
  const char* text =
      "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
      "46 28 7:0 / /mnt/Backup\\040Disk rw,relatime shared:12 master:3 - ext4 /dev/loop0 rw\n"
      "47 28 259:1 /sub /srv/bound rw - ext4 /dev/loop1p2 rw\n"
      "49 28 0:41 / /mnt/sq rw,nosuid - fuse.squashfuse squashfuse rw,user_id=0,group_id=0\n"
      "48 28 7:3 / /mnt/last rw - vfat /dev/loop3 rw";  // no final line feed
  std::vector<Mount> expected = {
      {{0, 21}, "/proc", "proc", "proc"},
      {{7, 0}, "/mnt/Backup Disk", "/dev/loop0", "ext4"},
      {{259, 1}, "/srv/bound", "/dev/loop1p2", "ext4"},
      {{0, 41}, "/mnt/sq", "squashfuse", "fuse.squashfuse"},
      {{7, 3}, "/mnt/last", "/dev/loop3", "vfat"},
  };
  EXPECT_EQ(parseMountInfo(text), expected);
}

TEST(MountInfoTest, TakesTheSourceAfterTheSeparatorWhateverComesBefore) {
  const char* text =
      // btrfs: a device number of its own; the source names the device.
      "50 28 0:52 / /mnt/btr rw - btrfs /dev/loop2 rw,space_cache=v2\n"
      // Optional fields of any number, a source with escapes.
      "51 28 253:0 / /mnt/v rw shared:1 master:2 propagate_from:3 - ext4 /dev/mapper/my\\040vault "
      "rw\n"
      // No source after the type, or no separator at all: an empty source.
      "52 28 7:5 / /mnt/no-source rw - ext4\n"
      "53 28 7:6 / /mnt/no-separator rw shared:4\n"
      "54 28 7:7 / /mnt/bare\n"
      // A "-" mount point is not the separator.
      "55 28 7:8 / - rw - ext4 /dev/loop8 rw\n";
  std::vector<Mount> expected = {
      {{0, 52}, "/mnt/btr", "/dev/loop2", "btrfs"},
      {{253, 0}, "/mnt/v", "/dev/mapper/my vault", "ext4"},
      {{7, 5}, "/mnt/no-source", "", "ext4"},
      {{7, 6}, "/mnt/no-separator", ""},
      {{7, 7}, "/mnt/bare", ""},
      {{7, 8}, "-", "/dev/loop8", "ext4"},
  };
  EXPECT_EQ(parseMountInfo(text), expected);
}

TEST(MountInfoTest, PassesOverLinesOfAnotherShape) {
  const char* text =
      "\n"
      "46 28 7:0 /\n"                         // too few fields
      "46 28 7-0 / /mnt/a rw - ext4 x rw\n"   // no device number
      "46 28 7:x / /mnt/b rw - ext4 x rw\n"   // minor not a number
      "46 28 7:0  / /mnt/c rw - ext4 x rw\n"  // an empty field
      "46 28 -7:0 / /mnt/d rw - ext4 x rw\n"  // a sign
      "49 28 7:4 / /mnt/kept rw - ext4 x rw\n";
  std::vector<Mount> expected = {{{7, 4}, "/mnt/kept", "x", "ext4"}};
  EXPECT_EQ(parseMountInfo(text), expected);
}

TEST(MountInfoTest, ReadsTheFileUnderTheRoot) {
  FakeRoot root;
  root.writeFile("proc/self/mountinfo", "46 28 7:0 / /mnt/a\\040b rw - ext4 /dev/loop0 rw\n");
  Result<std::vector<Mount>> mounts = readMountInfo(root.path());
  ASSERT_TRUE(mounts.ok()) << mounts.error();
  EXPECT_EQ(mounts.value(), (std::vector<Mount>{{{7, 0}, "/mnt/a b", "/dev/loop0", "ext4"}}));
}

TEST(MountInfoTest, NoFileMeansNoMounts) {
  FakeRoot root;
  Result<std::vector<Mount>> mounts = readMountInfo(root.path());
  ASSERT_TRUE(mounts.ok()) << mounts.error();
  EXPECT_TRUE(mounts.value().empty());
}

TEST(MountInfoTest, AnUnreadableFileIsAFailureThatNamesIt) {
  FakeRoot root;
  root.makeDirectory("proc/self/mountinfo");
  Result<std::vector<Mount>> mounts = readMountInfo(root.path());
  ASSERT_FALSE(mounts.ok());
  EXPECT_EQ(mounts.error(), root.path() + "/proc/self/mountinfo: Is a directory");
}

}  // namespace
}  // namespace whichimage::hdiutil
