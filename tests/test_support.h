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

}  // namespace whichimage::testing

// Running the tool as a hostile surrounding would.
#include <sys/types.h>

#include <functional>

namespace whichimage::testing {

/// How a hostile caller starts a program: where its standard output goes,
/// which signals it inherits as ignored, how much address space it may use,
/// and whether it leads a process group of its own.
struct HostileStart {
  enum class Output {
    Pipe,        ///< a pipe that the test reads
    DevFull,     ///< /dev/full: every write fails for want of space
    Closed,      ///< descriptor 1 closed
    ReaderGone,  ///< a pipe whose read end is closed before the program starts
  };
  Output output = Output::Pipe;
  std::vector<int> ignoredSignals = {};
  long addressSpaceLimit = 0;  ///< bytes of RLIMIT_AS; 0 leaves it as it is
  bool ownProcessGroup = false;
};

struct HostileRun : ToolRun {
  long peakResidentKilobytes = 0;  ///< of the program and what it waited for
};

/// Starts program as start says, calls whileRunning with its process id, then
/// reads its outputs and waits for it.
HostileRun runHostile(const std::string& program, const std::vector<std::string>& argv,
                      const EnvChanges& env, const HostileStart& start,
                      const std::function<void(pid_t)>& whileRunning);

}  // namespace whichimage::testing
