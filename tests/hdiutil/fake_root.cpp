#include "fake_root.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <system_error>

namespace whichimage::hdiutil {

FakeRoot::FakeRoot() {
  char pattern[] = "/tmp/hdiutil-root-XXXXXX";
  const char* created = ::mkdtemp(pattern);
  EXPECT_NE(created, nullptr);
  if (created != nullptr) path_ = created;
}

FakeRoot::~FakeRoot() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void FakeRoot::makeDirectory(const std::string& relativePath) const {
  std::error_code error;
  std::filesystem::create_directories(path_ + "/" + relativePath, error);
  EXPECT_FALSE(error) << relativePath << ": " << error.message();
}

void FakeRoot::writeFile(const std::string& relativePath, std::string_view content) const {
  std::filesystem::path file = path_ + "/" + relativePath;
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  EXPECT_FALSE(error) << relativePath << ": " << error.message();
  std::ofstream out(file, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  EXPECT_TRUE(out.good()) << relativePath;
}

void FakeRoot::addLoopDevice(unsigned number, std::string_view backingFile, bool readOnly) const {
  const std::string directory = "sys/block/loop" + std::to_string(number);
  writeFile(directory + "/dev", "7:" + std::to_string(number) + "\n");
  writeFile(directory + "/ro", readOnly ? "1\n" : "0\n");
  if (!backingFile.empty())
    writeFile(directory + "/loop/backing_file", std::string(backingFile) + "\n");
}

void FakeRoot::addPartition(unsigned loopNumber, unsigned partition,
                            std::string_view deviceNumber) const {
  const std::string name = "loop" + std::to_string(loopNumber);
  const std::string directory = "sys/block/" + name + "/" + name + "p" + std::to_string(partition);
  writeFile(directory + "/dev", std::string(deviceNumber) + "\n");
  writeFile(directory + "/partition", std::to_string(partition) + "\n");
}

}  // namespace whichimage::hdiutil
