// hdiutil for Linux: `hdiutil info -plist` lists the loop devices that have a
// backing file and the network block devices whose server serves an image
// file, with the devices stacked on them, and the FUSE mounts whose daemon
// serves an image file, as the disk-image listing that whichimage reads, so
// that whichimage finds the image behind a filesystem mounted from one of
// them through the same shell and PATH as anywhere else.
//
// Environment:
//   HDIUTIL_ROOT     directory under which /sys and /proc are read (default /)
//   HDIUTIL_LISTING  file whose bytes are written instead of the real listing
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "listing_assembly.h"
#include "listing_writer.h"
#include "output.h"

namespace {

using namespace whichimage::hdiutil;

constexpr int kSuccess = 0;
constexpr int kFailure = 1;
constexpr std::string_view kUsage = "usage: hdiutil info -plist\n";

void tellUser(std::string_view message) {
  std::string line = "hdiutil: ";
  line.append(message);
  line.push_back('\n');
  // Nothing more can be done about a message that cannot be written.
  (void)writeOutput(STDERR_FILENO, line);
}

int fail(std::string_view message) {
  tellUser(message);
  return kFailure;
}

/// The root under which /sys and /proc are read, without a trailing slash so
/// that "/" becomes the empty prefix.
std::string systemRoot() {
  const char* value = std::getenv("HDIUTIL_ROOT");
  std::string root = value == nullptr ? "" : value;
  while (!root.empty() && root.back() == '/') root.pop_back();
  return root;
}

int writeRealListing() {
  whichimage::Result<std::vector<ListingImage>> images = readSystemListing(systemRoot());
  if (!images) return fail(images.error());

  FormattedListing listing = formatListing(images.value());
  for (const std::string& message : listing.leftOut) tellUser(message);
  whichimage::Status written = writeOutput(STDOUT_FILENO, listing.document);
  if (!written) return fail(written.error());
  return kSuccess;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> arguments(argv + 1, argv + argc);
  if (arguments != std::vector<std::string_view>{"info", "-plist"}) {
    (void)writeOutput(STDERR_FILENO, kUsage);
    return kFailure;
  }
  const char* sample = std::getenv("HDIUTIL_LISTING");
  if (sample != nullptr && *sample != '\0') {
    whichimage::Status copied = copyFileTo(sample, STDOUT_FILENO);
    if (!copied) return fail(copied.error());
    return kSuccess;
  }
  return writeRealListing();
}
