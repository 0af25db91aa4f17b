#include "plist/tree_builder.h"

#include <charconv>
#include <iterator>
#include <system_error>
#include <utility>

#include "plist/nesting_limit.h"

namespace whichimage {

namespace {

// The key under which the XML and text forms write a UID.
constexpr std::string_view kUidKey = "CF$UID";

bool isDecimalDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::optional<std::uint64_t> decimalUid(std::string_view text) {
  if (!isDecimalDigits(text)) return std::nullopt;
  std::uint64_t number = 0;
  const char* last = text.data() + text.size();
  std::from_chars_result read = std::from_chars(text.data(), last, number);
  if (read.ec != std::errc() || read.ptr != last) return std::nullopt;
  return number;
}

template <typename Member>
std::vector<Member> takeFrom(std::vector<Member>& stack, std::size_t first) {
  auto begin = stack.begin() + static_cast<std::ptrdiff_t>(first);
  std::vector<Member> taken(std::make_move_iterator(begin), std::make_move_iterator(stack.end()));
  stack.erase(begin, stack.end());
  return taken;
}

}  // namespace

std::string_view TreeBuilder::nestingMessage() { return kNestingTooDeep; }

// A level is refused when the levels already open around it number
// kMaxNesting or more; a level counts only while it is open.
bool TreeBuilder::open(Container container) {
  if (frames_.size() >= static_cast<std::size_t>(kMaxNesting)) return false;
  const Reach* reach = nextReach();
  const Reach* memberReach = nullptr;
  std::size_t first = 0;
  if (container == Container::Wrapper) {
    memberReach = reach;
  } else if (container == Container::Array) {
    memberReach = reach != nullptr ? reach->element() : nullptr;
    first = members_.size();
  } else {
    first = entries_.size();
  }
  frames_.push_back(
      Frame{container, false, false, reach, first, memberReach, PlistString(), {}, {}});
  return true;
}

// Only a container that keeps every member whole, and so consults no filter,
// can take its members in its own room as they come.
void TreeBuilder::expectMembers(std::size_t count) {
  Frame& frame = frames_.back();
  if (frame.reach == nullptr || !frame.reach->isWhole()) return;
  frame.inPlace = true;
  if (frame.container == Container::Dictionary) {
    frame.ownEntries.reserve(count);
  } else {
    frame.ownMembers.reserve(count);
  }
}

void TreeBuilder::endDictionary() {
  Frame& frame = frames_.back();
  if (frame.reach == nullptr) {
    frames_.pop_back();
    return;
  }
  PlistDictionary dictionary(frame.inPlace ? std::move(frame.ownEntries)
                                           : takeFrom(entries_, frame.first));
  const bool skippedAny = frame.skippedAny;
  frames_.pop_back();
  deliver(dictionaryOrUid(std::move(dictionary), skippedAny));
}

void TreeBuilder::endArray() {
  Frame& frame = frames_.back();
  if (frame.reach == nullptr) {
    frames_.pop_back();
    return;
  }
  PlistArray array(frame.inPlace ? std::move(frame.ownMembers) : takeFrom(members_, frame.first));
  frames_.pop_back();
  deliver(PlistValue::array(std::move(array)));
}

// The forms without a UID kind write one as a dictionary whose only entry is
// its number under "CF$UID": an integer, or in plain OpenStep text a string
// of decimal digits. A dictionary with a key left out of the reach held more
// than that entry, and stays a dictionary.
PlistValue TreeBuilder::dictionaryOrUid(PlistDictionary dictionary, bool skippedAny) const {
  if (form_ == Form::Binary || skippedAny || dictionary.size() != 1 ||
      dictionary.entries().front().key != kUidKey) {
    return PlistValue::dictionary(std::move(dictionary));
  }
  const PlistValue& number = dictionary.entries().front().value;
  if (const PlistInteger* integer = number.asInteger()) return PlistValue::uid(integer->bits);
  const PlistString* text = number.asString();
  if (form_ == Form::OpenStep && text != nullptr) {
    if (std::optional<std::uint64_t> uid = decimalUid(*text)) return PlistValue::uid(*uid);
  }
  return PlistValue::dictionary(std::move(dictionary));
}

// The entry under "CF$UID" is kept in every dictionary that is built at all,
// even where the reach leaves the dictionary's content out: without it a UID
// could not be told from a dictionary.
void TreeBuilder::key(std::string_view text) {
  Frame& frame = frames_.back();
  if (frame.reach == nullptr) return;
  const Reach* reach = frame.reach->member(text);
  if (reach == nullptr && form_ != Form::Binary && text == kUidKey) reach = &Reach::leaf();
  if (reach == nullptr) frame.skippedAny = true;
  frame.memberReach = reach;
  if (reach != nullptr) frame.pendingKey = PlistString(text);
}

// The reach of the value about to be read, or null when it is not built.
const Reach* TreeBuilder::nextReach() const {
  if (frames_.empty()) return &reach_;
  const Frame& frame = frames_.back();
  return frame.reach == nullptr ? nullptr : frame.memberReach;
}

void TreeBuilder::string(std::string_view text) {
  const Reach* reach = nextReach();
  if (reach == nullptr) return;
  deliver(PlistValue::string(reach->keepsContent() ? text : std::string_view()));
}

void TreeBuilder::data(PlistData bytes) {
  const Reach* reach = nextReach();
  if (reach == nullptr) return;
  deliver(PlistValue::data(reach->keepsContent() ? std::move(bytes) : PlistData()));
}

void TreeBuilder::data(std::span<const unsigned char> bytes) {
  const Reach* reach = nextReach();
  if (reach == nullptr) return;
  deliver(PlistValue::data(reach->keepsContent() ? PlistData(bytes.begin(), bytes.end())
                                                 : PlistData()));
}

void TreeBuilder::boolean(bool value) {
  if (nextReach() != nullptr) deliver(PlistValue::boolean(value));
}

void TreeBuilder::integer(PlistInteger value) {
  if (nextReach() != nullptr) deliver(PlistValue::integer(value));
}

void TreeBuilder::real(double value, bool is32Bit) {
  if (nextReach() != nullptr) deliver(PlistValue::real(value, is32Bit));
}

void TreeBuilder::date(PlistDate value) {
  if (nextReach() != nullptr) deliver(PlistValue::date(value));
}

void TreeBuilder::uid(std::uint64_t value) {
  if (nextReach() != nullptr) deliver(PlistValue::uid(value));
}

// The frame whose container takes the next value: the innermost open one
// past any wrappers, whose value stands in their place; null at the root.
TreeBuilder::Frame* TreeBuilder::holder() {
  for (std::size_t level = frames_.size(); level > 0; --level) {
    Frame& frame = frames_[level - 1];
    if (frame.container != Container::Wrapper) return &frame;
  }
  return nullptr;
}

// Puts a value built within nextReach() where it belongs: at the root, under
// the pending key, or at the end of the open array if the reach keeps it.
void TreeBuilder::deliver(PlistValue value) {
  Frame* holding = holder();
  if (holding == nullptr) {
    root_ = std::move(value);
    return;
  }
  Frame& frame = *holding;
  if (frame.container == Container::Dictionary) {
    (frame.inPlace ? frame.ownEntries : entries_)
        .emplace_back(std::move(frame.pendingKey), std::move(value));
    frame.memberReach = nullptr;
    return;
  }
  if (frame.inPlace) {
    frame.ownMembers.push_back(std::move(value));
    return;
  }
  switch (frame.reach->use(value)) {
    case ElementUse::Keep:
      break;
    case ElementUse::Drop:
      return;
    case ElementUse::KeepAndStop:
      frame.memberReach = nullptr;
      break;
  }
  members_.push_back(std::move(value));
}

std::optional<PlistValue> TreeBuilder::takeRoot() {
  std::optional<PlistValue> root = std::move(root_);
  root_.reset();
  return root;
}

}  // namespace whichimage
