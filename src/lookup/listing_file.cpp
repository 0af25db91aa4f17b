// createListingFile: a fresh name in /tmp, opened exclusively. mkstemp() is
// not used because C libraries disagree on how many X's they fill in (glibc
// fills only the last six), and the name should look the same everywhere.
#include "lookup/listing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "base/system_error.h"

namespace whichimage {

namespace {

// Letters and digits only: the shell reads them literally, so the path can
// stand unquoted in the listing command.
constexpr char kNameAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kRandomLength = 8;
// Each try draws 48 fresh random bits, so a run of clashes this long means
// that something other than chance fills /tmp with such names.
constexpr int kMaxTries = 100;

#if defined(__APPLE__) || defined(__FreeBSD__) || defined(__OpenBSD__) || defined(__NetBSD__) || \
    defined(__DragonFly__) ||                                                                    \
    (defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 36)))
#define WHICHIMAGE_HAVE_ARC4RANDOM 1
#endif

// splitmix64's finaliser: spreads the few changing bits of its input over all
// of its output.
std::uint64_t mix(std::uint64_t value) {
  value += 0x9e3779b97f4a7c15U;
  value = (value ^ (value >> 30U)) * 0xbf58476d1ce4e5b9U;
  value = (value ^ (value >> 27U)) * 0x94d049bb133111ebU;
  return value ^ (value >> 31U);
}

#ifndef WHICHIMAGE_HAVE_ARC4RANDOM
bool readDevUrandom(std::uint64_t& value) {
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t count = ::read(fd, &value, sizeof value);
  ::close(fd);
  return count == static_cast<ssize_t>(sizeof value);
}
#endif

// Without a good source (no descriptor left for /dev/urandom, say) the name
// still differs between runs and between tries: the clock, the process id and
// a counter, mixed. Exclusive creation keeps even a guessed name safe.
std::uint64_t randomBits() {
#ifdef WHICHIMAGE_HAVE_ARC4RANDOM
  std::uint64_t value = 0;
  ::arc4random_buf(&value, sizeof value);
  return value;
#else
  std::uint64_t value = 0;
  if (readDevUrandom(value)) return value;
  static std::uint64_t counter = 0;
  ++counter;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return mix(mix(static_cast<std::uint64_t>(now.tv_sec) * 1000000000U +
                 static_cast<std::uint64_t>(now.tv_nsec)) ^
             (static_cast<std::uint64_t>(::getpid()) << 32U) ^ mix(counter));
#endif
}

std::string candidateName() {
  std::string path = kListingTemplate;
  std::uint64_t bits = mix(randomBits());
  constexpr std::uint64_t kAlphabetSize = sizeof kNameAlphabet - 1;
  for (std::size_t i = path.size() - kRandomLength; i < path.size(); ++i) {
    path[i] = kNameAlphabet[bits % kAlphabetSize];
    bits /= kAlphabetSize;
  }
  return path;
}

}  // namespace

Result<std::string> createListingFile() {
  int lastError = EEXIST;
  for (int attempt = 0; attempt < kMaxTries && lastError == EEXIST; ++attempt) {
    std::string path = candidateName();
    // O_NOFOLLOW: a symbolic link planted under the name is not followed.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    S_IRUSR | S_IWUSR);
    if (fd >= 0) {
      // Set explicitly so that an unusual umask cannot leave the file
      // unwritable for the redirection.
      ::fchmod(fd, S_IRUSR | S_IWUSR);
      ::close(fd);
      return path;
    }
    lastError = errno;
  }
  return Error{std::string("open ") + kListingTemplate + ": " + systemErrorText(lastError)};
}

}  // namespace whichimage
