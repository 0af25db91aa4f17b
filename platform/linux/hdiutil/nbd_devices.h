// Network block devices that serve an image file: qemu-nbd --connect is how
// images of other formats (qcow2, vmdk, vdi, vhdx) are attached on Linux. The
// kernel knows only the server's process (/sys/block/nbdN/pid); the image is
// on that process's command line. A device without a server process here is
// not connected, or served from elsewhere, and is not an image of ours.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "image_device.h"

namespace whichimage::hdiutil {

/// Reads the network block devices under <root>/sys/block whose server's
/// command line, in <root>/proc/PID/cmdline, names an image file, ordered by
/// their number. A relative file name is taken from the server's working
/// directory (<root>/proc/PID/cwd) where that can be read. A device whose
/// server cannot be read, or names no file, is left out.
Result<std::vector<ImageDevice>> readNbdDevices(const std::string& root);

}  // namespace whichimage::hdiutil
