/*
 * Checks how attached loop devices are read from a sys/block tree built in a scratch root. A test
 * fills its own FakeRoot, calls readLoopDevices on that root's path, and compares the whole list,
 * so order and omissions count as much as content. Missing entries shorten the list, while an
 * oversized one turns the result into an error.
 */
#include "loop_devices.h"

#include <gtest/gtest.h>

#include "fake_root.h"

namespace whichimage::hdiutil {
namespace {

TEST(LoopDevicesTest, ListsAttachedDevicesWithTheirPartitionsInNumberOrder) {
  FakeRoot root;
  root.addLoopDevice(10, "/images/ten.iso", /*readOnly=*/true);
  root.addLoopDevice(2, "/images/Backup Disk.img");
  // Added out of order on purpose: sorted as text, loop2p10 would come before loop2p2, and loop10
  // before loop2.
  root.addPartition(2, 10, "259:2");
  root.addPartition(2, 2, "259:1");
  root.addPartition(2, 1, "259:0");
  root.makeDirectory("sys/block/loop2/holders");  // not a partition
  root.makeDirectory("sys/block/loop2/queue");
  root.addLoopDevice(1, "");  // detached: no backing file
  // vda has the same two files that describe a loop device, so only its name can keep it out of
  // the list.
  root.writeFile("sys/block/vda/dev", "254:0\n");
  root.writeFile("sys/block/vda/loop/backing_file", "/not/a/loop\n");

  Result<std::vector<ImageDevice>> loops = readLoopDevices(root.path());
  ASSERT_TRUE(loops.ok()) << loops.error();
  std::vector<ImageDevice> expected = {
      {"/images/Backup Disk.img",
       true,
       {{"loop2", {7, 2}, "/dev/loop2"},
        {"loop2p1", {259, 0}, "/dev/loop2p1"},
        {"loop2p2", {259, 1}, "/dev/loop2p2"},
        {"loop2p10", {259, 2}, "/dev/loop2p10"}}},
      {"/images/ten.iso", false, {{"loop10", {7, 10}, "/dev/loop10"}}},
  };
  EXPECT_EQ(loops.value(), expected);
}

TEST(LoopDevicesTest, KeepsTheBackingFileAsTheKernelWritesIt) {
  FakeRoot root;
  // Only the final line feed is the kernel's; the rest is the path.
  root.addLoopDevice(0, "/images/two\nlines \xff.img (deleted)");
  Result<std::vector<ImageDevice>> loops = readLoopDevices(root.path());
  ASSERT_TRUE(loops.ok()) << loops.error();
  ASSERT_EQ(loops.value().size(), 1u);
  EXPECT_EQ(loops.value()[0].imagePath, "/images/two\nlines \xff.img (deleted)");
}

TEST(LoopDevicesTest, MissingEntriesShortenTheListing) {
  FakeRoot root;
  EXPECT_TRUE(readLoopDevices(root.path()).value().empty());  // no /sys at all

  // Without a dev file there is no device number, so loop0 is dropped whole; loop1 below loses
  // only its partitions.
  root.writeFile("sys/block/loop0/loop/backing_file", "/no/dev/file\n");
  root.addLoopDevice(1, "/kept.img");
  root.writeFile("sys/block/loop1/loop1p1/partition", "1\n");  // no dev file
  root.makeDirectory("sys/block/loop1/loop1p2/power");         // vanished
  Result<std::vector<ImageDevice>> loops = readLoopDevices(root.path());
  ASSERT_TRUE(loops.ok()) << loops.error();
  std::vector<ImageDevice> expected = {{"/kept.img", true, {{"loop1", {7, 1}, "/dev/loop1"}}}};
  EXPECT_EQ(loops.value(), expected);
}

TEST(LoopDevicesTest, AnOversizedBackingFileIsAFailure) {
  FakeRoot root;
  // 70000 bytes exceed the limit of 65536, and the error names the file.
  root.addLoopDevice(0, std::string(70000, 'a'));
  Result<std::vector<ImageDevice>> loops = readLoopDevices(root.path());
  ASSERT_FALSE(loops.ok());
  EXPECT_EQ(loops.error(),
            root.path() + "/sys/block/loop0/loop/backing_file: longer than 65536 bytes");
}

}  // namespace
}  // namespace whichimage::hdiutil
