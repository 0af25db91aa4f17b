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

/// The environment of this process changed as given, as "NAME=value" texts.
std::vector<std::string> environmentWith(const EnvChanges& changes);

/// Pointers to the texts' characters, then a null pointer: an argv or envp
/// that lives as long as the texts.
std::vector<char*> nullTerminatedPointers(std::vector<std::string>& texts);

/// Reads a child's standard output and standard error together, so that
/// neither pipe can fill up and stall it, and closes both at their ends.
void drainOutputs(int outFd, int errFd, std::string& out, std::string& err);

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

/// The lines of text, without their newlines; a last line without one counts.
std::vector<std::string> lines(const std::string& text);

/// The shape of a log line's local-time stamp and the space after it, as a
/// regular expression: the stamp is checked by its shape, the message exactly.
inline constexpr char kLogStampPattern[] = "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";

/// The listing file named in the listing command that the recording shell
/// (WHICHIMAGE_TEST_SHELL_RECORD) was handed; empty when it recorded none.
std::string listingFileFromShellRecord(const std::string& record);

/// Names of the files in /tmp that look like the tool's listing files.
std::vector<std::string> listingFilesInTmp();

/// The listing files that a run left in /tmp, when the run cannot name its
/// own (it started no shell to hand the name to, or it ended at once). Its
/// file, if left, appears during the run and stays; a file of another run of
/// the tool that appears meanwhile goes when that run ends. So what appeared
/// since construction is given time to go, and what stays is named. Call
/// thatStay() as soon as the run has ended: files that appear later are not
/// the run's.
class ListingFilesAppearing {
 public:
  ListingFilesAppearing() : before_(listingFilesInTmp()) {}
  /// Full paths of what appeared and stayed.
  std::vector<std::string> thatStay() const;

 private:
  std::vector<std::string> before_;
};

}  // namespace whichimage::testing
