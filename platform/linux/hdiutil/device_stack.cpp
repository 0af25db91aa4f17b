#include "device_stack.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string_view>
#include <tuple>
#include <utility>

#include "block_directory.h"
#include "file_reading.h"

namespace whichimage::hdiutil {

namespace {

struct Holder {
  std::string name;
  std::string directory;
};

/// "dm-2" before "dm-10": names are ordered by what comes before their final
/// number, then by the number's length, then by their bytes. Being a plain
/// comparison of keys, it stays a strict order whatever the names.
bool comesBefore(const std::string& a, const std::string& b) {
  std::size_t aDigits = a.find_last_not_of("0123456789") + 1;
  std::size_t bDigits = b.find_last_not_of("0123456789") + 1;
  using Key = std::tuple<std::string_view, std::size_t, std::string_view>;
  return Key(std::string_view(a).substr(0, aDigits), a.size() - aDigits, a) <
         Key(std::string_view(b).substr(0, bDigits), b.size() - bDigits, b);
}

bool isPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

/// Whether two paths lead to the same directory. A holder link must lead to
/// the device that /sys/block names, so that a link elsewhere (outside
/// /sys/block, or to another device under a borrowed name) is not followed.
bool sameDirectory(const std::string& a, const std::string& b) {
  struct stat aInfo {};
  struct stat bInfo {};
  if (::stat(a.c_str(), &aInfo) != 0 || ::stat(b.c_str(), &bInfo) != 0) return false;
  return S_ISDIR(aInfo.st_mode) && aInfo.st_dev == bInfo.st_dev && aInfo.st_ino == bInfo.st_ino;
}

/// The node a device-mapper device is known by, /dev/mapper/NAME, when its
/// dm/name gives a name that can be one; otherwise its node in /dev.
Result<std::string> devEntryOfHolder(const std::string& directory, const std::string& name) {
  Result<std::optional<std::string>> mapperName = readAttribute(directory, "dm/name");
  if (!mapperName) return Error{mapperName.error()};
  if (mapperName.value() && isPlainName(*mapperName.value()))
    return "/dev/mapper/" + *mapperName.value();
  return "/dev/" + name;
}

/// The directories of a device's block devices: the whole device's, then its
/// partitions', which are subdirectories named after them.
std::vector<std::string> directoriesOf(const std::string& directory,
                                       const std::vector<BlockDevice>& devices) {
  std::vector<std::string> directories;
  for (std::size_t index = 0; index < devices.size(); ++index)
    directories.push_back(index == 0 ? directory : directory + "/" + devices[index].name);
  return directories;
}

/// The holders of the given devices that are not listed yet, in name order.
Result<std::vector<Holder>> newHolders(const std::string& blockDirectory,
                                       const std::vector<std::string>& directories,
                                       const std::set<std::string>& listed) {
  std::vector<Holder> holders;
  for (const std::string& directory : directories) {
    const std::string holdersDirectory = directory + "/holders";
    Result<std::optional<std::vector<std::string>>> names =
        listDirectoryIfPresent(holdersDirectory);
    if (!names) return Error{names.error()};
    if (!names.value()) continue;
    for (std::string& name : *names.value()) {
      if (!isPlainName(name) || listed.contains(name)) continue;
      if (std::any_of(holders.begin(), holders.end(),
                      [&](const Holder& holder) { return holder.name == name; }))
        continue;
      std::string holderDirectory = blockDirectory + "/" + name;
      if (!sameDirectory(holdersDirectory + "/" + name, holderDirectory)) continue;
      holders.push_back(Holder{std::move(name), std::move(holderDirectory)});
    }
  }
  std::sort(holders.begin(), holders.end(),
            [](const Holder& a, const Holder& b) { return comesBefore(a.name, b.name); });
  return holders;
}

}  // namespace

Result<std::optional<std::vector<BlockDevice>>> readImageBlockDevices(
    const std::string& root, const std::string& directory, const std::string& deviceName) {
  Result<std::optional<std::vector<BlockDevice>>> own =
      readDeviceWithPartitions(directory, deviceName);
  if (!own) return Error{own.error()};
  if (!own.value()) return std::optional<std::vector<BlockDevice>>();

  std::vector<BlockDevice> devices = std::move(*own.value());
  std::set<std::string> listed;
  for (const BlockDevice& device : devices) listed.insert(device.name);
  std::vector<std::string> level = directoriesOf(directory, devices);

  // Level by level, each device once: a cycle of holders ends where it comes
  // back to a listed device, and a chain ends at the depth bound.
  const std::string blockDirectory = root + "/sys/block";
  for (int depth = 0; depth < kMaxStackDepth && !level.empty(); ++depth) {
    Result<std::vector<Holder>> holders = newHolders(blockDirectory, level, listed);
    if (!holders) return Error{holders.error()};
    level.clear();
    for (const Holder& holder : holders.value()) {
      Result<std::optional<std::vector<BlockDevice>>> stacked =
          readDeviceWithPartitions(holder.directory, holder.name);
      if (!stacked) return Error{stacked.error()};
      if (!stacked.value()) continue;
      Result<std::string> devEntry = devEntryOfHolder(holder.directory, holder.name);
      if (!devEntry) return Error{devEntry.error()};
      stacked.value()->front().devEntry = std::move(devEntry.value());
      std::vector<std::string> directories = directoriesOf(holder.directory, *stacked.value());
      level.insert(level.end(), directories.begin(), directories.end());
      for (BlockDevice& device : *stacked.value()) {
        listed.insert(device.name);
        devices.push_back(std::move(device));
      }
    }
  }
  return std::optional<std::vector<BlockDevice>>(std::move(devices));
}

}  // namespace whichimage::hdiutil
