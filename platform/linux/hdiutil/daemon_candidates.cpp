#include "daemon_candidates.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "base/interrupted_call.h"
#include "base/owned_fd.h"
#include "base/system_error.h"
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

// getdents64 fills this many bytes with some 250 processes of /proc at a
// time: a batch of command lines to read. One batch is an idle machine's
// whole /proc, read by us alone; on a busy one, a thread is started for
// each further batch up to the bound, and reads batches while /proc is
// still being listed, each command line some 5 microseconds of the
// kernel's time. Listing /proc costs about 1 microsecond a process and
// cannot be shared out; the reading can.
constexpr std::size_t kListingBytes = 8192;
constexpr std::size_t kMaxWorkers = 7;

struct Batch {
  std::vector<long> pids;
  std::vector<unsigned char> likely;
};

/// The batches, listed by one thread and judged by any.
class Batches {
 public:
  Batches(const Hints& hints, int proc) : hints_(hints), proc_(proc) {}

  void add(std::vector<long> pids) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      batches_.push_back(Batch{std::move(pids), {}});
    }
    ready_.notify_one();
  }

  void finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      listed_ = true;
    }
    ready_.notify_all();
  }

  std::size_t size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return batches_.size();
  }

  /// Judges batches until all are listed and taken.
  void judge() {
    std::string commandLine;
    for (;;) {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [&] { return next_ < batches_.size() || listed_; });
      if (next_ == batches_.size()) return;
      // A deque keeps its elements in place as more are added.
      Batch& batch = batches_[next_++];
      lock.unlock();
      batch.likely.resize(batch.pids.size());
      for (std::size_t index = 0; index < batch.pids.size(); ++index) {
        batch.likely[index] =
            readCommandLineAt(proc_, batch.pids[index], commandLine) && hints_.fit(commandLine);
      }
    }
  }

  /// Once every thread is done.
  DaemonCandidates sorted() const {
    DaemonCandidates candidates;
    for (const Batch& batch : batches_) {
      for (std::size_t index = 0; index < batch.pids.size(); ++index)
        (batch.likely[index] != 0 ? candidates.likely : candidates.others)
            .push_back(batch.pids[index]);
    }
    return candidates;
  }

 private:
  const Hints& hints_;
  const int proc_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Batch> batches_;
  std::size_t next_ = 0;
  bool listed_ = false;
};

void* judgeBatches(void* batches) {
  // Threads that share one table of descriptors queue on its lock at every
  // open and close; a copy of its own (the /proc descriptor in it too)
  // lets each go its own way. Without one, the reading is only slower.
  (void)::unshare(CLONE_FILES);
  static_cast<Batches*>(batches)->judge();
  return nullptr;
}

/// How many threads to start, and where they may run.
struct Workers {
  std::size_t most = 0;
  /// The CPUs we may run on, the one we are on left out. Left to the
  /// scheduler, a thread that we start and wake is often put on our own
  /// CPU and moved to an idle one only some tens of milliseconds later,
  /// when the reading is over: on two CPUs, the threads of a fresh process
  /// took turns on one of them and gained nothing.
  cpu_set_t elsewhere;
  bool placed = false;
};

Workers workersToUse() {
  Workers workers;
  CPU_ZERO(&workers.elsewhere);
  if (::sched_getaffinity(0, sizeof workers.elsewhere, &workers.elsewhere) != 0) return workers;
  int count = CPU_COUNT(&workers.elsewhere);
  if (count <= 1) return workers;
  workers.most = std::min(static_cast<std::size_t>(count - 1), kMaxWorkers);
  int here = ::sched_getcpu();
  if (here >= 0 && here < CPU_SETSIZE && CPU_ISSET(here, &workers.elsewhere)) {
    CPU_CLR(here, &workers.elsewhere);
    workers.placed = true;
  }
  return workers;
}

/// A thread judging batches, on the CPUs given where that can be had.
bool startWorker(const Workers& workers, Batches& batches, pthread_t& worker) {
  pthread_attr_t attributes;
  if (workers.placed && ::pthread_attr_init(&attributes) == 0) {
    bool started = ::pthread_attr_setaffinity_np(&attributes, sizeof workers.elsewhere,
                                                 &workers.elsewhere) == 0 &&
                   ::pthread_create(&worker, &attributes, judgeBatches, &batches) == 0;
    (void)::pthread_attr_destroy(&attributes);
    if (started) return true;
  }
  return ::pthread_create(&worker, nullptr, judgeBatches, &batches) == 0;
}

/// The process ids of one getdents64 buffer: records of an inode, an
/// offset, the record's length, a type and the NUL-ended name.
std::vector<long> processesIn(const char* buffer, std::size_t length) {
  constexpr std::size_t kLengthAt = offsetof(struct dirent64, d_reclen);
  constexpr std::size_t kNameAt = offsetof(struct dirent64, d_name);
  std::vector<long> pids;
  std::size_t offset = 0;
  while (length - offset > kNameAt) {
    unsigned short recordLength = 0;
    std::memcpy(&recordLength, buffer + offset + kLengthAt, sizeof recordLength);
    if (recordLength <= kNameAt || recordLength > length - offset) break;
    const char* name = buffer + offset + kNameAt;
    std::size_t nameLength = ::strnlen(name, recordLength - kNameAt);
    if (std::optional<long> pid = parseProcessId(std::string_view(name, nameLength)))
      pids.push_back(*pid);
    offset += recordLength;
  }
  return pids;
}

}  // namespace

Result<DaemonCandidates> findDaemonCandidates(const std::string& root,
                                              const std::vector<Mount>& fuseMounts) {
  const std::string path = root + "/proc";
  OwnedFd proc(
      retryInterrupted([&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (proc.get() < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return DaemonCandidates{};
    return Error{path + ": " + systemErrorDescription(errno)};
  }
  const Hints hints(fuseMounts);
  Batches batches(hints, proc.get());
  std::vector<pthread_t> workers;
  const Workers toStart = workersToUse();
  int listingError = 0;
  std::vector<char> buffer(kListingBytes);
  for (;;) {
    long length = retryInterrupted(
        [&] { return ::syscall(SYS_getdents64, proc.get(), buffer.data(), buffer.size()); });
    if (length < 0) listingError = errno;
    if (length <= 0) break;
    batches.add(processesIn(buffer.data(), static_cast<std::size_t>(length)));
    // The first batch waits for us; each one more has a thread of its own.
    if (workers.size() < toStart.most && batches.size() > workers.size() + 1) {
      pthread_t worker{};
      if (startWorker(toStart, batches, worker)) workers.push_back(worker);
    }
  }
  batches.finish();
  batches.judge();
  for (pthread_t worker : workers) ::pthread_join(worker, nullptr);
  if (listingError != 0) return Error{path + ": " + systemErrorDescription(listingError)};
  return batches.sorted();
}

}  // namespace whichimage::hdiutil
