// OwnedFd: a file descriptor that is closed when its owner goes out of scope,
// so that no path out of a function, early returns included, leaks one.
#pragma once

#include <unistd.h>

#include <utility>

namespace whichimage {

class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  // Movable, so that a function can hand a descriptor over to its caller.
  OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~OwnedFd() { reset(); }

  /// The descriptor, or a negative number when there is none.
  int get() const { return fd_; }

  /// Gives the descriptor up without closing it, for an owner that cannot
  /// be an OwnedFd (a signal handler's static).
  int release() { return std::exchange(fd_, -1); }

  /// Closes the descriptor now; a failed close has nothing left to undo.
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

}  // namespace whichimage
