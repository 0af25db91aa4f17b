#include "nbd_devices.h"

#include <optional>
#include <utility>

#include "block_directory.h"
#include "file_reading.h"
#include "fuse_holders.h"
#include "held_files.h"
#include "image_devices.h"
#include "nbd_server_command.h"
#include "process_files.h"
#include "server_process.h"

namespace whichimage::hdiutil {

namespace {

// /proc/PID/status is a few dozen short lines.
constexpr std::size_t kMaxStatusBytes = std::size_t{64} * 1024;

/// The process that a thread belongs to: /proc/TID is there for every
/// thread, though /proc lists only processes, and its status says the
/// thread group. Nothing when the thread has ended.
std::optional<long> processOfThread(const std::string& root, long thread) {
  Result<std::optional<std::string>> status =
      readFileIfPresent(processDirectory(root, thread) + "/status", kMaxStatusBytes);
  if (!status || !status.value()) return std::nullopt;
  std::optional<std::string_view> group = fdinfoField(*status.value(), "Tgid");
  if (!group) return std::nullopt;
  return parseProcessId(*group);
}

/// The image that the server serves: the file it holds open that its
/// command line names. A server that cannot be read (it has ended, or is
/// hidden from us) tells nothing.
std::optional<std::string> imageOfServer(const std::string& root, long thread,
                                         const std::optional<std::string>& ourNamespace,
                                         const NameLookup& lookup) {
  std::optional<long> pid = processOfThread(root, thread);
  if (!pid) return std::nullopt;
  std::optional<ServerProcess> server = readServerProcess(root, *pid, ourNamespace, lookup);
  if (!server) return std::nullopt;
  std::string commandLine;
  for (const std::string& argument : server->arguments) {
    commandLine += argument;
    commandLine.push_back('\0');
  }
  std::optional<std::string> name = imageOfServerCommandLine(commandLine);
  if (!name) return std::nullopt;
  std::optional<std::vector<DirectoryLink>> links = readDirectoryLinks(server->directory + "/fd");
  if (!links) return std::nullopt;
  std::optional<HeldFile> file =
      namedHeldFile(*server, {*name}, readHeldFiles(server->directory, *links), lookup);
  if (!file) return std::nullopt;
  return std::move(file->path);
}

}  // namespace

Result<std::vector<ImageDevice>> readNbdDevices(const std::string& root, const NameLookup& lookup) {
  const std::optional<std::string> ourNamespace = readLinkTarget(root + "/proc/self/ns/mnt");
  return readNumberedImageDevices(
      root, "nbd",
      [&](const std::string& /*sameRoot*/, const std::string& directory,
          const std::string& deviceName) -> Result<std::optional<ImageDevice>> {
        Result<std::optional<std::string>> pidText = readAttribute(directory, "pid");
        if (!pidText) return Error{pidText.error()};
        if (!pidText.value()) return std::optional<ImageDevice>();
        std::optional<long> thread = parseProcessId(*pidText.value());
        if (!thread) return std::optional<ImageDevice>();
        std::optional<std::string> image = imageOfServer(root, *thread, ourNamespace, lookup);
        if (!image) return std::optional<ImageDevice>();
        return readImageDevice(root, directory, deviceName, std::move(*image));
      });
}

}  // namespace whichimage::hdiutil
