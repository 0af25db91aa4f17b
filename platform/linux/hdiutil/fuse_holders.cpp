/*
 * Picks out, from the given processes, those with a descriptor link to /dev/fuse, and gathers the
 * connection numbers that those descriptors' fdinfo shows. findFuseHolders reads a process's links
 * first, then hands each match to noteConnection, which goes through readFdinfo, fdinfoField and
 * parseDecimal. A failure on the way is not reported as an error: it either drops the process or
 * marks the holder as having an unnamed connection.
 */
#include "fuse_holders.h"

#include <charconv>
#include <cstddef>
#include <utility>

#include "file_reading.h"
#include "process_files.h"

namespace whichimage::hdiutil {

namespace {

constexpr std::string_view kFuseDevice = "/dev/fuse";
// fdinfo is a few short lines; the kernel adds lines for some kinds of file,
// never many.
constexpr std::size_t kMaxFdinfoBytes = std::size_t{64} * 1024;

// The whole text must be the number: "52" gives 52, while "52 " or "52a" stops short of the end
// and gives nothing, as does a value too large for unsigned.
std::optional<unsigned> parseDecimal(std::string_view text) {
  unsigned value = 0;
  const char* end = text.data() + text.size();
  std::from_chars_result result = std::from_chars(text.data(), end, value);
  if (text.empty() || result.ec != std::errc() || result.ptr != end) return std::nullopt;
  return value;
}

/// Notes the connection of one /dev/fuse descriptor of the holder.
void noteConnection(const std::string& directory, const std::string& descriptor,
                    FuseHolder& holder) {
  std::optional<std::string> fdinfo = readFdinfo(directory, descriptor);
  std::optional<unsigned> connection;
  if (fdinfo) {
    if (std::optional<std::string_view> field = fdinfoField(*fdinfo, "fuse_connection"))
      connection = parseDecimal(*field);
  }
  // Unreadable fdinfo, an absent field and a malformed number all count as unnamed, which makes
  // readFuseImages search further processes too.
  if (!connection) {
    holder.unnamedConnection = true;
    return;
  }
  // Several descriptors may serve one connection; its number is kept once.
  for (unsigned known : holder.connections) {
    if (known == *connection) return;
  }
  holder.connections.push_back(*connection);
}

}  // namespace

std::optional<std::string> readFdinfo(const std::string& processDirectory,
                                      const std::string& descriptor) {
  Result<std::optional<std::string>> fdinfo =
      readFileIfPresent(processDirectory + "/fdinfo/" + descriptor, kMaxFdinfoBytes);
  if (!fdinfo || !fdinfo.value()) return std::nullopt;
  return std::move(*fdinfo.value());
}

std::optional<std::string_view> fdinfoField(std::string_view fdinfo, std::string_view name) {
  std::size_t start = 0;
  while (start < fdinfo.size()) {
    std::size_t newline = fdinfo.find('\n', start);
    std::size_t end = newline == std::string_view::npos ? fdinfo.size() : newline;
    std::string_view line = fdinfo.substr(start, end - start);
    // The strict size test keeps the index of the colon in range, and the colon stops "flags" from
    // matching a longer name.
    if (line.size() > name.size() && line.substr(0, name.size()) == name &&
        line[name.size()] == ':') {
      std::string_view value = line.substr(name.size() + 1);
      while (!value.empty() && (value.front() == '\t' || value.front() == ' '))
        value.remove_prefix(1);
      // The value is a view into the caller's text, which must outlive it.
      return value;
    }
    // After a last line without a newline, start passes the size and the loop ends.
    start = end + 1;
  }
  return std::nullopt;
}

std::vector<FuseHolder> findFuseHolders(const std::string& root, const std::vector<long>& pids) {
  std::vector<FuseHolder> holders;
  for (long pid : pids) {
    const std::string directory = processDirectory(root, pid);
    // Nothing when the process has ended, or belongs to another user.
    std::optional<std::vector<DirectoryLink>> links = readDirectoryLinks(directory + "/fd");
    if (!links) continue;
    FuseHolder holder;
    holder.pid = pid;
    bool holdsFuse = false;
    for (const DirectoryLink& link : *links) {
      if (link.target != kFuseDevice) continue;
      holdsFuse = true;
      noteConnection(directory, link.name, holder);
    }
    if (!holdsFuse) continue;
    holder.links = std::move(*links);
    holders.push_back(std::move(holder));
  }
  return holders;
}

}  // namespace whichimage::hdiutil
