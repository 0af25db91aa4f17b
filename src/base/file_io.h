// Reading a descriptor to its end and writing a whole buffer to one: the two
// loops around read() and write() that resume after interrupts and partial
// transfers. Failures come back as the errno of the call that failed, for the
// caller to put into its own message.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace whichimage {

/// How readToEnd ended.
struct [[nodiscard]] ReadEnd {
  int errorNumber = 0;     ///< errno of the read that failed, or 0
  bool overLimit = false;  ///< the input went on past the limit

  bool ok() const { return errorNumber == 0 && !overLimit; }
};

/// Appends everything that fd yields up to end of file to out. Input longer
/// than limit bytes in all stops the reading with overLimit set, rather than
/// grow out without bound.
ReadEnd readToEnd(int fd, std::string& out,
                  std::size_t limit = std::numeric_limits<std::size_t>::max());

/// Writes all of bytes to fd; 0, or the errno of the write that failed.
[[nodiscard]] int writeAll(int fd, std::string_view bytes);

}  // namespace whichimage
