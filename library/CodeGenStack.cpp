// The emit core and the tracked-stack operations of the lowering, with the variable load and roll.

#include <algorithm>
#include <charconv>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "CodeGenLowering.hpp"

namespace tarnex {

namespace {

// Whether `entry` is `qualifier` + "." + `rest`.
bool entryQualifies(std::string_view entry, std::string_view qualifier, std::string_view rest) {
  return entry.size() == qualifier.size() + nameSeparator.size() + rest.size() && entry.starts_with(qualifier) &&
         entry.substr(qualifier.size()).starts_with(nameSeparator) &&
         entry.substr(qualifier.size() + nameSeparator.size()) == rest;
}

// The hash of the kept names' table, `ShortNameHash`'s, of a text that `hash` began and `text` goes on.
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

std::string elementName(std::string_view name, std::int64_t index) {
  char subscript[22];
  const std::size_t count = static_cast<std::size_t>(writeSubscript(subscript, index) - subscript);
  std::string text(name.size() + count, '\0');
  name.copy(text.data(), name.size());
  std::copy(subscript, subscript + count, text.data() + name.size());
  return text;
}

std::int64_t arrayTypeSize(const Type::Array& array) {
  if (array.size > maxLoweringSteps) fatal("Array size " + array.size.get_str() + " is too large");
  if (array.size < -1) return -1;
  return array.size.get_si();
}

std::int64_t nestedEntryCount(const Type::Array& array) {
  mpz_class total = 1;
  for (const Type::Array* level = &array; level != nullptr; level = level->elementType->getIf<Type::Array>()) {
    if (level->size <= 0) return 0;
    total *= level->size;
    if (total > maxLoweringSteps) fatal("Array size " + total.get_str() + " is too large");
  }
  return total.get_si();
}

std::int64_t entryCount(const CExpr& expr) {
  const Type* type = checkedType(annot(expr));
  return type == nullptr ? 1 : entryCountOf(*type);
}

const Type& leafType(const Type& type) {
  const Type* leaf = &type;
  while (const auto* array = leaf->getIf<Type::Array>()) leaf = array->elementType.get();
  return *leaf;
}

SourceRange Lowering::markedRange(const SourceRange& range, std::string_view name, bool flag) {
  // A suspended pass emits nothing, so it marks nothing either.
  if (!tracking()) return range;
  auto found = marks_.find(name);
  if (found == marks_.end()) {
    const std::string text(name);
    found = marks_.try_emplace(text, NameMarks{FuncMark{text, true}, FuncMark{text, false}}).first;
  }
  return SourceRange{range.srcStart, range.srcEnd, flag ? found->second.opening : found->second.closing};
}

namespace {

// `flattenArrayNames` of an array of arrays.
std::vector<std::string> nestedArrayNames(bool descending, const Type& type, const std::string& name) {
  std::vector<std::string> names;
  forEachLeafSubscript(type, [&](std::string_view subscript) { names.push_back(name + std::string(subscript)); });
  if (descending) std::reverse(names.begin(), names.end());
  return names;
}

}  // namespace

std::vector<std::string> flattenArrayNames(bool descending, const Type& type, const std::string& name) {
  std::optional<std::int64_t> size = arraySize(type);
  if (!size) return {name};
  if (isNestedArray(type)) return nestedArrayNames(descending, type, name);
  std::vector<std::string> names;
  for (std::int64_t i = 0; i < *size; ++i) names.push_back(elementName(name, descending ? *size - 1 - i : i));
  return names;
}

// ---- Emit core ----

void Lowering::tooManySteps() {
  fatal("The script is too large: loops and inlined calls unroll into more than " +
        std::to_string(maxLoweringSteps) + " steps");
}

// ---- Tracked stack ----

Lowering::KeptName* Lowering::kept(std::string_view name) {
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
    NodeArena& arena = *stackArena_;
    void* storage = arena.allocate(sizeof(KeptName), alignof(KeptName));
    arena.release();  // the pass holds the arena, and every node that refers to the text does too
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
Lowering::KeptName* Lowering::findKept(std::size_t hash, const Same& same) const {
  if (names_.empty()) return nullptr;
  const std::size_t mask = names_.size() - 1;
  for (std::size_t at = hash & mask; names_[at].name != nullptr; at = (at + 1) & mask) {
    if (names_[at].hash == hash && same(names_[at].name->text)) return names_[at].name;
  }
  return nullptr;
}

void Lowering::pushTracked(std::string_view name) { pushKept(kept(name)); }

void Lowering::pushSnapshot(const KeptName* name) {
  state.stateStack = pushedOnto(std::move(state.stateStack), name);
}

void Lowering::replaceSnapshotTop(std::size_t count, const KeptName* name) {
  if (name->inArena) {
    state.stateStack.replaceFrontSharedIn(stackArena_.get(), count, &name->text);
  } else {
    for (std::size_t i = 0; i < count; ++i) state.stateStack.popFront();
    pushSnapshot(name);
  }
}

void Lowering::pushNamesAtBottom(const std::vector<std::string>& names) {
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
  entries.reserve(state.stateStack.size());
  for (auto entry = state.stateStack.begin(); entry != state.stateStack.end(); ++entry) entries.push_back(entry);
  StackNames rebuilt;
  for (auto it = below.rbegin(); it != below.rend(); ++it) rebuilt = pushedOnto(std::move(rebuilt), *it);
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) rebuilt = pushedOnto(std::move(rebuilt), *it);
  state.stateStack = std::move(rebuilt);
}

void Lowering::invalidStack() { fatal("Invalid stack"); }

void Lowering::foldTracked(std::string_view name) {
  popTracked();
  popTracked();
  pushName(name);
}

void Lowering::popNames(std::int64_t count) {
  for (std::int64_t i = 0; i < count; ++i) popName();
}

void Lowering::nipName() {
  if (!tracking()) {
    popName();
    return;
  }
  if (stackSize() < 2) invalidStack();
  index_.nip();
  if (!snapshots_) return;
  const StackNames::Iterator top = state.stateStack.begin();
  if (top.sharesValueIn(stackArena_.get())) {
    // The kept name of the top entry over the entries below the two, in place.
    state.stateStack.replaceFrontSharedIn(stackArena_.get(), 2, &*top);
    return;
  }
  StackNames kept = state.stateStack;
  state.stateStack = pushedOnto(kept.tail().tail(), kept.begin());
}

void Lowering::emitNip(const SourceRange& range) {
  emitOp(OP_NIP, range);
  nipName();
}

void Lowering::emitDrop(const SourceRange& range) {
  emitOp(OP_DROP, range);
  popName();
}

void Lowering::rollName(std::int64_t depth) {
  if (!tracking()) return;
  if (depth < 0 || static_cast<std::size_t>(depth) >= stackSize()) invalidStack();
  index_.roll(static_cast<std::size_t>(depth));
  if (!snapshots_) return;
  // Points into the nodes of the current stack, which stays alive until the end.
  std::vector<StackNames::Iterator>& above = rolled_;
  above.clear();
  auto entry = state.stateStack.begin();
  for (std::int64_t i = 0; i < depth; ++i, ++entry) above.push_back(entry);
  StackNames rest = state.stateStack.drop(static_cast<std::size_t>(depth) + 1);
  for (auto it = above.rbegin(); it != above.rend(); ++it) rest = pushedOnto(std::move(rest), *it);
  state.stateStack = pushedOnto(std::move(rest), entry);
}

void Lowering::emitName(const std::string& name, const SourceRange& range) {
  emitMade([&] { return IRName{name}; }, range);
  pushName(name);
}

std::pair<std::int64_t, Lowering::KeptName*> Lowering::trackedEntry(std::string_view name) const {
  // A leading "this." reads as the qualifier + ".".
  constexpr std::string_view self = "this.";
  KeptName* found = nullptr;
  if (name.starts_with(self)) {
    const std::string_view qualifier = state.stateQualifier;
    const std::string_view rest = name.substr(self.size());
    const std::size_t hash = hashOn(hashOn(hashOn(hashBasis, qualifier), nameSeparator), rest);
    found = findKept(hash, [&](std::string_view text) { return entryQualifies(text, qualifier, rest); });
  } else {
    found = findKept(hashOn(hashBasis, name), [&](std::string_view text) { return sameText(text, name); });
  }
  const std::size_t depth = found == nullptr ? StackIndex::absent : index_.depthOf(found->id);
  if (depth == StackIndex::absent) notOnStack(name);
  return {static_cast<std::int64_t>(depth), found};
}

void Lowering::notOnStack(std::string_view name) const {
  fatal(std::string(notOnStackMessage) + qualifyThis(name, state.stateQualifier));
}

void Lowering::recordQualified(std::string_view name) {
  state.stateLoadedNames = state.stateLoadedNames.insert(name);
  // A static array has its own name in the set only when it is loaded or assigned whole; its
  // elements and subscripts need its declaration too.
  std::size_t bracket = name.find('[');
  if (bracket != std::string_view::npos) state.stateLoadedNames = state.stateLoadedNames.insert(name.substr(0, bracket));
}

// ---- Inlining chain ----

InliningGuard::InliningGuard(Lowering& lowering, const std::string& name, const SourceRange& range)
    : lowering_(lowering) {
  auto& chain = lowering.inlining_;
  if (std::find(chain.begin(), chain.end(), name) != chain.end()) {
    fatal(messageAt(range.srcStart,
                    "Recursive call of " + name + ": a function that reaches itself cannot be inlined"));
  }
  chain.push_back(name);
}

// ---- Variable load and roll ----

void Lowering::loadTracked(std::string_view name, const SourceRange& range) {
  const auto [depth, entry] = trackedEntry(name);
  // An entry's kept name leads straight to the kept "$" + name once that is made. A "this." load
  // spells the name otherwise (its entry is qualifier + "." + the rest of the name, so the rest is
  // the entry's end): its kept "$" + name is kept apart, with the length of the rest.
  const KeptName** cached = nullptr;
  constexpr std::size_t self = std::string_view("this.").size();
  if (!name.starts_with("this.")) {
    cached = &entry->loaded;
  } else if (entry->loadedThis == nullptr || entry->thisRest == name.size() - self) {
    entry->thisRest = name.size() - self;
    cached = &entry->loadedThis;
  }
  emit(IRInt{depth}, range);
  pushKept(constName_);
  emitOp(OP_PICK, range);
  const KeptName* loaded = cached ? *cached : nullptr;
  if (loaded == nullptr) {
    scratch_.assign(1, '$');
    scratch_ += name;
    loaded = kept(scratch_);
    if (cached != nullptr) *cached = loaded;
  }
  // The picked value's entry in place of the depth's.
  replaceTop(loaded);
}

void Lowering::loadElements(std::string_view name, std::int64_t size, const SourceRange& range) {
  std::string& element = elements_;
  element.assign(name);
  for (std::int64_t i = 0; i < size; ++i) {
    char subscript[22];
    element.resize(name.size());
    element.append(subscript, writeSubscript(subscript, i));
    loadVariable(element, range);
  }
}

void Lowering::loadLeaves(std::string_view name, const Type& type, const SourceRange& range) {
  std::string& element = elements_;
  forEachLeafSubscript(type, [&](std::string_view subscript) {
    element.assign(name);
    element += subscript;
    loadVariable(element, range);
  });
}

void Lowering::rollToTop(std::int64_t depth, const SourceRange& range) {
  emit(IRInt{depth}, range);
  pushName(constEntry);
  emitOp(OP_ROLL, range);
  popName();
  rollName(depth);
}

}  // namespace tarnex
