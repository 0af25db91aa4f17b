#include "nbd_devices.h"

#include <gtest/gtest.h>

#include "fake_root.h"

namespace whichimage::hdiutil {
namespace {

const std::string kOurNamespace = "mnt:[4026531841]";
const std::string kReadWrite = "pos:\t0\nflags:\t02100002\nmnt_id:\t31\nino:\t1234\n";
// The tests reuse this for devices other than nbd0, so an expected match rests on the pid and not
// on the --connect argument.
const std::vector<std::string> kServer = {"qemu-nbd", "--connect=/dev/nbd0", "-f", "qcow2"};

std::vector<std::string> serving(std::string image) {
  std::vector<std::string> arguments = kServer;
  arguments.push_back(std::move(image));
  return arguments;
}

/// Server PID of nbdN, given the image by that name, holding the file
/// (under the root) open as descriptor 5; in / when workingDirectory is
/// empty, the shell it was started from having left PWD.
void addServer(const FakeRoot& root, unsigned number, const std::string& pid,
               const std::string& name, const std::string& held,
               const std::string& workingDirectory = "", const std::string& startedIn = "",
               const std::string& mountNamespace = kOurNamespace) {
  root.addNbdDevice(number, pid);
  root.addProcess(pid, serving(name), workingDirectory.empty() ? "/" : workingDirectory,
                  mountNamespace, startedIn);
  root.writeFile(held, "QFI\xfb");
  root.addDescriptor(pid, 5, root.path() + "/" + held, kReadWrite);
  root.addDescriptor(pid, 0, "/dev/null", kReadWrite);
}

Result<std::vector<ImageDevice>> readDevices(const FakeRoot& root) {
  return readNbdDevices(root.path(), NameLookup({}));
}

TEST(NbdDevicesTest, ListsTheFileTheServerHoldsThatItsCommandLineNames) {
  FakeRoot root;
  root.makeSymlink("proc/self/ns/mnt", kOurNamespace);
  const std::string images = root.path() + "/images";
  addServer(root, 10, "4010", images + "/ten.vdi", "images/ten.vdi");
  root.writeFile(FakeRoot::deviceDirectory("nbd10") + "/ro", "1\n");
  addServer(root, 2, "4002", images + "/disk.qcow2", "images/disk.qcow2");
  root.addPartitionOf("nbd2", 1, "43:33");
  root.addDeviceMapper(0, "vault");
  root.stack("dm-0", "nbd2/nbd2p1");
  // Relative names: from the working directory, and from the PWD of a
  // server that went to / when it detached.
  addServer(root, 3, "4003", "images/rel.vmdk", "images/rel.vmdk", root.path());
  addServer(root, 4, "4004", "rel.vhdx", "images/rel.vhdx", "", images);
  // A symbolic link: the file behind it, as the kernel names it.
  root.makeSymlink("links/linked.qcow2", "../images/target.qcow2");
  addServer(root, 5, "4005", "../links/linked.qcow2", "images/target.qcow2", "", images);
  // The device names a thread of the server (its pid file is written by
  // the serving thread); the thread's status names the process.
  addServer(root, 6, "4006", images + "/threaded.qcow2", "images/threaded.qcow2");
  root.writeFile(FakeRoot::deviceDirectory("nbd6") + "/pid", "4107\n");
  root.writeFile("proc/4107/status", "Name:\tqemu-nbd\nTgid:\t4006\nPid:\t4107\n");

  Result<std::vector<ImageDevice>> found = readDevices(root);
  ASSERT_TRUE(found.ok()) << found.error();
  std::vector<ImageDevice> expected = {
      {images + "/disk.qcow2",
       true,
       {{"nbd2", {43, 32}, "/dev/nbd2"},
        {"nbd2p1", {43, 33}, "/dev/nbd2p1"},
        {"dm-0", {253, 0}, "/dev/mapper/vault"}}},
      {images + "/rel.vmdk", true, {{"nbd3", {43, 48}, "/dev/nbd3"}}},
      {images + "/rel.vhdx", true, {{"nbd4", {43, 64}, "/dev/nbd4"}}},
      {images + "/target.qcow2", true, {{"nbd5", {43, 80}, "/dev/nbd5"}}},
      {images + "/threaded.qcow2", true, {{"nbd6", {43, 96}, "/dev/nbd6"}}},
      {images + "/ten.vdi", false, {{"nbd10", {43, 160}, "/dev/nbd10"}}},
  };
  EXPECT_EQ(found.value(), expected);
}

TEST(NbdDevicesTest, LeavesOutDevicesWithoutAServerThatHoldsTheFileItNames) {
  FakeRoot root;
  root.makeSymlink("proc/self/ns/mnt", kOurNamespace);
  root.addNbdDevice(0, std::nullopt);  // not connected, or served from elsewhere
  const std::string badPids[] = {"", "abc", "12x", "-5", "0", "99999999999999999999"};
  unsigned number = 1;
  for (const std::string& pid : badPids) {
    root.addNbdDevice(number, std::nullopt);
    root.writeFile(FakeRoot::deviceDirectory("nbd" + std::to_string(number)) + "/pid", pid + "\n");
    ++number;
  }
  root.writeFile("proc/abc/cmdline", std::string("qemu-nbd\0/images/a.img\0", 23));
  root.addNbdDevice(10, "4010");                                    // the server has ended
  root.addNbdDevice(11, "4011", {"qemu-nbd", "-c", "/dev/nbd11"});  // no file
  root.addNbdDevice(12, "4012", serving("nbd://example.org/x"));    // no file either
  root.addNbdDevice(15, "4015", {"nbd-client", "-unix", "/run/nbd.sock", "/dev/nbd15"});
  root.addNbdDevice(13, "4013");
  root.makeDirectory("proc/4013/cmdline");  // unreadable
  root.addNbdDevice(14, "4014");
  root.writeFile("proc/4014/cmdline", std::string(2 << 20, 'x'));  // absurdly long
  const std::string images = root.path() + "/images";
  // Detached to / with a relative name: the file / would give is not the
  // one held, and the PWD is stale.
  root.writeFile("disk.qcow2", "another");
  addServer(root, 16, "4016", "disk.qcow2", "images/disk.qcow2", "", root.path());
  // The name leads to a file, but not to the one the server holds.
  root.writeFile("images/named.qcow2", "named");
  addServer(root, 17, "4017", images + "/named.qcow2", "images/held.qcow2");
  // In another mount namespace: its names are not ours.
  addServer(root, 18, "4018", images + "/theirs.qcow2", "images/theirs.qcow2", "", "",
            "mnt:[4026532999]");
  // Named through a folder: the folder is not the file.
  addServer(root, 19, "4019", images, "images/inside.qcow2");

  Result<std::vector<ImageDevice>> found = readDevices(root);
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_TRUE(found.value().empty());
}

}  // namespace
}  // namespace whichimage::hdiutil
