// What /proc shows of another process: its command line and its
// environment. A process may end, or be hidden from us, between any two
// reads, so each read gives nothing rather than fail: what cannot be read
// about a process tells nothing about it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace whichimage::hdiutil {

/// A process id as the kernel writes it: a positive decimal number.
std::optional<long> parseProcessId(std::string_view text);

/// <root>/proc/PID.
std::string processDirectory(const std::string& root, long pid);

/// The process's command line as /proc/PID/cmdline gives it (each argument
/// ended by a NUL byte), or nothing when it cannot be read.
std::optional<std::string> readCommandLine(const std::string& processDirectory);

/// The same read of process pid relative to an open <root>/proc, into a
/// buffer that the caller keeps from one process to the next: reading
/// thousands of command lines, the walk to /proc and an allocation each
/// are a good part of the cost. False when it cannot be read.
bool readCommandLineAt(int procDirectory, long pid, std::string& commandLine);

/// The arguments of a command line in that form, the program's name first.
std::vector<std::string_view> splitCommandLine(std::string_view commandLine);

/// The value of a variable in the environment the process started with
/// (/proc/PID/environ, NUL-separated NAME=VALUE entries); nothing when it has
/// none or the environment cannot be read (again, owner and root only).
std::optional<std::string> readEnvironmentVariable(const std::string& processDirectory,
                                                   std::string_view name);

}  // namespace whichimage::hdiutil
