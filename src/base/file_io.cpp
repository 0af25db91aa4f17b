/*
 * Loops over read() and write() until the input ends, the buffer is written or a call fails.
 */
#include "base/file_io.h"

#include <unistd.h>

#include <cerrno>

#include "base/interrupted_call.h"

namespace whichimage {

ReadEnd readToEnd(int fd, std::string& out, std::size_t limit) {
  std::size_t taken = 0;
  char chunk[65536];
  for (;;) {
    ssize_t count = retryInterrupted([fd, &chunk] { return ::read(fd, chunk, sizeof chunk); });
    if (count < 0) return ReadEnd{errno, false};
    if (count == 0) return ReadEnd{};
    const auto size = static_cast<std::size_t>(count);
    // Comparing with what is left cannot overflow, as taken never exceeds limit. The chunk that
    // crosses the limit is dropped whole, while earlier ones stay in out.
    if (size > limit - taken) return ReadEnd{0, true};
    taken += size;
    out.append(chunk, size);
  }
}

int writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written =
        retryInterrupted([fd, bytes] { return ::write(fd, bytes.data(), bytes.size()); });
    if (written < 0) return errno;
    // A write that takes nothing without failing would otherwise be retried
    // forever.
    if (written == 0) return EIO;
    // After a short write, the next round starts at the first unwritten byte.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace whichimage
