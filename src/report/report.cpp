#include "report/report.h"

#include <unistd.h>
#ifdef WHICHIMAGE_HAVE_BACKTRACE
#include <execinfo.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/file_io.h"
#include "base/system_error.h"
#include "report/exit_status.h"

namespace whichimage {

namespace {

void (*reportCleanup)() = nullptr;

// The text and its newline, for writing in one piece.
std::string lineOf(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line.push_back('\n');
  return line;
}

void runReportCleanup() {
  void (*cleanup)() = reportCleanup;
  reportCleanup = nullptr;
  if (cleanup != nullptr) cleanup();
}

// "YYYY/MM/DD HH:MM:SS " into buffer, without the heap; its length.
std::size_t formatStamp(const std::tm& localTime, char* buffer, std::size_t size) {
  int length = std::snprintf(buffer, size, "%04d/%02d/%02d %02d:%02d:%02d ",
                             localTime.tm_year + 1900, localTime.tm_mon + 1, localTime.tm_mday,
                             localTime.tm_hour, localTime.tm_min, localTime.tm_sec);
  if (length < 0) return 0;
  return std::min(static_cast<std::size_t>(length), size - 1);
}

std::tm currentLocalTime() {
  std::time_t now = std::time(nullptr);
  std::tm localTime{};
  ::localtime_r(&now, &localTime);
  return localTime;
}

// A failed write of a report or a usage line is passed over: the run ends
// with its status all the same.
void writeWhole(int fd, std::string_view bytes) { static_cast<void>(writeAll(fd, bytes)); }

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
  runReportCleanup();
  std::string line = "panic: ";
  line.append(message);
  writeLine(STDERR_FILENO, line);
  writeLine(STDERR_FILENO, "");
  writeStackTrace();
  std::_Exit(kExitAbort);
}

// The heap is what ran out.
[[noreturn]] void reportOutOfMemory() { fatalReportWithoutHeap("out of memory"); }

}  // namespace

void prepareFatalReport(std::string_view message, PreparedFatalReport& report) {
  char* line = report.line;
  std::size_t length =
      formatStamp(currentLocalTime(), line, sizeof report.line - kWithoutHeapLimit);
  message = message.substr(0, kWithoutHeapLimit - 1);
  std::memcpy(line + length, message.data(), message.size());
  length += message.size();
  line[length++] = '\n';
  report.length = length;
}

void makePreparedFatalReport(const PreparedFatalReport& report) {
  runReportCleanup();
  writeWhole(STDERR_FILENO, std::string_view(report.line, report.length));
  std::_Exit(kExitFatal);
}

void fatalReportWithoutHeap(std::string_view message) {
  runReportCleanup();
  PreparedFatalReport report;
  prepareFatalReport(message, report);
  makePreparedFatalReport(report);
}

void writeLine(int fd, std::string_view text) { writeWhole(fd, lineOf(text)); }

void writeResultLine(std::string_view text) {
  const std::string line = lineOf(text);
  // A caller that reads the output must not take a truncated answer for a
  // whole one: no space, a closed descriptor or a reader that has gone (with
  // SIGPIPE ignored) all end the run.
  if (int error = writeAll(STDOUT_FILENO, line)) {
    fatalReport(systemError("write /dev/stdout", error).message);
  }
}

void setReportCleanup(void (*cleanup)()) { reportCleanup = cleanup; }

void installOutOfMemoryReport() {
  // The first localtime_r() loads the time zone, which allocates; done now,
  // while memory remains, it leaves the report nothing to allocate.
  static_cast<void>(currentLocalTime());
  std::set_new_handler(&reportOutOfMemory);
}

std::string formatLogLine(std::string_view message, const std::tm& localTime) {
  char stamp[64];
  std::string line(stamp, formatStamp(localTime, stamp, sizeof stamp));
  line.append(message);
  if (message.empty() || message.back() != '\n') line.push_back('\n');
  return line;
}

void writeLogLine(std::string_view message) {
  writeWhole(STDERR_FILENO, formatLogLine(message, currentLocalTime()));
}

void fatalReport(std::string_view message) {
  runReportCleanup();
  writeLogLine(message);
  std::_Exit(kExitFatal);
}

void abortReport(std::string_view message) {
  runReportCleanup();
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
