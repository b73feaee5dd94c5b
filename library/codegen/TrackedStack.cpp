#include "codegen/TrackedStack.hpp"

#include <new>
#include <string>
#include <utility>
#include <vector>

#include "support/Fatal.hpp"

namespace tarnex {

namespace {

// Whether `entry` is `qualifier` + "." + `rest`.
bool entryQualifies(std::string_view entry, std::string_view qualifier, std::string_view rest) {
  return entry.size() == qualifier.size() + nameSeparator.size() + rest.size() && entry.starts_with(qualifier) &&
         entry.substr(qualifier.size()).starts_with(nameSeparator) &&
         entry.substr(qualifier.size() + nameSeparator.size()) == rest;
}

// The FNV-1a hash of the kept names' table of a text that `hash` began and `text` goes on.
std::size_t hashOn(std::size_t hash, std::string_view text) {
  for (char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
  return hash;
}
constexpr std::size_t hashBasis = 14695981039346656037u;

// Whether `a` and `b` hold the same text, compared inline: the names are short.
bool sameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace

TrackedStack::TrackedStack(bool suspended, bool snapshots) : suspended_(suspended), snapshots_(snapshots) {
  constName_ = kept(constEntry);
  tmpName_ = kept(tmpEntry);
}

// ---- Interned names ----

TrackedStack::KeptName* TrackedStack::kept(std::string_view name) {
  const std::size_t hash = hashOn(hashBasis, name);
  std::size_t mask = names_.size() - 1;
  std::size_t at = hash & mask;
  if (!names_.empty()) {
    for (; names_[at].name != nullptr; at = (at + 1) & mask) {
      if (names_[at].hash == hash && sameText(names_[at].name->text, name)) return names_[at].name;
    }
  }
  // Most names are a few characters: their text stays inside the string, which so needs no
  // destruction and can be left in the arena, whose chunks go when its last node goes.
  KeptName* made = nullptr;
  if (name.size() <= std::string().capacity()) {
    NodeArena& arena = *arena_;
    void* storage = arena.allocate(sizeof(KeptName), alignof(KeptName));
    arena.release();  // the stack holds the arena, and every node that refers to the text does too
    made = new (storage) KeptName{std::string(name)};
    const char* chars = made->text.data();
    if (chars >= static_cast<const char*>(storage) && chars < static_cast<const char*>(storage) + sizeof(std::string)) {
      made->inArena = true;
    } else {
      std::destroy_at(made);
      made = nullptr;
    }
  }
  if (made == nullptr) made = &longNames_.emplace_back(KeptName{std::string(name)});
  made->id = static_cast<StackIndex::Name>(nameCount_);
  if (2 * (nameCount_ + 1) > names_.size()) {
    // Twice the slots (16 at first), every name placed anew.
    std::vector<NameSlot> slots(names_.empty() ? 16 : 2 * names_.size(), NameSlot{0, nullptr});
    mask = slots.size() - 1;
    for (const NameSlot& slot : names_) {
      if (slot.name == nullptr) continue;
      std::size_t free = slot.hash & mask;
      while (slots[free].name != nullptr) free = (free + 1) & mask;
      slots[free] = slot;
    }
    names_ = std::move(slots);
    for (at = hash & mask; names_[at].name != nullptr;) at = (at + 1) & mask;
  }
  names_[at] = NameSlot{hash, made};
  ++nameCount_;
  return made;
}

template <class Same>
TrackedStack::KeptName* TrackedStack::findKept(std::size_t hash, const Same& same) const {
  if (names_.empty()) return nullptr;
  const std::size_t mask = names_.size() - 1;
  for (std::size_t at = hash & mask; names_[at].name != nullptr; at = (at + 1) & mask) {
    if (names_[at].hash == hash && same(names_[at].name->text)) return names_[at].name;
  }
  return nullptr;
}

// ---- Changes ----

void TrackedStack::pushTracked(std::string_view name) { pushKept(kept(name)); }

void TrackedStack::pushListed(const KeptName* name) { list_ = pushedOnto(std::move(list_), name); }

void TrackedStack::replaceListTop(std::size_t count, const KeptName* name) {
  if (name->inArena) {
    list_.replaceFrontSharedIn(arena_.get(), count, &name->text);
  } else {
    for (std::size_t i = 0; i < count; ++i) list_.popFront();
    pushListed(name);
  }
}

void TrackedStack::pushAtBottom(const std::vector<std::string>& names) {
  if (!tracking()) {
    suspendedEntries_ += names.size();
    return;
  }
  if (names.empty()) return;
  std::vector<const KeptName*> below;
  std::vector<StackIndex::Name> numbers;
  below.reserve(names.size());
  numbers.reserve(names.size());
  for (const std::string& name : names) {
    below.push_back(kept(name));
    numbers.push_back(below.back()->id);
  }
  index_.pushAtBottom(numbers);
  if (!snapshots_) return;
  std::vector<StackNames::Iterator> entries;
  entries.reserve(list_.size());
  for (auto entry = list_.begin(); entry != list_.end(); ++entry) entries.push_back(entry);
  StackNames rebuilt;
  for (auto it = below.rbegin(); it != below.rend(); ++it) rebuilt = pushedOnto(std::move(rebuilt), *it);
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) rebuilt = pushedOnto(std::move(rebuilt), *it);
  list_ = std::move(rebuilt);
}

void TrackedStack::invalidStack() { fatal("Invalid stack"); }

void TrackedStack::foldTracked(std::string_view name) {
  popTracked();
  popTracked();
  push(name);
}

void TrackedStack::pop(std::int64_t count) {
  for (std::int64_t i = 0; i < count; ++i) pop();
}

void TrackedStack::nip() {
  if (!tracking()) {
    pop();
    return;
  }
  if (size() < 2) invalidStack();
  index_.nip();
  if (!snapshots_) return;
  const StackNames::Iterator top = list_.begin();
  if (top.sharesValueIn(arena_.get())) {
    // The kept name of the top entry over the entries below the two, in place.
    list_.replaceFrontSharedIn(arena_.get(), 2, &*top);
    return;
  }
  StackNames kept = list_;
  list_ = pushedOnto(kept.tail().tail(), kept.begin());
}

void TrackedStack::roll(std::int64_t depth) {
  if (!tracking()) return;
  if (depth < 0 || static_cast<std::size_t>(depth) >= size()) invalidStack();
  index_.roll(static_cast<std::size_t>(depth));
  if (!snapshots_) return;
  // Points into the nodes of the current list, which stays alive until the end.
  std::vector<StackNames::Iterator>& above = rolled_;
  above.clear();
  auto entry = list_.begin();
  for (std::int64_t i = 0; i < depth; ++i, ++entry) above.push_back(entry);
  StackNames rest = list_.drop(static_cast<std::size_t>(depth) + 1);
  for (auto it = above.rbegin(); it != above.rend(); ++it) rest = pushedOnto(std::move(rest), *it);
  list_ = pushedOnto(std::move(rest), entry);
}

// ---- Lookups ----

void TrackedStack::notOnStack(std::string_view name, std::string_view qualifier) {
  fatal(std::string(notOnStackMessage) + qualifyThis(name, qualifier));
}

TrackedStack::Found TrackedStack::find(std::string_view name, const std::string& qualifierText) const {
  // A leading "this." reads as the qualifier + ".".
  constexpr std::string_view self = "this.";
  KeptName* found = nullptr;
  if (name.starts_with(self)) {
    const std::string_view qualifier = qualifierText;
    const std::string_view rest = name.substr(self.size());
    const std::size_t hash = hashOn(hashOn(hashOn(hashBasis, qualifier), nameSeparator), rest);
    found = findKept(hash, [&](std::string_view text) { return entryQualifies(text, qualifier, rest); });
  } else {
    found = findKept(hashOn(hashBasis, name), [&](std::string_view text) { return sameText(text, name); });
  }
  const std::size_t depth = found == nullptr ? StackIndex::absent : index_.depthOf(found->id);
  if (depth == StackIndex::absent) notOnStack(name, qualifierText);
  return {static_cast<std::int64_t>(depth), found};
}

}  // namespace tarnex
