#include "loop_devices.h"

#include <cstddef>
#include <optional>
#include <utility>

#include "block_directory.h"
#include "file_reading.h"
#include "image_devices.h"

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

  return readImageDevice(root, directory, deviceName,
                         withoutFinalNewline(std::move(*backingFile.value())));
}

}  // namespace

Result<std::vector<ImageDevice>> readLoopDevices(const std::string& root) {
  return readNumberedImageDevices(root, "loop", readLoopDevice);
}

}  // namespace whichimage::hdiutil
