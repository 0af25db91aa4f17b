#include "mount_info.h"

#include <cstddef>
#include <optional>
#include <utility>

#include "file_reading.h"

namespace whichimage::hdiutil {

namespace {

// A machine with a hundred thousand mounts writes some fifteen megabytes of
// mountinfo; a file beyond this is not a mount table that we should hold.
constexpr std::size_t kMaxMountInfoBytes = std::size_t{64} << 20;

constexpr std::size_t kDeviceField = 2;
constexpr std::size_t kMountPointField = 4;

bool isOctalDigit(char c) { return c >= '0' && c <= '7'; }

/// Three octal digits reach up to \777; only a value that fits a byte is an
/// escape that the kernel could have written.
bool isByteEscape(std::string_view digits) {
  return digits.size() == 3 && digits[0] <= '3' && isOctalDigit(digits[0]) &&
         isOctalDigit(digits[1]) && isOctalDigit(digits[2]);
}

struct TypeAndSource {
  std::string_view type;
  std::string_view source;
};

/// The filesystem type and the source: the two fields after the "-" that
/// ends the optional fields, each empty when the line has no such field.
TypeAndSource typeAndSourceFields(std::string_view rest) {
  TypeAndSource fields;
  std::size_t start = 0;
  int afterSeparator = -1;
  while (start < rest.size()) {
    std::size_t blank = rest.find(' ', start);
    std::size_t end = blank == std::string_view::npos ? rest.size() : blank;
    std::string_view field = rest.substr(start, end - start);
    if (afterSeparator >= 0) ++afterSeparator;
    if (afterSeparator == 1) fields.type = field;
    if (afterSeparator == 2) {
      fields.source = field;
      break;
    }
    if (afterSeparator < 0 && field == "-") afterSeparator = 0;
    start = end + 1;
  }
  return fields;
}

/// The blank-separated fields of one line up to the mount point, and the
/// source further on; the rest of the line is of no use here.
std::optional<Mount> parseLine(std::string_view line) {
  std::string_view fields[kMountPointField + 1];
  std::size_t start = 0;
  for (std::size_t index = 0; index <= kMountPointField; ++index) {
    if (start > line.size()) return std::nullopt;
    std::size_t blank = line.find(' ', start);
    std::size_t end = blank == std::string_view::npos ? line.size() : blank;
    fields[index] = line.substr(start, end - start);
    if (fields[index].empty()) return std::nullopt;
    start = end + 1;
  }
  std::optional<DeviceNumber> device = parseDeviceNumber(fields[kDeviceField]);
  if (!device) return std::nullopt;
  TypeAndSource rest =
      start < line.size() ? typeAndSourceFields(line.substr(start)) : TypeAndSource{};
  return Mount{*device, decodeMountInfoField(fields[kMountPointField]),
               decodeMountInfoField(rest.source), decodeMountInfoField(rest.type)};
}

}  // namespace

std::string decodeMountInfoField(std::string_view field) {
  std::string decoded;
  decoded.reserve(field.size());
  std::size_t index = 0;
  while (index < field.size()) {
    char c = field[index];
    if (c == '\\' && isByteEscape(field.substr(index + 1, 3))) {
      int value =
          (field[index + 1] - '0') * 64 + (field[index + 2] - '0') * 8 + (field[index + 3] - '0');
      decoded.push_back(static_cast<char>(value));
      index += 4;
      continue;
    }
    decoded.push_back(c);
    ++index;
  }
  return decoded;
}

std::vector<Mount> parseMountInfo(std::string_view text) {
  std::vector<Mount> mounts;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t newline = text.find('\n', start);
    std::size_t end = newline == std::string_view::npos ? text.size() : newline;
    std::optional<Mount> mount = parseLine(text.substr(start, end - start));
    if (mount) mounts.push_back(std::move(*mount));
    start = end + 1;
  }
  return mounts;
}

Result<std::vector<Mount>> readMountInfo(const std::string& root) {
  Result<std::optional<std::string>> text =
      readFileIfPresent(root + "/proc/self/mountinfo", kMaxMountInfoBytes);
  if (!text) return Error{text.error()};
  if (!text.value()) return std::vector<Mount>();
  return parseMountInfo(*text.value());
}

}  // namespace whichimage::hdiutil
