/*
 * Checks how findDaemonCandidates sorts the processes under a root's proc directory into likely
 * FUSE daemons and others. Each test builds a FakeRoot, passes its path together with the mounts
 * from fuseMounts, and compares the two pid lists that come back. The lists are sorted before
 * comparing, so the tests don't depend on the order in which processes are read.
 */
#include "daemon_candidates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fake_root.h"

namespace whichimage::hdiutil {
namespace {

// The first mount has a relative source and a type with a program name after the dot. The second
// has an absolute source and a bare "fuse" type, so its expected match in the cases below rests on
// the source.
std::vector<Mount> fuseMounts() {
  return {{{0, 41}, "/home/ann/mnt/tools", "tools.sqfs", "fuse.squashfuse"},
          {{0, 42}, "/srv/archive", "/srv/backup.tar", "fuse"}};
}

// The 4096 - 23 filler makes cmdline exactly 4096 bytes: "sshfs" and "-o" take 9 with their NULs,
// the filler 4073 + 1, and "../mnt/tools" 12 + 1. "../mnt/other" has the same length, so that pair
// differs only in the place.
TEST(DaemonCandidatesTest, ACommandLineFitsByThePlaceTheSourceOrTheProgram) {
  struct Case {
    std::vector<std::string> commandLine;
    bool likely;
  } cases[] = {
      {{"squashfuse", "tools.sqfs", "../mnt/tools"}, true},
      {{"anything", "-o", "ro", "/home/ann/mnt/tools/"}, true},
      {{"archivemount", "/srv/backup.tar", "elsewhere"}, true},
      {{"/usr/bin/squashfuse", "x", "y"}, true},
      {{"sleep", "100000"}, false},
      {{"bash", "-c", "ls tools.sqfs.old"}, false},
      // The program's name counts only as the program.
      {{"vim", "squashfuse"}, false},
      // The place after a long run of options is still read: past one
      // page, and where the arguments end exactly at a page's end.
      {{"sshfs", "-o", std::string(5000, 'o'), "../mnt/tools"}, true},
      {{"sshfs", "-o", std::string(4096 - 23, 'o'), "../mnt/tools"}, true},
      {{"sshfs", "-o", std::string(4096 - 23, 'o'), "../mnt/other"}, false},
  };
  FakeRoot root;
  std::vector<long> expected;
  long pid = 100;
  for (const Case& c : cases) {
    root.addProcess(std::to_string(pid), c.commandLine);
    if (c.likely) expected.push_back(pid);
    ++pid;
  }
  // With cmdline as a directory, reading it fails, yet the pid must still be reported.
  root.makeDirectory("proc/" + std::to_string(pid) + "/cmdline");  // unreadable
  root.makeDirectory("proc/self");
  Result<DaemonCandidates> candidates = findDaemonCandidates(root.path(), fuseMounts());
  ASSERT_TRUE(candidates.ok()) << candidates.error();
  std::vector<long> likely = candidates.value().likely;
  std::sort(likely.begin(), likely.end());
  EXPECT_EQ(likely, expected);
  // Six of the ten cases are likely, so 10 - 6 + 1 = 5 others: four unlikely cases and the
  // unreadable pid 110. The entry "self" is no pid and adds nothing.
  EXPECT_EQ(candidates.value().others.size(), std::size(cases) - expected.size() + 1);
}

TEST(DaemonCandidatesTest, EveryProcessOfABusyMachineIsJudgedOnce) {
  // Several batches of /proc, read by several threads at once.
  FakeRoot root;
  constexpr long kProcesses = 3000;
  std::vector<long> expected;
  for (long pid = 1; pid <= kProcesses; ++pid) {
    // Picks 700, 1400, 2100 and 2800, so the likely pids lie far apart.
    bool daemon = pid % 700 == 0;
    root.addProcess(std::to_string(pid), daemon ? std::vector<std::string>{"squashfuse", "a", "b"}
                                                : std::vector<std::string>{"sleep", "100000"});
    if (daemon) expected.push_back(pid);
  }
  Result<DaemonCandidates> candidates = findDaemonCandidates(root.path(), fuseMounts());
  ASSERT_TRUE(candidates.ok()) << candidates.error();
  std::vector<long> likely = candidates.value().likely;
  std::vector<long> all = candidates.value().others;
  all.insert(all.end(), likely.begin(), likely.end());
  std::sort(likely.begin(), likely.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(likely, expected);
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kProcesses));
  // After sorting, equal pids would be neighbours; together with the size check this shows that no
  // pid was dropped in favour of a repeated one.
  EXPECT_TRUE(std::adjacent_find(all.begin(), all.end()) == all.end());
}

// Both situations must give a successful result with two empty lists, not an error.
TEST(DaemonCandidatesTest, NoProcOrAFileInItsPlaceGivesNoProcesses) {
  FakeRoot root;
  Result<DaemonCandidates> none = findDaemonCandidates(root.path() + "/missing", fuseMounts());
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_TRUE(none.value().likely.empty() && none.value().others.empty());
  root.writeFile("proc", "not a folder");
  Result<DaemonCandidates> file = findDaemonCandidates(root.path(), fuseMounts());
  ASSERT_TRUE(file.ok()) << file.error();
  EXPECT_TRUE(file.value().likely.empty() && file.value().others.empty());
}

}  // namespace
}  // namespace whichimage::hdiutil
