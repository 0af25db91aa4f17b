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

  explicit TreeBuilder(const Reach& reach = Reach::whole()) : reach_(reach) {
    frames_.reserve(kUsualDepth);
  }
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
  [[nodiscard]] bool beginWrapper() { return open(Container::Wrapper); }
  /// How many members the container just opened has, from a reader that
  /// knows before reading them (the binary form): a container built whole is
  /// then built in place, in room of its exact size.
  void expectMembers(std::size_t count);
  void endDictionary();
  void endArray();
  void endWrapper() { frames_.pop_back(); }
  static std::string_view nestingMessage();

  /// The key of the next value of the open dictionary; a key without a value
  /// is replaced by the next one.
  void key(std::string_view text);
  void string(std::string_view text);
  void data(PlistData bytes);
  void data(std::span<const unsigned char> bytes);
  void boolean(bool value);
  void integer(PlistInteger value);
  void real(double value, bool is32Bit = false);
  void date(PlistDate value);
  void uid(std::uint64_t value);

  /// The value read at the outermost level, if one was: the tree, handed to
  /// whoever ran the reader once it succeeded.
  std::optional<PlistValue> takeRoot();

 private:
  enum class Container : std::uint8_t { Dictionary, Array, Wrapper };
  // Listings nest about five levels: room for them from the start spares the
  // frames' stack the allocations of growing step by step.
  static constexpr std::size_t kUsualDepth = 8;

  // An open level. reach is null when the container is read but not built.
  // Its members gather on the shared stacks from first on, or, when the
  // container is built whole and its count is known, straight in its own
  // room (ownEntries or ownMembers, reserved to the count).
  struct Frame {
    Container container;
    bool inPlace;
    // Of a dictionary: whether any key was left out, which rules out a UID.
    bool skippedAny;
    const Reach* reach;
    std::size_t first;
    // Of a dictionary: the reach of the pending key's value (null when the
    // entry is left out). Of an array: the reach of each element, null once
    // the elements are no longer kept. Of a wrapper: the reach of its value.
    const Reach* memberReach;
    PlistString pendingKey;
    std::vector<PlistDictionaryEntry> ownEntries;
    std::vector<PlistValue> ownMembers;
  };

  [[nodiscard]] bool open(Container container);
  const Reach* nextReach() const;
  void deliver(PlistValue value);
  Frame* holder();
  PlistValue dictionaryOrUid(PlistDictionary dictionary, bool skippedAny) const;

  const Reach& reach_;
  Form form_ = Form::Binary;
  // One frame for every open level, wrappers included: its size is the depth
  // that the nesting limit bounds.
  std::vector<Frame> frames_;
  // The members of the open containers whose count is not known, innermost
  // last. Gathering them here and moving each container's share out once it
  // is complete gives every container exactly the room it needs, without
  // growing it step by step.
  std::vector<PlistValue> members_;
  std::vector<PlistDictionaryEntry> entries_;
  std::optional<PlistValue> root_;
};

}  // namespace whichimage
