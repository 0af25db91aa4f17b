// The built tool where scripts and terminals really run it: interrupted by a
// signal, under `timeout`, with an output that cannot be written, with the
// caller's SIGCHLD ignored, short of memory, or beside a shell that floods its
// own output. Each row checks how the run ended, the exact report, that the
// run's own listing file is gone and that nothing the run started is left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "hostile_run.h"
#include "lookup/executable_search.h"
#include "test_support.h"

namespace whichimage {
namespace {

using testing::endsWithin;
using testing::EnvChanges;
using testing::HostileRun;
using testing::HostileStart;
using testing::isRunning;
using testing::lines;
using testing::listingFileFromShellRecord;
using testing::readFile;
using testing::TempDir;
using testing::testsPath;
using testing::waitForReady;
using Output = HostileStart::Output;
using Clock = std::chrono::steady_clock;

const std::string kToolsImage = "/Users/ann/Downloads/Caf\xc3\xa9 & Tools.iso\n";

// Every stand-in for hdiutil first notes its own process id and its parent's
// (the shell, unless the shell handed its process over to it) in the record
// that the test checks after the run.
const std::string kPreamble =
    "#!/bin/sh\n"
    "record=\"$WHICHIMAGE_HOSTILE_RECORD\"\n"
    "echo \"pid $$\" >> \"$record\"\n"
    "echo \"pid $PPID\" >> \"$record\"\n";
// A background job of a non-interactive shell ignores SIGINT: passing the
// signal on cannot stop this one.
const std::string kSleeps =
    "sleep 30 &\n"
    "echo \"pid $!\" >> \"$record\"\n"
    "echo ready >> \"$record\"\n"
    "wait\n";
const std::string kIgnoresSignals = "trap '' INT TERM HUP\n" + kSleeps;
const std::string kLists = "cat \"$WHICHIMAGE_TEST_LISTING\"\n";
const std::string kListsAfterASecond = "echo ready >> \"$record\"\nsleep 1\n" + kLists;
const std::string kFails = "exit 3\n";
const std::string kWritesAHundredMegabytes = "dd if=/dev/zero bs=1048576 count=100 2>/dev/null\n";
// A child of the listing command that notes the SIGTERM it gets, once it is
// ready for it; any other signal that it is sent ends it unnoted.
const std::string kChildNotesSigterm = R"(sh -c 'trap "echo got TERM >> $0; exit 0" TERM
echo ready >> "$0"; sleep 30 & wait' "$record" &
echo "pid $!" >> "$record"
wait
)";

struct Row {
  const char* name = "";
  std::string standIn = {};
  HostileStart start = {};
  int signal = 0;        ///< sent once the stand-in has written "ready"
  bool toGroup = false;  ///< to the tool's whole process group
  bool underTimeout = false;
  bool floodingShell = false;
  bool signalStorm = false;  ///< the signal again every half millisecond until the end
  std::string bashEnv = {};  ///< the shell is bash, and its BASH_ENV file does this
  int exitStatus = -1;
  int endSignal = 0;
  std::string out = {};
  std::string report = {};    ///< the log line's message; empty: no standard error
  std::string recorded = {};  ///< a line that the record must hold
};

const Row kRows[] = {
    {.name = "SigintToTheTool", .standIn = kSleeps, .signal = SIGINT, .endSignal = SIGINT},
    {.name = "SigtermToTheTool", .standIn = kSleeps, .signal = SIGTERM, .endSignal = SIGTERM},
    {.name = "SighupToTheTool", .standIn = kSleeps, .signal = SIGHUP, .endSignal = SIGHUP},
    {.name = "SigintToTheWholeGroup",
     .standIn = kSleeps,
     .start = {.ownProcessGroup = true},
     .signal = SIGINT,
     .toGroup = true,
     .endSignal = SIGINT},
    {.name = "ListingCommandIgnoresSignals",
     .standIn = kIgnoresSignals,
     .signal = SIGTERM,
     .endSignal = SIGTERM},
    {.name = "UnderTimeout", .standIn = kSleeps, .underTimeout = true, .exitStatus = 124},
    {.name = "SigintInheritedAsIgnoredStaysIgnored",
     .standIn = kListsAfterASecond,
     .start = {.ignoredSignals = {SIGINT}},
     .signal = SIGINT,
     .exitStatus = 0,
     .out = kToolsImage},
    {.name = "OutputOnDevFull",
     .standIn = kLists,
     .start = {.output = Output::DevFull},
     .exitStatus = 1,
     .report = "write /dev/stdout: no space left on device"},
    {.name = "OutputClosed",
     .standIn = kLists,
     .start = {.output = Output::Closed},
     .exitStatus = 1,
     .report = "write /dev/stdout: bad file descriptor"},
    {.name = "ReaderGoneWithSigpipeIgnored",
     .standIn = kLists,
     .start = {.output = Output::ReaderGone, .ignoredSignals = {SIGPIPE}},
     .exitStatus = 1,
     .report = "write /dev/stdout: broken pipe"},
    {.name = "ReaderGoneWithSigpipeAtDefault",
     .standIn = kLists,
     .start = {.output = Output::ReaderGone},
     .endSignal = SIGPIPE},
    {.name = "SigchldIgnoredByTheCaller",
     .standIn = kFails,
     .start = {.ignoredSignals = {SIGCHLD}},
     .exitStatus = 1,
     .report = "hdiutil info -plist failed: exit status 3"},
    {.name = "AddressSpaceTooSmallForTheListing",
     .standIn = kWritesAHundredMegabytes,
     .start = {.addressSpaceLimit = 64L << 20},
     .exitStatus = 1,
     .report = "out of memory"},
    {.name = "ShellFloodsItsOwnOutput",
     .standIn = kLists,
     .floodingShell = true,
     .exitStatus = 0,
     .out = kToolsImage},
};

// Every other signal that ends a process by default and can be caught, as
// this system's headers name them: each is handled as SIGINT, SIGTERM and
// SIGHUP are. Some end a process on one system only (SIGIO is ignored by
// default on macOS and the BSDs); EndingSignals.TableHoldsEverySignalThatEndsAProcess
// checks this list against what the system really does.
struct NamedSignal {
  std::string name;
  int number = 0;
};

std::vector<NamedSignal> moreEndingSignals() {
  std::vector<NamedSignal> named = {
      {"Sigquit", SIGQUIT},     {"Sigalrm", SIGALRM},     {"Sigusr1", SIGUSR1},
      {"Sigusr2", SIGUSR2},     {"Sigpipe", SIGPIPE},     {"Sigxcpu", SIGXCPU},
      {"Sigxfsz", SIGXFSZ},     {"Sigvtalrm", SIGVTALRM}, {"Sigprof", SIGPROF},
      {"Sigabrt", SIGABRT},     {"Sigtrap", SIGTRAP},     {"Sigsys", SIGSYS},
      {"Sigsegv", SIGSEGV},     {"Sigbus", SIGBUS},       {"Sigill", SIGILL},
      {"Sigfpe", SIGFPE},
#ifdef SIGEMT
      {"Sigemt", SIGEMT},
#endif
#ifdef SIGLOST
      {"Siglost", SIGLOST},
#endif
#ifdef __linux__
      {"Sigio", SIGIO},         {"Sigpwr", SIGPWR},
#ifdef SIGSTKFLT
      {"Sigstkflt", SIGSTKFLT},
#endif
#endif
  };
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
    std::string name = signal == SIGRTMAX   ? "Sigrtmax"
                       : signal == SIGRTMIN ? "Sigrtmin"
                                            : "SigrtminPlus" + std::to_string(signal - SIGRTMIN);
    named.push_back({name, signal});
  }
#endif
  // SIGPWR is SIGLOST on some systems: one row for each number.
  std::vector<NamedSignal> unique;
  for (const NamedSignal& signal : named) {
    bool seen = false;
    for (const NamedSignal& kept : unique) seen = seen || kept.number == signal.number;
    if (!seen) unique.push_back(signal);
  }
  return unique;
}

// A row for each: sent while the listing command sleeps, the signal ends
// the run by itself, with nothing left.
std::vector<Row> moreSignalRows() {
  static const std::vector<NamedSignal> kSignals = moreEndingSignals();
  std::vector<Row> rows;
  for (const NamedSignal& signal : kSignals) {
    rows.push_back({.name = signal.name.c_str(),
                    .standIn = kSleeps,
                    .signal = signal.number,
                    .endSignal = signal.number});
  }
  return rows;
}

// A start-up file that leaves a child holding the shell's output.
const std::string kBackgroundChild =
    "sleep 20 &\n"
    "echo \"background $!\" >> \"$WHICHIMAGE_HOSTILE_RECORD\"\n";

const Row kMoreHostileRows[] = {
    // Each signal would cut one pause of the grace short: the group still
    // gets its fifth of a second from the first.
    {.name = "SignalStormKeepsTheGrace",
     .standIn = kIgnoresSignals,
     .signal = SIGTERM,
     .signalStorm = true,
     .endSignal = SIGTERM},
    // What a startup file leaves in the background holds the shell's output
    // open: the run ends with the shell all the same, and the child keeps
    // running, as it would after any other command.
    {.name = "StartupFileChildDoesNotHoldTheRun",
     .standIn = kLists,
     .bashEnv = kBackgroundChild,
     .exitStatus = 0,
     .out = kToolsImage},
    // Interrupted, the run stops that child with the rest of the group.
    {.name = "StartupFileChildStoppedWithTheGroup",
     .standIn = kSleeps,
     .signal = SIGTERM,
     .bashEnv = kBackgroundChild,
     .endSignal = SIGTERM},
    // The whole group gets the signal at once, not only the shell: what the
    // listing command started may end cleanly before the grace runs out.
    {.name = "GroupGetsTheSignalAtOnce",
     .standIn = kChildNotesSigterm,
     .signal = SIGTERM,
     .endSignal = SIGTERM,
     .recorded = "got TERM"},
    // A fault's signal from elsewhere is not the listing command's fault:
    // its group gets SIGTERM, not a signal that would dump its core.
    {.name = "FaultKindSentFromOutsideReachesTheGroupAsSigterm",
     .standIn = kChildNotesSigterm,
     .signal = SIGSEGV,
     .endSignal = SIGSEGV,
     .recorded = "got TERM"},
    // A shell that ignores the signal and has yet to set up its redirection
    // would create the listing file anew were it removed first.
    {.name = "FileRemovedOnlyOnceTheGroupIsStopped",
     .standIn = kSleeps,
     .signal = SIGTERM,
     .bashEnv = "trap '' TERM INT HUP\n"
                "echo ready >> \"$WHICHIMAGE_HOSTILE_RECORD\"\n"
                "sleep 0.05\n",
     .endSignal = SIGTERM},
};

// Failures name the row rather than dump its bytes.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

/// The program name as the tool itself would find it in PATH, or empty.
std::string findInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  Result<std::string> found =
      searchPath(name, path != nullptr ? std::optional<std::string_view>(path) : std::nullopt);
  return found ? found.value() : "";
}

// Whether this process may set a handler for signal, and so send it: the
// C library keeps some signals to itself, and valgrind others (it lets a
// default be set for them, not a handler).
bool mayUse(int signal) {
  struct sigaction current {};
  if (::sigaction(signal, nullptr, &current) != 0) return false;
  struct sigaction handler {};
  handler.sa_handler = [](int) {};
  sigemptyset(&handler.sa_mask);
  bool handled = ::sigaction(signal, &handler, nullptr) == 0;
  ::sigaction(signal, &current, nullptr);
  return handled;
}

/// Why the row cannot run here, or empty.
std::string reasonToSkip(const Row& row) {
  if (row.signal != 0 && !mayUse(row.signal)) {
    return "this process may not use signal " + std::to_string(row.signal) +
           " (a tool it runs under, such as valgrind, keeps it)";
  }
  if (row.start.output == Output::DevFull && ::access("/dev/full", W_OK) != 0) {
    return "this system has no /dev/full";
  }
  if (row.underTimeout && findInPath("timeout").empty()) return "no timeout command in PATH";
  if (!row.bashEnv.empty() && ::access("/bin/bash", X_OK) != 0) return "no /bin/bash";
#if WHICHIMAGE_SANITIZED
  if (row.start.addressSpaceLimit > 0) {
    return "the sanitizers reserve terabytes of address space, so RLIMIT_AS cannot work";
  }
#endif
#ifdef __APPLE__
  if (row.start.addressSpaceLimit > 0) return "macOS accepts RLIMIT_AS but does not enforce it";
#endif
  return "";
}

// Whether the child pid has ended, leaving it to be waited for.
bool hasEnded(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

void expectReport(const HostileRun& run, const std::string& message) {
  if (message.empty()) {
    EXPECT_EQ(run.err, "");
    return;
  }
  std::vector<std::string> errLines = lines(run.err);
  ASSERT_EQ(errLines.size(), 1u) << run.err;
  std::regex logLine(std::string(testing::kLogStampPattern) + "(.*)");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(errLines[0], match, logLine)) << errLines[0];
  EXPECT_EQ(match[1].str(), message);
}

class InterruptedRunTest : public ::testing::TestWithParam<Row> {};

TEST_P(InterruptedRunTest, EndsAsTheCallerExpectsAndLeavesNothingBehind) {
  const Row& row = GetParam();
  std::string skip = reasonToSkip(row);
  if (!skip.empty()) GTEST_SKIP() << skip;

  TempDir dir;
  std::string record = dir.path() + "/record";
  std::string shellRecord = dir.path() + "/shell-record";
  ::chmod(dir.write("hdiutil", kPreamble + row.standIn).c_str(), 0755);
  const char* path = std::getenv("PATH");
  EnvChanges env = {{"SHELL", RECORDING_SHELL},
                    {"PATH", dir.path() + ":" + (path != nullptr ? path : "/usr/bin:/bin")},
                    {"WHICHIMAGE_TEST_LISTING", testsPath("fixtures/listing.plist")},
                    {"WHICHIMAGE_HOSTILE_RECORD", record},
                    {"WHICHIMAGE_TEST_SHELL_RECORD", shellRecord}};
  std::string program = WHICHIMAGE_BINARY;
  std::vector<std::string> argv = {"whichimage", "-n", "/Volumes/Tools"};
  if (row.underTimeout) {
    program = findInPath("timeout");
    argv = {"timeout", "1", WHICHIMAGE_BINARY, "-n", "/Volumes/Tools"};
  }
  // On Linux the peak that wait4() reports for a child includes what this
  // test process had in use when it forked; the same run without the flood,
  // started from here just before, shows how much of the peak is not the
  // tool's own.
  long baselineKilobytes = 0;
  if (row.floodingShell) {
    baselineKilobytes =
        testing::runHostile(program, argv, env, row.start, [](pid_t) {}).peakResidentKilobytes;
    std::string shell = dir.write("flooding-sh",
                                  "#!/bin/sh\ndd if=/dev/zero bs=1048576 count=300 2>/dev/null\n"
                                  "exec " RECORDING_SHELL " \"$@\"\n");
    ::chmod(shell.c_str(), 0755);
    env["SHELL"] = shell;
  }

  if (!row.bashEnv.empty()) {
    // bash reads BASH_ENV for `bash -c`, as zsh reads ~/.zshenv; the file
    // notes the command for the test, as the recording shell would.
    env["SHELL"] = "/bin/bash";
    env["BASH_ENV"] = dir.write(
        "bash-env", "echo \"arg 2: $BASH_EXECUTION_STRING\" > \"$WHICHIMAGE_TEST_SHELL_RECORD\"\n" +
                        row.bashEnv);
  }

  Clock::time_point signalled = Clock::now();
  Clock::time_point ended{};
  HostileRun run = testing::runHostile(program, argv, env, row.start, [&](pid_t pid) {
    if (row.signal == 0) return;
    EXPECT_TRUE(waitForReady(record)) << "the listing command never got going";
    signalled = Clock::now();
    ::kill(row.toGroup ? -pid : pid, row.signal);
    while (row.signalStorm && !hasEnded(pid) &&
           Clock::now() - signalled < std::chrono::seconds(5)) {
      ::kill(pid, row.signal);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    ended = Clock::now();
  });
  std::chrono::duration<double> took = Clock::now() - signalled;

  EXPECT_EQ(run.exitStatus, row.exitStatus) << run.err;
  EXPECT_EQ(run.signal, row.endSignal);
  EXPECT_EQ(run.out, row.out);
  expectReport(run, row.report);
  // The bound is the point: a listing command that ignores the signal must
  // not hold the run up. timeout sends its signal one second in.
  if (row.signal != 0) {
    EXPECT_LT(took.count(), 3.0) << "seconds from the signal to the end";
  }
  if (row.underTimeout || !row.bashEnv.empty()) {
    EXPECT_LT(took.count(), 4.0) << "seconds from the start to the end";
  }
  if (row.signalStorm) {
    std::chrono::duration<double> grace = ended - signalled;
    EXPECT_GE(grace.count(), 0.19) << "seconds of grace the listing command had";
    // And no more than that, give or take a busy machine: what ignores the
    // signal is killed once the fifth of a second is over, not merely
    // before the three seconds above.
    EXPECT_LT(grace.count(), 1.0) << "seconds before the listing command was killed";
  }
  if (row.floodingShell) {
    EXPECT_LT(run.peakResidentKilobytes, baselineKilobytes + 50 * 1024)
        << "the shell's output was kept";
  }

  std::string listingFile = listingFileFromShellRecord(shellRecord);
  ASSERT_FALSE(listingFile.empty()) << readFile(shellRecord);
  struct stat info {};
  EXPECT_NE(::lstat(listingFile.c_str(), &info), 0) << listingFile << " was left behind";
  const std::vector<std::string> recorded = lines(readFile(record));
  if (!row.recorded.empty()) {
    EXPECT_NE(std::find(recorded.begin(), recorded.end(), row.recorded), recorded.end())
        << "the record lacks \"" << row.recorded << "\"";
  }
  for (const std::string& line : recorded) {
    bool background = line.rfind("background ", 0) == 0;
    if (line.rfind("pid ", 0) != 0 && !background) continue;
    pid_t pid = std::atoi(line.c_str() + line.find(' ') + 1);
    if (background && row.signal == 0) {
      EXPECT_TRUE(isRunning(pid)) << "the startup file's child was stopped on the normal path";
      ::kill(pid, SIGKILL);
      continue;
    }
    EXPECT_TRUE(endsWithin(pid, std::chrono::milliseconds(2000)))
        << "process " << pid << " that the run started is still running";
  }
}

std::string rowName(const ::testing::TestParamInfo<Row>& rowInfo) { return rowInfo.param.name; }

INSTANTIATE_TEST_SUITE_P(Hostile, InterruptedRunTest, ::testing::ValuesIn(kRows), rowName);
INSTANTIATE_TEST_SUITE_P(EverySignal, InterruptedRunTest, ::testing::ValuesIn(moreSignalRows()),
                         rowName);
INSTANTIATE_TEST_SUITE_P(MoreHostile, InterruptedRunTest, ::testing::ValuesIn(kMoreHostileRows),
                         rowName);

// A listing command that takes 1.5 s, for the wait to sleep through, and how
// much CPU time the whole run took for it.
class QuietWait : public ::testing::Test {
 protected:
  void SetUp() override {
    ::chmod(dir_.write("hdiutil", kPreamble + "sleep 1.5\n" + kLists).c_str(), 0755);
    const char* path = std::getenv("PATH");
    env_ = {{"SHELL", "/bin/sh"},
            {"PATH", dir_.path() + ":" + (path != nullptr ? path : "/usr/bin:/bin")},
            {"WHICHIMAGE_TEST_LISTING", testsPath("fixtures/listing.plist")},
            {"WHICHIMAGE_HOSTILE_RECORD", dir_.path() + "/record"}};
  }

  void expectQuiet(const std::string& program, const std::vector<std::string>& argv,
                   const std::function<void(pid_t)>& whileRunning) {
    Clock::time_point started = Clock::now();
    HostileRun run = testing::runHostile(program, argv, env_, {}, whileRunning);
    std::chrono::duration<double> wall = Clock::now() - started;

    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, kToolsImage);
    EXPECT_GE(wall.count(), 1.5);
    // A spinning wait burns nearly all of the wall time; a quiet one, the
    // start of a few shells.
    EXPECT_LT(run.cpuSeconds, 0.25 * wall.count())
        << run.cpuSeconds << " s of CPU time in " << wall.count() << " s";
  }

  TempDir dir_;
  EnvChanges env_;
};

// The wait sleeps between wake-ups: a caller's own child that ends while the
// listing command runs (the tool inherits it when the caller execs it) sends
// SIGCHLD to the tool, which is not the shell's end. Were the wake-up it
// leaves never taken, the wait would spin until the command ended.
TEST_F(QuietWait, CpuTimeStaysFarBelowWallTimeWhileSignalsArrive) {
  std::vector<std::string> argv = {
      "sh", "-c", "sleep 0.2 & sleep 0.5 & exec \"$0\" -n /Volumes/Tools", WHICHIMAGE_BINARY};
  expectQuiet("/bin/sh", argv, [](pid_t pid) {
    // And signals from outside, each a wake-up of its own.
    for (int i = 0; i < 5 && !hasEnded(pid); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      ::kill(pid, SIGCHLD);
    }
  });
}

// A shell whose start-up file sends its own output elsewhere ends the pipe
// long before the listing command does; a wait that kept polling the ended
// pipe would spin until then.
TEST_F(QuietWait, CpuTimeStaysFarBelowWallTimeOnceTheShellsOutputEnds) {
  if (::access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no /bin/bash";
  env_["SHELL"] = "/bin/bash";
  env_["BASH_ENV"] = dir_.write("bash-env", "exec >/dev/null\n");
  expectQuiet(WHICHIMAGE_BINARY, {"whichimage", "-n", "/Volumes/Tools"}, [](pid_t) {});
}

// Signals that the caller left ignored come all through a run, from its
// first instruction: none may end it, however close one comes to the moment
// when the capture puts its handlers in and the ignored actions back. (Let
// through between the two, one of the six was taken for the run's end in
// some 10 % of runs.)
TEST(InheritedIgnoredSignals, StayIgnoredUnderAFloodFromTheStart) {
  TempDir dir;
  ::chmod(dir.write("hdiutil", "#!/bin/sh\n" + kLists).c_str(), 0755);
  const std::string output = dir.path() + "/output";
  const char* path = std::getenv("PATH");
  // Made before the fork: the child only sets its signals and execs.
  const std::vector<std::string> environment = {
      "SHELL=/bin/sh", "PATH=" + dir.path() + ":" + (path != nullptr ? path : "/usr/bin:/bin"),
      "WHICHIMAGE_TEST_LISTING=" + testsPath("fixtures/listing.plist")};
  std::vector<char*> envp;
  for (const std::string& variable : environment)
    envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);
  const char* argv[] = {"whichimage", "-n", "/Volumes/Tools", nullptr};
  const int flooding[] = {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM};

  for (int run = 0; run < 100; ++run) {
    int ignoring[2];
    ASSERT_EQ(::pipe(ignoring), 0);
    int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(out, 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int signal : flooding) ::signal(signal, SIG_IGN);
      // Only now may the flood begin: before, a signal would end this child.
      ::close(ignoring[0]);
      if (::write(ignoring[1], "i", 1) != 1) ::_exit(120);
      ::close(ignoring[1]);
      if (::dup2(out, STDOUT_FILENO) < 0) ::_exit(121);
      ::execve(WHICHIMAGE_BINARY, const_cast<char* const*>(argv), envp.data());
      ::_exit(122);
    }
    ::close(out);
    ::close(ignoring[1]);
    char byte = 0;
    ASSERT_EQ(::read(ignoring[0], &byte, 1), 1);
    ::close(ignoring[0]);
    for (std::size_t sent = 0; !hasEnded(pid); ++sent) {
      ::kill(pid, flooding[sent % (sizeof flooding / sizeof flooding[0])]);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_FALSE(WIFSIGNALED(status)) << "run " << run << " ended by signal " << WTERMSIG(status);
    ASSERT_EQ(WEXITSTATUS(status), 0) << "run " << run;
    ASSERT_EQ(readFile(output), kToolsImage) << "run " << run;
  }
}

// Whether signal, at its default and not blocked, ends a process here.
bool endsAProcessByDefault(int signal) {
  pid_t child = ::fork();
  if (child == 0) {
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(signal, &byDefault, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::raise(signal);
    ::_exit(0);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, WUNTRACED) != child) return false;
  if (WIFSTOPPED(status)) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return false;
  }
  return WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

// The table's signals against what the system does: every signal that a
// handler can be set for and whose default ends a process has its row, and
// every row's signal does end a process. A signal missing from the table is
// one the tool may well not handle either.
TEST(EndingSignals, TableHoldsEverySignalThatEndsAProcess) {
  std::vector<int> inTable = {SIGINT, SIGTERM, SIGHUP};
  for (const NamedSignal& signal : moreEndingSignals()) inTable.push_back(signal.number);
#ifdef NSIG
  const int kSignalLimit = NSIG;
#else
  const int kSignalLimit = 128;
#endif
  for (int signal = 1; signal < kSignalLimit; ++signal) {
    // SIGKILL cannot be caught, and the C library keeps some signals to
    // itself (glibc's threads take two below SIGRTMIN).
    if (signal == SIGKILL || !mayUse(signal)) continue;
    if (signal == SIGSTOP) continue;
    bool listed = std::find(inTable.begin(), inTable.end(), signal) != inTable.end();
    EXPECT_EQ(endsAProcessByDefault(signal), listed) << "signal " << signal;
  }
}

}  // namespace
}  // namespace whichimage
