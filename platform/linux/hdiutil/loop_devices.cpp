#include "loop_devices.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "file_reading.h"

namespace whichimage::hdiutil {

namespace {

// backing_file holds a path and the kernel prints at most a page of it; the
// other attributes read here are a few digits.
constexpr std::size_t kMaxBackingFileBytes = 64 * 1024;
constexpr std::size_t kMaxAttributeBytes = 4096;

/// The number in a name such as "loop12" after the given prefix, so that
/// loop2 sorts before loop10; names of another shape give nothing.
std::optional<unsigned> numberAfterPrefix(std::string_view name, std::string_view prefix) {
  if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::string_view digits = name.substr(prefix.size());
  unsigned number = 0;
  const char* end = digits.data() + digits.size();
  std::from_chars_result result = std::from_chars(digits.data(), end, number);
  if (result.ec != std::errc() || result.ptr != end) return std::nullopt;
  return number;
}

/// An attribute's text without the one line feed that the kernel ends it with.
std::string withoutFinalNewline(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

/// The device number in <directory>/dev; nothing when it is missing or not a
/// device number.
Result<std::optional<DeviceNumber>> readDeviceNumber(const std::string& directory) {
  Result<std::optional<std::string>> text =
      readFileIfPresent(directory + "/dev", kMaxAttributeBytes);
  if (!text) return Error{text.error()};
  if (!text.value()) return std::optional<DeviceNumber>();
  return parseDeviceNumber(withoutFinalNewline(std::move(*text.value())));
}

struct NumberedDevice {
  unsigned number;
  BlockDevice device;
};

void sortByNumber(std::vector<NumberedDevice>& devices) {
  std::sort(devices.begin(), devices.end(),
            [](const NumberedDevice& a, const NumberedDevice& b) { return a.number < b.number; });
}

/// The partitions of a loop device: the subdirectories named after it
/// ("loop3p1") that have a device number.
Result<std::vector<BlockDevice>> readPartitions(const std::string& directory,
                                                const std::string& deviceName) {
  Result<std::optional<std::vector<std::string>>> names = listDirectoryIfPresent(directory);
  if (!names) return Error{names.error()};
  std::vector<NumberedDevice> partitions;
  if (!names.value()) return std::vector<BlockDevice>();
  for (std::string& name : *names.value()) {
    std::optional<unsigned> number = numberAfterPrefix(name, deviceName + "p");
    if (!number) continue;
    Result<std::optional<DeviceNumber>> device = readDeviceNumber(directory + "/" + name);
    if (!device) return Error{device.error()};
    if (!device.value()) continue;
    partitions.push_back(NumberedDevice{*number, BlockDevice{std::move(name), *device.value()}});
  }
  sortByNumber(partitions);
  std::vector<BlockDevice> devices;
  for (NumberedDevice& partition : partitions) devices.push_back(std::move(partition.device));
  return devices;
}

/// One loop device, or nothing when it has no backing file or vanished.
Result<std::optional<LoopDevice>> readLoopDevice(const std::string& directory,
                                                 const std::string& deviceName) {
  Result<std::optional<std::string>> backingFile =
      readFileIfPresent(directory + "/loop/backing_file", kMaxBackingFileBytes);
  if (!backingFile) return Error{backingFile.error()};
  if (!backingFile.value() || backingFile.value()->empty()) return std::optional<LoopDevice>();

  Result<std::optional<DeviceNumber>> whole = readDeviceNumber(directory);
  if (!whole) return Error{whole.error()};
  if (!whole.value()) return std::optional<LoopDevice>();

  Result<std::optional<std::string>> readOnly =
      readFileIfPresent(directory + "/ro", kMaxAttributeBytes);
  if (!readOnly) return Error{readOnly.error()};

  Result<std::vector<BlockDevice>> partitions = readPartitions(directory, deviceName);
  if (!partitions) return Error{partitions.error()};

  LoopDevice loop;
  loop.backingFile = withoutFinalNewline(std::move(*backingFile.value()));
  loop.writable = readOnly.value() && withoutFinalNewline(*readOnly.value()) == "0";
  loop.blockDevices.push_back(BlockDevice{deviceName, *whole.value()});
  for (BlockDevice& partition : partitions.value())
    loop.blockDevices.push_back(std::move(partition));
  return std::optional<LoopDevice>(std::move(loop));
}

}  // namespace

Result<std::vector<LoopDevice>> readLoopDevices(const std::string& root) {
  const std::string blockDirectory = root + "/sys/block";
  Result<std::optional<std::vector<std::string>>> names = listDirectoryIfPresent(blockDirectory);
  if (!names) return Error{names.error()};
  if (!names.value()) return std::vector<LoopDevice>();

  struct NumberedLoop {
    unsigned number;
    LoopDevice loop;
  };
  std::vector<NumberedLoop> loops;
  for (const std::string& name : *names.value()) {
    std::optional<unsigned> number = numberAfterPrefix(name, "loop");
    if (!number) continue;
    Result<std::optional<LoopDevice>> loop = readLoopDevice(blockDirectory + "/" + name, name);
    if (!loop) return Error{loop.error()};
    if (loop.value()) loops.push_back(NumberedLoop{*number, std::move(*loop.value())});
  }
  std::sort(loops.begin(), loops.end(),
            [](const NumberedLoop& a, const NumberedLoop& b) { return a.number < b.number; });
  std::vector<LoopDevice> devices;
  for (NumberedLoop& entry : loops) devices.push_back(std::move(entry.loop));
  return devices;
}

}  // namespace whichimage::hdiutil
