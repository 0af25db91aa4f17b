// What an open descriptor refers to, for the stand-ins' records. The kind
// comes from fstat(), which every system has; a path only where the system
// can name an open file (F_GETPATH on macOS, /proc on Linux), so records read
// the same everywhere for what the tests compare: pipes and /dev/null.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <optional>
#include <string>

namespace whichimage::stand_ins {

inline bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

/// The path the system gives for an open descriptor, where it gives one.
inline std::optional<std::string> systemPathOf(int fd) {
#if defined(F_GETPATH)
  char path[PATH_MAX];
  if (::fcntl(fd, F_GETPATH, path) != 0) return std::nullopt;
  return std::string(path);
#elif defined(__linux__)
  char path[PATH_MAX];
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t length = ::readlink(link.c_str(), path, sizeof path);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) return std::nullopt;
  return std::string(path, static_cast<std::size_t>(length));
#else
  (void)fd;
  return std::nullopt;
#endif
}

inline bool isDevNull(const struct stat& info) {
  struct stat devNull {};
  if (::stat("/dev/null", &devNull) != 0) return false;
  return sameFile(info, devNull) ||
         (S_ISCHR(info.st_mode) && S_ISCHR(devNull.st_mode) && info.st_rdev == devNull.st_rdev);
}

/// "pipe", "socket", "/dev/null", the path where the system gives one, or
/// else the kind of file.
inline std::string describeDescriptor(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return "unknown";
  if (S_ISFIFO(info.st_mode)) return "pipe";
  if (S_ISSOCK(info.st_mode)) return "socket";
  if (isDevNull(info)) return "/dev/null";
  if (std::optional<std::string> path = systemPathOf(fd)) return *path;
  if (S_ISREG(info.st_mode)) return "regular file";
  if (S_ISDIR(info.st_mode)) return "directory";
  if (S_ISCHR(info.st_mode)) return "character device";
  return "other";
}

}  // namespace whichimage::stand_ins
