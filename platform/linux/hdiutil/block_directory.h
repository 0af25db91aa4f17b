// What a block device's directory in /sys says about it: its device number,
// whether it is read-only, and its partitions, which the kernel puts in
// subdirectories named after the device ("loop3p1", "nbd0p2").
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "image_device.h"

namespace whichimage::hdiutil {

/// The number after the given prefix in a name such as "loop12", so that
/// loop2 sorts before loop10; names of another shape give nothing.
std::optional<unsigned> numberAfterPrefix(std::string_view name, std::string_view prefix);

/// A value found under a name that numberAfterPrefix read a number from.
template <typename Value>
struct Numbered {
  unsigned number;
  Value value;
};

/// The values in the order of their numbers, without them: a directory lists
/// its names in no useful order.
template <typename Value>
std::vector<Value> inNumberOrder(std::vector<Numbered<Value>> numbered) {
  std::sort(numbered.begin(), numbered.end(),
            [](const Numbered<Value>& a, const Numbered<Value>& b) { return a.number < b.number; });
  std::vector<Value> values;
  values.reserve(numbered.size());
  for (Numbered<Value>& entry : numbered) values.push_back(std::move(entry.value));
  return values;
}

/// An attribute's text without the one line feed that the kernel ends it with.
std::string withoutFinalNewline(std::string text);

/// A small attribute file of the directory, or nothing when it is missing.
Result<std::optional<std::string>> readAttribute(const std::string& directory,
                                                 const std::string& name);

/// The device number in <directory>/dev; nothing when it is missing or not a
/// device number.
Result<std::optional<DeviceNumber>> readDeviceNumber(const std::string& directory);

/// Whether <directory>/ro says the device accepts writes; a missing flag
/// says it does not.
Result<bool> readWritable(const std::string& directory);

/// The whole device, named deviceName, then its partitions by partition
/// number, each named by its node in /dev; nothing when the whole device has
/// no device number.
Result<std::optional<std::vector<BlockDevice>>> readDeviceWithPartitions(
    const std::string& directory, const std::string& deviceName);

}  // namespace whichimage::hdiutil
