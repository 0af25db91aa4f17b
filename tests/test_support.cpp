#include "test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

// glibc closes the rest of the descriptors in the child from version 2.34.
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
#define WHICHIMAGE_HAS_ADDCLOSEFROM 1
#else
#define WHICHIMAGE_HAS_ADDCLOSEFROM 0
#endif

extern char** environ;

namespace whichimage::testing {

namespace {

// Descriptor scans stop at the descriptor limit, bounded so that an unlimited
// one cannot make them endless.
[[maybe_unused]] constexpr long kDescriptorScanBound = 1L << 20;

// A function-local static is initialised once even when several threads make the first call
// together.
std::mutex& spawnMutex() {
  static std::mutex mutex;
  return mutex;
}

#if !defined(POSIX_SPAWN_CLOEXEC_DEFAULT) && !WHICHIMAGE_HAS_ADDCLOSEFROM
// Without a way to close the rest in the child, every descriptor this process
// has above the standard ones is marked close-on-exec before the spawn.
void markDescriptorsCloseOnExec() {
  // sysconf() gives -1 when there is no limit, which the next line turns into the bound.
  long limit = ::sysconf(_SC_OPEN_MAX);
  if (limit < 0 || limit > kDescriptorScanBound) limit = kDescriptorScanBound;
  for (int fd = STDERR_FILENO + 1; fd < limit; ++fd) {
    int flags = ::fcntl(fd, F_GETFD);
    // Negative flags mean that the number is not an open descriptor.
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}
#endif

// The program starts with 0, 1 and 2 alone, whatever the test runner leaves
// open in this process: standard input on /dev/null, the others on the pipes.
int spawnWithStandardDescriptorsOnly(pid_t* pid, const std::string& program, int outFd, int errFd,
                                     char* const* argv, char* const* envp) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // File actions run in the order they are added, so both pipes are copied to 1 and 2 before a
  // later action closes everything from 3 up. The copies do not inherit close-on-exec, so they
  // stay open in the program while the originals go.
  posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
#if defined(POSIX_SPAWN_CLOEXEC_DEFAULT)
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_CLOEXEC_DEFAULT);
#elif WHICHIMAGE_HAS_ADDCLOSEFROM
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
#else
  markDescriptorsCloseOnExec();
#endif
  int error = ::posix_spawn(pid, program.c_str(), &actions, &attributes, argv, envp);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return error;
}

}  // namespace

// A change with a value replaces or adds the variable, and one without a value removes it.
// Inherited entries named in the changes are dropped first, so no changed name appears twice.
std::vector<std::string> environmentWith(const EnvChanges& changes) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    std::string name = text.substr(0, text.find('='));
    if (changes.count(name) == 0) result.push_back(text);
  }
  for (const auto& [name, value] : changes) {
    if (value) result.push_back(name + "=" + *value);
  }
  return result;
}

// The pointers lead into the given strings, which must outlive the result and stay unmodified
// while it is in use.
std::vector<char*> nullTerminatedPointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (auto& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

// Reads both pipes in turn as data arrives, because a child that fills one pipe would block for
// good if only the other were being read. Takes over both descriptors and closes each at its end
// of file or on a read error.
void drainOutputs(int outFd, int errFd, std::string& out, std::string& err) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    // A signal can interrupt the wait, which then simply starts again.
    if (::poll(fds, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        // poll() skips negative descriptors and clears their revents, so a finished pipe is not
        // looked at again.
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

ToolRun runProgram(const std::string& program, const std::vector<std::string>& argv,
                   const EnvChanges& env) {
  std::vector<std::string> args = argv;
  std::vector<std::string> envTexts = environmentWith(env);
  auto argPointers = nullTerminatedPointers(args);
  auto envPointers = nullTerminatedPointers(envTexts);
  int outPipe[2];
  int errPipe[2];
  pid_t pid = 0;
  int spawnError = 0;
  {
    // Pipes of a spawn in another thread must not leak into this one's child.
    std::lock_guard<std::mutex> lock(spawnMutex());
    if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) std::abort();
    // Creating a pipe and marking it are two steps, and a spawn between them would hand the write
    // end to another child. The drain would then see no end of file until that child had exited as
    // well.
    for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) {
      if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) std::abort();
    }
    spawnError = spawnWithStandardDescriptorsOnly(&pid, program, outPipe[1], errPipe[1],
                                                  argPointers.data(), envPointers.data());
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  ToolRun run;
  if (spawnError != 0) {
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    // A failed spawn is told through the error text, with the exit status and signal left as
    // ToolRun initialises them.
    run.err = std::string("spawn failed: ") + std::strerror(spawnError);
    return run;
  }
  // The end of file can come only because this process has closed its own write ends above.
  // Waiting for the child before draining could hang, as a child with a full pipe never exits.
  drainOutputs(outPipe[0], errPipe[0], run.out, run.err);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
}

// The first argument is the bare name, while the program started is the built binary at its full
// path.
ToolRun runTool(const std::vector<std::string>& arguments, const EnvChanges& env) {
  std::vector<std::string> argv = {"whichimage"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return runProgram(WHICHIMAGE_BINARY, argv, env);
}

std::string testsPath(const std::string& relative) {
  return std::string(WHICHIMAGE_TESTS_DIR) + "/" + relative;
}

EnvChanges standInEnvironment(const std::string& listingPath) {
  const char* path = std::getenv("PATH");
  return {{"SHELL", "/bin/sh"},
          {"PATH", testsPath("stand_ins") + ":" + (path != nullptr ? path : "/usr/bin:/bin")},
          {"WHICHIMAGE_TEST_LISTING", listingPath},
          {"WHICHIMAGE_TEST_RECORDER", OPEN_FILE_RECORD}};
}

TempDir::TempDir() {
  // mkdtemp() writes the chosen name over the X's, so the pattern must be a writable array.
  char pattern[] = "/tmp/whichimage-test.XXXXXX";
  char* made = ::mkdtemp(pattern);
  if (made == nullptr) std::abort();
  path_ = made;
}

TempDir::~TempDir() {
  // With an error code remove_all() reports a failure instead of throwing, which a destructor must
  // not do.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::write(const std::string& name, const std::string& content) const {
  std::string path = path_ + "/" + name;
  // The temporary stream is closed at the end of this statement, so the content is in the file
  // before the path is returned.
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// A final newline ends the last line and does not start another: "a\n\nb\n" gives "a", "" and "b",
// and an empty text gives no lines.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    result.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return result;
}

// Takes the listing's path from the third element of the recorded argument vector, the command
// text, or gives an empty string when no line starts that way.
std::string listingFileFromShellRecord(const std::string& record) {
  const std::string prefix = "arg 2: hdiutil info -plist > ";
  for (const std::string& line : lines(readFile(record))) {
    if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
  }
  return "";
}

std::vector<std::string> listingFilesInTmp() {
  std::vector<std::string> names;
  std::error_code error;
  // If /tmp cannot be opened, the error code makes this an empty range instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator("/tmp", error)) {
    std::string name = entry.path().filename().string();
    if (name.rfind("whichimage-listing-", 0) == 0) names.push_back(name);
  }
  return names;
}

namespace {

// Keeps the order of the names, and any repeats among those that stay.
std::vector<std::string> without(const std::vector<std::string>& names,
                                 const std::vector<std::string>& removed) {
  std::vector<std::string> kept;
  for (const std::string& name : names) {
    if (std::find(removed.begin(), removed.end(), name) == removed.end()) kept.push_back(name);
  }
  return kept;
}

}  // namespace

// Gives the tool's files time to vanish, returning as soon as none is left or after about 15
// seconds. Only files present at the first look and absent from before_ are followed; later
// arrivals are not added.
std::vector<std::string> ListingFilesAppearing::thatStay() const {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(15);
  std::vector<std::string> staying = without(listingFilesInTmp(), before_);
  while (!staying.empty() && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Subtracting twice keeps just the names still listed: with a and b staying and only b listed
    // now, gone is a and b remains.
    std::vector<std::string> gone = without(staying, listingFilesInTmp());
    staying = without(staying, gone);
  }
  for (std::string& name : staying) name = "/tmp/" + name;
  return staying;
}

}  // namespace whichimage::testing
