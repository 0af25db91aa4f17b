// Helpers for tests that run the built tool as a user would: with chosen
// arguments and environment, capturing both outputs and the exit status.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace whichimage::testing {

struct ToolRun {
  int exitStatus = -1;  ///< the exit status, or -1 when a signal ended the run
  int signal = 0;
  std::string out;
  std::string err;
};

/// Environment changes for one run: a value sets the variable, nullopt
/// removes it; everything else is inherited.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

/// Runs program with argv (argv[0] included) and the environment changed as
/// given, standard input on /dev/null, and waits for it.
ToolRun runProgram(const std::string& program, const std::vector<std::string>& argv,
                   const EnvChanges& env = {});

/// Runs the built whichimage with arguments (argv[0] is "whichimage").
ToolRun runTool(const std::vector<std::string>& arguments, const EnvChanges& env = {});

/// The path of a file under tests/.
std::string testsPath(const std::string& relative);

/// The environment that makes the tool find the test stand-ins: SHELL=/bin/sh
/// and PATH with tests/stand_ins first, serving the given listing file, and
/// the built recorder that the utility stand-in runs for WHICHIMAGE_TEST_RECORD.
EnvChanges standInEnvironment(const std::string& listingPath);

/// A fresh private directory, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  /// Writes content to name inside the directory and returns its path.
  std::string write(const std::string& name, const std::string& content) const;

 private:
  std::string path_;
};

std::string readFile(const std::string& path);

/// Names of the files in /tmp that look like the tool's listing files.
std::vector<std::string> listingFilesInTmp();

}  // namespace whichimage::testing
