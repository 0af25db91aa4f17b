#include "report/report.h"

#include <unistd.h>
#ifdef WHICHIMAGE_HAVE_BACKTRACE
#include <execinfo.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "report/exit_status.h"

namespace whichimage {

namespace {

void writeWhole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // a failed write is passed over
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Where the C library has no backtrace (musl), the report ends at the empty
// line that would have introduced the trace.
void writeStackTrace() {
#ifdef WHICHIMAGE_HAVE_BACKTRACE
  constexpr int kMaxFrames = 64;
  void* frames[kMaxFrames];
  int count = ::backtrace(frames, kMaxFrames);
  ::backtrace_symbols_fd(frames, count, STDERR_FILENO);
#endif
}

// The second half of an abort report: the panic line, an empty line, the
// trace, and status 2. It is an ordinary exit, not an abort signal, so that
// callers see the status and no core file is written.
[[noreturn]] void panic(std::string_view message) {
  std::string line = "panic: ";
  line.append(message);
  writeLine(STDERR_FILENO, line);
  writeLine(STDERR_FILENO, "");
  writeStackTrace();
  std::_Exit(kExitAbort);
}

}  // namespace

void writeLine(int fd, std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line.push_back('\n');
  writeWhole(fd, line);
}

std::string formatLogLine(std::string_view message, const std::tm& localTime) {
  char stamp[64];
  int length = std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ",
                             localTime.tm_year + 1900, localTime.tm_mon + 1, localTime.tm_mday,
                             localTime.tm_hour, localTime.tm_min, localTime.tm_sec);
  std::string line(stamp, length > 0 ? static_cast<std::size_t>(length) : 0);
  line.append(message);
  if (message.empty() || message.back() != '\n') line.push_back('\n');
  return line;
}

void writeLogLine(std::string_view message) {
  std::time_t now = std::time(nullptr);
  std::tm localTime{};
  ::localtime_r(&now, &localTime);
  writeWhole(STDERR_FILENO, formatLogLine(message, localTime));
}

void fatalReport(std::string_view message) {
  writeLogLine(message);
  std::_Exit(kExitFatal);
}

void abortReport(std::string_view message) {
  writeLogLine(message);
  panic(message);
}

void conversionFailure(std::string_view expectedKind, std::string_view foundKind) {
  std::string message = "listing value has the wrong kind: expected ";
  message.append(expectedKind);
  message.append(", found ");
  message.append(foundKind);
  panic(message);
}

}  // namespace whichimage
