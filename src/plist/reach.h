// Reach: how much of a document the tree builder builds.
//
// A reader reads and checks every byte of a document whatever is built, so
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

/// Decides the use of each element of an array read within a reach, from the
/// element and a text fixed when the reach is made (for the lookup, its
/// target). A plain function rather than a virtual one: nothing in a reach
/// needs more, and it keeps the reach a value that can be built at compile
/// time.
struct ElementFilter {
  ElementUse (*use)(const PlistValue& element, std::string_view text) = nullptr;
  std::string_view text;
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
  /// reach, or nullptr when the entry is left out. Inline for a whole tree,
  /// where the builder asks it for every key.
  const Reach* member(std::string_view key) const {
    return extent_ == Extent::Whole ? this : keptMember(key);
  }
  /// The reach of each element of an array read within this reach, or
  /// nullptr when the elements are left out.
  const Reach* element() const { return extent_ == Extent::Whole ? this : elements_; }
  /// The use of an element, built within element(), of an array read within
  /// this reach.
  ElementUse use(const PlistValue& element) const;

 private:
  constexpr Reach(Extent extent, std::span<const ReachedKey> keys, const Reach* elements,
                  ElementFilter filter)
      : extent_(extent), keys_(keys), elements_(elements), filter_(filter) {}

  const Reach* keptMember(std::string_view key) const;

  Extent extent_;
  std::span<const ReachedKey> keys_;
  const Reach* elements_;
  ElementFilter filter_;
};

}  // namespace whichimage
