// A file's bytes: mapped where the file allows, read where it cannot be
// mapped (an empty file, a pipe).
#include "base/file_bytes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "base/owned_fd.h"
#include "test_support.h"

namespace whichimage {
namespace {

using testing::TempDir;

FileBytes loadFile(const std::string& path) {
  OwnedFd fd(::open(path.c_str(), O_RDONLY));
  FileBytes bytes;
  // EXPECT, because ASSERT returns without a value and so needs a void function.
  EXPECT_EQ(bytes.load(fd.get()), 0);
  return bytes;
}

TEST(FileBytesTest, MapsARegularFileAndKeepsItOnceRemoved) {
  TempDir dir;
  const std::string content(100000, 'x');
  std::string path = dir.write("listing", content);
  FileBytes bytes = loadFile(path);
  ::unlink(path.c_str());
  // Unlinking removes only the name; the mapping keeps the file's contents alive, so the view must
  // still match.
  EXPECT_TRUE(bytes.isMapped());
  EXPECT_EQ(bytes.view(), content);
}

TEST(FileBytesTest, ReadsWhatCannotBeMapped) {
  TempDir dir;
  FileBytes empty = loadFile(dir.write("empty", ""));
  EXPECT_FALSE(empty.isMapped());
  EXPECT_EQ(empty.view(), "");

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  OwnedFd readEnd(fds[0]);
  {
    // The inner scope ends the writer's life before the load: a pipe reports end of file only once
    // every write end is closed, and a reader would otherwise wait. Five bytes fit the pipe's
    // buffer, so writing first cannot block.
    OwnedFd writeEnd(fds[1]);
    ASSERT_EQ(::write(writeEnd.get(), "piped", 5), 5);
  }
  FileBytes piped;
  ASSERT_EQ(piped.load(readEnd.get()), 0);
  EXPECT_FALSE(piped.isMapped());
  EXPECT_EQ(piped.view(), "piped");
}

}  // namespace
}  // namespace whichimage
