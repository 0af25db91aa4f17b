#include "nbd_devices.h"

#include <unistd.h>

#include <charconv>
#include <cstddef>
#include <optional>
#include <utility>

#include "block_directory.h"
#include "file_reading.h"
#include "image_devices.h"
#include "nbd_server_command.h"

namespace whichimage::hdiutil {

namespace {

// A command line is at most a few hundred kilobytes of arguments; one longer
// than this is not a server's.
constexpr std::size_t kMaxCommandLineBytes = std::size_t{1} << 20;
constexpr std::size_t kMaxLinkBytes = std::size_t{64} * 1024;

/// A process id as the kernel writes it: a positive decimal number.
std::optional<long> parseProcessId(const std::string& text) {
  long pid = 0;
  const char* end = text.data() + text.size();
  std::from_chars_result result = std::from_chars(text.data(), end, pid);
  if (text.empty() || result.ec != std::errc() || result.ptr != end || pid <= 0)
    return std::nullopt;
  return pid;
}

/// The target of a symbolic link, or nothing when it cannot be read.
std::optional<std::string> readLink(const std::string& path) {
  std::string target(4096, '\0');
  for (;;) {
    ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0) return std::nullopt;
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      return target;
    }
    if (target.size() >= kMaxLinkBytes) return std::nullopt;
    target.resize(target.size() * 2);
  }
}

/// The image that the server process serves. A server whose command line
/// cannot be read (it has ended, or is hidden from us) tells nothing.
std::optional<std::string> imageOfServer(const std::string& root, long pid) {
  const std::string processDirectory = root + "/proc/" + std::to_string(pid);
  Result<std::optional<std::string>> commandLine =
      readFileIfPresent(processDirectory + "/cmdline", kMaxCommandLineBytes);
  if (!commandLine || !commandLine.value()) return std::nullopt;
  std::optional<std::string> image = imageOfServerCommandLine(*commandLine.value());
  if (!image || image->front() == '/') return image;
  // Only the server's owner and root may read its working directory; others
  // see the name as the server was given it.
  std::optional<std::string> workingDirectory = readLink(processDirectory + "/cwd");
  if (!workingDirectory || workingDirectory->empty() || workingDirectory->front() != '/')
    return image;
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
