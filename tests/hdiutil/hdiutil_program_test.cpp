// The built program as whichimage's shell runs it: arguments, environment,
// standard output and error, exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fake_root.h"

extern char** environ;

namespace whichimage::hdiutil {
namespace {

struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

/// Runs the program with the given arguments and HDIUTIL_ variables (others
/// of the test's environment are passed on), standard output going to
/// outputPath, or to a file that is read back when it is empty.
ProgramRun runHdiutil(const std::vector<std::string>& arguments,
                      const std::vector<std::string>& hdiutilVariables, const FakeRoot& scratch,
                      std::string outputPath = "") {
  const std::string errPath = scratch.path() + "/stderr";
  const bool captureOutput = outputPath.empty();
  if (captureOutput) outputPath = scratch.path() + "/stdout";

  std::vector<std::string> environment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    if (std::string(*variable).rfind("HDIUTIL_", 0) != 0) environment.push_back(*variable);
  }
  environment.insert(environment.end(), hdiutilVariables.begin(), hdiutilVariables.end());

  std::vector<std::string> argumentTexts = {HDIUTIL_BINARY};
  argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& text : argumentTexts) argv.push_back(text.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& text : environment) envp.push_back(text.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  ProgramRun run;
  int spawned = posix_spawn(&pid, HDIUTIL_BINARY, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0);
  if (spawned != 0) return run;
  int waitStatus = 0;
  EXPECT_EQ(waitpid(pid, &waitStatus, 0), pid);
  EXPECT_TRUE(WIFEXITED(waitStatus));
  run.status = WEXITSTATUS(waitStatus);
  if (captureOutput) run.out = readWholeFile(outputPath);
  run.err = readWholeFile(errPath);
  return run;
}

TEST(HdiutilProgramTest, AnyOtherArgumentsGiveTheUsageAndStatus1) {
  FakeRoot scratch;
  const std::vector<std::string> cases[] = {
      {}, {"info"}, {"-plist"}, {"-plist", "info"}, {"info", "-plist", "extra"}, {"attach", "x"},
  };
  for (const std::vector<std::string>& arguments : cases) {
    ProgramRun run = runHdiutil(arguments, {"HDIUTIL_LISTING=" HDIUTIL_SAMPLE}, scratch);
    EXPECT_EQ(run.status, 1) << testing::PrintToString(arguments);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "usage: hdiutil info -plist\n");
  }
}

TEST(HdiutilProgramTest, ListsTheLoopDevicesUnderTheRoot) {
  FakeRoot root;
  root.addLoopDevice(3, "/srv/images/Backup Disk.img");
  root.addPartition(3, 1, "259:4");
  root.addLoopDevice(4, "/srv/bad \xff.img");
  root.writeFile("proc/self/mountinfo",
                 "40 1 8:1 / / rw - ext4 /dev/vda1 rw\n"
                 "61 40 259:4 / /mnt/Backup\\040Disk rw,relatime - ext4 /dev/loop3p1 rw\n");
  ProgramRun run = runHdiutil({"info", "-plist"}, {"HDIUTIL_ROOT=" + root.path() + "/"}, root);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "hdiutil: left out the image of /dev/loop4: its path is not valid UTF-8\n");
  EXPECT_EQ(run.out,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE plist PUBLIC \"-//whichimage//DTD PLIST 1.0//EN\" \"plist.dtd\">\n"
            "<plist version=\"1.0\">\n"
            "<dict>\n"
            "\t<key>images</key>\n"
            "\t<array>\n"
            "\t\t<dict>\n"
            "\t\t\t<key>image-path</key>\n"
            "\t\t\t<string>/srv/images/Backup Disk.img</string>\n"
            "\t\t\t<key>system-entities</key>\n"
            "\t\t\t<array>\n"
            "\t\t\t\t<dict>\n"
            "\t\t\t\t\t<key>dev-entry</key>\n"
            "\t\t\t\t\t<string>/dev/loop3</string>\n"
            "\t\t\t\t</dict>\n"
            "\t\t\t\t<dict>\n"
            "\t\t\t\t\t<key>dev-entry</key>\n"
            "\t\t\t\t\t<string>/dev/loop3p1</string>\n"
            "\t\t\t\t\t<key>mount-point</key>\n"
            "\t\t\t\t\t<string>/mnt/Backup Disk</string>\n"
            "\t\t\t\t</dict>\n"
            "\t\t\t</array>\n"
            "\t\t\t<key>writeable</key>\n"
            "\t\t\t<true/>\n"
            "\t\t</dict>\n"
            "\t</array>\n"
            "</dict>\n"
            "</plist>\n");
}

TEST(HdiutilProgramTest, AnEmptyRootGivesAnEmptyListing) {
  FakeRoot root;
  ProgramRun run = runHdiutil({"info", "-plist"}, {"HDIUTIL_ROOT=" + root.path()}, root);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("\t<key>images</key>\n\t<array/>\n</dict>\n</plist>\n"), std::string::npos)
      << run.out;
}

TEST(HdiutilProgramTest, AnUnreadableMountTableIsStatus1) {
  FakeRoot root;
  root.makeDirectory("proc/self/mountinfo");
  ProgramRun run = runHdiutil({"info", "-plist"}, {"HDIUTIL_ROOT=" + root.path()}, root);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "hdiutil: " + root.path() + "/proc/self/mountinfo: Is a directory\n");
}

TEST(HdiutilProgramTest, SampleModeWritesTheFilesBytes) {
  FakeRoot scratch;
  ProgramRun run = runHdiutil({"info", "-plist"}, {"HDIUTIL_LISTING=" HDIUTIL_SAMPLE}, scratch);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, readWholeFile(HDIUTIL_SAMPLE));
  EXPECT_NE(run.out.find("<string>/Volumes/Backup Disk</string>"), std::string::npos);

  // Bytes of any kind, and more than one chunk of them.
  std::string bytes(200000, '\0');
  for (std::size_t index = 0; index < bytes.size(); ++index) {
    bytes[index] = static_cast<char>(index * 7);
  }
  scratch.writeFile("listing", bytes);
  run = runHdiutil({"info", "-plist"}, {"HDIUTIL_LISTING=" + scratch.path() + "/listing"}, scratch);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.out == bytes);
}

TEST(HdiutilProgramTest, AMissingSampleIsStatus1) {
  FakeRoot scratch;
  const std::string missing = scratch.path() + "/no such listing";
  ProgramRun run = runHdiutil({"info", "-plist"}, {"HDIUTIL_LISTING=" + missing}, scratch);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "hdiutil: " + missing + ": No such file or directory\n");
}

TEST(HdiutilProgramTest, AFailedWriteIsStatus1) {
  FakeRoot scratch;
  const std::vector<std::string> modes[] = {
      {"HDIUTIL_LISTING=" HDIUTIL_SAMPLE},
      {"HDIUTIL_ROOT=" + scratch.path()},
  };
  for (const std::vector<std::string>& variables : modes) {
    ProgramRun run = runHdiutil({"info", "-plist"}, variables, scratch, "/dev/full");
    EXPECT_EQ(run.status, 1) << variables[0];
    EXPECT_EQ(run.err, "hdiutil: write error: No space left on device\n") << variables[0];
  }
}

}  // namespace
}  // namespace whichimage::hdiutil
