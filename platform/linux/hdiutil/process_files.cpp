#include "process_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstddef>

#include "base/interrupted_call.h"
#include "base/owned_fd.h"
#include "file_reading.h"

namespace whichimage::hdiutil {

namespace {

// A command line is at most a few hundred kilobytes of arguments; one longer
// than this is not a daemon's. The same holds for an environment.
constexpr std::size_t kMaxCommandLineBytes = std::size_t{1} << 20;
// Most command lines are well under this.
constexpr std::size_t kCommandLineReadBytes = 4096;

}  // namespace

std::optional<long> parseProcessId(std::string_view text) {
  long pid = 0;
  const char* end = text.data() + text.size();
  std::from_chars_result result = std::from_chars(text.data(), end, pid);
  // from_chars stops at the first character that is no digit, so "12x" parses as 12 and is refused
  // only because ptr falls short of end.
  if (text.empty() || result.ec != std::errc() || result.ptr != end || pid <= 0)
    return std::nullopt;
  return pid;
}

std::string processDirectory(const std::string& root, long pid) {
  return root + "/proc/" + std::to_string(pid);
}

std::optional<std::string> readCommandLine(const std::string& processDirectory) {
  Result<std::optional<std::string>> commandLine =
      readFileIfPresent(processDirectory + "/cmdline", kMaxCommandLineBytes);
  if (!commandLine || !commandLine.value()) return std::nullopt;
  return std::move(*commandLine.value());
}

bool readCommandLineAt(int procDirectory, long pid, std::string& commandLine) {
  const std::string path = std::to_string(pid) + "/cmdline";
  OwnedFd file(retryInterrupted(
      [&] { return ::openat(procDirectory, path.c_str(), O_RDONLY | O_CLOEXEC); }));
  if (file.get() < 0) return false;
  // The kernel fills a read of cmdline as far as the arguments go, so a read
  // that leaves room unfilled has reached their end: one read for nearly
  // every process instead of a second one that finds nothing, which on a
  // busy machine is a fifth of the cost. A longer command line is read on.
  std::size_t length = 0;
  for (;;) {
    if (length == kMaxCommandLineBytes) return false;
    const std::size_t room = std::min(kCommandLineReadBytes, kMaxCommandLineBytes - length);
    commandLine.resize(length + room);
    ssize_t count =
        retryInterrupted([&] { return ::read(file.get(), commandLine.data() + length, room); });
    if (count < 0) return false;
    length += static_cast<std::size_t>(count);
    if (static_cast<std::size_t>(count) < room) break;
  }
  commandLine.resize(length);
  return true;
}

// The views point into the caller's bytes, which must outlive them.
std::vector<std::string_view> splitCommandLine(std::string_view commandLine) {
  std::vector<std::string_view> arguments;
  // Only one NUL goes, so an empty last argument survives: "a\0\0" gives "a" and "".
  if (!commandLine.empty() && commandLine.back() == '\0') commandLine.remove_suffix(1);
  if (commandLine.empty()) return arguments;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = commandLine.find('\0', start);
    if (end == std::string_view::npos) {
      arguments.push_back(commandLine.substr(start));
      return arguments;
    }
    arguments.push_back(commandLine.substr(start, end - start));
    start = end + 1;
  }
}

std::optional<std::string> readEnvironmentVariable(const std::string& processDirectory,
                                                   std::string_view name) {
  Result<std::optional<std::string>> environment =
      readFileIfPresent(processDirectory + "/environ", kMaxCommandLineBytes);
  if (!environment || !environment.value()) return std::nullopt;
  for (std::string_view entry : splitCommandLine(*environment.value())) {
    if (entry.size() > name.size() && entry.substr(0, name.size()) == name &&
        entry[name.size()] == '=')
      return std::string(entry.substr(name.size() + 1));
  }
  return std::nullopt;
}

}  // namespace whichimage::hdiutil
