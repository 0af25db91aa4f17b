// The built tool run as a user or a script runs it, with the test stand-ins
// for the shell and the disk-image utility found through SHELL and PATH.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <regex>
#include <thread>

#include "test_support.h"

namespace whichimage {
namespace {

using testing::EnvChanges;
using testing::environmentWith;
using testing::kLogStampPattern;
using testing::lines;
using testing::listingFileFromShellRecord;
using testing::nullTerminatedPointers;
using testing::readFile;
using testing::runTool;
using testing::standInEnvironment;
using testing::TempDir;
using testing::testsPath;
using testing::ToolRun;

const std::string kSample = testsPath("fixtures/listing.plist");

bool fileExists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// A run's own listing file is known by what it handed to the stand-ins, so
// that other runs of the tool on the machine cannot make a test fail.

/// The path in the utility stand-in's record (WHICHIMAGE_TEST_RECORD); empty
/// when the stand-in made none.
std::string listingFileFromUtilityRecord(const std::string& record) {
  std::vector<std::string> recorded = lines(readFile(record));
  return recorded.empty() ? "" : recorded[0];
}

void expectListingFileGone(const std::string& path) {
  ASSERT_FALSE(path.empty()) << "the stand-ins recorded no listing file";
  EXPECT_FALSE(fileExists(path)) << "listing file left behind: " << path;
}

const std::vector<std::string> kNone;

// The log line's stamp is checked by its shape; the message exactly.
void expectLogLine(const std::string& line, const std::string& message) {
  EXPECT_TRUE(std::regex_match(line.substr(0, 20), std::regex(kLogStampPattern))) << line;
  EXPECT_EQ(line.substr(std::min<std::size_t>(20, line.size())), message);
}

void expectFatal(const ToolRun& run, const std::string& message) {
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.out, "");
  std::vector<std::string> errLines = lines(run.err);
  ASSERT_EQ(errLines.size(), 1u) << run.err;
  expectLogLine(errLines[0], message);
}

void expectAbort(const ToolRun& run, const std::string& message) {
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_EQ(run.out, "");
  std::vector<std::string> errLines = lines(run.err);
  ASSERT_GE(errLines.size(), WHICHIMAGE_ABORT_TRACE ? 4u : 3u) << run.err;
  expectLogLine(errLines[0], message);
  EXPECT_EQ(errLines[1], "panic: " + message);
  EXPECT_EQ(errLines[2], "");
  if (WHICHIMAGE_ABORT_TRACE) {
    EXPECT_FALSE(errLines[3].empty()) << "a stack trace follows the empty line";
  }
}

// --- Command line -----------------------------------------------------------

TEST(EndToEndTest, HelpAndCommandLineErrorsNeverStartTheShell) {
  TempDir dir;
  std::string record = dir.path() + "/shell-record";
  EnvChanges env = standInEnvironment(kSample);
  env["SHELL"] = RECORDING_SHELL;
  env["WHICHIMAGE_TEST_SHELL_RECORD"] = record;
  const std::string usage = "Usage of whichimage:\n  -n string\n    \t\n";
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"-h"}, 0, usage},
      {{"-n", "/Volumes/Backup Disk", "--help"}, 0, usage},
      {{"-n"}, 2, "flag needs an argument: -n\n" + usage},
      {{"-n", "/Volumes/Backup Disk", "-x"}, 2, "flag provided but not defined: -x\n" + usage},
      {{"--x=1"}, 2, "flag provided but not defined: -x\n" + usage},
      {{"---n"}, 2, "bad flag syntax: ---n\n" + usage},
  };
  testing::ListingFilesAppearing appearing;
  for (const Case& c : cases) {
    ToolRun run = runTool(c.arguments, env);
    EXPECT_EQ(run.exitStatus, c.status) << c.arguments[0];
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
  EXPECT_FALSE(fileExists(record)) << "the shell was started";
  EXPECT_EQ(appearing.thatStay(), kNone);
}

TEST(EndToEndTest, UsageShowsTheProgramNameAsInvoked) {
  for (const std::string& name : {std::string(""), std::string("/opt/which image/whichimage")}) {
    ToolRun run = testing::runProgram(WHICHIMAGE_BINARY, {name, "-help"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "Usage of " + name + ":\n  -n string\n    \t\n");
  }
}

// --- The whole lookup -------------------------------------------------------

TEST(EndToEndTest, PrintsTheImageBehindAMountPoint) {
  EnvChanges env = standInEnvironment(kSample);
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"-n", "/Volumes/Backup Disk"}, "/Users/ann/Backups/Backup Disk.dmg\n"},
      {{"--n=/Volumes/Tools"}, "/Users/ann/Downloads/Caf\xc3\xa9 & Tools.iso\n"},
      {{"-n", "/Volumes/Tools/"}, ""},
      {{"-n", "/Volumes/Elsewhere"}, ""},
      {{}, ""},
      {{"stray", "-n", "/Volumes/Tools"}, ""},
  };
  for (const auto& [arguments, out] : cases) {
    ToolRun run = runTool(arguments, env);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, out);
    EXPECT_EQ(run.err, "");
  }
}

// However the listing command ends, a listing that it wrote is searched.
TEST(EndToEndTest, SearchesTheListingOfASlowOrFailedListingCommand) {
  struct Case {
    const char* name;
    const char* variable;
    const char* value;
    const char* mountPoint;
    const char* out;
  };
  const Case cases[] = {
      {"slow", "WHICHIMAGE_TEST_SLEEP", "1.5", "/Volumes/Backup Disk",
       "/Users/ann/Backups/Backup Disk.dmg\n"},
      {"failed after writing", "WHICHIMAGE_TEST_EXIT", "1", "/Volumes/Tools",
       "/Users/ann/Downloads/Caf\xc3\xa9 & Tools.iso\n"},
  };
  for (const Case& c : cases) {
    EnvChanges env = standInEnvironment(kSample);
    env[c.variable] = c.value;
    ToolRun run = runTool({"-n", c.mountPoint}, env);
    EXPECT_EQ(run.exitStatus, 0) << c.name << ": " << run.err;
    EXPECT_EQ(run.out, c.out) << c.name;
  }
}

TEST(EndToEndTest, KeepsOutputsOfTheShellAndTheUtilityFromTheUser) {
  TempDir dir;
  // A shell whose start-up writes to its standard output and its error.
  std::string noisyShell =
      dir.write("noisy-sh", "#!/bin/sh\necho banner\necho oops >&2\nexec /bin/sh \"$@\"\n");
  ::chmod(noisyShell.c_str(), 0755);
  EnvChanges env = standInEnvironment(kSample);
  env["SHELL"] = noisyShell;
  env["WHICHIMAGE_TEST_STDERR"] = "hdiutil: warning";
  ToolRun run = runTool({"-n", "/Volumes/Tools"}, env);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.out, "/Users/ann/Downloads/Caf\xc3\xa9 & Tools.iso\n");
  EXPECT_EQ(run.err, "");
}

TEST(EndToEndTest, LinesBeforeAConversionFailureStayWritten) {
  TempDir dir;
  std::string listing = dir.write("listing.plist", R"(<plist><dict><key>images</key><array>
<dict><key>image-path</key><string>/a.dmg</string><key>system-entities</key>
<array><dict><key>mount-point</key><string>/M</string></dict></array></dict>
<string>not an image</string></array></dict></plist>)");
  ToolRun run = runTool({"-n", "/M"}, standInEnvironment(listing));
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_EQ(run.out, "/a.dmg\n");
  EXPECT_TRUE(
      std::regex_search(run.err, std::regex("^panic: [^\n]*dictionary[^\n]*string[^\n]*\n\n")))
      << run.err;
}

// The listing always gives image-path as a string. A value of another kind is
// no conversion failure: it is printed as its text, a number or a UID in
// decimal, a boolean as true or false, any other kind as its name in angle
// brackets.
TEST(EndToEndTest, PrintsAnImagePathOfAnotherKindAsItsText) {
  const std::pair<std::string, std::string> cases[] = {
      {"<integer>-5</integer>", "-5"},
      {"<integer>18446744073709551615</integer>", "18446744073709551615"},
      {"<real>1.5</real>", "1.5"},
      {"<real>0.1</real>", "0.10000000000000001"},
      {"<true/>", "true"},
      {"<false/>", "false"},
      {"<dict><key>CF$UID</key><integer>7</integer></dict>", "7"},
      {"<date>2024-03-07T09:05:03Z</date>", "<date>"},
      {"<data>L2EuZG1n</data>", "<data>"},
      {"<array><string>/a.dmg</string></array>", "<array>"},
      {"<dict><key>path</key><string>/a.dmg</string></dict>", "<dictionary>"},
  };
  std::string images;
  std::string expected;
  for (const auto& [value, text] : cases) {
    images += "<dict><key>image-path</key>" + value +
              "<key>system-entities</key><array><dict><key>mount-point</key><string>/M</string>"
              "</dict></array></dict>\n";
    expected += text + "\n";
  }
  TempDir dir;
  std::string listing = dir.write("listing.plist", "<plist><dict><key>images</key><array>\n" +
                                                       images + "</array></dict></plist>\n");
  ToolRun run = runTool({"-n", "/M"}, standInEnvironment(listing));
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(run.err, "");
}

// --- The shell and the listing file -----------------------------------------

TEST(EndToEndTest, ShellGetsTheListingCommandAndOnlyTheStandardDescriptors) {
  TempDir dir;
  std::string shellRecord = dir.path() + "/shell-record";
  std::string utilityRecord = dir.path() + "/utility-record";
  std::string arguments = dir.path() + "/arguments";
  EnvChanges env = standInEnvironment(kSample);
  env["SHELL"] = RECORDING_SHELL;
  env["WHICHIMAGE_TEST_SHELL_RECORD"] = shellRecord;
  env["WHICHIMAGE_TEST_RECORD"] = utilityRecord;
  env["WHICHIMAGE_TEST_ARGS"] = arguments;
  ToolRun run = runTool({"-n", "/Volumes/Tools"}, env);
  ASSERT_EQ(run.exitStatus, 0) << run.err;

  std::vector<std::string> utility = lines(readFile(utilityRecord));
  ASSERT_EQ(utility.size(), 2u);
  const std::string& listingPath = utility[0];
  EXPECT_TRUE(std::regex_match(listingPath, std::regex("/tmp/[A-Za-z0-9._-]+"))) << listingPath;
  EXPECT_EQ(utility[1], "600") << "the listing file is private to its owner";
  expectListingFileGone(listingPath);
  EXPECT_EQ(readFile(arguments), "info\n-plist\n");

  std::vector<std::string> shell = lines(readFile(shellRecord));
  std::vector<std::string> expected = {std::string("arg 0: ") + RECORDING_SHELL, "arg 1: -c",
                                       "arg 2: hdiutil info -plist > " + listingPath,
                                       "fd 0 -> /dev/null"};
  ASSERT_EQ(shell.size(), 6u) << readFile(shellRecord);
  EXPECT_EQ(std::vector<std::string>(shell.begin(), shell.begin() + 4), expected);
  EXPECT_EQ(shell[4], "fd 1 -> pipe");
  EXPECT_EQ(shell[5], "fd 2 -> /dev/null");
}

TEST(EndToEndTest, TwoRunsAtOnceUseTwoListingFiles) {
  TempDir dir;
  std::string records[2] = {dir.path() + "/first", dir.path() + "/second"};
  ToolRun runs[2];
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([&, i] {
      EnvChanges env = standInEnvironment(kSample);
      env["WHICHIMAGE_TEST_SLEEP"] = "0.5";
      env["WHICHIMAGE_TEST_RECORD"] = records[i];
      runs[i] = runTool({"-n", "/Volumes/Tools"}, env);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const ToolRun& run : runs)
    EXPECT_EQ(run.out, "/Users/ann/Downloads/Caf\xc3\xa9 & Tools.iso\n");
  std::string first = lines(readFile(records[0]))[0];
  std::string second = lines(readFile(records[1]))[0];
  EXPECT_NE(first, second);
}

TEST(EndToEndTest, FindsABareShellNameInPath) {
  TempDir dir;
  for (const char* sub : {"a", "a/mysh", "b", "c", "d"}) {
    std::filesystem::create_directory(dir.path() + "/" + sub);
  }
  std::string notExecutable = dir.write("b/mysh", "#!/bin/sh\n");
  ::chmod(notExecutable.c_str(), 0644);
  std::filesystem::create_symlink(RECORDING_SHELL, dir.path() + "/c/mysh");
  std::string failing = dir.write("d/mysh", "#!/bin/sh\nexit 1\n");
  ::chmod(failing.c_str(), 0755);
  std::string record = dir.path() + "/shell-record";
  EnvChanges env = standInEnvironment(kSample);
  env["SHELL"] = "mysh";
  env["PATH"] = dir.path() + "/a:" + dir.path() + "/b:" + dir.path() + "/c:" + dir.path() +
                "/d:" + testsPath("stand_ins") + ":/usr/bin:/bin";
  env["WHICHIMAGE_TEST_SHELL_RECORD"] = record;
  ToolRun run = runTool({"-n", "/Volumes/Tools"}, env);
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out, "/Users/ann/Downloads/Caf\xc3\xa9 & Tools.iso\n");
  EXPECT_EQ(lines(readFile(record))[0], "arg 0: mysh") << "argv[0] keeps the bare name";
}

// --- Failures of the capture ------------------------------------------------

TEST(EndToEndTest, ShellThatCannotBeStartedIsAnAbortReport) {
  TempDir dir;
  std::string noExec = dir.write("no-exec", "#!/bin/sh\n");
  ::chmod(noExec.c_str(), 0644);
  std::string badFormat = dir.write("bad-format",
                                    "\x7f"
                                    "ELF garbage");
  ::chmod(badFormat.c_str(), 0755);
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "fork/exec : no such file or directory"},
      {"", "fork/exec : no such file or directory"},
      {"nosuch-shell", "exec: \"nosuch-shell\": executable file not found in $PATH"},
      {dir.path() + "/missing", "fork/exec " + dir.path() + "/missing: no such file or directory"},
      {dir.path(), "fork/exec " + dir.path() + ": permission denied"},
      {noExec, "fork/exec " + noExec + ": permission denied"},
      {badFormat, "fork/exec " + badFormat + ": exec format error"},
  };
  for (const auto& [shell, message] : cases) {
    EnvChanges env = standInEnvironment(kSample);
    env["SHELL"] = shell;
    testing::ListingFilesAppearing appearing;
    ToolRun run = runTool({"-n", "/Volumes/Tools"}, env);
    SCOPED_TRACE(message);
    expectAbort(run, message);
    EXPECT_EQ(appearing.thatStay(), kNone);
  }
}

TEST(EndToEndTest, UnsetPathFindsNoShellByName) {
  EnvChanges env = standInEnvironment(kSample);
  env["SHELL"] = "sh";
  env["PATH"] = std::nullopt;
  expectAbort(runTool({"-n", "/M"}, env), "exec: \"sh\": executable file not found in $PATH");
}

TEST(EndToEndTest, RunningOutOfDescriptorsIsReportedAtEachStep) {
  // The tool starts with 0, 1 and 2 open: a limit of 3 leaves no room for the
  // listing file, 4 none for the pipe, 5 none for /dev/null.
  const std::pair<int, std::string> cases[] = {
      {3, "fatal:open /tmp/whichimage-listing-XXXXXXXX: too many open files"},
      {4, "abort:pipe: too many open files"},
      {5, "abort:open /dev/null: too many open files"},
  };
  for (const auto& [limit, expected] : cases) {
    // A dynamically linked tool needs a descriptor of its own to load its
    // libraries, so it cannot start at all under the tightest limit.
    if (limit == 3 && !WHICHIMAGE_STATIC_BINARY) continue;
    testing::ListingFilesAppearing appearing;
    ToolRun run = testing::runProgram(
        "/bin/sh",
        {"sh", "-c", "ulimit -n " + std::to_string(limit) + " && exec \"$0\" -n /M",
         WHICHIMAGE_BINARY},
        standInEnvironment(kSample));
    SCOPED_TRACE(expected);
    std::string kind = expected.substr(0, expected.find(':'));
    std::string message = expected.substr(expected.find(':') + 1);
    if (kind == "fatal") {
      expectFatal(run, message);
    } else {
      expectAbort(run, message);
    }
    EXPECT_EQ(appearing.thatStay(), kNone);
  }
}

TEST(EndToEndTest, ListingFileThatCannotBeReadIsAFatalReport) {
  TempDir dir;
  std::string record = dir.path() + "/record";
  for (const std::string sabotage : {"remove", "directory"}) {
    EnvChanges env = standInEnvironment(kSample);
    env["WHICHIMAGE_TEST_SABOTAGE"] = sabotage;
    env["WHICHIMAGE_TEST_RECORD"] = record;
    ToolRun run = runTool({"-n", "/Volumes/Tools"}, env);
    std::string path = lines(readFile(record))[0];
    SCOPED_TRACE(sabotage);
    if (sabotage == "remove") {
      expectFatal(run, "open " + path + ": no such file or directory");
    } else {
      expectFatal(run, "read " + path + ": is a directory");
      std::filesystem::remove(path);
    }
  }
}

TEST(EndToEndTest, FailedListingCommandWithoutListingIsAFatalReport) {
  TempDir dir;
  std::string empty = dir.write("empty", "");
  // A shell that runs the listing command, then dies of a signal.
  std::string killedShell = dir.write("killed-sh", "#!/bin/sh\n/bin/sh \"$@\"\nkill -s TERM $$\n");
  ::chmod(killedShell.c_str(), 0755);
  const std::pair<std::string, std::string> cases[] = {
      {"/bin/sh", "hdiutil info -plist failed: exit status 3"},
      {killedShell, "hdiutil info -plist failed: killed by signal 15"},
  };
  std::string record = dir.path() + "/record";
  for (const auto& [shell, expected] : cases) {
    EnvChanges env = standInEnvironment(empty);
    env["SHELL"] = shell;
    env["WHICHIMAGE_TEST_EXIT"] = "3";
    env["WHICHIMAGE_TEST_RECORD"] = record;
    std::filesystem::remove(record);
    SCOPED_TRACE(expected);
    expectFatal(runTool({"-n", "/Volumes/Tools"}, env), expected);
    expectListingFileGone(listingFileFromUtilityRecord(record));
  }
  // The utility missing from the shell's PATH: the shell says 127. An empty
  // directory is a PATH without it on every system (macOS has one in /usr/bin).
  std::string emptyDirectory = dir.path() + "/no-utility";
  std::filesystem::create_directory(emptyDirectory);
  EnvChanges env = standInEnvironment(kSample);
  env["SHELL"] = RECORDING_SHELL;
  env["WHICHIMAGE_TEST_SHELL_RECORD"] = record;
  env["PATH"] = emptyDirectory;
  expectFatal(runTool({"-n", "/Volumes/Tools"}, env),
              "hdiutil info -plist failed: exit status 127");
  expectListingFileGone(listingFileFromShellRecord(record));
}

TEST(EndToEndTest, SilentSuccessfulListingCommandMeansNoMatch) {
  TempDir dir;
  ToolRun run = runTool({"-n", "/Volumes/Tools"}, standInEnvironment(dir.write("empty", "")));
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
}

// --- Reading errors -----------------------------------------------------------

TEST(EndToEndTest, UnreadableListingsAreFatalReportsWithoutOutput) {
  TempDir dir;
  const std::string whole = readFile(kSample);
  const std::pair<std::string, std::string> cases[] = {
      {"<?",
       "plist: error parsing text property list: unexpected hex digit `?' at line 0 character 2"},
      {whole.substr(0, 20),
       "plist: error parsing text property list: unexpected hex digit `?' at line 0 character 2"},
      {whole.substr(0, whole.find("<key>images")),
       "plist: error parsing XML property list: XML syntax error on line 7: unexpected EOF"},
      {"<plist><array/></plist>",
       "plist: type mismatch: tried to decode plist type `array' into value of type `top-level "
       "dictionary of PlistValue'"},
  };
  for (const auto& [listing, message] : cases) {
    ToolRun run = runTool({"-n", "/Volumes/Tools"}, standInEnvironment(dir.write("l", listing)));
    SCOPED_TRACE(message);
    expectFatal(run, message);
  }
}

TEST(EndToEndTest, LogLineCarriesTheLocalTime) {
  EnvChanges env = standInEnvironment(kSample);
  env["SHELL"] = "";
  env["TZ"] = "XYZ-14";  // fourteen hours east of UTC, far from this machine's zone
  std::time_t before = std::time(nullptr);
  ToolRun run = runTool({"-n", "/M"}, env);
  std::time_t after = std::time(nullptr);
  bool matched = false;
  for (std::time_t t = before; t <= after; ++t) {
    std::time_t shifted = t + 14 * 3600;
    std::tm utc{};
    ::gmtime_r(&shifted, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &utc);
    matched = matched || run.err.rfind(stamp, 0) == 0;
  }
  EXPECT_TRUE(matched) << run.err;
}

}  // namespace
}  // namespace whichimage

namespace whichimage {
namespace {

// --- Listings in the other forms ----------------------------------------------

TEST(EndToEndTest, ReadsListingsInTheTextForms) {
  TempDir dir;
  const std::string utf16Listing = [] {
    std::string utf8 = R"({ images = ( { "image-path" = "/Users/b/Caf\U00e9.dmg"; )"
                       R"("system-entities" = ( { "mount-point" = "/Volumes/B"; } ); } ); })";
    std::string utf16 = "\xff\xfe";  // little-endian, with its byte-order mark
    for (char c : utf8) {
      utf16.push_back(c);
      utf16.push_back('\0');
    }
    return utf16;
  }();
  const std::pair<std::string, std::string> cases[] = {
      // Entries of a dictionary written without its braces.
      {R"(images = ( { "image-path" = "/a.dmg"; "system-entities" = ( { "mount-point" = /Volumes/A; } ); } );)",
       "/a.dmg\n"},
      {"// a comment\n{ images = ( { \"image-path\" = \"/Volumes/A/x y.dmg\"; /* two */\n"
       "  \"system-entities\" = ( { \"mount-point\" = \"/Volumes/A\"; }, "
       "{ \"mount-point\" = \"/Volumes/A\"; } ); } ); }\n",
       "/Volumes/A/x y.dmg\n/Volumes/A/x y.dmg\n"},
      {utf16Listing, ""},
      {"  /* nothing but a comment */\n", ""},
      {"", ""},
  };
  for (const auto& [listing, out] : cases) {
    ToolRun run = runTool({"-n", "/Volumes/A"}, standInEnvironment(dir.write("l", listing)));
    EXPECT_EQ(run.exitStatus, 0) << listing << run.err;
    EXPECT_EQ(run.out, out) << listing;
    EXPECT_EQ(run.err, "");
  }
  ToolRun run = runTool({"-n", "/Volumes/B"}, standInEnvironment(dir.write("l", utf16Listing)));
  EXPECT_EQ(run.out, "/Users/b/Caf\xc3\xa9.dmg\n") << run.err;
}

TEST(EndToEndTest, ReadsBinaryListingsWrittenByAnIndependentWriter) {
  TempDir dir;
  std::string listing = dir.path() + "/listing.bplist";
  // Python's plistlib writes the binary form independently of our reader.
  ToolRun python = testing::runProgram(
      "/usr/bin/env",
      {"env", "python3", "-c",
       "import plistlib, sys\n"
       "entity = lambda m: {'dev-entry': '/dev/disk9s1', 'mount-point': m}\n"
       "listing = {'framework': '1', 'images': [\n"
       "  {'image-path': '/Users/zoë/Образы/日本 😀.dmg', 'system-entities': [\n"
       "     {'dev-entry': '/dev/disk9'}, entity('/Volumes/Zoë')]},\n"
       "  {'image-path': '/b.dmg', 'system-entities': [entity('/Volumes/B'), "
       "entity('/Volumes/Zoë')]},\n"
       "  {'system-entities': [entity('/Volumes/Zoë')], 'size': 2**63 + 5}]}\n"
       "open(sys.argv[1], 'wb').write(plistlib.dumps(listing, fmt=plistlib.FMT_BINARY))\n",
       listing});
  if (python.exitStatus == 127) GTEST_SKIP() << "needs python3 in PATH: " << python.err;
  ASSERT_EQ(python.exitStatus, 0) << python.err;
  ToolRun run = runTool({"-n", "/Volumes/Zoë"}, standInEnvironment(listing));
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out, "/Users/zoë/Образы/日本 😀.dmg\n/b.dmg\n<nil>\n");
  EXPECT_EQ(run.err, "");

  std::string truncated = readFile(listing);
  truncated.resize(truncated.size() - 1);
  ToolRun broken = runTool({"-n", "/Volumes/Zoë"}, standInEnvironment(dir.write("cut", truncated)));
  EXPECT_EQ(broken.exitStatus, 1);
  EXPECT_EQ(broken.out, "");
  EXPECT_NE(broken.err.find(" plist: error parsing binary property list: "), std::string::npos)
      << broken.err;
}

// --- The user's shell and its start-up files --------------------------------

// A start-up file that every run of the shell reads, per shell: the file and
// the variables that make the shell read it.
struct StartUpFile {
  const char* shell;
  const char* fileName;
  const char* variable;  ///< names the file (bash) or its directory (zsh)
  bool variableNamesDirectory;
};

const StartUpFile kStartUpFiles[] = {
    {"/bin/bash", "bash_env", "BASH_ENV", false},
    {"/bin/zsh", ".zshenv", "ZDOTDIR", true},
};

/// The stand-in environment, with shell as the user's shell reading a
/// start-up file made of text; nullopt when the shell is not installed.
std::optional<EnvChanges> startUpEnvironment(const StartUpFile& startUp, const TempDir& dir,
                                             const std::string& text) {
  if (::access(startUp.shell, X_OK) != 0) return std::nullopt;
  EnvChanges env = standInEnvironment(kSample);
  env["SHELL"] = startUp.shell;
  std::string file = dir.write(startUp.fileName, text);
  env[startUp.variable] = startUp.variableNamesDirectory ? dir.path() : file;
  return env;
}

// noclobber in every run of the shell refuses the listing command's `>` into
// the listing file, which exists by then: the command fails, and says so.
TEST(EndToEndTest, ShellThatRefusesToOverwriteFailsTheListingCommand) {
  const std::pair<StartUpFile, const char*> cases[] = {
      {kStartUpFiles[0], "set -C\n"},
      {kStartUpFiles[1], "setopt noclobber\n"},
  };
  for (const auto& [startUp, text] : cases) {
    TempDir dir;
    std::optional<EnvChanges> env = startUpEnvironment(startUp, dir, text);
    if (!env) continue;
    testing::ListingFilesAppearing appearing;
    ToolRun run = runTool({"-n", "/Volumes/Tools"}, *env);
    SCOPED_TRACE(startUp.shell);
    expectFatal(run, "hdiutil info -plist failed: exit status 1");
    EXPECT_EQ(appearing.thatStay(), kNone);
  }
}

// Once the shell has ended by itself, what it left in its group is no longer
// the run's to stop, even when the lookup then fails: a start-up file may
// start an agent on purpose.
TEST(EndToEndTest, WhatTheShellLeftRunsOnAfterAFailedLookup) {
  struct Case {
    const char* variable;
    const char* value;
    const char* report;  ///< the message, FILE for the listing file's path
  };
  const Case cases[] = {
      {"WHICHIMAGE_TEST_EXIT", "3", "hdiutil info -plist failed: exit status 3"},
      // A directory in the listing file's place cannot be removed either:
      // the report comes before the window closes, the shell has ended all
      // the same.
      {"WHICHIMAGE_TEST_SABOTAGE", "directory", "read FILE: is a directory"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // The agent shows that it ran on by writing a file half a second later.
    const std::string agentMark = dir.path() + "/agent";
    std::optional<EnvChanges> env = startUpEnvironment(
        kStartUpFiles[0], dir,
        "(sleep 0.5; echo ran on > " + agentMark + ") </dev/null >/dev/null 2>&1 &\n");
    if (!env) GTEST_SKIP() << "no /bin/bash";
    const std::string record = dir.path() + "/record";
    (*env)["WHICHIMAGE_TEST_LISTING"] = std::nullopt;
    (*env)["WHICHIMAGE_TEST_RECORD"] = record;
    (*env)[c.variable] = c.value;
    ToolRun run = runTool({"-n", "/Volumes/Tools"}, *env);
    SCOPED_TRACE(c.value);
    const std::string listingFile = listingFileFromUtilityRecord(record);
    std::string report = c.report;
    if (std::size_t file = report.find("FILE"); file != std::string::npos) {
      report.replace(file, 4, listingFile);
      std::filesystem::remove(listingFile);
    }
    expectFatal(run, report);
    for (int tick = 0; tick < 100 && !fileExists(agentMark); ++tick) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(fileExists(agentMark)) << "the agent was stopped with the failed lookup";
  }
}

/// A run of the tool as a user at a terminal starts it: leader of its own
/// session with a pseudo-terminal as its controlling terminal and standard
/// input and error, so that its group is the terminal's foreground group.
/// Standard output goes to a pipe. nullopt when it has not ended within the
/// time given; it is killed then.
std::optional<ToolRun> runOnTerminal(const std::vector<std::string>& arguments,
                                     const EnvChanges& env) {
  int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
  EXPECT_GE(terminal, 0);
  EXPECT_EQ(::grantpt(terminal), 0);
  EXPECT_EQ(::unlockpt(terminal), 0);
  const std::string deviceName = ::ptsname(terminal);
  ::fcntl(terminal, F_SETFD, FD_CLOEXEC);
  int output[2];
  EXPECT_EQ(::pipe(output), 0);
  std::vector<std::string> argv = {"whichimage"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<std::string> environment = environmentWith(env);
  std::vector<char*> argPointers = nullTerminatedPointers(argv);
  std::vector<char*> envPointers = nullTerminatedPointers(environment);

  pid_t pid = ::fork();
  if (pid == 0) {
    int device = -1;
    if (::setsid() < 0 || (device = ::open(deviceName.c_str(), O_RDWR)) < 0 ||
        ::ioctl(device, TIOCSCTTY, 0) < 0 || ::dup2(device, STDIN_FILENO) < 0 ||
        ::dup2(output[1], STDOUT_FILENO) < 0 || ::dup2(device, STDERR_FILENO) < 0) {
      ::_exit(126);
    }
    ::close(device);
    ::close(output[0]);
    ::close(output[1]);
    ::execve(WHICHIMAGE_BINARY, argPointers.data(), envPointers.data());
    ::_exit(127);
  }
  ::close(output[1]);
  int status = 0;
  pid_t waited = 0;
  for (int tick = 0; tick < 1000 && waited == 0; ++tick) {
    waited = ::waitpid(pid, &status, WNOHANG);
    if (waited == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::optional<ToolRun> run;
  if (waited == pid) {
    run.emplace();
    run->exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run->out = readFile("/dev/fd/" + std::to_string(output[0]));
  } else {
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  ::close(output[0]);
  ::close(terminal);
  return run;
}

// The shell's own process group is not the terminal's foreground group: a
// start-up file that touches the terminal would stop it for ever. In a
// session of its own it has no terminal, and the start-up file goes on.
TEST(EndToEndTest, StartUpFileThatTouchesTheTerminalCannotStopTheRun) {
  for (const StartUpFile& startUp : kStartUpFiles) {
    TempDir dir;
    std::optional<EnvChanges> env =
        startUpEnvironment(startUp, dir, "stty -ixon < /dev/tty\nread -r line < /dev/tty\n");
    if (!env) continue;
    SCOPED_TRACE(startUp.shell);
    std::optional<ToolRun> run = runOnTerminal({"-n", "/Volumes/Backup Disk"}, *env);
    ASSERT_TRUE(run) << "the run hung";
    EXPECT_EQ(run->exitStatus, 0);
    EXPECT_EQ(run->out, "/Users/ann/Backups/Backup Disk.dmg\n");
  }
}

}  // namespace
}  // namespace whichimage
