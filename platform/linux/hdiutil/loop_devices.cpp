#include "loop_devices.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>

#include "block_directory.h"
#include "device_stack.h"
#include "file_reading.h"

namespace whichimage::hdiutil {

namespace {

// backing_file holds a path and the kernel prints at most a page of it.
constexpr std::size_t kMaxBackingFileBytes = std::size_t{64} * 1024;

/// One loop device, or nothing when it has no backing file or vanished.
Result<std::optional<ImageDevice>> readLoopDevice(const std::string& root,
                                                  const std::string& directory,
                                                  const std::string& deviceName) {
  Result<std::optional<std::string>> backingFile =
      readFileIfPresent(directory + "/loop/backing_file", kMaxBackingFileBytes);
  if (!backingFile) return Error{backingFile.error()};
  if (!backingFile.value() || backingFile.value()->empty()) return std::optional<ImageDevice>();

  Result<std::optional<std::vector<BlockDevice>>> devices =
      readImageBlockDevices(root, directory, deviceName);
  if (!devices) return Error{devices.error()};
  if (!devices.value()) return std::optional<ImageDevice>();
  Result<bool> writable = readWritable(directory);
  if (!writable) return Error{writable.error()};

  ImageDevice loop;
  loop.imagePath = withoutFinalNewline(std::move(*backingFile.value()));
  loop.writable = writable.value();
  loop.blockDevices = std::move(*devices.value());
  return std::optional<ImageDevice>(std::move(loop));
}

}  // namespace

Result<std::vector<ImageDevice>> readLoopDevices(const std::string& root) {
  const std::string blockDirectory = root + "/sys/block";
  Result<std::optional<std::vector<std::string>>> names = listDirectoryIfPresent(blockDirectory);
  if (!names) return Error{names.error()};
  if (!names.value()) return std::vector<ImageDevice>();

  struct NumberedLoop {
    unsigned number;
    ImageDevice loop;
  };
  std::vector<NumberedLoop> loops;
  for (const std::string& name : *names.value()) {
    std::optional<unsigned> number = numberAfterPrefix(name, "loop");
    if (!number) continue;
    Result<std::optional<ImageDevice>> loop =
        readLoopDevice(root, blockDirectory + "/" + name, name);
    if (!loop) return Error{loop.error()};
    if (loop.value()) loops.push_back(NumberedLoop{*number, std::move(*loop.value())});
  }
  std::sort(loops.begin(), loops.end(),
            [](const NumberedLoop& a, const NumberedLoop& b) { return a.number < b.number; });
  std::vector<ImageDevice> devices;
  devices.reserve(loops.size());
  for (NumberedLoop& entry : loops) devices.push_back(std::move(entry.loop));
  return devices;
}

}  // namespace whichimage::hdiutil
