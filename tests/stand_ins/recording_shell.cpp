// Test stand-in for the user's shell: records its argument vector and the
// descriptors it was started with, then hands everything to /bin/sh.
// WHICHIMAGE_TEST_SHELL_RECORD names the file that receives
//   "arg N: TEXT" for each element of the argument vector, and
//   "fd N -> TARGET" for each open descriptor.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const char* recordPath = std::getenv("WHICHIMAGE_TEST_SHELL_RECORD");
  if (recordPath != nullptr) {
    std::string record;
    for (int i = 0; i < argc; ++i) record += "arg " + std::to_string(i) + ": " + argv[i] + "\n";
    // Listed before anything else is opened, so only inherited descriptors
    // and the directory stream's own appear; the latter is left out.
    DIR* dir = opendir("/proc/self/fd");
    if (dir != nullptr) {
      int ownFd = dirfd(dir);
      while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        int fd = std::atoi(entry->d_name);
        if (fd == ownFd) continue;
        char target[4096];
        std::string link = std::string("/proc/self/fd/") + entry->d_name;
        ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        target[n > 0 ? n : 0] = '\0';
        record += "fd " + std::to_string(fd) + " -> " + target + "\n";
      }
      closedir(dir);
    }
    FILE* out = std::fopen(recordPath, "w");
    if (out != nullptr) {
      std::fputs(record.c_str(), out);
      std::fclose(out);
    }
  }
  argv[0] = const_cast<char*>("sh");
  execv("/bin/sh", argv);
  return 127;
}
