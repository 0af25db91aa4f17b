/*
 * Builds image records for block devices, leaving it to the caller's DeviceReader to find the
 * image behind each one. readNumberedImageDevices walks sys/block under the root and calls that
 * reader for each matching name; readImageDevice fills in the block devices and write access once
 * an image path is known. Both keep absence apart from failure: an empty optional means there is
 * nothing to list, an Error ends the work.
 */
#include "image_devices.h"

#include <utility>

#include "block_directory.h"
#include "device_stack.h"
#include "file_reading.h"

namespace whichimage::hdiutil {

Result<std::optional<ImageDevice>> readImageDevice(const std::string& root,
                                                   const std::string& directory,
                                                   const std::string& deviceName,
                                                   std::string imagePath) {
  Result<std::optional<std::vector<BlockDevice>>> devices =
      readImageBlockDevices(root, directory, deviceName);
  if (!devices) return Error{devices.error()};
  if (!devices.value()) return std::optional<ImageDevice>();
  Result<bool> writable = readWritable(directory);
  if (!writable) return Error{writable.error()};
  return std::optional<ImageDevice>(
      ImageDevice{std::move(imagePath), writable.value(), std::move(*devices.value())});
}

Result<std::vector<ImageDevice>> readNumberedImageDevices(const std::string& root,
                                                          std::string_view prefix,
                                                          const DeviceReader& readDevice) {
  const std::string blockDirectory = root + "/sys/block";
  Result<std::optional<std::vector<std::string>>> names = listDirectoryIfPresent(blockDirectory);
  if (!names) return Error{names.error()};
  // Without a sys/block directory the result is an empty list, not an error.
  if (!names.value()) return std::vector<ImageDevice>();

  std::vector<Numbered<ImageDevice>> found;
  for (const std::string& name : *names.value()) {
    std::optional<unsigned> number = numberAfterPrefix(name, prefix);
    if (!number) continue;
    Result<std::optional<ImageDevice>> device = readDevice(root, blockDirectory + "/" + name, name);
    // One device's error discards those already found, so a caller never gets a partial list.
    if (!device) return Error{device.error()};
    if (device.value()) found.push_back(Numbered<ImageDevice>{*number, std::move(*device.value())});
  }
  return inNumberOrder(std::move(found));
}

}  // namespace whichimage::hdiutil
