// The Linux hdiutil's listing on this machine's real /proc, idle and busy,
// side by side in one run: one squashfuse mount of an image started with
// relative names, and then 5,000 more processes holding 100 descriptors
// each (pipes, sockets, /dev/null and a regular file), as a desktop or a
// build server has. The listing must name the image either way; the busy
// line should stay within ten times the idle one. The lookup lines time the
// whole `whichimage -n` of that mount, which is what a script waits for.
//
// Needs root (to unmount what it mounted whatever the FUSE setup), /dev/fuse,
// squashfuse and mksquashfs; without them each line says why it is skipped.
// Everything it starts is ended by its process id, and the mount undone.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "listing_assembly.h"
#include "mount_info.h"

namespace {

namespace fs = std::filesystem;
using whichimage::hdiutil::ListingImage;
using whichimage::hdiutil::readMountInfo;
using whichimage::hdiutil::readSystemListing;

constexpr int kBusyProcesses = 5000;
constexpr int kDescriptorsEach = 100;

/// Runs a program in a folder, as a shell would after cd (PWD set), and
/// waits for it; its status, or -1.
int runIn(const fs::path& folder, const std::vector<std::string>& arguments) {
  pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
    }
    if (::chdir(folder.c_str()) == 0 && ::setenv("PWD", folder.c_str(), 1) == 0)
      ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool isMounted(const std::string& place) {
  auto mounts = readMountInfo("");
  if (!mounts) return false;
  for (const auto& mount : mounts.value()) {
    if (mount.mountPoint == place) return true;
  }
  return false;
}

/// A squashfuse mount of an image in a folder of its own, made on first use
/// and undone at exit.
class FuseMount {
 public:
  FuseMount() {
    if (::geteuid() != 0) {
      why_ = "needs root";
      return;
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
      why_ = "no /dev/fuse";
      return;
    }
    char pattern[] = "/tmp/hdiutil-busy-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
      why_ = "mkdtemp failed";
      return;
    }
    folder_ = pattern;
    std::error_code ignored;
    fs::create_directories(folder_ / "content", ignored);
    fs::create_directories(folder_ / "mnt", ignored);
    std::ofstream(folder_ / "content" / "hello.txt") << "served\n";
    if (runIn(folder_, {"mksquashfs", "content", "image.sqfs", "-quiet", "-noappend"}) != 0) {
      why_ = "mksquashfs failed or is not installed";
      return;
    }
    // squashfuse goes to the background, and to /, once mounted.
    if (runIn(folder_, {"squashfuse", "image.sqfs", "mnt"}) != 0 ||
        !isMounted((folder_ / "mnt").string())) {
      why_ = "squashfuse failed or is not installed";
      return;
    }
    mounted_ = true;
  }
  FuseMount(const FuseMount&) = delete;
  FuseMount& operator=(const FuseMount&) = delete;
  ~FuseMount() {
    // The daemon ends when its mount goes.
    if (mounted_ && ::umount2((folder_ / "mnt").c_str(), 0) != 0)
      ::umount2((folder_ / "mnt").c_str(), MNT_DETACH);
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
  }

  /// Why there is no mount; empty when there is one.
  const std::string& why() const { return why_; }
  const fs::path& folder() const { return folder_; }
  std::string image() const { return (folder_ / "image.sqfs").string(); }

 private:
  fs::path folder_;
  bool mounted_ = false;
  std::string why_;
};

FuseMount& fuseMount() {
  static FuseMount mount;
  return mount;
}

/// Processes that hold descriptors and sleep until killed, each by its id.
/// Each opens its descriptors and then becomes sleep(1), so that it is a
/// process of its own, as on a real machine, and not a copy of this one.
class Holders {
 public:
  Holders(int count, const fs::path& folder) {
    const std::string log = (folder / "holder.log").string();
    std::ofstream(log) << "log\n";
    // The write end closes in each holder when it becomes sleep: end of
    // file once every holder has.
    int started[2];
    if (::pipe2(started, O_CLOEXEC) != 0) return;
    for (int index = 0; index < count; ++index) {
      pid_t child = ::fork();
      if (child < 0) break;
      if (child == 0) holdAndSleep(log);
      pids_.push_back(child);
    }
    ::close(started[1]);
    char byte = 0;
    while (::read(started[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(started[0]);
    started_ = static_cast<int>(pids_.size()) == count;
  }
  Holders(const Holders&) = delete;
  Holders& operator=(const Holders&) = delete;
  ~Holders() {
    for (pid_t pid : pids_) ::kill(pid, SIGKILL);
    for (pid_t pid : pids_) {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }

  bool started() const { return started_; }

 private:
  [[noreturn]] static void holdAndSleep(const std::string& log) {
    int open = 3;
    while (open + 4 <= kDescriptorsEach) {
      int pipeEnds[2];
      int socketEnds[2];
      if (::pipe(pipeEnds) != 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, socketEnds) != 0)
        ::_exit(1);
      open += 4;
    }
    while (open < kDescriptorsEach) {
      if (::open(open % 2 ? "/dev/null" : log.c_str(), O_RDONLY) < 0) ::_exit(1);
      ++open;
    }
    char* const argv[] = {const_cast<char*>("sleep"), const_cast<char*>("100000"), nullptr};
    ::execvp("sleep", argv);
    ::_exit(127);
  }

  std::vector<pid_t> pids_;
  bool started_ = false;
};

/// The mount and as many holders as the benchmark's argument says; nothing,
/// the benchmark skipped with the reason, when either cannot be had.
std::unique_ptr<Holders> busyMachine(benchmark::State& state) {
  FuseMount& mount = fuseMount();
  if (!mount.why().empty()) {
    state.SkipWithError(mount.why().c_str());
    return nullptr;
  }
  auto holders = std::make_unique<Holders>(static_cast<int>(state.range(0)), mount.folder());
  if (!holders->started()) {
    state.SkipWithError("could not start the holder processes");
    return nullptr;
  }
  return holders;
}

void listing(benchmark::State& state) {
  std::unique_ptr<Holders> holders = busyMachine(state);
  if (!holders) return;
  const std::string image = fuseMount().image();
  bool named = false;
  for (auto _ : state) {
    auto listed = readSystemListing("");
    if (!listed) {
      state.SkipWithError(listed.error().c_str());
      return;
    }
    named = false;
    for (const ListingImage& listedImage : listed.value())
      named = named || listedImage.imagePath == image;
    benchmark::DoNotOptimize(listed.value());
  }
  if (!named) state.SkipWithError(("the listing does not name " + image).c_str());
}

/// A whole run of `hdiutil info -plist`, as whichimage's shell starts it,
/// its output thrown away: what a lookup waits for.
void hdiutilRun(benchmark::State& state) {
  std::unique_ptr<Holders> holders = busyMachine(state);
  if (!holders) return;
  for (auto _ : state) {
    if (runIn("/", {HDIUTIL_BINARY, "info", "-plist"}) != 0) {
      state.SkipWithError("hdiutil info -plist failed");
      return;
    }
  }
}

/// A whole lookup, `whichimage -n` of the FUSE mount through sh with our
/// hdiutil first on PATH: what a script calling the tool waits for.
void lookup(benchmark::State& state) {
  std::unique_ptr<Holders> holders = busyMachine(state);
  if (!holders) return;
  const std::string hdiutilFolder = fs::path(HDIUTIL_BINARY).parent_path().string();
  const std::string mountPoint = (fuseMount().folder() / "mnt").string();
  const std::vector<std::string> command = {
      "env", "SHELL=/bin/sh", "PATH=" + hdiutilFolder + ":/usr/bin:/bin", WHICHIMAGE_BINARY,
      "-n",  mountPoint};
  for (auto _ : state) {
    if (runIn("/", command) != 0) {
      state.SkipWithError("whichimage -n failed");
      return;
    }
  }
}

// Idle, busy, then idle again: the two idle lines show how much the
// machine's own load moved meanwhile.
void idleBusyIdle(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgName("holders")
      ->Arg(0)
      ->Arg(kBusyProcesses)
      ->Arg(0)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}
BENCHMARK(listing)->Apply(idleBusyIdle);
BENCHMARK(hdiutilRun)->Apply(idleBusyIdle);
BENCHMARK(lookup)->Apply(idleBusyIdle);

}  // namespace

BENCHMARK_MAIN();
