/*
 * Checks how the image file is picked out of a qemu-nbd command line given as one NUL-separated
 * text. A table of argument lists is joined by commandLine and passed to imageOfServerCommandLine,
 * which answers with a path or with nullopt when no single file can be told. Two hand-written
 * texts then cover input that the helper cannot produce or that holds only empty arguments.
 */
#include "nbd_server_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace whichimage::hdiutil {
namespace {

/// The command line as /proc/PID/cmdline gives it: each argument ended by a
/// NUL byte.
std::string commandLine(const std::vector<std::string>& arguments) {
  // An empty list gives an empty text, which is the last case of the table below.
  std::string text;
  for (const std::string& argument : arguments) {
    text.append(argument);
    text.push_back('\0');
  }
  return text;
}

// Finding the image depends on knowing which options take a value. In -rnc the last letter takes
// the next argument, while -c/dev/nbd0 carries its value itself; long options may be shortened, as
// --conn is. After -- a leading dash is part of the name. A colon behind a slash belongs to the
// path, and in image options a doubled comma stands for one.
TEST(NbdServerCommandTest, TheImageIsTheOneArgumentThatIsNeitherOptionNorValue) {
  struct Case {
    std::vector<std::string> arguments;
    std::optional<std::string> image;
  } cases[] = {
      {{"qemu-nbd", "--connect=/dev/nbd0", "/images/disk.qcow2"}, "/images/disk.qcow2"},
      {{"qemu-nbd", "-c", "/dev/nbd0", "/images/disk.qcow2"}, "/images/disk.qcow2"},
      {{"qemu-nbd", "/images/disk.qcow2", "-c", "/dev/nbd0"}, "/images/disk.qcow2"},
      {{"qemu-nbd", "-c/dev/nbd0", "-fqcow2", "/images/a b.qcow2"}, "/images/a b.qcow2"},
      {{"qemu-nbd", "-f", "vmdk", "-c", "/dev/nbd1", "/images/disk.vmdk"}, "/images/disk.vmdk"},
      {{"qemu-nbd", "--format=vdi", "--connect", "/dev/nbd2", "/images/disk.vdi"},
       "/images/disk.vdi"},
      {{"qemu-nbd", "-rnc", "/dev/nbd0", "-P", "1", "/images/disk.vhdx"}, "/images/disk.vhdx"},
      {{"qemu-nbd", "--socket", "/run/nbd.sock", "--read-only", "--persistent", "/images/s.img"},
       "/images/s.img"},
      {{"qemu-nbd", "--conn", "/dev/nbd0", "--form", "raw", "/images/abbreviated.img"},
       "/images/abbreviated.img"},
      {{"qemu-nbd", "-c", "/dev/nbd0", "--", "-dash.img"}, "-dash.img"},
      {{"qemu-nbd", "-c", "/dev/nbd0", "file:/images/protocol.img"}, "/images/protocol.img"},
      {{"qemu-nbd", "-c", "/dev/nbd0", "relative/disk.qcow2"}, "relative/disk.qcow2"},
      {{"qemu-nbd", "-c", "/dev/nbd0", "/images/with:colon.img"}, "/images/with:colon.img"},
      {{"qemu-nbd", "--image-opts", "-c", "/dev/nbd0",
        "driver=qcow2,file.driver=file,file.filename=/images/opts,,comma.qcow2"},
       "/images/opts,comma.qcow2"},
      {{"qemu-nbd", "-c", "/dev/nbd0", "--image-opts", "driver=file,filename=/images/top.img"},
       "/images/top.img"},
      {{"qemu-nbd", "--image", "-c", "/dev/nbd0", "driver=raw,file.filename=/images/prefix.img"},
       "/images/prefix.img"},
      // No file: no argument, two, options without a file name, a protocol.
      {{"qemu-nbd", "-c", "/dev/nbd0"}, std::nullopt},
      {{"qemu-nbd", "-c", "/dev/nbd0", "/images/a.img", "/images/b.img"}, std::nullopt},
      {{"qemu-nbd", "--image-opts", "-c", "/dev/nbd0", "driver=nbd,host=example.org"},
       std::nullopt},
      {{"qemu-nbd", "-c", "/dev/nbd0", "nbd://example.org/export"}, std::nullopt},
      {{"qemu-nbd", "-c", "/dev/nbd0", "file:"}, std::nullopt},
      {{"qemu-nbd", "-c"}, std::nullopt},
      {{"qemu-nbd"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(imageOfServerCommandLine(commandLine(c.arguments)), c.image)
        << testing::PrintToString(c.arguments);
  }
}

TEST(NbdServerCommandTest, ToleratesACommandLineWithoutItsFinalNul) {
  // The length of 28 stops right after /i.img, leaving out the NUL that ends the literal: 9 + 3 +
  // 10 + 6 bytes.
  EXPECT_EQ(imageOfServerCommandLine(std::string("qemu-nbd\0-c\0/dev/nbd0\0/i.img", 28)), "/i.img");
  // Three NUL bytes are three empty arguments, so there is no program name to go by.
  EXPECT_EQ(imageOfServerCommandLine(std::string("\0\0\0", 3)), std::nullopt);
}

}  // namespace
}  // namespace whichimage::hdiutil
