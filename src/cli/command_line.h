// The tool's command line: one option, -n, whose value is the mount point.
//
// Options are written with one or two hyphens, the value as the next argument
// or after "="; "h" or "help" asks for the usage text; the first argument that
// is not an option (or "--") ends the options, and everything after it is
// ignored.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace whichimage {

struct CommandLine {
  enum class Outcome { Run, HelpRequested, Failed };

  Outcome outcome = Outcome::Run;
  std::string mountPoint;    ///< with Run: the value of -n, empty when not given
  std::string errorMessage;  ///< with Failed: the message line, without newline
};

/// Parses the arguments that follow the program name.
CommandLine parseCommandLine(const std::vector<std::string_view>& arguments);

/// The usage text, one element per line, without the newlines.
std::vector<std::string> usageLines(std::string_view programName);

}  // namespace whichimage
