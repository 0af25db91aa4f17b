// A process that serves a file it was given by name: a FUSE daemon, or the
// server of a network block device. The names it was given are its
// arguments; one of them names the file it serves only when it resolves,
// for that process, to the very file (device and inode) that the process
// holds open. A name that resolves to a directory, to nothing, or to a file
// the process does not hold ties nothing.
//
// A relative name resolves from the working directory as the kernel holds
// it. Most daemons go to / once they run in the background, and some into
// the folder they serve; their shell's PWD in their environment still says
// where they were started, and a name is resolved from there too. A name
// that leads to different files from the two names neither; by identity, a
// PWD that is stale (or made up) can only miss the file, never name another.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "held_files.h"
#include "name_lookup.h"

namespace whichimage::hdiutil {

struct ServerProcess {
  /// <root>/proc/PID.
  std::string directory;
  /// The command line's arguments, the program's name first.
  std::vector<std::string> arguments;
  /// Where its relative names resolve from: its working directory, and the
  /// PWD its environment kept where that is another folder.
  std::vector<StartDirectory> relativeStarts;
  /// Whether its working directory is a folder other than its root and
  /// other than the one it was started in (as far as PWD tells): one it
  /// went into. bindfs goes into the folder it serves; an image's daemon
  /// stays where it was started, or goes to / in the background.
  bool wentIntoAFolder = false;
};

/// Reads the process under <root>/proc: nothing when its command line
/// cannot be read, or it is not in the mount namespace ourNamespace (the link
/// of our own ns/mnt): its names would not be ours.
std::optional<ServerProcess> readServerProcess(const std::string& root, long pid,
                                               const std::optional<std::string>& ourNamespace,
                                               const NameLookup& lookup);

/// What the name, given to the process, resolves to: nothing, or the one
/// file it leads to from every place it could be resolved from where it
/// leads anywhere.
std::vector<FoundFile> resolveGivenName(const ServerProcess& process, std::string_view name,
                                        const NameLookup& lookup);

/// The one held file that one of the names resolves to; nothing when none
/// does, or the names lead to more than one.
std::optional<HeldFile> namedHeldFile(const ServerProcess& process,
                                      const std::vector<std::string_view>& names,
                                      const std::vector<HeldFile>& held, const NameLookup& lookup);

}  // namespace whichimage::hdiutil
