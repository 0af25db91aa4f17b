#include "daemon_candidates.h"

#include <optional>
#include <string_view>
#include <unordered_set>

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

  bool fit(const std::vector<std::string_view>& arguments) const {
    if (arguments.empty()) return false;
    if (programs_.contains(lastComponent(arguments.front()))) return true;
    for (std::string_view argument : arguments) {
      if (places_.contains(lastComponent(argument)) || sources_.contains(argument)) return true;
    }
    return false;
  }

 private:
  std::unordered_set<std::string_view> places_;
  std::unordered_set<std::string_view> sources_;
  std::unordered_set<std::string_view> programs_;
};

}  // namespace

DaemonCandidates sortDaemonCandidates(const std::string& root, const std::vector<long>& pids,
                                      const std::vector<Mount>& fuseMounts) {
  const Hints hints(fuseMounts);
  DaemonCandidates candidates;
  for (long pid : pids) {
    std::optional<std::string> commandLine = readCommandLine(processDirectory(root, pid));
    bool likely = commandLine && hints.fit(splitCommandLine(*commandLine));
    (likely ? candidates.likely : candidates.others).push_back(pid);
  }
  return candidates;
}

}  // namespace whichimage::hdiutil
