// PlistValue: one decoded property-list value, of one of nine kinds.
//
// Every reader of the tool builds a tree of these, and the search walks it.
// Dictionaries keep text keys compared byte for byte; when a document repeats a
// key, the last value wins. Typed accessors return nullptr when the kind
// differs, and a lookup of a missing key returns nullptr ("absent").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "plist/plist_string.h"

namespace whichimage {

class PlistValue;
struct PlistDictionaryEntry;

/// A 64-bit integer that remembers whether its reader saw it as signed.
struct PlistInteger {
  std::uint64_t bits = 0;
  bool isSigned = false;

  std::int64_t asSigned() const { return static_cast<std::int64_t>(bits); }
  bool operator==(const PlistInteger&) const = default;
};

/// A floating-point number that remembers whether it was a 32-bit one.
struct PlistReal {
  double value = 0;
  bool is32Bit = false;

  bool operator==(const PlistReal&) const = default;
};

/// An instant (seconds and nanoseconds since 1970-01-01 UTC) with the offset
/// from UTC of the time zone it was written in.
struct PlistDate {
  std::int64_t unixSeconds = 0;
  std::uint32_t nanoseconds = 0;
  std::int32_t utcOffsetSeconds = 0;

  bool operator==(const PlistDate&) const = default;
};

struct PlistUid {
  std::uint64_t value = 0;
  bool operator==(const PlistUid&) const = default;
};

using PlistData = std::vector<unsigned char>;
using PlistArray = std::vector<PlistValue>;

/// Text keys, each with one value, kept sorted by key so that find() is a
/// binary search. The dictionary keeps that order itself: readers hand it all
/// its entries at once, in document order, and builders add() them one by one.
class PlistDictionary {
 public:
  PlistDictionary();
  /// Takes entries in document order. An entry that a later one with the same
  /// key overrides is dropped; the rest are sorted by key.
  explicit PlistDictionary(std::vector<PlistDictionaryEntry> entries);
  PlistDictionary(PlistDictionary&&) noexcept;
  PlistDictionary(const PlistDictionary&);
  PlistDictionary& operator=(PlistDictionary&&) noexcept;
  PlistDictionary& operator=(const PlistDictionary&);
  ~PlistDictionary();

  /// Puts value under key, in place of any value that key had.
  void add(PlistString key, PlistValue value);
  void add(std::string_view key, PlistValue value);

  /// The value under key, or nullptr when the dictionary lacks it.
  const PlistValue* find(std::string_view key) const;

  std::size_t size() const;
  bool empty() const;
  /// The entries in the order of their keys.
  const std::vector<PlistDictionaryEntry>& entries() const { return entries_; }

  bool operator==(const PlistDictionary& other) const;

 private:
  // Frees nested containers by moving them out of the values, which leaves
  // the keys and their order as they are.
  friend class PlistValue;

  void sortAndDropOverridden();

  std::vector<PlistDictionaryEntry> entries_;
};

class PlistValue {
 public:
  enum class Kind { Dictionary, Array, String, Integer, Real, Boolean, Date, Data, Uid };

  static PlistValue dictionary(PlistDictionary value = {});
  static PlistValue array(PlistArray value = {});
  static PlistValue string(std::string_view value);
  static PlistValue string(PlistString value);
  static PlistValue integer(PlistInteger value);
  static PlistValue signedInteger(std::int64_t value);
  static PlistValue unsignedInteger(std::uint64_t value);
  static PlistValue real(double value, bool is32Bit = false);
  static PlistValue boolean(bool value);
  static PlistValue date(PlistDate value);
  static PlistValue data(PlistData value);
  static PlistValue uid(std::uint64_t value);

  PlistValue(PlistValue&&) noexcept = default;
  PlistValue(const PlistValue&) = default;
  PlistValue& operator=(PlistValue&&) noexcept = default;
  PlistValue& operator=(const PlistValue&) = default;
  /// Tears nested containers down iteratively, so that freeing a very deep
  /// tree cannot exhaust the stack. Other kinds, most of a tree, need nothing
  /// of the kind, and the test for them is kept inline.
  ~PlistValue() {
    if (kind() == Kind::Dictionary || kind() == Kind::Array) tearDownNestedContainers();
  }

  Kind kind() const { return static_cast<Kind>(storage_.index()); }

  const PlistDictionary* asDictionary() const { return std::get_if<PlistDictionary>(&storage_); }
  PlistDictionary* asDictionary() { return std::get_if<PlistDictionary>(&storage_); }
  const PlistArray* asArray() const { return std::get_if<PlistArray>(&storage_); }
  PlistArray* asArray() { return std::get_if<PlistArray>(&storage_); }
  const PlistString* asString() const { return std::get_if<PlistString>(&storage_); }
  const PlistInteger* asInteger() const { return std::get_if<PlistInteger>(&storage_); }
  const PlistReal* asReal() const { return std::get_if<PlistReal>(&storage_); }
  const bool* asBoolean() const { return std::get_if<bool>(&storage_); }
  const PlistDate* asDate() const { return std::get_if<PlistDate>(&storage_); }
  const PlistData* asData() const { return std::get_if<PlistData>(&storage_); }
  const PlistUid* asUid() const { return std::get_if<PlistUid>(&storage_); }

  bool operator==(const PlistValue& other) const { return storage_ == other.storage_; }

 private:
  // The order of the alternatives is the order of Kind.
  using Storage = std::variant<PlistDictionary, PlistArray, PlistString, PlistInteger, PlistReal,
                               bool, PlistDate, PlistData, PlistUid>;

  explicit PlistValue(Storage storage) : storage_(std::move(storage)) {}
  void tearDownNestedContainers();
  // Moves every child of value that is itself a non-empty container onto
  // pending; what is left in value then frees without recursing further.
  static void detachNestedContainers(PlistValue& value, std::vector<PlistValue>& pending);

  Storage storage_;
};

struct PlistDictionaryEntry {
  // A constructor rather than an aggregate, so that emplace_back builds an
  // entry in its place in a vector.
  PlistDictionaryEntry(PlistString entryKey, PlistValue entryValue)
      : key(std::move(entryKey)), value(std::move(entryValue)) {}

  PlistString key;
  PlistValue value;

  bool operator==(const PlistDictionaryEntry&) const = default;
};

// A tree of the utility's listing is mostly dictionary entries: these sizes
// are most of what decoding costs in memory.
static_assert(sizeof(PlistValue) <= 32);
static_assert(sizeof(PlistDictionaryEntry) <= 56);

// Defined here, where the entry type is complete, for compilers that
// instantiate vector members at their point of use in the class.
inline std::size_t PlistDictionary::size() const { return entries_.size(); }
inline bool PlistDictionary::empty() const { return entries_.empty(); }

/// The kind's name as messages show it: "dictionary", "array", ..., "UID".
std::string_view kindName(PlistValue::Kind kind);

}  // namespace whichimage
