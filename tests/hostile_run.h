// Running the tool as a hostile surrounding would: with its output on a
// full device or closed, signals ignored, a limit on its address space.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "test_support.h"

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
  double cpuSeconds = 0;           ///< user and system time, the same way
};

/// Starts program as start says, calls whileRunning with its process id, then
/// reads its outputs and waits for it.
HostileRun runHostile(const std::string& program, const std::vector<std::string>& argv,
                      const EnvChanges& env, const HostileStart& start,
                      const std::function<void(pid_t)>& whileRunning);

/// Whether a line "ready" shows in the record within ten seconds: what each
/// listing command stand-in writes once it is under way.
bool waitForReady(const std::string& record);

/// Whether the process runs; an ended orphan that nothing reaps does not.
bool isRunning(pid_t pid);

/// Whether the process has stopped running within settle.
bool endsWithin(pid_t pid, std::chrono::milliseconds settle);

}  // namespace whichimage::testing
