#include "nbd_server_command.h"

#include <cstddef>
#include <vector>

#include "process_files.h"

namespace whichimage::hdiutil {

namespace {

// The server's short options that take a value, given in the same argument
// ("-f qcow2" or "-fqcow2").
constexpr std::string_view kShortOptionsWithValue = "bcefklopxBDPT";

struct LongOption {
  std::string_view name;
  bool takesValue;
};

// The server's long options. Like getopt_long, the parser takes any unique
// prefix of one of them.
constexpr LongOption kLongOptions[] = {
    {"aio", true},           {"allocation-depth", false},
    {"bind", true},          {"bitmap", true},
    {"cache", true},         {"connect", true},
    {"description", true},   {"detect-zeroes", true},
    {"disconnect", false},   {"discard", true},
    {"export-name", true},   {"fork", false},
    {"format", true},        {"handshake-limit", true},
    {"help", false},         {"image-opts", false},
    {"list", false},         {"load-snapshot", true},
    {"nocache", false},      {"object", true},
    {"offset", true},        {"partition", true},
    {"persistent", false},   {"pid-file", true},
    {"port", true},          {"read-only", false},
    {"selinux-label", true}, {"shared", true},
    {"snapshot", false},     {"socket", true},
    {"tls-authz", true},     {"tls-creds", true},
    {"tls-hostname", true},  {"trace", true},
    {"verbose", false},      {"version", false},
};

/// The long option that a name given on the command line stands for: the
/// option of that name, else the one option that it begins. Nothing for an
/// unknown or ambiguous name.
const LongOption* findLongOption(std::string_view given) {
  const LongOption* found = nullptr;
  for (const LongOption& option : kLongOptions) {
    if (option.name == given) return &option;
    if (option.name.substr(0, given.size()) != given) continue;
    if (found != nullptr) return nullptr;
    found = &option;
  }
  return found;
}

struct ParsedArguments {
  std::vector<std::string_view> operands;
  bool imageOptions = false;
};

/// Sorts the arguments after the program's name into options and operands,
/// as getopt_long does: options may come after operands, and "--" ends them.
ParsedArguments parseArguments(const std::vector<std::string_view>& arguments) {
  ParsedArguments parsed;
  bool optionsEnded = false;
  for (std::size_t index = 1; index < arguments.size(); ++index) {
    std::string_view argument = arguments[index];
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      parsed.operands.push_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument[1] == '-') {
      std::string_view name = argument.substr(2);
      std::size_t equals = name.find('=');
      bool valueGiven = equals != std::string_view::npos;
      if (valueGiven) name = name.substr(0, equals);
      const LongOption* option = findLongOption(name);
      if (option == nullptr) continue;
      if (option->name == "image-opts") parsed.imageOptions = true;
      if (option->takesValue && !valueGiven) ++index;
    } else {
      // Grouped short options ("-rf qcow2"): the first that takes a value
      // takes the rest of the argument, or else the next argument.
      for (std::size_t letter = 1; letter < argument.size(); ++letter) {
        if (kShortOptionsWithValue.find(argument[letter]) == std::string_view::npos) continue;
        if (letter + 1 == argument.size()) ++index;
        break;
      }
    }
  }
  return parsed;
}

/// The value of a key in an option list such as
/// "driver=qcow2,file.filename=/images/a,,b.qcow2", where ",," stands for a
/// comma in a value.
std::optional<std::string> optionValue(std::string_view list, std::string_view key) {
  std::size_t start = 0;
  while (start <= list.size()) {
    std::string item;
    std::size_t index = start;
    for (; index < list.size(); ++index) {
      if (list[index] != ',') {
        item.push_back(list[index]);
      } else if (index + 1 < list.size() && list[index + 1] == ',') {
        item.push_back(',');
        ++index;
      } else {
        break;
      }
    }
    std::size_t equals = item.find('=');
    if (equals != std::string::npos && std::string_view(item).substr(0, equals) == key)
      return item.substr(equals + 1);
    start = index + 1;
  }
  return std::nullopt;
}

/// A file name as the server reads it: "PROTOCOL:..." before any slash names
/// no file, unless the protocol is "file".
std::optional<std::string> fileOfName(std::string_view name) {
  std::size_t colon = name.find(':');
  if (colon != std::string_view::npos && colon < name.find('/')) {
    if (name.substr(0, colon) != "file") return std::nullopt;
    name = name.substr(colon + 1);
  }
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

}  // namespace

std::optional<std::string> imageOfServerCommandLine(std::string_view commandLine) {
  ParsedArguments parsed = parseArguments(splitCommandLine(commandLine));
  if (parsed.operands.size() != 1) return std::nullopt;
  std::string_view operand = parsed.operands.front();
  if (!parsed.imageOptions) return fileOfName(operand);
  for (std::string_view key : {"file.filename", "filename"}) {
    if (std::optional<std::string> file = optionValue(operand, key)) return fileOfName(*file);
  }
  return std::nullopt;
}

}  // namespace whichimage::hdiutil
