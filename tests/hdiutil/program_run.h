// Runs a built program as a shell or a script would, with standard output and
// error captured in files of the test's own scratch directory.
#pragma once

#include <string>
#include <vector>

#include "fake_root.h"

namespace whichimage::hdiutil {

struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

std::string readWholeFile(const std::string& path);

/// Runs the program with the given arguments. The test's environment is
/// passed on without its HDIUTIL_ variables and with the given NAME=VALUE
/// variables in place of those of the same name. Standard output goes to
/// outputPath, or to a file in the scratch directory that is read back when
/// outputPath is empty.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& variables, const FakeRoot& scratch,
                      std::string outputPath = "");

}  // namespace whichimage::hdiutil
