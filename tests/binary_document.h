// A small writer of binary property lists, byte by byte, for tests that need
// documents no ordinary writer would produce: every trailer field and offset
// can be set to break one rule at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace whichimage::testing::bplist {

inline std::string bigEndian(std::uint64_t value, std::size_t width) {
  std::string bytes;
  for (std::size_t i = width; i-- > 0;) {
    bytes.push_back(static_cast<char>(i < 8 ? (value >> (8 * i)) & 0xFF : 0));
  }
  return bytes;
}

inline std::string byte(unsigned value) { return std::string(1, static_cast<char>(value)); }

/// A marker byte of type with a count: in its low nibble, or as a following
/// integer object from 15 on.
inline std::string marker(unsigned type, std::uint64_t count) {
  if (count < 15) return byte(type << 4 | static_cast<unsigned>(count));
  if (count < 0x100) return byte(type << 4 | 0xF) + byte(0x10) + bigEndian(count, 1);
  if (count < 0x10000) return byte(type << 4 | 0xF) + byte(0x11) + bigEndian(count, 2);
  return byte(type << 4 | 0xF) + byte(0x12) + bigEndian(count, 4);
}

inline std::string integerObject(std::uint64_t value, std::size_t width) {
  unsigned nibble = width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3;
  return byte(0x10 | nibble) + bigEndian(value, width);
}

inline std::string ascii(const std::string& text) { return marker(0x5, text.size()) + text; }

inline std::string utf16(const std::vector<std::uint16_t>& units) {
  std::string bytes = marker(0x6, units.size());
  for (std::uint16_t unit : units) bytes += bigEndian(unit, 2);
  return bytes;
}

inline std::string real64(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return byte(0x23) + bigEndian(bits, 8);
}

inline std::string date(double secondsSince2001) {
  std::uint64_t bits;
  std::memcpy(&bits, &secondsSince2001, sizeof bits);
  return byte(0x33) + bigEndian(bits, 8);
}

inline std::string refList(const std::vector<std::uint64_t>& refs, std::size_t refSize) {
  std::string bytes;
  for (std::uint64_t ref : refs) bytes += bigEndian(ref, refSize);
  return bytes;
}

inline std::string arrayObject(const std::vector<std::uint64_t>& refs, std::size_t refSize = 1) {
  return marker(0xA, refs.size()) + refList(refs, refSize);
}

inline std::string dictObject(const std::vector<std::uint64_t>& keys,
                              const std::vector<std::uint64_t>& values, std::size_t refSize = 1) {
  return marker(0xD, keys.size()) + refList(keys, refSize) + refList(values, refSize);
}

/// A document laid out as header, objects, offset table and trailer. Any
/// trailer field or offset can be overridden to break one rule at a time.
struct Document {
  std::vector<std::string> objects;
  std::uint64_t top = 0;
  std::string version = "00";
  std::size_t offsetSize = 1;
  std::size_t refSize = 1;
  std::optional<std::uint64_t> objectCount;
  std::optional<std::uint64_t> tableOffset;
  std::map<std::size_t, std::uint64_t> offsets;

  std::string bytes() const {
    std::string out = "bplist" + version;
    std::vector<std::uint64_t> placed;
    for (const std::string& object : objects) {
      placed.push_back(out.size());
      out += object;
    }
    for (const auto& [index, offset] : offsets) placed[index] = offset;
    std::uint64_t table = out.size();
    for (std::uint64_t offset : placed) out += bigEndian(offset, offsetSize);
    out += std::string(6, '\0') + byte(static_cast<unsigned>(offsetSize)) +
           byte(static_cast<unsigned>(refSize));
    out += bigEndian(objectCount.value_or(objects.size()), 8) + bigEndian(top, 8) +
           bigEndian(tableOffset.value_or(table), 8);
    return out;
  }
};

inline Document document(std::vector<std::string> objects, std::uint64_t top = 0) {
  Document result;
  result.objects = std::move(objects);
  result.top = top;
  return result;
}

inline Document single(std::string object) { return document({std::move(object)}); }

}  // namespace whichimage::testing::bplist
