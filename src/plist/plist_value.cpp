/*
 * Keeps dictionaries as vectors sorted by key, makes values of each kind, and frees deep trees
 * without deep recursion. A dictionary given all its entries at once sorts them in one go, while
 * add() inserts each at its sorted place. Both leave the keys strictly increasing, which the
 * binary searches in add() and find() rely on. Freeing a container moves its nested containers
 * onto a list and empties them one by one, so depth does not use up the stack.
 */
#include "plist/plist_value.h"

#include <algorithm>
#include <utility>

namespace whichimage {

// Defaulted here rather than in the class, where PlistDictionaryEntry is still incomplete and the
// vector's members could not be instantiated.
PlistDictionary::PlistDictionary() = default;
PlistDictionary::PlistDictionary(PlistDictionary&&) noexcept = default;
PlistDictionary::PlistDictionary(const PlistDictionary&) = default;
PlistDictionary& PlistDictionary::operator=(PlistDictionary&&) noexcept = default;
PlistDictionary& PlistDictionary::operator=(const PlistDictionary&) = default;
PlistDictionary::~PlistDictionary() = default;

PlistDictionary::PlistDictionary(std::vector<PlistDictionaryEntry> entries)
    : entries_(std::move(entries)) {
  sortAndDropOverridden();
}

void PlistDictionary::add(PlistString key, PlistValue value) {
  // Finds the first entry whose key is not less than key: either the entry to overwrite or the
  // place where inserting keeps the order.
  auto it = std::lower_bound(
      entries_.begin(), entries_.end(), key,
      [](const PlistDictionaryEntry& entry, const PlistString& k) { return entry.key < k; });
  if (it != entries_.end() && it->key == key) {
    it->value = std::move(value);
    return;
  }
  entries_.insert(it, PlistDictionaryEntry{std::move(key), std::move(value)});
}

void PlistDictionary::add(std::string_view key, PlistValue value) {
  add(PlistString(key), std::move(value));
}

void PlistDictionary::sortAndDropOverridden() {
  if (entries_.size() < 2) return;
  // Writers often give the keys in order already; then nothing is to be moved.
  auto unordered =
      std::adjacent_find(entries_.begin(), entries_.end(),
                         [](const PlistDictionaryEntry& a, const PlistDictionaryEntry& b) {
                           // Equal neighbours count as out of order too, so that repeated keys
                           // reach the dropping pass below: a, b, b stops at the first b, while a,
                           // b, c returns early.
                           return !(a.key < b.key);
                         });
  if (unordered == entries_.end()) return;
  // A stable sort keeps repeated keys in document order, so the last of each
  // run of equal keys is the one that the document meant to keep. Small
  // dictionaries, the listing's usual kind, are sorted by insertion, which
  // needs no buffer of its own.
  auto byKey = [](const PlistDictionaryEntry& a, const PlistDictionaryEntry& b) {
    return a.key < b.key;
  };
  constexpr std::size_t kInsertionSortLimit = 16;
  if (entries_.size() <= kInsertionSortLimit) {
    for (auto it = entries_.begin() + 1; it != entries_.end(); ++it) {
      // The comparison is strict, so an entry never moves ahead of an earlier one with the same
      // key. That keeps this branch as stable as the other.
      if (!byKey(*it, *(it - 1))) continue;
      // Lifts the entry out and shifts larger ones right until its place is free: for a, c, b, the
      // b is lifted, c moves to index 2 and b lands at index 1.
      PlistDictionaryEntry moving = std::move(*it);
      auto hole = it;
      for (; hole != entries_.begin() && byKey(moving, *(hole - 1)); --hole) {
        *hole = std::move(*(hole - 1));
      }
      *hole = std::move(moving);
    }
  } else {
    std::stable_sort(entries_.begin(), entries_.end(), byKey);
  }
  // Closes the gaps in place, keeping the last entry of each run of equal keys. With a=1, b=2,
  // b=3, c=4, b=2 is skipped, b=3 moves to index 1, c=4 to index 2, and the leftover last slot is
  // erased.
  auto kept = entries_.begin();
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    auto next = it + 1;
    if (next != entries_.end() && next->key == it->key) continue;
    // Until something is dropped, kept and it are the same entry, and moving a value onto itself
    // could lose its content.
    if (kept != it) *kept = std::move(*it);
    ++kept;
  }
  entries_.erase(kept, entries_.end());
}

const PlistValue* PlistDictionary::find(std::string_view key) const {
  auto it = std::lower_bound(
      entries_.begin(), entries_.end(), key,
      [](const PlistDictionaryEntry& entry, std::string_view k) { return entry.key < k; });
  if (it == entries_.end() || it->key != key) return nullptr;
  return &it->value;
}

bool PlistDictionary::operator==(const PlistDictionary& other) const {
  // Both sides are sorted without repeats, so comparing entry by entry ignores the order in which
  // keys were added.
  return entries_ == other.entries_;
}

PlistValue PlistValue::dictionary(PlistDictionary value) {
  // Naming the alternative fixes the variant's index, which kind() returns as the Kind.
  return PlistValue(Storage(std::in_place_type<PlistDictionary>, std::move(value)));
}
PlistValue PlistValue::array(PlistArray value) {
  return PlistValue(Storage(std::in_place_type<PlistArray>, std::move(value)));
}
PlistValue PlistValue::string(std::string_view value) { return string(PlistString(value)); }
PlistValue PlistValue::string(PlistString value) {
  return PlistValue(Storage(std::in_place_type<PlistString>, std::move(value)));
}
PlistValue PlistValue::integer(PlistInteger value) {
  return PlistValue(Storage(std::in_place_type<PlistInteger>, value));
}
PlistValue PlistValue::signedInteger(std::int64_t value) {
  // The cast keeps the bit pattern: -1 is stored as 0xFFFFFFFFFFFFFFFF, and only the flag tells it
  // from that unsigned number. The two therefore compare unequal.
  return integer(PlistInteger{static_cast<std::uint64_t>(value), true});
}
PlistValue PlistValue::unsignedInteger(std::uint64_t value) {
  return integer(PlistInteger{value, false});
}
PlistValue PlistValue::real(double value, bool is32Bit) {
  return PlistValue(Storage(std::in_place_type<PlistReal>, PlistReal{value, is32Bit}));
}
PlistValue PlistValue::boolean(bool value) {
  return PlistValue(Storage(std::in_place_type<bool>, value));
}
PlistValue PlistValue::date(PlistDate value) {
  return PlistValue(Storage(std::in_place_type<PlistDate>, value));
}
PlistValue PlistValue::data(PlistData value) {
  return PlistValue(Storage(std::in_place_type<PlistData>, std::move(value)));
}
PlistValue PlistValue::uid(std::uint64_t value) {
  return PlistValue(Storage(std::in_place_type<PlistUid>, PlistUid{value}));
}

namespace {

// Empty containers do not count, since freeing them goes no deeper.
bool isNonEmptyContainer(const PlistValue& value) {
  if (const auto* array = value.asArray()) return !array->empty();
  if (const auto* dict = value.asDictionary()) return !dict->empty();
  return false;
}

bool holdsNestedContainer(const PlistValue& value) {
  if (const auto* array = value.asArray()) {
    return std::any_of(array->begin(), array->end(), isNonEmptyContainer);
  }
  if (const auto* dict = value.asDictionary()) {
    return std::any_of(dict->entries().begin(), dict->entries().end(),
                       [](const PlistDictionaryEntry& e) { return isNonEmptyContainer(e.value); });
  }
  return false;
}

}  // namespace

// A moved-from child stays a container of its kind but is empty, so its own destructor finds
// nothing to tear down.
void PlistValue::detachNestedContainers(PlistValue& value, std::vector<PlistValue>& pending) {
  if (auto* array = value.asArray()) {
    for (auto& child : *array) {
      if (isNonEmptyContainer(child)) pending.push_back(std::move(child));
    }
  } else if (auto* dict = value.asDictionary()) {
    for (auto& entry : dict->entries_) {
      if (isNonEmptyContainer(entry.value)) pending.push_back(std::move(entry.value));
    }
  }
}

void PlistValue::tearDownNestedContainers() {
  // Ends the recursion through destructors, and spares containers of plain scalars the allocation
  // of a list.
  if (!holdsNestedContainer(*this)) return;
  std::vector<PlistValue> pending;
  detachNestedContainers(*this, pending);
  while (!pending.empty()) {
    // Taken off the list before its children are pushed, because a push may reallocate the list.
    // For [[[1]]], the first detach lists [[1]], the next pass lists [1], and the last adds
    // nothing. Each next is destroyed at the end of its pass with no nested content left.
    PlistValue next = std::move(pending.back());
    pending.pop_back();
    detachNestedContainers(next, pending);
  }
}

std::string_view kindName(PlistValue::Kind kind) {
  switch (kind) {
    case PlistValue::Kind::Dictionary:
      return "dictionary";
    case PlistValue::Kind::Array:
      return "array";
    case PlistValue::Kind::String:
      return "string";
    case PlistValue::Kind::Integer:
      return "integer";
    case PlistValue::Kind::Real:
      return "real";
    case PlistValue::Kind::Boolean:
      return "boolean";
    case PlistValue::Kind::Date:
      return "date";
    case PlistValue::Kind::Data:
      return "data";
    case PlistValue::Kind::Uid:
      return "UID";
  }
  // Reached only by a value that is none of the enumerators.
  return "unknown";
}

}  // namespace whichimage
