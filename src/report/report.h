// How the tool speaks: result lines on standard output, and the reports that
// end the process (fatal report, abort report, conversion failure, out of
// memory). Every line is assembled whole and handed to the system in one
// write; nothing is buffered. A result line that cannot be written is a fatal
// report; a failed write to standard error is passed over.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

namespace whichimage {

/// Writes text and a newline to fd in one write; the result is not examined.
void writeLine(int fd, std::string_view text);

/// Writes text and a newline to standard output in one write; when the line
/// cannot be written whole, makes the fatal report "write /dev/stdout: ...".
void writeResultLine(std::string_view text);

/// Names what every report does before anything else, while the process
/// still has something to clean up (nullptr: nothing); it runs at most once.
void setReportCleanup(void (*cleanup)());

/// From here on a failed allocation anywhere ends the run with the fatal
/// report "out of memory", made without the heap.
void installOutOfMemoryReport();

/// The log line of a report made at localTime: "YYYY/MM/DD HH:MM:SS ", the
/// message, and a newline unless the message already ends with one.
std::string formatLogLine(std::string_view message, const std::tm& localTime);

/// Writes the log line for message, stamped with the current local time, to
/// standard error.
void writeLogLine(std::string_view message);

/// One log line, then exit status 1.
[[noreturn]] void fatalReport(std::string_view message);

/// The longest message that fatalReportWithoutHeap writes whole.
inline constexpr std::size_t kWithoutHeapLimit = 1024;

/// fatalReport for where the heap may not be used: after a failed allocation,
/// or in a handler for a fault that the tool's own reading raised. The line
/// is built on the stack; a longer message is cut at kWithoutHeapLimit - 1.
[[noreturn]] void fatalReportWithoutHeap(std::string_view message);

/// A fatal report's whole log line, made ready for where nothing but a write
/// may be done: a handler for a fault that the tool's own reading raised.
struct PreparedFatalReport {
  char line[kWithoutHeapLimit + 64] = {};
  std::size_t length = 0;
};

/// The log line for message, stamped now, without the heap; a longer message
/// is cut at kWithoutHeapLimit - 1.
void prepareFatalReport(std::string_view message, PreparedFatalReport& report);

/// Writes the prepared line, then exit status 1; async-signal-safe.
[[noreturn]] void makePreparedFatalReport(const PreparedFatalReport& report);

/// One log line, then the panic output and exit status 2.
[[noreturn]] void abortReport(std::string_view message);

/// The panic output alone, naming the kind the search needed and the kind it
/// found, then exit status 2.
[[noreturn]] void conversionFailure(std::string_view expectedKind, std::string_view foundKind);

}  // namespace whichimage
