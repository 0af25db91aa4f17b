/*
 * Builds a throwaway directory tree that imitates the parts of /sys and /proc a test needs, so
 * code that takes a root path can run on it without real devices or processes. The device and
 * process helpers all come down to writeFile and makeSymlink, which take paths relative to the
 * temporary root. Filesystem errors are recorded as test failures and not thrown, so a test
 * carries on after one. Devices live under sys/devices/virtual/block with links from sys/block,
 * and a device has to be added before its partitions.
 */
#include "fake_root.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <system_error>

namespace whichimage::hdiutil {

FakeRoot::FakeRoot() {
  // mkdtemp replaces the X characters in place, so this must be a writable array and not a pointer
  // to a literal.
  char pattern[] = "/tmp/hdiutil-root-XXXXXX";
  const char* created = ::mkdtemp(pattern);
  EXPECT_NE(created, nullptr);
  if (created != nullptr) path_ = created;
}

FakeRoot::~FakeRoot() {
  // An empty path means that mkdtemp failed and there is nothing to remove.
  if (path_.empty()) return;
  std::error_code ignored;
  // remove_all deletes symlinks without following them, which matters because each proc/<pid>/root
  // link points back at this tree.
  std::filesystem::remove_all(path_, ignored);
}

void FakeRoot::makeDirectory(const std::string& relativePath) const {
  std::error_code error;
  std::filesystem::create_directories(path_ + "/" + relativePath, error);
  EXPECT_FALSE(error) << relativePath << ": " << error.message();
}

// Replaces the content of an existing file. The length comes from the view, so content with NUL
// bytes, such as a cmdline, is written whole.
void FakeRoot::writeFile(const std::string& relativePath, std::string_view content) const {
  std::filesystem::path file = path_ + "/" + relativePath;
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  EXPECT_FALSE(error) << relativePath << ": " << error.message();
  std::ofstream out(file, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  EXPECT_TRUE(out.good()) << relativePath;
}

// The target is stored as given and need not exist, which lets tests make dangling links. A
// relative target counts from the link's own directory. Making the same link twice fails the test.
void FakeRoot::makeSymlink(const std::string& relativePath, const std::string& target) const {
  std::filesystem::path link = path_ + "/" + relativePath;
  std::error_code error;
  std::filesystem::create_directories(link.parent_path(), error);
  EXPECT_FALSE(error) << relativePath << ": " << error.message();
  std::filesystem::create_symlink(target, link, error);
  EXPECT_FALSE(error) << relativePath << ": " << error.message();
}

// The result is relative to the root. A partition is named through its disk, as in
// "loop0/loop0p1".
std::string FakeRoot::deviceDirectory(const std::string& device) {
  return "sys/devices/virtual/block/" + device;
}

void FakeRoot::addBlockDevice(const std::string& name, std::string_view deviceNumber,
                              bool readOnly) const {
  const std::string directory = deviceDirectory(name);
  writeFile(directory + "/dev", std::string(deviceNumber) + "\n");
  writeFile(directory + "/ro", readOnly ? "1\n" : "0\n");
  makeSymlink("sys/block/" + name, "../devices/virtual/block/" + name);
}

void FakeRoot::addLoopDevice(unsigned number, std::string_view backingFile, bool readOnly) const {
  const std::string name = "loop" + std::to_string(number);
  addBlockDevice(name, "7:" + std::to_string(number), readOnly);
  if (!backingFile.empty())
    writeFile(deviceDirectory(name) + "/loop/backing_file", std::string(backingFile) + "\n");
}

void FakeRoot::addPartition(unsigned loopNumber, unsigned partition,
                            std::string_view deviceNumber) const {
  addPartitionOf("loop" + std::to_string(loopNumber), partition, deviceNumber);
}

// Writes through the sys/block link, so the files of md0p1 land in
// sys/devices/virtual/block/md0/md0p1. If the device were not there yet, a real directory would
// take the link's name and adding the device later would fail.
void FakeRoot::addPartitionOf(const std::string& deviceName, unsigned partition,
                              std::string_view deviceNumber) const {
  const std::string directory =
      "sys/block/" + deviceName + "/" + deviceName + "p" + std::to_string(partition);
  writeFile(directory + "/dev", std::string(deviceNumber) + "\n");
  writeFile(directory + "/partition", std::to_string(partition) + "\n");
}

// An empty mapperName leaves out dm/name altogether, which differs from a name file holding only a
// newline.
void FakeRoot::addDeviceMapper(unsigned number, std::string_view mapperName) const {
  const std::string name = "dm-" + std::to_string(number);
  addBlockDevice(name, "253:" + std::to_string(number));
  if (!mapperName.empty())
    writeFile(deviceDirectory(name) + "/dm/name", std::string(mapperName) + "\n");
}

// Links both ways: the holder appears in the lower device's holders, and the lower device in the
// holder's slaves. The targets are worked out from the path text alone, counted from the directory
// containing the link: for dm-0 on loop0/loop0p2 they are "../../../dm-0" and
// "../../loop0/loop0p2". The lower device may be a partition path, but the holder must be a plain
// name because it becomes the link's name.
void FakeRoot::stack(const std::string& holder, const std::string& lower) const {
  const std::filesystem::path holderDirectory = deviceDirectory(holder);
  const std::filesystem::path lowerDirectory = deviceDirectory(lower);
  const std::string lowerName = lowerDirectory.filename().string();
  makeSymlink(deviceDirectory(lower) + "/holders/" + holder,
              holderDirectory.lexically_relative(lowerDirectory / "holders").string());
  makeSymlink(deviceDirectory(holder) + "/slaves/" + lowerName,
              lowerDirectory.lexically_relative(holderDirectory / "slaves").string());
}

// Uses two device-mapper numbers, volume and volume + 1, so callers must keep both free. Partition
// numbers don't collide between loop devices: loop0 gets 259:0 and 259:1, loop1 gets 259:2 and
// 259:3. Nothing is stacked on the first partition.
void FakeRoot::addEncryptedVolumeOnPartition(unsigned loopNumber, std::string_view backingFile,
                                             unsigned volume, std::string_view volumeName,
                                             std::string_view encryptedName) const {
  const std::string loop = "loop" + std::to_string(loopNumber);
  addLoopDevice(loopNumber, backingFile);
  addPartition(loopNumber, 1, "259:" + std::to_string(2 * loopNumber));
  addPartition(loopNumber, 2, "259:" + std::to_string(2 * loopNumber + 1));
  addDeviceMapper(volume, volumeName);
  stack("dm-" + std::to_string(volume), loop + "/" + loop + "p2");
  addDeviceMapper(volume + 1, encryptedName);
  stack("dm-" + std::to_string(volume + 1), "dm-" + std::to_string(volume));
}

// The holder gets a valid dev file but no entry in sys/block, and its link is absolute.
void FakeRoot::addHolderOutsideSysBlock(const std::string& lower, unsigned mapperNumber) const {
  const std::string name = "dm-" + std::to_string(mapperNumber);
  writeFile("elsewhere/" + name + "/dev", "253:" + std::to_string(mapperNumber) + "\n");
  makeSymlink(deviceDirectory(lower) + "/holders/" + name, path_ + "/elsewhere/" + name);
}

void FakeRoot::addNbdDevice(unsigned number, std::optional<std::string> pid,
                            const std::vector<std::string>& commandLine) const {
  const std::string name = "nbd" + std::to_string(number);
  // Minors are spaced 16 apart, so nbd2 is 43:32.
  addBlockDevice(name, "43:" + std::to_string(number * 16));
  // Without a pid there is no pid file; with a pid but no command line, the pid file names a
  // process that has no proc entry.
  if (!pid) return;
  writeFile(deviceDirectory(name) + "/pid", *pid + "\n");
  if (commandLine.empty()) return;
  addProcess(*pid, commandLine);
}

void FakeRoot::addProcess(const std::string& pid, const std::vector<std::string>& commandLine,
                          const std::string& workingDirectory, const std::string& mountNamespace,
                          const std::string& startedIn) const {
  // Each argument ends in a NUL, the last one too, as in the kernel's cmdline: "sleep", "100000"
  // becomes 13 bytes. An empty command line gives an empty file.
  std::string arguments;
  for (const std::string& argument : commandLine) {
    arguments.append(argument);
    arguments.push_back('\0');
  }
  writeFile("proc/" + pid + "/cmdline", arguments);
  writeFile("proc/" + pid + "/status", "Name:\tserver\nUmask:\t0022\nTgid:\t" + pid + "\n");
  // The explicit length 15 keeps the NUL inside the literal; without it the string would stop
  // after "HOME=/root" and PWD would be lost.
  if (!startedIn.empty())
    writeFile("proc/" + pid + "/environ",
              std::string("HOME=/root\0PWD=", 15) + startedIn + std::string(1, '\0'));
  if (!workingDirectory.empty()) makeSymlink("proc/" + pid + "/cwd", workingDirectory);
  // The process's root is the fake root itself, so paths looked up through this link stay within
  // the tree.
  makeSymlink("proc/" + pid + "/root", path_);
  if (!mountNamespace.empty()) makeSymlink("proc/" + pid + "/ns/mnt", mountNamespace);
}

// The target is only link text, so it can name something that doesn't exist in the tree.
void FakeRoot::addDescriptor(const std::string& pid, unsigned fd, const std::string& target,
                             std::string_view fdinfo) const {
  makeSymlink("proc/" + pid + "/fd/" + std::to_string(fd), target);
  writeFile("proc/" + pid + "/fdinfo/" + std::to_string(fd), fdinfo);
}

}  // namespace whichimage::hdiutil
