#include "plist/binary_reader.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/hex_digit.h"
#include "base/utf16.h"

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
// charges about what the tree will take in memory (the slot of each member of a
// collection, plus the bytes of every string and data copied) and fails once
// the charges pass kExpansionFactor times the input size plus
// kExpansionAllowance. Honest documents stay far below: a listing takes about
// five times its size, and even a long array of references to one shared
// object (four bytes of input for each 32-byte slot) takes eight.
constexpr std::uint64_t kArraySlotCost = sizeof(PlistValue);
constexpr std::uint64_t kDictionarySlotCost = sizeof(PlistDictionaryEntry);
constexpr std::uint64_t kExpansionFactor = 32;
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

template <typename T>
T loadBigEndian(const unsigned char* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  if constexpr (std::endian::native == std::endian::little) {
    if constexpr (sizeof(T) == 2) return static_cast<T>(__builtin_bswap16(value));
    if constexpr (sizeof(T) == 4) return static_cast<T>(__builtin_bswap32(value));
    if constexpr (sizeof(T) == 8) return static_cast<T>(__builtin_bswap64(value));
  }
  return value;
}

/// An unsigned big-endian number of 1 to 8 bytes; the widths that writers
/// use take one load and one swap each.
inline std::uint64_t readBigEndian(const unsigned char* p, std::size_t size) {
  switch (size) {
    case 1:
      return p[0];
    case 2:
      return loadBigEndian<std::uint16_t>(p);
    case 4:
      return loadBigEndian<std::uint32_t>(p);
    case 8:
      return loadBigEndian<std::uint64_t>(p);
    default: {
      unsigned char buffer[8] = {};
      std::memcpy(buffer + (8 - size), p, size);
      return loadBigEndian<std::uint64_t>(buffer);
    }
  }
}

// A byte as the messages show it: 0x and two digits.
std::string hex(unsigned value) {
  std::string text = "0x";
  appendHexDigits(text, value, 2);
  return text;
}

// The reader's failure texts, each naming the rule of the format that the
// bytes break.
std::string tooShortMessage(std::size_t size) {
  return "input too short for a binary property list (" + std::to_string(size) + " bytes)";
}
std::string versionMessage(unsigned char first, unsigned char second) {
  bool digits = first >= '0' && first <= '9' && second >= '0' && second <= '9';
  if (digits)
    return std::string("unsupported version ") + static_cast<char>(first) +
           static_cast<char>(second);
  return "unsupported version " + hex(first) + " " + hex(second);
}
std::string fieldSizeMessage(std::string_view field, std::size_t size) {
  return std::string(field) + " " + std::to_string(size) + " is not between 1 and 8";
}
std::string tableOutOfRangeMessage(std::uint64_t tableOffset) {
  return "offset table at offset " + std::to_string(tableOffset) +
         " out of range (it must lie between the header and the trailer)";
}
std::string tableTooLongMessage(std::uint64_t objectCount) {
  return "offset table of " + std::to_string(objectCount) +
         " entries does not fit between its offset and the trailer";
}
std::string topObjectMessage(std::uint64_t top, std::uint64_t objectCount) {
  return "top object " + std::to_string(top) + " out of range (" + std::to_string(objectCount) +
         " objects)";
}
std::string objectOffsetMessage(std::uint64_t offset, std::uint64_t ref, std::size_t end) {
  return "offset " + std::to_string(offset) + " of object " + std::to_string(ref) +
         " out of range (objects lie between offsets 8 and " + std::to_string(end) + ")";
}
std::string referenceMessage(std::uint64_t ref, std::uint64_t objectCount) {
  return "object reference " + std::to_string(ref) + " out of range (" +
         std::to_string(objectCount) + " objects)";
}
std::string pastObjectAreaMessage(std::size_t offset) {
  return "object at offset " + std::to_string(offset) + " runs past the end of the object area";
}
std::string countNotIntegerMessage(std::size_t offset) {
  return "count of object at offset " + std::to_string(offset) +
         " is not an integer of 1, 2, 4 or 8 bytes";
}
std::string countTooLargeMessage(std::uint64_t count, std::size_t offset) {
  return "count " + std::to_string(count) + " of object at offset " + std::to_string(offset) +
         " exceeds the remaining bytes";
}
std::string unsupportedTypeMessage(unsigned marker, std::size_t offset) {
  return "object of unsupported type " + hex(marker) + " at offset " + std::to_string(offset);
}
std::string dateNotFiniteMessage(std::size_t offset) {
  return "date at offset " + std::to_string(offset) + " is not a finite number";
}
std::string dateOutOfRangeMessage(std::size_t offset) {
  return "date at offset " + std::to_string(offset) + " out of range";
}
std::string cycleMessage(std::uint64_t ref, std::size_t offset) {
  return "collection contains itself (object " + std::to_string(ref) + " at offset " +
         std::to_string(offset) + ")";
}
std::string keyNotStringMessage(std::uint64_t ref, std::size_t offset) {
  return "dictionary key is not a string (object " + std::to_string(ref) + " at offset " +
         std::to_string(offset) + ")";
}
std::string expansionMessage() {
  return "shared objects expand the document to more than " + std::to_string(kExpansionFactor) +
         " times its size";
}

/// A date's seconds since 2001 as an instant in UTC, the fraction rounded to
/// the nearest nanosecond. Fails for a count that is not finite or too large.
std::optional<PlistDate> dateFromSeconds(double seconds) {
  if (!(std::fabs(seconds) < kDateLimitSeconds)) return std::nullopt;
  double whole = std::floor(seconds);
  auto nanoseconds = static_cast<std::int64_t>(std::llround((seconds - whole) * 1e9));
  auto unixSeconds = static_cast<std::int64_t>(whole) + kDateEpochInUnixSeconds;
  if (nanoseconds == 1000000000) {
    ++unixSeconds;
    nanoseconds = 0;
  }
  return PlistDate{unixSeconds, static_cast<std::uint32_t>(nanoseconds), 0};
}

// The reader's steps hand what they read to the builder, and return false
// after fail() has recorded why they stopped; only read() turns that into an
// Error.
class BinaryReader {
 public:
  BinaryReader(std::string_view bytes, TreeBuilder& builder)
      : data_(reinterpret_cast<const unsigned char*>(bytes.data())),
        size_(bytes.size()),
        builder_(builder) {
    builder_.setForm(TreeBuilder::Form::Binary);
  }

  Status read();

 private:
  [[nodiscard]] bool readTrailer();
  [[nodiscard]] bool objectOffset(std::uint64_t ref, std::size_t& offset);
  [[nodiscard]] bool readRef(const unsigned char* p, std::uint64_t& ref);
  [[nodiscard]] bool require(std::size_t start, std::size_t length, std::size_t markerOffset);
  [[nodiscard]] bool charge(std::uint64_t cost);
  [[nodiscard]] bool readCount(std::size_t markerOffset, std::size_t elementSize,
                               std::size_t& count, std::size_t& contentStart);
  [[nodiscard]] bool readObject(std::uint64_t ref);
  [[nodiscard]] bool readInteger(std::size_t offset);
  [[nodiscard]] bool readReal(std::size_t offset);
  [[nodiscard]] bool readDate(std::size_t offset);
  [[nodiscard]] bool readData(std::size_t offset);
  [[nodiscard]] bool readUid(std::size_t offset);
  [[nodiscard]] bool readText(std::size_t offset, std::string_view& out);
  [[nodiscard]] bool readCollection(std::uint64_t ref, std::size_t offset);
  [[nodiscard]] bool readArray(std::size_t start, std::size_t count);
  [[nodiscard]] bool readDictionary(std::size_t start, std::size_t count);
  [[nodiscard]] bool readKey(std::uint64_t ref, std::string_view& out);
  [[nodiscard]] bool fail(std::string message);

  const unsigned char* data_;
  std::size_t size_;
  TreeBuilder& builder_;
  std::size_t offsetSize_ = 0;
  std::size_t refSize_ = 0;
  std::uint64_t objectCount_ = 0;
  std::uint64_t topObject_ = 0;
  const unsigned char* offsetTable_ = nullptr;
  std::size_t objectsEnd_ = 0;
  std::uint64_t budgetLeft_ = 0;
  std::vector<bool> onPath_;
  std::string error_;
  std::string utf8_;  // reused for each UTF-16 string
};

Status BinaryReader::read() {
  if (!readTrailer()) return Error{std::move(error_)};
  budgetLeft_ = kExpansionFactor * size_ + kExpansionAllowance;
  onPath_.assign(objectCount_, false);
  if (!readObject(topObject_)) return Error{std::move(error_)};
  return {};
}

bool BinaryReader::fail(std::string message) {
  error_ = std::move(message);
  return false;
}

// Checks the header and every field of the trailer against the input size, so
// that nothing read through them later can leave the input.
bool BinaryReader::readTrailer() {
  if (size_ < kHeaderSize + kTrailerSize) return fail(tooShortMessage(size_));
  const unsigned char* version = data_ + kMagic.size();
  if (version[0] != '0' || (version[1] != '0' && version[1] != '1')) {
    return fail(versionMessage(version[0], version[1]));
  }

  const std::size_t trailerStart = size_ - kTrailerSize;
  const unsigned char* trailer = data_ + trailerStart;
  offsetSize_ = trailer[6];
  refSize_ = trailer[7];
  objectCount_ = readBigEndian(trailer + 8, 8);
  topObject_ = readBigEndian(trailer + 16, 8);
  const std::uint64_t tableOffset = readBigEndian(trailer + 24, 8);

  if (offsetSize_ < 1 || offsetSize_ > 8) return fail(fieldSizeMessage("offset size", offsetSize_));
  if (refSize_ < 1 || refSize_ > 8) {
    return fail(fieldSizeMessage("object reference size", refSize_));
  }
  if (tableOffset < kHeaderSize || tableOffset >= trailerStart) {
    return fail(tableOutOfRangeMessage(tableOffset));
  }
  if (objectCount_ > (trailerStart - tableOffset) / offsetSize_) {
    return fail(tableTooLongMessage(objectCount_));
  }
  if (topObject_ >= objectCount_) return fail(topObjectMessage(topObject_, objectCount_));
  offsetTable_ = data_ + tableOffset;
  objectsEnd_ = static_cast<std::size_t>(tableOffset);
  return true;
}

/// The offset of object ref, checked to lie in the object area.
bool BinaryReader::objectOffset(std::uint64_t ref, std::size_t& offset) {
  std::uint64_t found = readBigEndian(offsetTable_ + ref * offsetSize_, offsetSize_);
  if (found < kHeaderSize || found >= objectsEnd_) {
    return fail(objectOffsetMessage(found, ref, objectsEnd_));
  }
  offset = static_cast<std::size_t>(found);
  return true;
}

/// The reference at p, checked to name an object of the table.
bool BinaryReader::readRef(const unsigned char* p, std::uint64_t& ref) {
  ref = readBigEndian(p, refSize_);
  if (ref >= objectCount_) return fail(referenceMessage(ref, objectCount_));
  return true;
}

/// Fails unless length bytes from start stay inside the object area.
bool BinaryReader::require(std::size_t start, std::size_t length, std::size_t markerOffset) {
  if (length > objectsEnd_ - start) return fail(pastObjectAreaMessage(markerOffset));
  return true;
}

bool BinaryReader::charge(std::uint64_t cost) {
  if (cost > budgetLeft_) return fail(expansionMessage());
  budgetLeft_ -= cost;
  return true;
}

/// The element count of the object at markerOffset, and where its content
/// begins. The count must be backed by the bytes left in the object area at
/// elementSize bytes an element, so that nothing is reserved for elements that
/// cannot exist.
bool BinaryReader::readCount(std::size_t markerOffset, std::size_t elementSize, std::size_t& count,
                             std::size_t& contentStart) {
  std::uint64_t counted = data_[markerOffset] & 0xF;
  contentStart = markerOffset + 1;
  if (counted == kCountFollows) {
    if (contentStart >= objectsEnd_ || (data_[contentStart] >> 4) != kInteger ||
        (data_[contentStart] & 0xF) > 3) {
      return fail(countNotIntegerMessage(markerOffset));
    }
    std::size_t width = std::size_t{1} << (data_[contentStart] & 0xF);
    if (!require(contentStart + 1, width, markerOffset)) return false;
    counted = readBigEndian(data_ + contentStart + 1, width);
    contentStart += 1 + width;
  }
  if (counted > (objectsEnd_ - contentStart) / elementSize) {
    return fail(countTooLargeMessage(counted, markerOffset));
  }
  count = static_cast<std::size_t>(counted);
  return true;
}

// Every object begins with a marker byte, whose high nibble is its type; the
// low nibble is a size or a count. A marker that no type reader takes is an
// unsupported type.
bool BinaryReader::readObject(std::uint64_t ref) {
  std::size_t offset;
  if (!objectOffset(ref, offset)) return false;
  const unsigned marker = data_[offset];
  const unsigned nibble = marker & 0xF;
  switch (marker >> 4) {
    case kSimple:
      if (marker != kFalse && marker != kTrue) break;
      builder_.boolean(marker == kTrue);
      return true;
    case kInteger:
      if (nibble > 4) break;
      return readInteger(offset);
    case kReal:
      if (nibble != 2 && nibble != 3) break;
      return readReal(offset);
    case kDate:
      if (marker != kDate8Bytes) break;
      return readDate(offset);
    case kData:
      return readData(offset);
    case kAsciiString:
    case kUtf16String: {
      std::string_view text;
      if (!readText(offset, text)) return false;
      builder_.string(text);
      return true;
    }
    case kUid:
      if (nibble > 7) break;
      return readUid(offset);
    case kArray:
    case kDictionary:
      return readCollection(ref, offset);
    default:
      break;
  }
  return fail(unsupportedTypeMessage(marker, offset));
}

// An integer of 1 << nibble bytes (nibble 0 to 4).
bool BinaryReader::readInteger(std::size_t offset) {
  const std::size_t width = std::size_t{1} << (data_[offset] & 0xF);
  if (!require(offset + 1, width, offset)) return false;
  const unsigned char* content = data_ + offset + 1;
  if (width == 16) {
    // Only the lower half counts; an upper half of all ones marks it signed.
    std::uint64_t upper = readBigEndian(content, 8);
    std::uint64_t lower = readBigEndian(content + 8, 8);
    builder_.integer(PlistInteger{lower, upper == ~std::uint64_t{0}});
    return true;
  }
  std::uint64_t value = readBigEndian(content, width);
  builder_.integer(PlistInteger{value, width == 8 && (value >> 63) != 0});
  return true;
}

// A float of 4 bytes or a double of 8 (nibble 2 or 3).
bool BinaryReader::readReal(std::size_t offset) {
  const std::size_t width = std::size_t{1} << (data_[offset] & 0xF);
  if (!require(offset + 1, width, offset)) return false;
  const unsigned char* content = data_ + offset + 1;
  if (width == 4) {
    std::uint32_t bits = loadBigEndian<std::uint32_t>(content);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    builder_.real(static_cast<double>(value), true);
    return true;
  }
  std::uint64_t bits = loadBigEndian<std::uint64_t>(content);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  builder_.real(value);
  return true;
}

bool BinaryReader::readDate(std::size_t offset) {
  if (!require(offset + 1, 8, offset)) return false;
  std::uint64_t bits = loadBigEndian<std::uint64_t>(data_ + offset + 1);
  double seconds;
  std::memcpy(&seconds, &bits, sizeof seconds);
  if (!std::isfinite(seconds)) return fail(dateNotFiniteMessage(offset));
  std::optional<PlistDate> date = dateFromSeconds(seconds);
  if (!date) return fail(dateOutOfRangeMessage(offset));
  builder_.date(*date);
  return true;
}

bool BinaryReader::readData(std::size_t offset) {
  std::size_t length;
  std::size_t start;
  if (!readCount(offset, 1, length, start) || !charge(length)) return false;
  builder_.data(std::span<const unsigned char>(data_ + start, length));
  return true;
}

// A UID of nibble + 1 bytes (nibble 0 to 7).
bool BinaryReader::readUid(std::size_t offset) {
  const std::size_t width = (data_[offset] & 0xF) + 1;
  if (!require(offset + 1, width, offset)) return false;
  builder_.uid(readBigEndian(data_ + offset + 1, width));
  return true;
}

/// The text of the ASCII or UTF-16 string at offset, as UTF-8; out views the
/// input, or for UTF-16 a buffer that the next string reuses. Bytes of an
/// ASCII string outside ASCII are kept as they are.
bool BinaryReader::readText(std::size_t offset, std::string_view& out) {
  const bool isUtf16 = (data_[offset] >> 4) == kUtf16String;
  const std::size_t unitSize = isUtf16 ? 2 : 1;
  std::size_t units;
  std::size_t start;
  if (!readCount(offset, unitSize, units, start) || !charge(units * unitSize)) return false;
  out = std::string_view(reinterpret_cast<const char*>(data_ + start), units * unitSize);
  if (isUtf16) {
    convertUtf16ToUtf8(out, ByteOrder::BigEndian, utf8_);
    out = utf8_;
  }
  return true;
}

// Arrays and dictionaries: the collection is on the current path while its
// members are read, so a reference back to it is a cycle, while the same
// object reached again along another path is only shared.
bool BinaryReader::readCollection(std::uint64_t ref, std::size_t offset) {
  if (onPath_[ref]) return fail(cycleMessage(ref, offset));
  const bool isDictionary = (data_[offset] >> 4) == kDictionary;
  if (!(isDictionary ? builder_.beginDictionary() : builder_.beginArray())) {
    return fail(std::string(TreeBuilder::nestingMessage()));
  }
  std::size_t count;
  std::size_t start;
  if (!readCount(offset, (isDictionary ? 2 : 1) * refSize_, count, start)) return false;
  if (!charge(count * (isDictionary ? kDictionarySlotCost : kArraySlotCost))) return false;
  builder_.expectMembers(count);

  onPath_[ref] = true;
  const bool read = isDictionary ? readDictionary(start, count) : readArray(start, count);
  onPath_[ref] = false;
  return read;
}

bool BinaryReader::readArray(std::size_t start, std::size_t count) {
  const unsigned char* refs = data_ + start;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint64_t ref;
    if (!readRef(refs + i * refSize_, ref)) return false;
    if (!readObject(ref)) return false;
  }
  builder_.endArray();
  return true;
}

bool BinaryReader::readDictionary(std::size_t start, std::size_t count) {
  const unsigned char* keyRefs = data_ + start;
  const unsigned char* valueRefs = keyRefs + count * refSize_;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint64_t keyRef;
    std::uint64_t valueRef;
    if (!readRef(keyRefs + i * refSize_, keyRef)) return false;
    if (!readRef(valueRefs + i * refSize_, valueRef)) return false;
    std::string_view key;
    if (!readKey(keyRef, key)) return false;
    builder_.key(key);
    if (!readObject(valueRef)) return false;
  }
  builder_.endDictionary();
  return true;
}

bool BinaryReader::readKey(std::uint64_t ref, std::string_view& out) {
  std::size_t offset;
  if (!objectOffset(ref, offset)) return false;
  const unsigned type = data_[offset] >> 4;
  if (type != kAsciiString && type != kUtf16String) return fail(keyNotStringMessage(ref, offset));
  return readText(offset, out);
}

}  // namespace

Status readBinaryPropertyList(std::string_view bytes, TreeBuilder& builder) {
  return BinaryReader(bytes, builder).read();
}

}  // namespace whichimage
