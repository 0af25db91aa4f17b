// The Linux hdiutil's listing on a kernel-shaped tree (HDIUTIL_ROOT's layout)
// of a busy machine: 2,000 processes with a dozen descriptors each, two loop
// devices and forty mounts, without FUSE mounts and with four, each served
// by a daemon among the 2,000. Without FUSE mounts /proc is not read beyond
// the mount table; with them, every command line is read, and the
// descriptors of the daemons whose arguments name their mount points. The
// tree is made once, in a temporary folder removed at the end.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "listing_assembly.h"
#include "listing_writer.h"

namespace {

namespace fs = std::filesystem;
using whichimage::hdiutil::formatListing;
using whichimage::hdiutil::readSystemListing;

constexpr int kProcesses = 2000;
constexpr int kDescriptorsEach = 12;
constexpr int kFuseMounts = 4;
constexpr int kOtherMounts = 40;

void writeFile(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

void link(const fs::path& path, const std::string& target) {
  fs::create_directories(path.parent_path());
  std::error_code ignored;
  fs::create_symlink(target, path, ignored);
}

/// An ordinary process: a shell's descriptors, sockets, pipes and a log.
void addProcess(const fs::path& proc, int pid) {
  const fs::path directory = proc / std::to_string(pid);
  writeFile(directory / "cmdline", std::string("/usr/sbin/service\0--foreground\0", 31));
  link(directory / "cwd", "/");
  link(directory / "ns/mnt", "mnt:[4026531841]");
  for (int fd = 0; fd < kDescriptorsEach; ++fd) {
    std::string target = fd < 3   ? "/dev/pts/0"
                         : fd % 3 ? "socket:[" + std::to_string(pid * 100 + fd) + "]"
                         : fd % 2 ? "pipe:[" + std::to_string(pid * 100 + fd) + "]"
                                  : "/var/log/service-" + std::to_string(pid) + ".log";
    link(directory / "fd" / std::to_string(fd), target);
  }
}

/// A squashfuse daemon among the processes, serving image N on connection
/// 60 + N.
void addFuseDaemon(const fs::path& root, int pid, int number) {
  const fs::path directory = root / "proc" / std::to_string(pid);
  const std::string image = (root / "images" / ("image " + std::to_string(number) + ".sqfs"));
  writeFile(image, "hsqs");
  std::string commandLine = "squashfuse";
  commandLine.push_back('\0');
  commandLine += "image " + std::to_string(number) + ".sqfs";
  commandLine.push_back('\0');
  commandLine += "mnt" + std::to_string(number);
  commandLine.push_back('\0');
  writeFile(directory / "cmdline", commandLine);
  // Gone to /, started in the images' folder.
  link(directory / "cwd", "/");
  writeFile(directory / "environ", std::string("PWD=") + (root / "images").string() + '\0');
  link(directory / "ns/mnt", "mnt:[4026531841]");
  link(directory / "fd/0", "/dev/null");
  link(directory / "fd/3", image);
  writeFile(directory / "fdinfo/3", "pos:\t0\nflags:\t0100000\n");
  link(directory / "fd/4", "/dev/fuse");
  writeFile(directory / "fdinfo/4",
            "pos:\t0\nflags:\t02\nfuse_connection:\t" + std::to_string(60 + number) + "\n");
}

/// A kernel-shaped tree of a machine with 2,000 processes and the given
/// number of FUSE mounts.
class Machine {
 public:
  explicit Machine(int fuseMounts) {
    char pattern[] = "/tmp/hdiutil-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return;
    root_ = pattern;
    std::string mountInfo = "21 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
    for (int loop = 0; loop < 2; ++loop) {
      const std::string name = "loop" + std::to_string(loop);
      const fs::path device = root_ / "sys/devices/virtual/block" / name;
      writeFile(device / "dev", "7:" + std::to_string(loop) + "\n");
      writeFile(device / "ro", "0\n");
      writeFile(device / "loop/backing_file", "/srv/disk" + std::to_string(loop) + ".img\n");
      link(root_ / "sys/block" / name, "../devices/virtual/block/" + name);
      mountInfo += std::to_string(30 + loop) + " 21 7:" + std::to_string(loop) + " / /mnt/disk" +
                   std::to_string(loop) + " rw - ext4 /dev/" + name + " rw\n";
    }
    for (int mount = 0; mount < kOtherMounts; ++mount) {
      mountInfo += std::to_string(100 + mount) + " 21 0:" + std::to_string(100 + mount) +
                   " / /run/other" + std::to_string(mount) + " rw - tmpfs tmpfs rw\n";
    }
    const fs::path proc = root_ / "proc";
    for (int pid = 1000; pid < 1000 + kProcesses - fuseMounts; ++pid) addProcess(proc, pid);
    for (int number = 0; number < fuseMounts; ++number) {
      addFuseDaemon(root_, 5000 + number, number);
      mountInfo += std::to_string(200 + number) + " 21 0:" + std::to_string(60 + number) +
                   " / /home/ann/mnt" + std::to_string(number) +
                   " rw,nosuid - fuse.squashfuse squashfuse rw\n";
    }
    writeFile(proc / "self/mountinfo", mountInfo);
    link(proc / "self/ns/mnt", "mnt:[4026531841]");
  }
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;
  ~Machine() {
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }

  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

void listing(benchmark::State& state) {
  const int fuseMounts = static_cast<int>(state.range(0));
  Machine machine(fuseMounts);
  if (machine.root().empty()) {
    state.SkipWithError("cannot make the tree");
    return;
  }
  std::size_t images = 0;
  for (auto _ : state) {
    auto listed = readSystemListing(machine.root().string());
    if (!listed) {
      state.SkipWithError(listed.error().c_str());
      return;
    }
    images = listed.value().size();
    benchmark::DoNotOptimize(formatListing(listed.value()));
  }
  if (images != static_cast<std::size_t>(2 + fuseMounts)) {
    state.SkipWithError(("listed " + std::to_string(images) + " images").c_str());
  }
}

// Time per listing, so that the two lines can be set side by side.
BENCHMARK(listing)
    ->ArgName("fuse_mounts")
    ->Arg(0)
    ->Arg(kFuseMounts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
