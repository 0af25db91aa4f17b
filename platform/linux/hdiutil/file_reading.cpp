#include "file_reading.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/file_io.h"
#include "base/interrupted_call.h"
#include "base/owned_fd.h"
#include "base/system_error.h"

namespace whichimage::hdiutil {

namespace {

/// Errors that mean "this entry is not there (any more)". A loop device that
/// is detached while we read it makes its sysfs files vanish or fail with
/// ENODEV or ENXIO; that is the same as never having seen it.
bool meansAbsent(int errorNumber) {
  return errorNumber == ENOENT || errorNumber == ENOTDIR || errorNumber == ENODEV ||
         errorNumber == ENXIO;
}

// hdiutil's messages give the system's description as it is, capitals and
// all, unlike the tool's (systemErrorText): they are what users see today.
Error pathError(const std::string& path, int errorNumber) {
  return Error{path + ": " + systemErrorDescription(errorNumber)};
}

class DirectoryStream {
 public:
  explicit DirectoryStream(DIR* dir) : dir_(dir) {}
  DirectoryStream(const DirectoryStream&) = delete;
  DirectoryStream& operator=(const DirectoryStream&) = delete;
  ~DirectoryStream() {
    if (dir_ != nullptr) ::closedir(dir_);
  }
  DIR* get() const { return dir_; }

 private:
  DIR* dir_;
};

constexpr std::size_t kMaxLinkBytes = std::size_t{64} * 1024;

}  // namespace

/// readlinkat's target, growing the buffer as needed up to kMaxLinkBytes.
std::optional<std::string> readLinkTargetAt(int directory, const char* path) {
  std::string target(256, '\0');
  for (;;) {
    ssize_t length = retryInterrupted(
        [&] { return ::readlinkat(directory, path, target.data(), target.size()); });
    if (length < 0) return std::nullopt;
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      return target;
    }
    if (target.size() >= kMaxLinkBytes) return std::nullopt;
    target.resize(target.size() * 2);
  }
}

std::optional<std::string> readLinkTarget(const std::string& path) {
  return readLinkTargetAt(AT_FDCWD, path.c_str());
}

std::optional<std::vector<DirectoryLink>> readDirectoryLinks(const std::string& path) {
  DirectoryStream directory(::opendir(path.c_str()));
  if (directory.get() == nullptr) return std::nullopt;
  // Each link read relative to the open directory: no walk of the whole
  // path again for every entry.
  const int directoryFd = ::dirfd(directory.get());
  std::vector<DirectoryLink> links;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(directory.get());
    if (entry == nullptr) {
      if (errno != 0) return std::nullopt;
      break;
    }
    if (entry->d_name[0] == '.') continue;
    std::optional<std::string> target = readLinkTargetAt(directoryFd, entry->d_name);
    if (target) links.push_back(DirectoryLink{entry->d_name, std::move(*target)});
  }
  return links;
}

Result<std::optional<std::string>> readFileIfPresent(const std::string& path,
                                                     std::size_t maxBytes) {
  OwnedFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) {
    int errorNumber = errno;
    if (meansAbsent(errorNumber)) return std::optional<std::string>();
    return pathError(path, errorNumber);
  }
  // sysfs and procfs report a size of 0 or 4096 whatever the content, so the
  // file is read until end of file instead of by its stated size.
  std::string content;
  ReadEnd read = readToEnd(file.get(), content, maxBytes);
  if (read.overLimit) return Error{path + ": longer than " + std::to_string(maxBytes) + " bytes"};
  if (read.errorNumber != 0) {
    if (meansAbsent(read.errorNumber)) return std::optional<std::string>();
    return pathError(path, read.errorNumber);
  }
  return std::optional<std::string>(std::move(content));
}

Result<std::optional<std::vector<std::string>>> listDirectoryIfPresent(const std::string& path) {
  DirectoryStream directory(::opendir(path.c_str()));
  if (directory.get() == nullptr) {
    int errorNumber = errno;
    if (meansAbsent(errorNumber)) return std::optional<std::vector<std::string>>();
    return pathError(path, errorNumber);
  }
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(directory.get());
    if (entry == nullptr) {
      if (errno != 0) return pathError(path, errno);
      break;
    }
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.push_back(std::move(name));
  }
  return std::optional<std::vector<std::string>>(std::move(names));
}

}  // namespace whichimage::hdiutil
