#include "device_stack.h"

#include <gtest/gtest.h>

#include "fake_root.h"
#include "loop_devices.h"

namespace whichimage::hdiutil {
namespace {

Result<std::optional<std::vector<BlockDevice>>> readLoop0(const FakeRoot& root) {
  return readImageBlockDevices(root.path(), root.path() + "/sys/block/loop0", "loop0");
}

TEST(DeviceStackTest, FollowsHoldersLevelByLevelToTheTop) {
  FakeRoot root;
  // A volume group on the second partition, an encrypted container on its
  // logical volume, a volume spanning both partitions, a container on the
  // whole device and, on top, a device that is not device-mapper's.
  root.addEncryptedVolumeOnPartition(0, "/images/disk.img", 0, "vg-data", "vault");
  root.addDeviceMapper(10, "vg-spanning");
  root.stack("dm-10", "loop0/loop0p1");
  root.stack("dm-10", "loop0/loop0p2");
  root.addDeviceMapper(2, "luks-whole");
  root.stack("dm-2", "loop0");
  root.addBlockDevice("md0", "9:0");
  root.addPartitionOf("md0", 1, "259:7");
  root.stack("md0", "dm-1");
  root.addDeviceMapper(3, "unrelated");

  Result<std::optional<std::vector<BlockDevice>>> devices = readLoop0(root);
  ASSERT_TRUE(devices.ok()) << devices.error();
  ASSERT_TRUE(devices.value().has_value());
  std::vector<BlockDevice> expected = {
      {"loop0", {7, 0}, "/dev/loop0"},
      {"loop0p1", {259, 0}, "/dev/loop0p1"},
      {"loop0p2", {259, 1}, "/dev/loop0p2"},
      {"dm-0", {253, 0}, "/dev/mapper/vg-data"},
      {"dm-2", {253, 2}, "/dev/mapper/luks-whole"},
      {"dm-10", {253, 10}, "/dev/mapper/vg-spanning"},
      {"dm-1", {253, 1}, "/dev/mapper/vault"},
      {"md0", {9, 0}, "/dev/md0"},
      {"md0p1", {259, 7}, "/dev/md0p1"},
  };
  EXPECT_EQ(*devices.value(), expected);
}

TEST(DeviceStackTest, LeavesOutHoldersThatAreNotDevicesOfSysBlock) {
  FakeRoot root;
  root.addLoopDevice(0, "/images/disk.img");
  root.addDeviceMapper(0, "kept");
  root.stack("dm-0", "loop0");
  const std::string holders = FakeRoot::deviceDirectory("loop0") + "/holders/";

  // A cycle: dm-1 on dm-0 and dm-0 on dm-1, and loop0 said to hold dm-0.
  root.addDeviceMapper(1, "cycle");
  root.stack("dm-1", "dm-0");
  root.stack("dm-0", "dm-1");
  root.stack("loop0", "dm-0");
  // Links that lead outside /sys/block, under a name it has and under one it
  // has not; a holder that is no link; a holder without a device number.
  root.addDeviceMapper(5, "borrowed name");
  root.writeFile("elsewhere/dm-5/dev", "253:5\n");
  root.makeSymlink(holders + "dm-5", "../../../../../../elsewhere/dm-5");
  root.addHolderOutsideSysBlock("loop0", 6);
  root.addDeviceMapper(7, "plain file");
  root.writeFile(holders + "dm-7", "");
  root.makeDirectory(FakeRoot::deviceDirectory("dm-8"));
  root.makeSymlink("sys/block/dm-8", "../devices/virtual/block/dm-8");
  root.stack("dm-8", "loop0");
  root.makeSymlink(holders + "dm-9", "../../dm-9");  // dangling
  // Names that cannot be a node in /dev/mapper: the kernel's name instead.
  root.addDeviceMapper(11, "../../etc/passwd");
  root.stack("dm-11", "loop0");
  root.addDeviceMapper(12, "");
  root.writeFile(FakeRoot::deviceDirectory("dm-12") + "/dm/name", "\n");
  root.stack("dm-12", "loop0");

  Result<std::optional<std::vector<BlockDevice>>> devices = readLoop0(root);
  ASSERT_TRUE(devices.ok()) << devices.error();
  ASSERT_TRUE(devices.value().has_value());
  std::vector<BlockDevice> expected = {
      {"loop0", {7, 0}, "/dev/loop0"},         {"dm-0", {253, 0}, "/dev/mapper/kept"},
      {"dm-11", {253, 11}, "/dev/dm-11"},      {"dm-12", {253, 12}, "/dev/dm-12"},
      {"dm-1", {253, 1}, "/dev/mapper/cycle"},
  };
  EXPECT_EQ(*devices.value(), expected);
}

TEST(DeviceStackTest, AChainEndsAtTheDepthBound) {
  FakeRoot root;
  root.addLoopDevice(0, "/images/deep.img");
  std::string below = "loop0";
  for (unsigned level = 0; level < kMaxStackDepth + 5; ++level) {
    const std::string name = "dm-" + std::to_string(level);
    root.addDeviceMapper(level, "level" + std::to_string(level));
    root.stack(name, below);
    below = name;
  }
  Result<std::optional<std::vector<BlockDevice>>> devices = readLoop0(root);
  ASSERT_TRUE(devices.ok()) << devices.error();
  ASSERT_TRUE(devices.value().has_value());
  ASSERT_EQ(devices.value()->size(), std::size_t{kMaxStackDepth} + 1);
  EXPECT_EQ(devices.value()->back().devEntry,
            "/dev/mapper/level" + std::to_string(kMaxStackDepth - 1));
}

TEST(DeviceStackTest, AVolumeGroupOnTwoImagesIsAnEntityOfBoth) {
  FakeRoot root;
  root.addLoopDevice(0, "/images/first.img");
  root.addLoopDevice(1, "/images/second.img");
  root.addDeviceMapper(0, "vg-both");
  root.stack("dm-0", "loop0");
  root.stack("dm-0", "loop1");
  Result<std::vector<ImageDevice>> images = readLoopDevices(root.path());
  ASSERT_TRUE(images.ok()) << images.error();
  const BlockDevice shared = {"dm-0", {253, 0}, "/dev/mapper/vg-both"};
  std::vector<ImageDevice> expected = {
      {"/images/first.img", true, {{"loop0", {7, 0}, "/dev/loop0"}, shared}},
      {"/images/second.img", true, {{"loop1", {7, 1}, "/dev/loop1"}, shared}},
  };
  EXPECT_EQ(images.value(), expected);
}

}  // namespace
}  // namespace whichimage::hdiutil
