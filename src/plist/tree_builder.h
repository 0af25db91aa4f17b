// TreeBuilder: what every reader hands its document to.
//
// A reader reads and checks the bytes of its form and tells the builder, in
// document order, what it found: the start and end of each dictionary and
// array, each key, each scalar. The builder does everything that is the same
// for every form: it assembles the containers (dictionaries sort themselves,
// the last of a repeated key wins), counts the nesting, turns the dictionaries
// that the XML and text forms write for UIDs back into UIDs, and builds only
// what its reach names, so that a reader never needs to know what is kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "plist/plist_string.h"
#include "plist/plist_value.h"
#include "plist/reach.h"

namespace whichimage {

class TreeBuilder {
 public:
  /// The form the events come from. The XML and text forms have no UID kind
  /// of their own and write one as a dictionary; plain OpenStep text may give
  /// its number as a string of digits, text with GNUstep extensions may not.
  enum class Form : std::uint8_t { Binary, Xml, OpenStep, Gnustep };

  explicit TreeBuilder(const Reach& reach = Reach::whole()) : reach_(reach) {}
  TreeBuilder(const TreeBuilder&) = delete;
  TreeBuilder& operator=(const TreeBuilder&) = delete;

  /// Set by the reader before its first event; the text reader moves from
  /// OpenStep to Gnustep where it meets the first extension.
  void setForm(Form form) { form_ = form; }

  /// Each opens a level of nesting, or returns false when the document is
  /// nested too deep; the reader then fails with nestingMessage() and the
  /// position it stands at.
  [[nodiscard]] bool beginDictionary() { return open(Container::Dictionary); }
  [[nodiscard]] bool beginArray() { return open(Container::Array); }
  /// A level that builds nothing of its own: the one value read inside it
  /// stands in its place (a nested "plist" element of the XML form).
  [[nodiscard]] bool beginWrapper();
  void endDictionary();
  void endArray();
  void endWrapper() { --depth_; }
  static std::string_view nestingMessage();

  /// The key of the next value of the open dictionary; a key without a value
  /// is replaced by the next one.
  void key(std::string_view text);
  void string(std::string_view text);
  void data(PlistData bytes);
  void data(std::span<const unsigned char> bytes);
  /// Any other scalar: an integer, real, boolean, date or UID, or an empty
  /// dictionary that stands for a missing value.
  void scalar(PlistValue value);

  /// The value read at the outermost level, if one was; a reader that reads
  /// its document again from the start calls it to begin afresh.
  std::optional<PlistValue> takeRoot();

 private:
  enum class Container : std::uint8_t { Dictionary, Array };

  // An open container. reach is null when the container is read but not
  // built; first is where its members start on members_ or entries_.
  struct Frame {
    Container container;
    const Reach* reach;
    std::size_t first;
    // Of a dictionary: the reach of the pending key's value (null when the
    // entry is left out), and whether any key was left out, which rules out
    // a UID. Of an array: the reach of each element, null once the elements
    // are no longer kept.
    const Reach* memberReach;
    bool skippedAny;
    PlistString pendingKey;
  };

  [[nodiscard]] bool open(Container container);
  const Reach* nextReach() const;
  bool keepsContent() const;
  void deliver(PlistValue value);
  PlistValue dictionaryOrUid(PlistDictionary dictionary, bool skippedAny) const;

  const Reach& reach_;
  Form form_ = Form::Binary;
  int depth_ = 0;
  std::vector<Frame> frames_;
  // The members of the open containers, innermost last. Gathering them here
  // and moving each container's share out once it is complete gives every
  // container exactly the room it needs, without growing it step by step.
  std::vector<PlistValue> members_;
  std::vector<PlistDictionaryEntry> entries_;
  std::optional<PlistValue> root_;
};

}  // namespace whichimage
