// The built program as whichimage's shell runs it: arguments, environment,
// standard output and error, exit status.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fake_root.h"
#include "program_run.h"

namespace whichimage::hdiutil {
namespace {

ProgramRun runHdiutil(const std::vector<std::string>& arguments,
                      const std::vector<std::string>& hdiutilVariables, const FakeRoot& scratch,
                      std::string outputPath = "") {
  return runProgram(HDIUTIL_BINARY, arguments, hdiutilVariables, scratch, std::move(outputPath));
}

TEST(HdiutilProgramTest, AnyOtherArgumentsGiveTheUsageAndStatus1) {
  FakeRoot scratch;
  // Near misses as well as plain errors: the right words in the wrong order, one of them alone, or
  // both with a third.
  const std::vector<std::string> cases[] = {
      {}, {"info"}, {"-plist"}, {"-plist", "info"}, {"info", "-plist", "extra"}, {"attach", "x"},
  };
  for (const std::vector<std::string>& arguments : cases) {
    // A usable sample is named on purpose: the empty output then shows that the arguments were
    // refused, not that there was nothing to list.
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
  // The byte 0xff cannot occur in UTF-8, so this image is left out with a line on standard error,
  // while the rest is listed and the status stays 0.
  root.addLoopDevice(4, "/srv/bad \xff.img");
  // The number 259:4 ties the mount to loop3p1. The mount table writes a space as the octal escape
  // \040, which must come out as a plain space in the listing.
  root.writeFile("proc/self/mountinfo",
                 "40 1 8:1 / / rw - ext4 /dev/vda1 rw\n"
                 "61 40 259:4 / /mnt/Backup\\040Disk rw,relatime - ext4 /dev/loop3p1 rw\n");
  // The slash at the end of the root must make no difference to the listing.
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

TEST(HdiutilProgramTest, AStackedDeviceNamedInBytesXmlCannotCarryIsLeftOutWithALine) {
  FakeRoot root;
  root.addLoopDevice(0, "/srv/vault.img");
  root.addDeviceMapper(0, "vault \xff");
  root.stack("dm-0", "loop0");
  root.addDeviceMapper(1, "inner");
  // The chain runs loop0, dm-0, dm-1. Leaving out dm-0 for its name must not lose dm-1 above it,
  // which is mounted as 253:1.
  root.stack("dm-1", "dm-0");
  root.writeFile("proc/self/mountinfo", "30 1 253:1 / /mnt/inner rw - ext4 /dev/mapper/inner rw\n");
  ProgramRun run = runHdiutil({"info", "-plist"}, {"HDIUTIL_ROOT=" + root.path()}, root);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "hdiutil: left out a device of /dev/loop0: its name is not valid UTF-8\n");
  // The text searched for runs from loop0 straight to inner, so it also proves that no entry for
  // dm-0 stands between them.
  EXPECT_NE(run.out.find("\t\t\t\t\t<string>/dev/loop0</string>\n"
                         "\t\t\t\t</dict>\n"
                         "\t\t\t\t<dict>\n"
                         "\t\t\t\t\t<key>dev-entry</key>\n"
                         "\t\t\t\t\t<string>/dev/mapper/inner</string>\n"
                         "\t\t\t\t\t<key>mount-point</key>\n"
                         "\t\t\t\t\t<string>/mnt/inner</string>\n"),
            std::string::npos)
      << run.out;
}

// Neither sys/block nor the mount table exists here. Missing files count as nothing to list, not
// as an error.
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
  // Opened for reading, a directory fails with an error other than a missing file, and that must
  // end the run without a partial listing.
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
  // Guards the comparison above, which two empty texts would pass as well.
  EXPECT_NE(run.out.find("<string>/Volumes/Backup Disk</string>"), std::string::npos);

  // Bytes of any kind, and more than one chunk of them.
  std::string bytes(200000, '\0');
  for (std::size_t index = 0; index < bytes.size(); ++index) {
    // Since 7 is odd, any 256 bytes in a row hold each byte value once, NUL and newline included:
    // index 37 gives 259, which wraps to 3.
    bytes[index] = static_cast<char>(index * 7);
  }
  scratch.writeFile("listing", bytes);
  run = runHdiutil({"info", "-plist"}, {"HDIUTIL_LISTING=" + scratch.path() + "/listing"}, scratch);
  EXPECT_EQ(run.status, 0);
  // A plain truth test, so that a mismatch does not print two strings of 200000 bytes.
  EXPECT_TRUE(run.out == bytes);
}

TEST(HdiutilProgramTest, AMissingSampleIsStatus1) {
  FakeRoot scratch;
  // The scratch directory is new and empty, so the file cannot exist. The error must repeat the
  // path, spaces included.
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
    // Writing to /dev/full fails with "No space left on device". A short listing can sit in a
    // buffer until it is flushed, so the error may show up no earlier than that, and the status
    // must still report it.
    ProgramRun run = runHdiutil({"info", "-plist"}, variables, scratch, "/dev/full");
    EXPECT_EQ(run.status, 1) << variables[0];
    EXPECT_EQ(run.err, "hdiutil: write error: No space left on device\n") << variables[0];
  }
}

}  // namespace
}  // namespace whichimage::hdiutil
