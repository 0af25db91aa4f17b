// Network block devices that serve an image file: qemu-nbd --connect is how
// images of other formats (qcow2, vmdk, vdi, vhdx) are attached on Linux. The
// kernel knows only the server (/sys/block/nbdN/pid, the thread that serves
// the device; its process is the server). The image is the file the server
// holds open that the image name on its command line resolves to, by
// identity. A device without a server process here is not connected, or
// served from elsewhere, and is not an image of ours.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "image_device.h"
#include "name_lookup.h"

namespace whichimage::hdiutil {

/// Reads the network block devices under <root>/sys/block whose server, in
/// <root>/proc, holds open the image file its command line names, ordered by
/// their number, each with the kernel's path of that file. A relative name
/// resolves from the server's working directory, and where the server has
/// left for /, from the PWD in its environment. A device whose server
/// cannot be read, is in another mount namespace, or does not hold the file
/// it names is left out.
Result<std::vector<ImageDevice>> readNbdDevices(const std::string& root, const NameLookup& lookup);

}  // namespace whichimage::hdiutil
