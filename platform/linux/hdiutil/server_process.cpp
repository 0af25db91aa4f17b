/*
 * Ties a serving process to the one file that it both names and holds open. readServerProcess
 * gathers the process's arguments and start directories from /proc, resolveGivenName walks one
 * name from those directories, and namedHeldFile does so for each distinct name and compares the
 * results with the held files by identity. Whatever is unreadable or ambiguous gives an empty
 * result, not an error.
 */
#include "server_process.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "file_reading.h"
#include "process_files.h"

namespace whichimage::hdiutil {

std::optional<ServerProcess> readServerProcess(const std::string& root, long pid,
                                               const std::optional<std::string>& ourNamespace,
                                               const NameLookup& lookup) {
  const std::string directory = processDirectory(root, pid);
  std::optional<std::string> theirNamespace = readLinkTarget(directory + "/ns/mnt");
  // A link that cannot be read, ours or theirs, counts as a mismatch: without both, nothing shows
  // that a path means the same file to us.
  if (!ourNamespace || !theirNamespace || *theirNamespace != *ourNamespace) return std::nullopt;
  std::optional<std::string> commandLine = readCommandLine(directory);
  if (!commandLine) return std::nullopt;
  ServerProcess process;
  process.directory = directory;
  for (std::string_view argument : splitCommandLine(*commandLine))
    process.arguments.emplace_back(argument);
  std::optional<StartDirectory> workingDirectory = lookup.openStart(directory + "/cwd");
  std::optional<StartDirectory> started;
  std::optional<std::string> startedIn = readEnvironmentVariable(directory, "PWD");
  if (lookup.root() && startedIn && !startedIn->empty() && startedIn->front() == '/')
    started = lookup.resolveDirectory(*lookup.root(), *startedIn);
  if (workingDirectory) {
    std::optional<StartDirectory> processRoot = lookup.openStart(directory + "/root");
    // Worked out before the move below empties workingDirectory. In /srv/b with root / and PWD
    // /home this is true; in / it is false. Without a usable PWD, any folder but the root counts.
    process.wentIntoAFolder = processRoot && workingDirectory->identity != processRoot->identity &&
                              (!started || started->identity != workingDirectory->identity);
    process.relativeStarts.push_back(std::move(*workingDirectory));
  }
  // The working directory, when it could be opened, is the front entry; the empty() test keeps
  // front() from being called when it could not.
  if (started && (process.relativeStarts.empty() ||
                  started->identity != process.relativeStarts.front().identity))
    process.relativeStarts.push_back(std::move(*started));
  return process;
}

std::vector<FoundFile> resolveGivenName(const ServerProcess& process, std::string_view name,
                                        const NameLookup& lookup) {
  std::vector<FoundFile> found;
  if (name.empty()) return found;
  if (name.front() == '/') {
    if (!lookup.root()) return found;
    if (std::optional<FoundFile> file = lookup.resolve(*lookup.root(), name))
      found.push_back(*file);
    return found;
  }
  for (const StartDirectory& start : process.relativeStarts) {
    std::optional<FoundFile> file = lookup.resolve(start, name);
    // Both starts may reach one file, as "../a" does from /x/b and /x/c; it is kept once, so two
    // entries mean a real disagreement.
    if (file && std::find(found.begin(), found.end(), *file) == found.end()) found.push_back(*file);
  }
  // The name leads to different files from where the process is and from
  // where it was started: it moved (bindfs goes into the folder it
  // serves), and which of them the name meant is not known.
  if (found.size() > 1) found.clear();
  return found;
}

std::optional<HeldFile> namedHeldFile(const ServerProcess& process,
                                      const std::vector<std::string_view>& names,
                                      const std::vector<HeldFile>& held, const NameLookup& lookup) {
  if (held.empty()) return std::nullopt;
  const HeldFile* named = nullptr;
  // A command line may repeat a name many times over; each is walked once.
  std::unordered_set<std::string_view> tried;
  for (std::string_view name : names) {
    if (!tried.insert(name).second) continue;
    for (const FoundFile& file : resolveGivenName(process, name, lookup)) {
      if (!file.regular) continue;
      auto match = std::find_if(held.begin(), held.end(), [&](const HeldFile& candidate) {
        return candidate.identity == file.identity;
      });
      if (match == held.end()) continue;
      // find_if gives the first entry of an identity, so two names for one file yield the same
      // address and agree; another address means a second file.
      if (named != nullptr && named != &*match) return std::nullopt;
      named = &*match;
    }
  }
  if (named == nullptr) return std::nullopt;
  return *named;
}

}  // namespace whichimage::hdiutil
