#include "nbd_devices.h"

#include <optional>
#include <utility>

#include "block_directory.h"
#include "image_devices.h"
#include "nbd_server_command.h"
#include "process_files.h"

namespace whichimage::hdiutil {

namespace {

/// The image that the server process serves. A server whose command line
/// cannot be read (it has ended, or is hidden from us) tells nothing.
std::optional<std::string> imageOfServer(const std::string& root, long pid) {
  const std::string directory = processDirectory(root, pid);
  std::optional<std::string> commandLine = readCommandLine(directory);
  if (!commandLine) return std::nullopt;
  std::optional<std::string> image = imageOfServerCommandLine(*commandLine);
  if (!image || image->front() == '/') return image;
  // Only the server's owner and root may read its working directory; others
  // see the name as the server was given it.
  std::optional<std::string> workingDirectory = readWorkingDirectory(directory);
  if (!workingDirectory) return image;
  if (workingDirectory->back() != '/') workingDirectory->push_back('/');
  return *workingDirectory + *image;
}

/// One network block device, or nothing when it serves no image file.
Result<std::optional<ImageDevice>> readNbdDevice(const std::string& root,
                                                 const std::string& directory,
                                                 const std::string& deviceName) {
  Result<std::optional<std::string>> pidText = readAttribute(directory, "pid");
  if (!pidText) return Error{pidText.error()};
  if (!pidText.value()) return std::optional<ImageDevice>();
  std::optional<long> pid = parseProcessId(*pidText.value());
  if (!pid) return std::optional<ImageDevice>();
  // A client such as nbd-client ("nbd-client -unix SOCKET /dev/nbd0") names
  // the device itself where a server names its file.
  std::optional<std::string> image = imageOfServer(root, *pid);
  if (!image || *image == "/dev/" + deviceName) return std::optional<ImageDevice>();

  return readImageDevice(root, directory, deviceName, std::move(*image));
}

}  // namespace

Result<std::vector<ImageDevice>> readNbdDevices(const std::string& root) {
  return readNumberedImageDevices(root, "nbd", readNbdDevice);
}

}  // namespace whichimage::hdiutil
