// Test helper for the disk-image utility's stand-in: prints the path of the
// file open on a descriptor and its permission bits in octal, one a line.
//   open_file_record FD DIRECTORY
// The path is looked up by the file's identity among the entries of
// DIRECTORY, which works on every system and gives the name as its creator
// wrote it (macOS would name /tmp's files /private/tmp/...); failing that,
// it is the path the system gives for the descriptor.
#include <dirent.h>
#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "descriptor_description.h"

namespace {

std::optional<std::string> entryFor(const struct stat& file, const std::string& directory) {
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return std::nullopt;
  std::optional<std::string> found;
  while (dirent* entry = ::readdir(dir)) {
    std::string path = directory + "/" + entry->d_name;
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && whichimage::stand_ins::sameFile(info, file)) {
      found = path;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  int fd = -1;
  std::string_view fdText = argc == 3 ? argv[1] : "";
  if (std::from_chars(fdText.data(), fdText.data() + fdText.size(), fd).ec != std::errc()) {
    std::fprintf(stderr, "usage: open_file_record FD DIRECTORY\n");
    return 2;
  }
  struct stat file {};
  if (::fstat(fd, &file) != 0) {
    std::fprintf(stderr, "open_file_record: descriptor %d is not open\n", fd);
    return 1;
  }
  std::optional<std::string> path = entryFor(file, argv[2]);
  if (!path) path = whichimage::stand_ins::systemPathOf(fd);
  std::printf("%s\n%o\n", path.value_or("unknown").c_str(),
              static_cast<unsigned>(file.st_mode & 07777));
  return 0;
}
