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

#include "base/interrupted_call.h"
#include "base/owned_fd.h"
#include "base/system_error.h"

#if defined(__linux__) && __has_include(<sys/random.h>)
#include <sys/random.h>
#define WHICHIMAGE_HAVE_GETRANDOM 1
#elif defined(__APPLE__) || defined(__FreeBSD__) || defined(__OpenBSD__) || defined(__NetBSD__) || \
    defined(__DragonFly__)
// These systems' arc4random_buf never fails. glibc's (2.36 and later) ends
// the process when the kernel refuses getrandom, as a seccomp policy may, so
// it is not used there.
#define WHICHIMAGE_HAVE_ARC4RANDOM 1
#endif

namespace whichimage {

namespace {

// Letters and digits only: the shell reads them literally, so the path can
// stand unquoted in the listing command.
constexpr char kNameAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kRandomLength = 8;
// Each try draws 48 fresh random bits, so a run of clashes this long means
// that something other than chance fills /tmp with such names.
constexpr int kMaxTries = 100;

// splitmix64's finaliser: spreads the few changing bits of its input over all
// of its output.
std::uint64_t mix(std::uint64_t value) {
  value += 0x9e3779b97f4a7c15U;
  value = (value ^ (value >> 30U)) * 0xbf58476d1ce4e5b9U;
  value = (value ^ (value >> 27U)) * 0x94d049bb133111ebU;
  return value ^ (value >> 31U);
}

bool systemRandom(std::uint64_t& value) {
#if defined(WHICHIMAGE_HAVE_GETRANDOM)
  // Not blocking: before the kernel's pool is ready the next source serves.
  ssize_t count =
      retryInterrupted([&value] { return ::getrandom(&value, sizeof value, GRND_NONBLOCK); });
  return count == static_cast<ssize_t>(sizeof value);
#elif defined(WHICHIMAGE_HAVE_ARC4RANDOM)
  ::arc4random_buf(&value, sizeof value);
  return true;
#else
  static_cast<void>(value);
  return false;
#endif
}

bool readDevUrandom(std::uint64_t& value) {
  OwnedFd fd(retryInterrupted([] { return ::open("/dev/urandom", O_RDONLY | O_CLOEXEC); }));
  if (fd.get() < 0) return false;
  ssize_t count = retryInterrupted([&] { return ::read(fd.get(), &value, sizeof value); });
  return count == static_cast<ssize_t>(sizeof value);
}

// The name need not be secret: exclusive creation is what keeps it safe. So
// when the system refuses both sources (a seccomp policy, no descriptor left
// for /dev/urandom) the clock, the process id and the attempt, mixed, still
// give a name that differs between runs and between tries.
std::uint64_t randomBits(int attempt) {
  std::uint64_t value = 0;
  if (systemRandom(value) || readDevUrandom(value)) return value;
  timespec now{};
  static_cast<void>(::clock_gettime(CLOCK_REALTIME, &now));
  return mix(mix(static_cast<std::uint64_t>(now.tv_sec) * 1000000000U +
                 static_cast<std::uint64_t>(now.tv_nsec)) ^
             (static_cast<std::uint64_t>(::getpid()) << 32U) ^
             mix(static_cast<std::uint64_t>(attempt)));
}

}  // namespace

std::string randomListingName(int attempt) {
  std::string path = kListingTemplate;
  std::uint64_t bits = mix(randomBits(attempt));
  constexpr std::uint64_t kAlphabetSize = sizeof kNameAlphabet - 1;
  for (std::size_t i = path.size() - kRandomLength; i < path.size(); ++i) {
    path[i] = kNameAlphabet[bits % kAlphabetSize];
    bits /= kAlphabetSize;
  }
  return path;
}

Result<std::string> createListingFile(ListingNameSource nextName) {
  int lastError = EEXIST;
  for (int attempt = 0; attempt < kMaxTries && lastError == EEXIST; ++attempt) {
    std::string path = nextName(attempt);
    // O_NOFOLLOW: a symbolic link planted under the name is not followed.
    // The descriptor is closed once the file exists: the listing command's
    // redirection writes the file, and the capture reads it back by name.
    OwnedFd fd(retryInterrupted([&path] {
      return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    S_IRUSR | S_IWUSR);
    }));
    if (fd.get() >= 0) {
      // Set explicitly so that an unusual umask cannot leave the file
      // unwritable for the redirection; a failure would show there.
      static_cast<void>(retryInterrupted([&fd] { return ::fchmod(fd.get(), S_IRUSR | S_IWUSR); }));
      return path;
    }
    lastError = errno;
  }
  return systemError(std::string("open ") + kListingTemplate, lastError);
}

}  // namespace whichimage
