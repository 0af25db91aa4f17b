/*
 * Creates a pipe, lifts each end above the standard descriptors, then sets the flags on the final
 * descriptors. Each end belongs to an OwnedFd from the moment it is moved, so a later failure
 * closes whatever is open.
 */
#include "base/pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/interrupted_call.h"
#include "base/system_error.h"

namespace whichimage {

int moveAboveStandard(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  int moved = retryInterrupted([fd] { return ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1); });
  // close() may overwrite errno, which the caller needs if the duplication failed.
  int savedErrno = errno;
  ::close(fd);
  errno = savedErrno;
  return moved;
}

namespace {

// pipe2() would set the flags in one call but does not exist everywhere the
// tool builds.
int setFlags(int fd, PipeWaits waits) {
  // Needed for an end that was already above 2 and so was not duplicated with close-on-exec.
  if (retryInterrupted([fd] { return ::fcntl(fd, F_SETFD, FD_CLOEXEC); }) != 0) return -1;
  if (waits == PipeWaits::Block) return 0;
  int flags = retryInterrupted([fd] { return ::fcntl(fd, F_GETFL); });
  if (flags < 0) return -1;
  // F_SETFL replaces the status flags, so the current ones are read first and kept.
  return retryInterrupted([fd, flags] { return ::fcntl(fd, F_SETFL, flags | O_NONBLOCK); });
}

}  // namespace

Result<Pipe> makePipe(PipeWaits waits) {
  int ends[2];
  if (retryInterrupted([&ends] { return ::pipe(ends); }) != 0) return systemError("pipe", errno);
  Pipe pipe{OwnedFd(moveAboveStandard(ends[0])), OwnedFd(moveAboveStandard(ends[1]))};
  if (pipe.readEnd.get() < 0 || pipe.writeEnd.get() < 0) return systemError("pipe", errno);
  if (setFlags(pipe.readEnd.get(), waits) != 0 || setFlags(pipe.writeEnd.get(), waits) != 0) {
    return systemError("pipe", errno);
  }
  return pipe;
}

}  // namespace whichimage
