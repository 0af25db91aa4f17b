// Reach: how much of a document its reader builds.
//
// A reader reads and checks every byte of a document whatever it builds, so
// that every error, message and position stays the same; a reach only says
// which values its caller will look at, so that the rest costs neither memory
// nor the time to build it. A value outside the reach is either left out of
// its container altogether or, where the caller may still look at its kind,
// built as that kind without content: an empty dictionary, array, string or
// data.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace whichimage {

class PlistValue;
class Reach;

/// A key that a dictionary read with a reach keeps, with the reach of its value.
struct ReachedKey {
  std::string_view key;
  const Reach* reach;
};

/// What the caller makes of an element of an array, decided once the element
/// is built within its own reach.
enum class ElementUse : std::uint8_t {
  Keep,
  Drop,         ///< the caller would pass it over: leave it out
  KeepAndStop,  ///< the caller stops at it: keep it, and none after it
};

/// Decides an element's use; context is the filter's own.
struct ElementFilter {
  ElementUse (*use)(const PlistValue& element, const void* context) = nullptr;
  const void* context = nullptr;
};

class Reach {
 public:
  enum class Extent : std::uint8_t {
    Whole,  ///< the value and everything in it
    Kind,   ///< only the value's kind
    Leaf,   ///< a scalar whole, a container only as its kind
    Parts,  ///< of a dictionary, some keys; of an array, some elements
  };

  static const Reach& whole();
  static const Reach& kind();
  static const Reach& leaf();
  /// A dictionary of which only keys are kept; any other kind only as its kind.
  static constexpr Reach dictionaryParts(std::span<const ReachedKey> keys) {
    return Reach(Extent::Parts, keys, nullptr, {});
  }
  /// An array whose elements are each read within elements and kept as the
  /// filter says; any other kind only as its kind.
  static constexpr Reach arrayParts(const Reach& elements, ElementFilter filter) {
    return Reach(Extent::Parts, {}, &elements, filter);
  }

  bool isWhole() const { return extent_ == Extent::Whole; }
  /// Whether a string's text or data's bytes are built, or only the kind.
  bool keepsContent() const { return extent_ == Extent::Whole || extent_ == Extent::Leaf; }
  /// The reach of the value under key in a dictionary read within this
  /// reach, or nullptr when the entry is left out.
  const Reach* member(std::string_view key) const;
  /// The reach of each element of an array read within this reach, or
  /// nullptr when the elements are left out.
  const Reach* element() const;
  /// The use of an element, built within element(), of an array read within
  /// this reach.
  ElementUse use(const PlistValue& element) const;

 private:
  constexpr Reach(Extent extent, std::span<const ReachedKey> keys, const Reach* elements,
                  ElementFilter filter)
      : extent_(extent), keys_(keys), elements_(elements), filter_(filter) {}

  Extent extent_;
  std::span<const ReachedKey> keys_;
  const Reach* elements_;
  ElementFilter filter_;
};

/// Walks a dictionary's entries through its reach. The XML and text forms
/// write a UID as a dictionary whose only key is "CF$UID"; telling one apart
/// needs that entry even where the reach leaves the dictionary's content out,
/// so with keepUidKey the entry is always kept, and skippedAny() says whether
/// the dictionary held a key that is not kept (and so cannot be a UID).
class EntryGate {
 public:
  EntryGate(const Reach& dictionary, bool keepUidKey)
      : dictionary_(dictionary), keepUidKey_(keepUidKey) {}

  /// The reach of the value under key, or nullptr when it is read and left out.
  const Reach* valueReach(std::string_view key);
  bool skippedAny() const { return skippedAny_; }

 private:
  const Reach& dictionary_;
  bool keepUidKey_;
  bool skippedAny_ = false;
};

/// Walks an array's elements through its reach: read each within next(),
/// then ask keep() whether it stays.
class ElementGate {
 public:
  explicit ElementGate(const Reach& array) : array_(array), element_(array.element()) {}

  /// The reach to read the next element within.
  const Reach& next() const { return element_ != nullptr ? *element_ : Reach::kind(); }
  /// Whether the element just read stays in the array.
  bool keep(const PlistValue& element);

 private:
  const Reach& array_;
  const Reach* element_;  // nullptr once no further element is kept
};

/// The key under which the XML and text forms write a UID.
inline constexpr std::string_view kUidKey = "CF$UID";

}  // namespace whichimage
