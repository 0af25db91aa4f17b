// Test stand-in for the user's shell: records its argument vector and the
// descriptors it was started with, then hands everything to /bin/sh.
// WHICHIMAGE_TEST_SHELL_RECORD names the file that receives
//   "arg N: TEXT" for each element of the argument vector, and
//   "fd N -> TARGET" for each open descriptor (see describeDescriptor).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "descriptor_description.h"

namespace {

// Descriptors are found by asking for each number in turn, which works on
// every system; the scan stops at the descriptor limit, bounded so that an
// unlimited one cannot make it endless.
constexpr long kScanBound = 1L << 20;

std::string openDescriptors() {
  long limit = ::sysconf(_SC_OPEN_MAX);
  if (limit < 0 || limit > kScanBound) limit = kScanBound;
  std::string record;
  for (int fd = 0; fd < limit; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1) continue;
    record +=
        "fd " + std::to_string(fd) + " -> " + whichimage::stand_ins::describeDescriptor(fd) + "\n";
  }
  return record;
}

}  // namespace

int main(int argc, char** argv) {
  const char* recordPath = std::getenv("WHICHIMAGE_TEST_SHELL_RECORD");
  if (recordPath != nullptr) {
    std::string record;
    for (int i = 0; i < argc; ++i) record += "arg " + std::to_string(i) + ": " + argv[i] + "\n";
    // Listed before the record is opened, so only inherited descriptors appear.
    record += openDescriptors();
    FILE* out = std::fopen(recordPath, "w");
    if (out != nullptr) {
      std::fputs(record.c_str(), out);
      std::fclose(out);
    }
  }
  argv[0] = const_cast<char*>("sh");
  execv("/bin/sh", argv);
  return 127;
}
