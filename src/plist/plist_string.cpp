/*
 * Fills the 24 bytes of a PlistString, either with the text itself or with a pointer to a heap
 * copy and its length.
 */
#include "plist/plist_string.h"

namespace whichimage {

PlistString::PlistString(std::string_view text) {
  if (text.size() <= kInlineCapacity) {
    if (!text.empty()) std::memcpy(raw_, text.data(), text.size());
    raw_[kTagByte] = static_cast<unsigned char>(text.size());
    return;
  }
  char* copy = new char[text.size()];
  std::memcpy(copy, text.data(), text.size());
  const std::size_t size = text.size();
  std::memcpy(raw_, &copy, sizeof copy);
  std::memcpy(raw_ + sizeof copy, &size, sizeof size);
  raw_[kTagByte] = kHeapTag;
}

PlistString& PlistString::operator=(const PlistString& other) {
  // The copy is made before the old text is freed, so a failed allocation leaves this string
  // unchanged.
  if (this != &other) *this = PlistString(other.view());
  return *this;
}

}  // namespace whichimage
