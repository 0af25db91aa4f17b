// A temporary directory that stands for the root of /sys and /proc in tests,
// filled with the few files that the listing is read from, laid out as the
// kernel lays them out (each device's directory under sys/devices, named by a
// symlink in sys/block; holders and slaves as symlinks), and removed with
// everything in it when the test ends.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace whichimage::hdiutil {

class FakeRoot {
 public:
  FakeRoot();
  FakeRoot(const FakeRoot&) = delete;
  FakeRoot& operator=(const FakeRoot&) = delete;
  ~FakeRoot();

  const std::string& path() const { return path_; }

  /// Writes a file at a path relative to the root, making its directories.
  void writeFile(const std::string& relativePath, std::string_view content) const;

  /// Makes a directory (and its parents) relative to the root.
  void makeDirectory(const std::string& relativePath) const;

  /// Makes a symlink at a path relative to the root, making its directory.
  void makeSymlink(const std::string& relativePath, const std::string& target) const;

  /// A block device's directory in sys/devices, with its device number and
  /// read-only flag, named by sys/block/NAME.
  void addBlockDevice(const std::string& name, std::string_view deviceNumber,
                      bool readOnly = false) const;

  /// A loop device as /sys shows it: its number, read-only flag, backing file
  /// (none when empty: a detached device) and partitions by device number.
  void addLoopDevice(unsigned number, std::string_view backingFile, bool readOnly = false) const;
  void addPartition(unsigned loopNumber, unsigned partition, std::string_view deviceNumber) const;
  void addPartitionOf(const std::string& deviceName, unsigned partition,
                      std::string_view deviceNumber) const;

  /// Device-mapper device dm-N (device number 253:N), with the name in its
  /// dm/name unless that is empty.
  void addDeviceMapper(unsigned number, std::string_view mapperName) const;

  /// Stacks a device on another, or on a partition ("loop0/loop0p2"): a
  /// holders/ link from below and a slaves/ link from above.
  void stack(const std::string& holder, const std::string& lower) const;

  /// Loop device loopN on backingFile with two partitions and, on the second,
  /// an encrypted volume on a logical volume: the volume dm-<volume> named
  /// volumeName, the encrypted one on it dm-<volume + 1> named encryptedName.
  void addEncryptedVolumeOnPartition(unsigned loopNumber, std::string_view backingFile,
                                     unsigned volume, std::string_view volumeName,
                                     std::string_view encryptedName) const;

  /// A holder of lower, dm-N, whose link leads outside sys/block to a
  /// directory that has a device number all the same.
  void addHolderOutsideSysBlock(const std::string& lower, unsigned mapperNumber) const;

  /// Network block device nbdN (43:N*16), with the server's pid where one is
  /// given, and that process's command line where arguments are given.
  void addNbdDevice(unsigned number, std::optional<std::string> pid,
                    const std::vector<std::string>& commandLine = {}) const;

  /// Process PID under proc/: its command line, its status (a thread group
  /// of its own), its root (the fake's) and, where given, its working
  /// directory, the link of its mount namespace (ns/mnt) and the PWD of its
  /// environment.
  void addProcess(const std::string& pid, const std::vector<std::string>& commandLine,
                  const std::string& workingDirectory = "", const std::string& mountNamespace = "",
                  const std::string& startedIn = "") const;

  /// Descriptor fd of process PID: a link to target (any text, as the kernel
  /// writes it) and its fdinfo.
  void addDescriptor(const std::string& pid, unsigned fd, const std::string& target,
                     std::string_view fdinfo) const;

  /// The relative path of a device's own directory: "sys/devices/virtual/
  /// block/loop0", or ".../loop0/loop0p2" for a partition given as
  /// "loop0/loop0p2".
  static std::string deviceDirectory(const std::string& device);

 private:
  std::string path_;
};

}  // namespace whichimage::hdiutil
