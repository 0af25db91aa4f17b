/*
 * Checks the listing of nbd devices by the image file that their server process has open for them.
 * The path under test runs from a device's pid file to proc/PID/cmdline, and from there to an
 * image name, made absolute with the process's cwd link. A device for which a step of that path
 * fails is left out without failing the listing.
 */
#include "nbd_devices.h"

#include <gtest/gtest.h>

#include "fake_root.h"

namespace whichimage::hdiutil {
namespace {

// The tests reuse this for devices other than nbd0, so an expected match rests on the pid and not
// on the --connect argument.
const std::vector<std::string> kServer = {"qemu-nbd", "--connect=/dev/nbd0", "-f", "qcow2"};

std::vector<std::string> serving(std::string image) {
  std::vector<std::string> arguments = kServer;
  arguments.push_back(std::move(image));
  return arguments;
}

TEST(NbdDevicesTest, ListsDevicesWhoseServerNamesAnImageFile) {
  FakeRoot root;
  root.addNbdDevice(10, "4010", serving("/images/ten.vdi"));
  root.addNbdDevice(2, "4002", serving("/images/disk.qcow2"));
  root.addPartitionOf("nbd2", 1, "43:33");
  root.addDeviceMapper(0, "vault");
  // The mapping sits on the partition, not on the disk, yet it is expected among the devices of
  // the same image, after the partition.
  root.stack("dm-0", "nbd2/nbd2p1");
  // A ro file holding 1 makes the expected flag of nbd10 false; the other devices expect true.
  root.writeFile(FakeRoot::deviceDirectory("nbd10") + "/ro", "1\n");
  // Relative names: from the server's working directory where it can be
  // read, as given where it cannot.
  root.addNbdDevice(3, "4003", serving("images/rel.vmdk"));
  root.makeSymlink("proc/4003/cwd", "/home/ann");
  root.addNbdDevice(4, "4004", serving("rel.vhdx"));

  Result<std::vector<ImageDevice>> images = readNbdDevices(root.path());
  ASSERT_TRUE(images.ok()) << images.error();
  std::vector<ImageDevice> expected = {
      {"/images/disk.qcow2",
       true,
       {{"nbd2", {43, 32}, "/dev/nbd2"},
        {"nbd2p1", {43, 33}, "/dev/nbd2p1"},
        {"dm-0", {253, 0}, "/dev/mapper/vault"}}},
      {"/home/ann/images/rel.vmdk", true, {{"nbd3", {43, 48}, "/dev/nbd3"}}},
      {"rel.vhdx", true, {{"nbd4", {43, 64}, "/dev/nbd4"}}},
      {"/images/ten.vdi", false, {{"nbd10", {43, 160}, "/dev/nbd10"}}},
  };
  EXPECT_EQ(images.value(), expected);
}

TEST(NbdDevicesTest, LeavesOutDevicesWithoutAServerThatNamesAFile) {
  FakeRoot root;
  root.addNbdDevice(0, std::nullopt);  // not connected, or served from elsewhere
  // These go to nbd1 up to nbd6. The last has twenty digits and does not fit in 64 bits.
  const std::string badPids[] = {"", "abc", "12x", "-5", "0", "99999999999999999999"};
  unsigned number = 1;
  for (const std::string& pid : badPids) {
    root.addNbdDevice(number, std::nullopt);
    root.writeFile(FakeRoot::deviceDirectory("nbd" + std::to_string(number)) + "/pid", pid + "\n");
    ++number;
  }
  // A valid command line waits under proc/abc, so a pid taken as a directory name without a check
  // would yield an image. The length of 23 keeps the NUL bytes inside the string.
  root.writeFile("proc/abc/cmdline", std::string("qemu-nbd\0/images/a.img\0", 23));
  root.addNbdDevice(10, "4010");                                    // the server has ended
  root.addNbdDevice(11, "4011", {"qemu-nbd", "-c", "/dev/nbd11"});  // no file
  root.addNbdDevice(12, "4012", serving("nbd://example.org/x"));    // no file either
  root.addNbdDevice(15, "4015", {"nbd-client", "-unix", "/run/nbd.sock", "/dev/nbd15"});
  root.addNbdDevice(13, "4013");
  root.makeDirectory("proc/4013/cmdline");  // unreadable
  root.addNbdDevice(14, "4014");
  root.writeFile("proc/4014/cmdline", std::string(2 << 20, 'x'));  // absurdly long

  Result<std::vector<ImageDevice>> images = readNbdDevices(root.path());
  ASSERT_TRUE(images.ok()) << images.error();
  EXPECT_TRUE(images.value().empty());
}

}  // namespace
}  // namespace whichimage::hdiutil
