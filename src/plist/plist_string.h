// PlistString: the immutable text of a decoded string or dictionary key.
//
// A listing is mostly dictionary entries, each a key and a value, so the size
// of a string is most of the size of a tree. PlistString takes 24 bytes, a
// third less than a std::string here, and keeps up to 23 bytes of text in
// place: every key of the utility's listing and most of its short values need
// no allocation of their own. Longer texts take one allocation of exactly
// their size, since nothing is ever appended to a decoded string.
#pragma once

#include <compare>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace whichimage {

class PlistString {
 public:
  PlistString() noexcept { raw_[kTagByte] = 0; }
  explicit PlistString(std::string_view text);
  PlistString(const PlistString& other) : PlistString(other.view()) {}
  PlistString(PlistString&& other) noexcept {
    std::memcpy(raw_, other.raw_, kSize);
    other.raw_[kTagByte] = 0;
  }
  PlistString& operator=(const PlistString& other);
  PlistString& operator=(PlistString&& other) noexcept {
    if (this == &other) return *this;
    if (onHeap()) delete[] view().data();
    std::memcpy(raw_, other.raw_, kSize);
    other.raw_[kTagByte] = 0;
    return *this;
  }
  ~PlistString() {
    if (onHeap()) delete[] view().data();
  }

  std::string_view view() const noexcept {
    if (!onHeap()) return {reinterpret_cast<const char*>(raw_), raw_[kTagByte]};
    // The pointer and the length are kept as plain bytes; memcpy is how to
    // read them without breaking aliasing rules, and compiles to two loads.
    const char* text;
    std::size_t size;
    std::memcpy(&text, raw_, sizeof text);
    std::memcpy(&size, raw_ + sizeof text, sizeof size);
    return {text, size};
  }
  // Implicit, so that a key or string reads wherever text is expected.
  // NOLINTNEXTLINE(google-explicit-constructor,hicpp-explicit-conversions)
  operator std::string_view() const noexcept { return view(); }
  const char* data() const noexcept { return view().data(); }
  std::size_t size() const noexcept { return view().size(); }
  bool empty() const noexcept { return size() == 0; }

  friend bool operator==(const PlistString& a, const PlistString& b) noexcept {
    return a.view() == b.view();
  }
  friend bool operator==(const PlistString& a, std::string_view b) noexcept {
    return a.view() == b;
  }
  // compare(), not <=> on the views: libc++ before 16 (Xcode 14) has no <=>
  // for std::string_view.
  friend std::strong_ordering operator<=>(const PlistString& a, const PlistString& b) noexcept {
    return a.view().compare(b.view()) <=> 0;
  }
  friend std::strong_ordering operator<=>(const PlistString& a, std::string_view b) noexcept {
    return a.view().compare(b) <=> 0;
  }

 private:
  static constexpr std::size_t kSize = 24;
  static constexpr std::size_t kTagByte = kSize - 1;
  static constexpr std::size_t kInlineCapacity = kTagByte;
  // The last byte holds the length of text kept in place, or kHeapTag when
  // the first 16 bytes hold a pointer to the text and its length.
  static constexpr unsigned char kHeapTag = 0xFF;

  bool onHeap() const noexcept { return raw_[kTagByte] == kHeapTag; }

  alignas(8) unsigned char raw_[kSize];
};

static_assert(sizeof(PlistString) == 24);

}  // namespace whichimage
