/*
 * Looks a command name up in a PATH-style list. searchPath joins the name to each entry in turn,
 * has cleanPath tidy the result purely as text, and returns the first candidate that stat reports
 * as an executable non-directory. When none fits, the name goes through quoteForMessage into the
 * error.
 */
#include "lookup/executable_search.h"

#include <sys/stat.h>

#include <vector>

#include "base/hex_digit.h"
#include "base/interrupted_call.h"
#include "base/utf8.h"

namespace whichimage {

std::string cleanPath(std::string_view path) {
  bool rooted = !path.empty() && path.front() == '/';
  std::vector<std::string_view> elements;
  std::size_t start = 0;
  // The bound is inclusive, so an empty path or one ending in a slash takes one last turn with an
  // empty element, which is skipped.
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view element = path.substr(start, slash - start);
    start = slash + 1;
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      // A ".." that was kept must not be cancelled by the next one: "../.." stays as it is, while
      // "a/../.." becomes "..". In a rooted path a ".." with nothing before it is dropped, so
      // "/../b" gives "/b".
      if (!elements.empty() && elements.back() != "..") {
        elements.pop_back();
      } else if (!rooted) {
        elements.push_back(element);  // a relative path may climb above its start
      }
      continue;
    }
    elements.push_back(element);
  }
  std::string cleaned = rooted ? "/" : "";
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) cleaned.push_back('/');
    cleaned.append(elements[i]);
  }
  if (cleaned.empty()) cleaned = ".";
  return cleaned;
}

namespace {

void appendEscaped(std::string& out, unsigned char c) {
  switch (c) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
    default:
      break;
  }
  out += "\\x";
  appendHexDigits(out, c, 2);
}

bool isExecutableFile(const std::string& path) {
  struct stat info {};
  // stat follows symbolic links, so a link to a program counts. A failure just means no match, and
  // the search goes on.
  if (retryInterrupted([&path, &info] { return ::stat(path.c_str(), &info); }) != 0) return false;
  return !S_ISDIR(info.st_mode) && (info.st_mode & 0111) != 0;
}

}  // namespace

std::string quoteForMessage(std::string_view name) {
  std::string quoted = "\"";
  for (std::size_t i = 0; i < name.size();) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    // Tested before the printable range, which contains both characters and would let them through
    // bare.
    if (c == '"' || c == '\\') {
      quoted.push_back('\\');
      quoted.push_back(static_cast<char>(c));
      ++i;
    } else if (c >= 0x20 && c < 0x7F) {
      quoted.push_back(static_cast<char>(c));
      ++i;
    } else if (std::size_t length = c >= 0x80 ? utf8SequenceLength(name.substr(i)) : 0;
               length > 0) {
      quoted.append(name.substr(i, length));
      i += length;
    } else {
      // Only one byte is consumed here, so the scan resumes at the very next one.
      appendEscaped(quoted, c);
      ++i;
    }
  }
  quoted.push_back('"');
  return quoted;
}

Result<std::string> searchPath(std::string_view name,
                               const std::optional<std::string_view>& pathVariable) {
  if (pathVariable && !pathVariable->empty()) {
    std::string_view rest = *pathVariable;
    while (true) {
      // Without a colon, substr takes all that is left and the loop ends after it. A trailing
      // colon leaves an empty last entry: "/bin:" tries /bin, then the working directory.
      std::size_t colon = rest.find(':');
      std::string_view entry = rest.substr(0, colon);
      std::string candidate = entry.empty() ? "." : std::string(entry);
      candidate.push_back('/');
      candidate.append(name);
      candidate = cleanPath(candidate);
      if (isExecutableFile(candidate)) return candidate;
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  return Error{"exec: " + quoteForMessage(name) + ": executable file not found in $PATH"};
}

}  // namespace whichimage
