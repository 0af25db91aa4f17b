// whichimage: prints the path of the disk-image file behind a mount point.
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "lookup/image_search.h"
#include "report/exit_status.h"
#include "report/report.h"

namespace {

void writeUsage(std::string_view programName) {
  for (const std::string& line : whichimage::usageLines(programName)) {
    whichimage::writeLine(STDERR_FILENO, line);
  }
}

}  // namespace

int main(int argc, char** argv) {
  using whichimage::CommandLine;
  // This goes first because the vector and strings built below already allocate.
  whichimage::installOutOfMemoryReport();
  std::string_view programName = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  // With argc at 0 both ends are argv and the vector is empty; otherwise the program name is
  // skipped. The views point into argv's own strings, so nothing is copied.
  std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);

  CommandLine commandLine = whichimage::parseCommandLine(arguments);
  switch (commandLine.outcome) {
    case CommandLine::Outcome::HelpRequested:
      writeUsage(programName);
      return whichimage::kExitSuccess;
    case CommandLine::Outcome::Failed:
      whichimage::writeLine(STDERR_FILENO, commandLine.errorMessage);
      writeUsage(programName);
      return whichimage::kExitAbort;
    case CommandLine::Outcome::Run:
      break;
  }
  // The mount point may be empty here, since leaving out -n still parses as Run. No result is
  // checked: returning at all counts as success.
  whichimage::getImagePath(commandLine.mountPoint);
  return whichimage::kExitSuccess;
}
