#include "cli/command_line.h"

#include <cstddef>

namespace whichimage {

namespace {

constexpr std::string_view kMountPointOption = "n";

CommandLine failed(std::string message) {
  return CommandLine{CommandLine::Outcome::Failed, {}, std::move(message)};
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string_view>& arguments) {
  CommandLine result;
  std::size_t next = 0;
  while (next < arguments.size()) {
    std::string_view argument = arguments[next];
    if (argument.size() < 2 || argument[0] != '-') break;
    ++next;
    if (argument == "--") break;

    std::string_view name = argument.substr(argument[1] == '-' ? 2 : 1);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return failed("bad flag syntax: " + std::string(argument));
    }
    bool hasValue = false;
    std::string_view value;
    if (std::size_t equals = name.find('='); equals != std::string_view::npos) {
      hasValue = true;
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
    }

    if (name != kMountPointOption) {
      if (name == "h" || name == "help")
        return CommandLine{CommandLine::Outcome::HelpRequested, {}, {}};
      return failed("flag provided but not defined: -" + std::string(name));
    }
    if (!hasValue) {
      // The next argument is the value whatever it holds, even "--" or "-h".
      if (next == arguments.size()) return failed("flag needs an argument: -n");
      value = arguments[next++];
    }
    result.mountPoint.assign(value);
  }
  return result;
}

std::vector<std::string> usageLines(std::string_view programName) {
  // The head "  -n string" is longer than four characters, so the empty
  // description goes on a line of its own after four spaces and a tab.
  return {"Usage of " + std::string(programName) + ":", "  -n string", "    \t"};
}

}  // namespace whichimage
