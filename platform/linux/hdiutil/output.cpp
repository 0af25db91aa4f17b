#include "output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "file_reading.h"

namespace whichimage::hdiutil {

Status writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return Error{"write error: " + systemErrorText(errno)};
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return Status();
}

Status copyFileTo(const std::string& path, int fd) {
  int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return Error{path + ": " + systemErrorText(errno)};
  char chunk[65536];
  Status status;
  for (;;) {
    ssize_t count = ::read(file, chunk, sizeof chunk);
    if (count < 0) {
      if (errno == EINTR) continue;
      status = Error{path + ": " + systemErrorText(errno)};
      break;
    }
    if (count == 0) break;
    status = writeAll(fd, std::string_view(chunk, static_cast<std::size_t>(count)));
    if (!status) break;
  }
  ::close(file);
  return status;
}

}  // namespace whichimage::hdiutil
