#include "daemon_candidates.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "base/interrupted_call.h"
#include "base/owned_fd.h"
#include "process_files.h"

namespace whichimage::hdiutil {

namespace {

/// The last component of a name, trailing slashes left out.
std::string_view lastComponent(std::string_view name) {
  while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
  std::size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

/// The texts that make a command line a likely daemon's.
class Hints {
 public:
  explicit Hints(const std::vector<Mount>& fuseMounts) {
    for (const Mount& mount : fuseMounts) {
      places_.insert(lastComponent(mount.mountPoint));
      if (!mount.source.empty()) sources_.insert(mount.source);
      std::string_view type = mount.fsType;
      if (std::size_t dot = type.find('.'); dot != std::string_view::npos)
        programs_.insert(type.substr(dot + 1));
    }
  }

  /// Whether a command line as /proc gives it (each argument ended by a
  /// NUL byte) fits, taken apart in place.
  bool fit(std::string_view commandLine) const {
    bool first = true;
    std::size_t start = 0;
    while (start < commandLine.size()) {
      std::size_t end = commandLine.find('\0', start);
      if (end == std::string_view::npos) end = commandLine.size();
      std::string_view argument = commandLine.substr(start, end - start);
      if (first && programs_.contains(lastComponent(argument))) return true;
      if (places_.contains(lastComponent(argument)) || sources_.contains(argument)) return true;
      first = false;
      start = end + 1;
    }
    return false;
  }

 private:
  std::unordered_set<std::string_view> places_;
  std::unordered_set<std::string_view> sources_;
  std::unordered_set<std::string_view> programs_;
};

}  // namespace

namespace {

// Below this many processes one thread reads them all in about a
// millisecond; above it, command lines are read by several threads at
// once, each about 5 microseconds of the kernel's time, so that the reading
// costs the machine's cores rather than our one.
constexpr std::size_t kProcessesForThreads = 1024;
constexpr unsigned kMaxThreads = 8;

/// One thread's share: the processes from begin to end, their verdicts
/// written at their own places.
struct Share {
  const Hints* hints;
  int proc;
  const std::vector<long>* pids;
  std::vector<unsigned char>* likely;
  std::size_t begin;
  std::size_t end;
};

void judgeShare(const Share& share) {
  std::string commandLine;
  for (std::size_t index = share.begin; index < share.end; ++index) {
    (*share.likely)[index] = readCommandLineAt(share.proc, (*share.pids)[index], commandLine) &&
                             share.hints->fit(commandLine);
  }
}

void* judgeShareThread(void* share) {
  // Threads that share one table of descriptors queue on its lock at every
  // open and close; a copy of its own (the /proc descriptor in it too)
  // lets each go its own way. Without one, the reading is only slower.
  (void)::unshare(CLONE_FILES);
  judgeShare(*static_cast<const Share*>(share));
  return nullptr;
}

unsigned threadsToUse(std::size_t processes) {
  if (processes < kProcessesForThreads) return 1;
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (::sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
  int count = CPU_COUNT(&cpus);
  return count <= 1 ? 1 : std::min(static_cast<unsigned>(count), kMaxThreads);
}

}  // namespace

DaemonCandidates sortDaemonCandidates(const std::string& root, const std::vector<long>& pids,
                                      const std::vector<Mount>& fuseMounts) {
  const Hints hints(fuseMounts);
  DaemonCandidates candidates;
  OwnedFd proc(retryInterrupted(
      [&] { return ::open((root + "/proc").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }));
  std::vector<unsigned char> likely(pids.size(), 0);
  if (proc.get() >= 0) {
    const unsigned threads = threadsToUse(pids.size());
    std::vector<Share> shares;
    for (unsigned index = 0; index < threads; ++index) {
      shares.push_back(Share{&hints, proc.get(), &pids, &likely, pids.size() * index / threads,
                             pids.size() * (index + 1) / threads});
    }
    // The first share is ours; a thread that cannot be started leaves its
    // share to us as well.
    std::vector<pthread_t> started(threads);
    std::vector<bool> running(threads, false);
    for (unsigned index = 1; index < threads; ++index)
      running[index] =
          ::pthread_create(&started[index], nullptr, judgeShareThread, &shares[index]) == 0;
    for (unsigned index = 0; index < threads; ++index) {
      if (!running[index]) judgeShare(shares[index]);
    }
    for (unsigned index = 1; index < threads; ++index) {
      if (running[index]) ::pthread_join(started[index], nullptr);
    }
  }
  for (std::size_t index = 0; index < pids.size(); ++index)
    (likely[index] != 0 ? candidates.likely : candidates.others).push_back(pids[index]);
  return candidates;
}

}  // namespace whichimage::hdiutil
