// whichimage run as a user runs it, finding this hdiutil through the shell and
// PATH, with the hdiutil reading a fake /sys and /proc: the image behind a
// mount point of each kind of stack is what whichimage prints.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fake_root.h"
#include "program_run.h"

namespace whichimage::hdiutil {
namespace {

/// A fake system with one image of each kind, and mounts of them all.
class WhichimageWithHdiutilTest : public testing::Test {
 protected:
  void SetUp() override {
    root_.makeSymlink("bin/hdiutil", HDIUTIL_BINARY);

    // An encrypted container opened on a loop device.
    root_.addLoopDevice(0, "/home/ann/vault.img");
    root_.addDeviceMapper(0, "vault");
    root_.stack("dm-0", "loop0");
    // An encrypted volume on a logical volume on the second partition.
    root_.addEncryptedVolumeOnPartition(1, "/home/ann/Disk Images/laptop.img", 1, "vg-home",
                                        "home_crypt");
    // btrfs on a loop device.
    root_.addLoopDevice(2, "/srv/btrfs.img");
    // A qcow2 image served by qemu-nbd, which holds it open, its first
    // partition mounted.
    root_.makeSymlink("proc/self/ns/mnt", "mnt:[4026531841]");
    const std::string qcow = root_.path() + "/vm/disk.qcow2";
    root_.writeFile("vm/disk.qcow2", "QFI\xfb");
    root_.addNbdDevice(0, "4100");
    root_.addProcess("4100", {"qemu-nbd", "--connect=/dev/nbd0", "-f", "qcow2", qcow}, "/",
                     "mnt:[4026531841]");
    root_.addDescriptor("4100", 9, qcow, "pos:\t0\nflags:\t02\n");
    root_.addPartitionOf("nbd0", 1, "43:1");
    // Another, started with a relative name from the image's folder, now in
    // / as qemu-nbd is once it has detached.
    const std::string relative = root_.path() + "/vm/images/relative.qcow2";
    root_.writeFile("vm/images/relative.qcow2", "QFI\xfb");
    root_.addNbdDevice(2, "4102");
    root_.addProcess("4102", {"qemu-nbd", "-c", "/dev/nbd2", "relative.qcow2"}, "/",
                     "mnt:[4026531841]", root_.path() + "/vm/images");
    root_.addDescriptor("4102", 9, relative, "pos:\t0\nflags:\t02\n");
    // What must give no image: an nbd device whose server names no file, and
    // a holder link that leads outside /sys/block.
    root_.addNbdDevice(1, "4101", {"qemu-nbd", "-c", "/dev/nbd1"});
    root_.addLoopDevice(3, "/srv/other.img");
    root_.addHolderOutsideSysBlock("loop3", 9);
    // A squashfs image served by squashfuse, started as "squashfuse
    // 'Disk Images/tools.sqfs' mnt" from the image's parent folder, now in /
    // of the fake, its root (its environment's PWD says where it started;
    // this machine's own / would be a folder it went into, as bindfs goes
    // into the one it serves), its mount bound to a second place; and an
    // sshfs mount, which serves no file.
    const std::string image = root_.path() + "/home/ann/Disk Images/tools.sqfs";
    root_.writeFile("home/ann/Disk Images/tools.sqfs", "hsqs");
    root_.addProcess("4200", {"squashfuse", "Disk Images/tools.sqfs", "mnt"}, root_.path(),
                     "mnt:[4026531841]", root_.path() + "/home/ann");
    root_.addDescriptor("4200", 3, image, "pos:\t0\nflags:\t0100000\n");
    root_.addDescriptor("4200", 4, "/dev/fuse", "pos:\t0\nflags:\t02\nfuse_connection:\t61\n");
    root_.addProcess("4201", {"sshfs", "ann@host:/srv", "/mnt/remote"}, "/", "mnt:[4026531841]");
    root_.addDescriptor("4201", 3, "socket:[991]", "pos:\t0\nflags:\t02\n");
    root_.addDescriptor("4201", 4, "/dev/fuse", "pos:\t0\nflags:\t02\nfuse_connection:\t62\n");

    root_.writeFile(
        "proc/self/mountinfo",
        "21 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "30 21 253:0 / /mnt/vault rw,relatime - ext4 /dev/mapper/vault rw\n"
        "31 21 253:2 / /media/ann/Home\\040Files rw shared:7 - ext4 /dev/mapper/home_crypt rw\n"
        "32 21 0:52 / /mnt/btrfs rw,relatime - btrfs /dev/loop2 rw,space_cache=v2\n"
        "33 21 0:52 /snapshots /mnt/snapshots rw - btrfs /dev/loop2 rw\n"
        "34 21 43:1 / /mnt/qcow rw - ext4 /dev/nbd0p1 rw\n"
        "35 21 43:16 / /mnt/nbd1 rw - ext4 /dev/nbd1 rw\n"
        "40 21 43:32 / /mnt/relative rw - ext4 /dev/nbd2 rw\n"
        "36 21 253:9 / /mnt/elsewhere rw - ext4 /dev/dm-9 rw\n"
        "37 21 0:61 / /home/ann/mnt rw,nosuid - fuse.squashfuse squashfuse rw\n"
        "38 21 0:61 / /srv/tools\\040copy rw,nosuid - fuse.squashfuse squashfuse rw\n"
        "39 21 0:62 / /mnt/remote rw,nosuid - fuse.sshfs ann@host:/srv rw\n");
  }

  ProgramRun lookUp(const std::string& mountPoint) {
    const char* path = std::getenv("PATH");
    return runProgram(
        WHICHIMAGE_BINARY, {"-n", mountPoint},
        {"PATH=" + root_.path() + "/bin:" + (path == nullptr ? "/usr/bin:/bin" : path),
         "SHELL=/bin/sh", "HDIUTIL_ROOT=" + root_.path()},
        root_);
  }

  FakeRoot root_;
};

TEST_F(WhichimageWithHdiutilTest, PrintsTheImageBehindEachKindOfStack) {
  struct Case {
    const char* mountPoint;
    const char* output;
  } cases[] = {
      {"/mnt/vault", "/home/ann/vault.img\n"},
      {"/media/ann/Home Files", "/home/ann/Disk Images/laptop.img\n"},
      {"/mnt/btrfs", "/srv/btrfs.img\n"},
      {"/mnt/snapshots", "/srv/btrfs.img\n"},
      {"/mnt/qcow", "@/vm/disk.qcow2\n"},
      {"/mnt/nbd1", ""},
      {"/mnt/relative", "@/vm/images/relative.qcow2\n"},
      {"/mnt/elsewhere", ""},
      {"/home/ann/mnt", "@/home/ann/Disk Images/tools.sqfs\n"},
      {"/srv/tools copy", "@/home/ann/Disk Images/tools.sqfs\n"},
      {"/mnt/remote", ""},
      {"/", ""},
  };
  for (const Case& c : cases) {
    ProgramRun run = lookUp(c.mountPoint);
    // "@" stands for the fake root, where the servers' files lie.
    std::string output = c.output;
    if (!output.empty() && output.front() == '@') output = root_.path() + output.substr(1);
    EXPECT_EQ(run.status, 0) << c.mountPoint;
    EXPECT_EQ(run.out, output) << c.mountPoint;
    EXPECT_EQ(run.err, "") << c.mountPoint;
  }
}

}  // namespace
}  // namespace whichimage::hdiutil
