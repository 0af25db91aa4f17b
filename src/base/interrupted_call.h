// retryInterrupted: the one loop around a system call that a signal can cut
// short. The capture installs handlers while it runs, and a call cut short
// by one of them (or by a slow file system, NFS or FUSE, which may return
// EINTR from calls that local disks never interrupt) is simply made again.
#pragma once

#include <cerrno>

namespace whichimage {

/// Calls call() until it returns anything but -1 with errno EINTR, and
/// returns that. For calls that report failure as -1 and errno; close() is
/// not one to retry (the descriptor may be gone already).
template <typename Call>
auto retryInterrupted(Call call) -> decltype(call()) {
  for (;;) {
    auto result = call();
    if (!(result == -1 && errno == EINTR)) return result;
  }
}

}  // namespace whichimage
