#include "output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/file_io.h"
#include "base/owned_fd.h"
#include "base/system_error.h"

namespace whichimage::hdiutil {

// As everywhere in hdiutil, the system's description stands as it is.
Status writeOutput(int fd, std::string_view bytes) {
  int errorNumber = writeAll(fd, bytes);
  if (errorNumber != 0) return Error{"write error: " + systemErrorDescription(errorNumber)};
  return Status();
}

Status copyFileTo(const std::string& path, int fd) {
  OwnedFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return Error{path + ": " + systemErrorDescription(errno)};
  // Copied chunk by chunk rather than read whole first: what was read before
  // a failure is already out, as with any other copy.
  char chunk[65536];
  for (;;) {
    ssize_t count = ::read(file.get(), chunk, sizeof chunk);
    if (count < 0) {
      if (errno == EINTR) continue;
      return Error{path + ": " + systemErrorDescription(errno)};
    }
    if (count == 0) return Status();
    Status written = writeOutput(fd, std::string_view(chunk, static_cast<std::size_t>(count)));
    if (!written) return written;
  }
}

}  // namespace whichimage::hdiutil
