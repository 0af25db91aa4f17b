// Block devices are matched by their device number, the major:minor pair that
// both /sys and /proc/self/mountinfo print, never by name: a bind mount or a
// renamed device node still names the same number.
#pragma once

#include <optional>
#include <string_view>

namespace whichimage::hdiutil {

/// A block device's major and minor numbers.
struct DeviceNumber {
  unsigned major = 0;
  unsigned minor = 0;

  bool operator==(const DeviceNumber&) const = default;
};

/// Reads "MAJOR:MINOR" written in decimal, as the kernel prints it; nothing
/// else may stand in the text.
std::optional<DeviceNumber> parseDeviceNumber(std::string_view text);

}  // namespace whichimage::hdiutil
