// OwnedFd: a file descriptor that is closed when its owner goes out of scope,
// so that no path out of a function, early returns included, leaks one.
#pragma once

#include <unistd.h>

namespace whichimage {

class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() { reset(); }

  /// The descriptor, or a negative number when there is none.
  int get() const { return fd_; }

  /// Closes the descriptor now; a failed close has nothing left to undo.
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

}  // namespace whichimage
