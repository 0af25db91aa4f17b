#include "plist/binary_reader.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "plist/nesting_limit.h"

namespace whichimage {

namespace {

// Layout: "bplist" and two version digits, the objects, the offset table (one
// offset per object) and a trailer of 32 bytes that says where the table is
// and how wide its entries and the objects' references are.
constexpr std::string_view kMagic = "bplist";
constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kTrailerSize = 32;

// Seconds from 1970-01-01 to 2001-01-01, the epoch of binary dates.
constexpr std::int64_t kDateEpochInUnixSeconds = 978307200;
// Dates whose second count lies beyond this are refused rather than rounded
// into a value that would overflow a 64-bit second count.
constexpr double kDateLimitSeconds = 0x1p62;

// Objects may be shared, so a small document can describe a huge tree: a chain
// of arrays that each hold the next one twice doubles at every link, and a long
// string referenced from a million places is copied a million times. Decoding
// charges what the tree will take in memory, kObjectCost for each member of a
// collection plus the bytes of every string and data copied, and fails once the
// charges pass kExpansionFactor times the input size plus kExpansionAllowance.
// A document whose collections are not shared never comes near it.
constexpr std::uint64_t kObjectCost = sizeof(PlistDictionaryEntry);
constexpr std::uint64_t kExpansionFactor = 64;
constexpr std::uint64_t kExpansionAllowance = std::uint64_t{64} << 20;

// The high nibble of an object's marker byte is its type.
enum Marker : unsigned {
  kSimple = 0x0,
  kInteger = 0x1,
  kReal = 0x2,
  kDate = 0x3,
  kData = 0x4,
  kAsciiString = 0x5,
  kUtf16String = 0x6,
  kUid = 0x8,
  kArray = 0xA,
  kDictionary = 0xD,
};
constexpr unsigned kFalse = 0x08;
constexpr unsigned kTrue = 0x09;
constexpr unsigned kDate8Bytes = 0x33;
// A low nibble of all ones: the count follows as an integer object.
constexpr unsigned kCountFollows = 0xF;

std::uint64_t swapToHost(std::uint64_t value) {
  if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(value);
  return value;
}

/// An unsigned big-endian number of 1 to 8 bytes.
std::uint64_t readBigEndian(const unsigned char* p, std::size_t size) {
  switch (size) {
    case 1:
      return p[0];
    case 2:
      return static_cast<std::uint64_t>(p[0]) << 8 | p[1];
    default:
      break;
  }
  unsigned char buffer[8] = {};
  std::memcpy(buffer + (8 - size), p, size);
  std::uint64_t value;
  std::memcpy(&value, buffer, 8);
  return swapToHost(value);
}

std::string hex(unsigned value) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string text = "0x";
  text.push_back(kDigits[(value >> 4) & 0xF]);
  text.push_back(kDigits[value & 0xF]);
  return text;
}

void appendUtf8(std::string& out, std::uint32_t codePoint) {
  if (codePoint < 0x80) {
    out.push_back(static_cast<char>(codePoint));
  } else if (codePoint < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else if (codePoint < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  }
}

/// Big-endian UTF-16 to UTF-8; a surrogate without its partner becomes U+FFFD.
std::string utf16ToUtf8(const unsigned char* p, std::size_t units) {
  std::string out;
  out.reserve(units);
  for (std::size_t i = 0; i < units; ++i) {
    std::uint32_t unit = readBigEndian(p + 2 * i, 2);
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      std::uint32_t low = i + 1 < units ? readBigEndian(p + 2 * i + 2, 2) : 0;
      if (unit <= 0xDBFF && low >= 0xDC00 && low <= 0xDFFF) {
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      } else {
        unit = 0xFFFD;
      }
    }
    appendUtf8(out, unit);
  }
  return out;
}

/// A date's seconds since 2001 as an instant in UTC, the fraction rounded to
/// the nearest nanosecond.
Result<PlistDate> dateFromSeconds(double seconds, std::size_t offset) {
  if (!std::isfinite(seconds)) {
    return Error{"date at offset " + std::to_string(offset) + " is not a finite number"};
  }
  if (std::fabs(seconds) >= kDateLimitSeconds) {
    return Error{"date at offset " + std::to_string(offset) + " out of range"};
  }
  double whole = std::floor(seconds);
  auto nanoseconds = static_cast<std::int64_t>(std::llround((seconds - whole) * 1e9));
  auto unixSeconds = static_cast<std::int64_t>(whole) + kDateEpochInUnixSeconds;
  if (nanoseconds == 1000000000) {
    ++unixSeconds;
    nanoseconds = 0;
  }
  return PlistDate{unixSeconds, static_cast<std::uint32_t>(nanoseconds), 0};
}

class BinaryReader {
 public:
  explicit BinaryReader(std::string_view bytes)
      : data_(reinterpret_cast<const unsigned char*>(bytes.data())), size_(bytes.size()) {}

  Result<PlistValue> read() {
    Status trailer = readTrailer();
    if (!trailer) return Error{trailer.error()};
    std::uint64_t budget = kExpansionFactor * size_ + kExpansionAllowance;
    budgetLeft_ = budget;
    onPath_.assign(objectCount_, false);
    return readObject(topObject_, 0);
  }

 private:
  // Checks the header and every field of the trailer against the input size,
  // so that nothing read through them later can leave the input.
  Status readTrailer() {
    if (size_ < kHeaderSize + kTrailerSize) {
      return Error{"input too short for a binary property list (" + std::to_string(size_) +
                   " bytes)"};
    }
    const unsigned char* version = data_ + kMagic.size();
    if (version[0] != '0' || (version[1] != '0' && version[1] != '1')) {
      bool digits =
          version[0] >= '0' && version[0] <= '9' && version[1] >= '0' && version[1] <= '9';
      std::string shown =
          digits ? std::string{static_cast<char>(version[0]), static_cast<char>(version[1])}
                 : hex(version[0]) + " " + hex(version[1]);
      return Error{"unsupported version " + shown};
    }

    const std::size_t trailerStart = size_ - kTrailerSize;
    const unsigned char* trailer = data_ + trailerStart;
    offsetSize_ = trailer[6];
    refSize_ = trailer[7];
    objectCount_ = readBigEndian(trailer + 8, 8);
    topObject_ = readBigEndian(trailer + 16, 8);
    std::uint64_t tableOffset = readBigEndian(trailer + 24, 8);

    if (offsetSize_ < 1 || offsetSize_ > 8) {
      return Error{"offset size " + std::to_string(offsetSize_) + " is not between 1 and 8"};
    }
    if (refSize_ < 1 || refSize_ > 8) {
      return Error{"object reference size " + std::to_string(refSize_) + " is not between 1 and 8"};
    }
    if (tableOffset < kHeaderSize || tableOffset >= trailerStart) {
      return Error{"offset table at offset " + std::to_string(tableOffset) +
                   " out of range (it must lie between the header and the trailer)"};
    }
    if (objectCount_ > (trailerStart - tableOffset) / offsetSize_) {
      return Error{"offset table of " + std::to_string(objectCount_) +
                   " entries does not fit between its offset and the trailer"};
    }
    if (topObject_ >= objectCount_) {
      return Error{"top object " + std::to_string(topObject_) + " out of range (" +
                   std::to_string(objectCount_) + " objects)"};
    }
    offsetTable_ = data_ + tableOffset;
    objectsEnd_ = static_cast<std::size_t>(tableOffset);
    return {};
  }

  /// The offset of object ref, checked to lie in the object area.
  Result<std::size_t> objectOffset(std::uint64_t ref) {
    std::uint64_t offset = readBigEndian(offsetTable_ + ref * offsetSize_, offsetSize_);
    if (offset < kHeaderSize || offset >= objectsEnd_) {
      return Error{"offset " + std::to_string(offset) + " of object " + std::to_string(ref) +
                   " out of range (objects lie between offsets 8 and " +
                   std::to_string(objectsEnd_) + ")"};
    }
    return static_cast<std::size_t>(offset);
  }

  /// Fails unless length bytes from start stay inside the object area.
  Status require(std::size_t start, std::size_t length, std::size_t markerOffset) const {
    if (length > objectsEnd_ - start) {
      return Error{"object at offset " + std::to_string(markerOffset) +
                   " runs past the end of the object area"};
    }
    return {};
  }

  Status charge(std::uint64_t cost) {
    if (cost > budgetLeft_) {
      return Error{"shared objects expand the document to more than " +
                   std::to_string(kExpansionFactor) + " times its size"};
    }
    budgetLeft_ -= cost;
    return {};
  }

  /// The element count of the object at markerOffset, and where its content
  /// begins. The count must be backed by the bytes left in the object area at
  /// elementSize bytes an element, so that nothing is reserved for elements
  /// that cannot exist.
  Result<std::uint64_t> readCount(std::size_t markerOffset, std::size_t elementSize,
                                  std::size_t& contentStart) {
    unsigned nibble = data_[markerOffset] & 0xF;
    std::uint64_t count = nibble;
    contentStart = markerOffset + 1;
    if (nibble == kCountFollows) {
      if (contentStart >= objectsEnd_ || (data_[contentStart] >> 4) != kInteger ||
          (data_[contentStart] & 0xF) > 3) {
        return Error{"count of object at offset " + std::to_string(markerOffset) +
                     " is not an integer of 1, 2, 4 or 8 bytes"};
      }
      std::size_t width = std::size_t{1} << (data_[contentStart] & 0xF);
      Status fits = require(contentStart + 1, width, markerOffset);
      if (!fits) return Error{fits.error()};
      count = readBigEndian(data_ + contentStart + 1, width);
      contentStart += 1 + width;
    }
    if (count > (objectsEnd_ - contentStart) / elementSize) {
      return Error{"count " + std::to_string(count) + " of object at offset " +
                   std::to_string(markerOffset) + " exceeds the remaining bytes"};
    }
    return count;
  }

  Result<std::uint64_t> readRef(const unsigned char* p) const {
    std::uint64_t ref = readBigEndian(p, refSize_);
    if (ref >= objectCount_) {
      return Error{"object reference " + std::to_string(ref) + " out of range (" +
                   std::to_string(objectCount_) + " objects)"};
    }
    return ref;
  }

  Result<PlistValue> readObject(std::uint64_t ref, int depth) {
    Result<std::size_t> located = objectOffset(ref);
    if (!located) return Error{located.error()};
    const std::size_t offset = located.value();
    const unsigned marker = data_[offset];
    const unsigned nibble = marker & 0xF;
    const unsigned char* content = data_ + offset + 1;

    switch (marker >> 4) {
      case kSimple:
        if (marker == kFalse || marker == kTrue) {
          return PlistValue::boolean(marker == kTrue);
        }
        break;
      case kInteger: {
        if (nibble > 4) break;
        std::size_t width = std::size_t{1} << nibble;
        Status fits = require(offset + 1, width, offset);
        if (!fits) return Error{fits.error()};
        if (width == 16) {
          // Only the lower half counts; an upper half of all ones marks it signed.
          std::uint64_t upper = readBigEndian(content, 8);
          std::uint64_t lower = readBigEndian(content + 8, 8);
          return PlistValue::integer(PlistInteger{lower, upper == ~std::uint64_t{0}});
        }
        std::uint64_t value = readBigEndian(content, width);
        return PlistValue::integer(PlistInteger{value, width == 8 && (value >> 63) != 0});
      }
      case kReal: {
        if (nibble != 2 && nibble != 3) break;
        std::size_t width = std::size_t{1} << nibble;
        Status fits = require(offset + 1, width, offset);
        if (!fits) return Error{fits.error()};
        std::uint64_t bits = readBigEndian(content, width);
        if (width == 4) {
          auto narrow = static_cast<std::uint32_t>(bits);
          float value;
          std::memcpy(&value, &narrow, sizeof value);
          return PlistValue::real(static_cast<double>(value), true);
        }
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return PlistValue::real(value);
      }
      case kDate: {
        if (marker != kDate8Bytes) break;
        Status fits = require(offset + 1, 8, offset);
        if (!fits) return Error{fits.error()};
        std::uint64_t bits = readBigEndian(content, 8);
        double seconds;
        std::memcpy(&seconds, &bits, sizeof seconds);
        Result<PlistDate> date = dateFromSeconds(seconds, offset);
        if (!date) return Error{date.error()};
        return PlistValue::date(date.value());
      }
      case kData: {
        std::size_t start;
        Result<std::uint64_t> count = readCount(offset, 1, start);
        if (!count) return Error{count.error()};
        auto length = static_cast<std::size_t>(count.value());
        Status paid = charge(length);
        if (!paid) return Error{paid.error()};
        return PlistValue::data(PlistData(data_ + start, data_ + start + length));
      }
      case kAsciiString:
      case kUtf16String: {
        Result<std::string> text = readText(offset);
        if (!text) return Error{text.error()};
        return PlistValue::string(std::move(text).value());
      }
      case kUid: {
        if (nibble > 7) break;
        std::size_t width = nibble + 1;
        Status fits = require(offset + 1, width, offset);
        if (!fits) return Error{fits.error()};
        return PlistValue::uid(readBigEndian(content, width));
      }
      case kArray:
      case kDictionary:
        return readCollection(ref, offset, depth);
      default:
        break;
    }
    return Error{"object of unsupported type " + hex(marker) + " at offset " +
                 std::to_string(offset)};
  }

  // Arrays and dictionaries: the collection is on the current path while its
  // members are read, so a reference back to it is a cycle, while the same
  // object reached again along another path is only shared.
  Result<PlistValue> readCollection(std::uint64_t ref, std::size_t offset, int depth) {
    if (onPath_[ref]) {
      return Error{"collection contains itself (object " + std::to_string(ref) + " at offset " +
                   std::to_string(offset) + ")"};
    }
    if (depth >= kMaxNesting) return Error{std::string(kNestingTooDeep)};
    const bool isDictionary = (data_[offset] >> 4) == kDictionary;
    std::size_t start;
    Result<std::uint64_t> counted = readCount(offset, (isDictionary ? 2 : 1) * refSize_, start);
    if (!counted) return Error{counted.error()};
    auto count = static_cast<std::size_t>(counted.value());
    Status paid = charge(count * kObjectCost);
    if (!paid) return Error{paid.error()};

    onPath_[ref] = true;
    Result<PlistValue> value =
        isDictionary ? readDictionary(start, count, depth) : readArray(start, count, depth);
    onPath_[ref] = false;
    return value;
  }

  Result<PlistValue> readArray(std::size_t start, std::size_t count, int depth) {
    PlistArray elements;
    elements.reserve(count);
    const unsigned char* refs = data_ + start;
    for (std::size_t i = 0; i < count; ++i) {
      Result<std::uint64_t> ref = readRef(refs + i * refSize_);
      if (!ref) return Error{ref.error()};
      Result<PlistValue> element = readObject(ref.value(), depth + 1);
      if (!element) return element;
      elements.push_back(std::move(element).value());
    }
    return PlistValue::array(std::move(elements));
  }

  Result<PlistValue> readDictionary(std::size_t start, std::size_t count, int depth) {
    PlistDictionary dictionary;
    dictionary.mutableEntries().reserve(count);
    const unsigned char* keyRefs = data_ + start;
    const unsigned char* valueRefs = keyRefs + count * refSize_;
    for (std::size_t i = 0; i < count; ++i) {
      Result<std::uint64_t> keyRef = readRef(keyRefs + i * refSize_);
      if (!keyRef) return Error{keyRef.error()};
      Result<std::string> key = readKey(keyRef.value());
      if (!key) return Error{key.error()};
      Result<std::uint64_t> valueRef = readRef(valueRefs + i * refSize_);
      if (!valueRef) return Error{valueRef.error()};
      Result<PlistValue> value = readObject(valueRef.value(), depth + 1);
      if (!value) return value;
      dictionary.add(std::move(key).value(), std::move(value).value());
    }
    dictionary.finish();
    return PlistValue::dictionary(std::move(dictionary));
  }

  Result<std::string> readKey(std::uint64_t ref) {
    Result<std::size_t> located = objectOffset(ref);
    if (!located) return Error{located.error()};
    unsigned type = data_[located.value()] >> 4;
    if (type != kAsciiString && type != kUtf16String) {
      return Error{"dictionary key is not a string (object " + std::to_string(ref) + " at offset " +
                   std::to_string(located.value()) + ")"};
    }
    return readText(located.value());
  }

  /// The text of the ASCII or UTF-16 string at offset, as UTF-8. Bytes of an
  /// ASCII string outside ASCII are kept as they are.
  Result<std::string> readText(std::size_t offset) {
    const bool isUtf16 = (data_[offset] >> 4) == kUtf16String;
    const std::size_t unitSize = isUtf16 ? 2 : 1;
    std::size_t start;
    Result<std::uint64_t> count = readCount(offset, unitSize, start);
    if (!count) return Error{count.error()};
    auto units = static_cast<std::size_t>(count.value());
    Status paid = charge(units * unitSize);
    if (!paid) return Error{paid.error()};
    if (isUtf16) return utf16ToUtf8(data_ + start, units);
    return std::string(reinterpret_cast<const char*>(data_ + start), units);
  }

  const unsigned char* data_;
  std::size_t size_;
  std::size_t offsetSize_ = 0;
  std::size_t refSize_ = 0;
  std::uint64_t objectCount_ = 0;
  std::uint64_t topObject_ = 0;
  const unsigned char* offsetTable_ = nullptr;
  std::size_t objectsEnd_ = 0;
  std::uint64_t budgetLeft_ = 0;
  std::vector<bool> onPath_;
};

}  // namespace

Result<PlistValue> readBinaryPropertyList(std::string_view bytes) {
  return BinaryReader(bytes).read();
}

}  // namespace whichimage
