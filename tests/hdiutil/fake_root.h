// A temporary directory that stands for the root of /sys and /proc in tests,
// filled with the few files that the listing is read from, and removed with
// everything in it when the test ends.
#pragma once

#include <string>
#include <string_view>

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

  /// A loop device as /sys shows it: its number, read-only flag, backing file
  /// (none when empty: a detached device) and partitions by device number.
  void addLoopDevice(unsigned number, std::string_view backingFile, bool readOnly = false) const;
  void addPartition(unsigned loopNumber, unsigned partition, std::string_view deviceNumber) const;

 private:
  std::string path_;
};

}  // namespace whichimage::hdiutil
