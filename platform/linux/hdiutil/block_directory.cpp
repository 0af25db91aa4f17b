/*
 * Turns a block device's sysfs directory into a list of devices, the whole one first and its
 * partitions after it. Small attribute files are read as text and parsed, and names are matched by
 * prefix and number. Throughout, something absent is an empty optional or an empty list, while a
 * failed read is an Error passed up unchanged, so callers can tell a device that is not there from
 * one that could not be read.
 */
#include "block_directory.h"

#include <charconv>
#include <cstddef>
#include <utility>

#include "file_reading.h"

namespace whichimage::hdiutil {

namespace {

// The attributes read this way are a few digits or a short name.
constexpr std::size_t kMaxAttributeBytes = 4096;

/// The partitions of a device: the subdirectories named after it
/// ("loop3p1") that have a device number.
Result<std::vector<BlockDevice>> readPartitions(const std::string& directory,
                                                const std::string& deviceName) {
  Result<std::optional<std::vector<std::string>>> names = listDirectoryIfPresent(directory);
  if (!names) return Error{names.error()};
  if (!names.value()) return std::vector<BlockDevice>();
  std::vector<Numbered<BlockDevice>> partitions;
  // With deviceName "loop3", "loop3p1" gives 1, while "queue" and a bare "loop3p" are skipped. A
  // matching name without a usable device number is skipped too, but a failed read abandons the
  // whole list.
  for (std::string& name : *names.value()) {
    std::optional<unsigned> number = numberAfterPrefix(name, deviceName + "p");
    if (!number) continue;
    Result<std::optional<DeviceNumber>> device = readDeviceNumber(directory + "/" + name);
    if (!device) return Error{device.error()};
    if (!device.value()) continue;
    // Built before name is moved into the BlockDevice below, which leaves name unspecified.
    std::string devEntry = "/dev/" + name;
    partitions.push_back(Numbered<BlockDevice>{
        *number, BlockDevice{std::move(name), *device.value(), std::move(devEntry)}});
  }
  return inNumberOrder(std::move(partitions));
}

}  // namespace

// The digits must fill the rest of the name: after "loop", "loop12" gives 12, but "loop3p1" stops
// at the "p" and gives nothing. A sign, or a number too large for unsigned, gives nothing as well.
std::optional<unsigned> numberAfterPrefix(std::string_view name, std::string_view prefix) {
  if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::string_view digits = name.substr(prefix.size());
  unsigned number = 0;
  const char* end = digits.data() + digits.size();
  std::from_chars_result result = std::from_chars(digits.data(), end, number);
  if (result.ec != std::errc() || result.ptr != end) return std::nullopt;
  return number;
}

std::string withoutFinalNewline(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

Result<std::optional<std::string>> readAttribute(const std::string& directory,
                                                 const std::string& name) {
  Result<std::optional<std::string>> text =
      readFileIfPresent(directory + "/" + name, kMaxAttributeBytes);
  if (!text) return Error{text.error()};
  if (!text.value()) return std::optional<std::string>();
  return std::optional<std::string>(withoutFinalNewline(std::move(*text.value())));
}

Result<std::optional<DeviceNumber>> readDeviceNumber(const std::string& directory) {
  Result<std::optional<std::string>> text = readAttribute(directory, "dev");
  if (!text) return Error{text.error()};
  if (!text.value()) return std::optional<DeviceNumber>();
  // The line feed is already gone here, so "7:0\n" in the file is parsed as "7:0".
  return parseDeviceNumber(*text.value());
}

Result<bool> readWritable(const std::string& directory) {
  Result<std::optional<std::string>> readOnly = readAttribute(directory, "ro");
  if (!readOnly) return Error{readOnly.error()};
  // Only an exact "0" counts as writable; a missing file or any other text gives false.
  return readOnly.value() && *readOnly.value() == "0";
}

Result<std::optional<std::vector<BlockDevice>>> readDeviceWithPartitions(
    const std::string& directory, const std::string& deviceName) {
  Result<std::optional<DeviceNumber>> whole = readDeviceNumber(directory);
  if (!whole) return Error{whole.error()};
  // Without a number for the whole device, its partitions are not looked for.
  if (!whole.value()) return std::optional<std::vector<BlockDevice>>();
  Result<std::vector<BlockDevice>> partitions = readPartitions(directory, deviceName);
  if (!partitions) return Error{partitions.error()};

  std::vector<BlockDevice> devices;
  devices.reserve(partitions.value().size() + 1);
  devices.push_back(BlockDevice{deviceName, *whole.value(), "/dev/" + deviceName});
  for (BlockDevice& partition : partitions.value()) devices.push_back(std::move(partition));
  return std::optional<std::vector<BlockDevice>>(std::move(devices));
}

}  // namespace whichimage::hdiutil
