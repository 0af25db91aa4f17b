// Feeds the command-line parser: the input split at NUL bytes is the argument
// vector after the program name, as the system would hand it over.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "cli/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> arguments;
  for (std::size_t start = 0; start <= input.size();) {
    std::size_t end = input.find('\0', start);
    if (end == std::string_view::npos) end = input.size();
    arguments.push_back(input.substr(start, end - start));
    start = end + 1;
  }
  whichimage::CommandLine commandLine = whichimage::parseCommandLine(arguments);
  using Outcome = whichimage::CommandLine::Outcome;
  if (commandLine.outcome == Outcome::Failed && commandLine.errorMessage.empty()) __builtin_trap();
  return 0;
}
