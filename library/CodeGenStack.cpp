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
  return entry.size() == qualifier.size() + 1 + rest.size() && entry.starts_with(qualifier) &&
         entry[qualifier.size()] == '.' && entry.substr(qualifier.size() + 1) == rest;
}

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

const std::string* Lowering::interned(std::string_view name) {
  const std::size_t hash = ShortNameHash()(name);
  std::size_t mask = names_.size() - 1;
  std::size_t at = hash & mask;
  if (!names_.empty()) {
    for (; names_[at].text != nullptr; at = (at + 1) & mask) {
      if (names_[at].hash == hash && sameText(*names_[at].text, name)) return names_[at].text;
    }
  }
  // Most names are a few characters: their text stays inside the string, which so needs no
  // destruction and can be left in the arena, whose chunks go when its last node goes.
  if (name.size() > std::string().capacity()) return nullptr;
  NodeArena& arena = *stackArena_;
  void* storage = arena.allocate(sizeof(KeptName), alignof(KeptName));
  arena.release();  // the pass holds the arena, and every node that refers to the text does too
  const std::string* text = &(new (storage) KeptName{std::string(name)})->text;
  const char* chars = text->data();
  if (chars < static_cast<const char*>(storage) || chars >= static_cast<const char*>(storage) + sizeof(std::string)) {
    std::destroy_at(static_cast<KeptName*>(storage));
    return nullptr;
  }
  if (2 * (nameCount_ + 1) > names_.size()) {
    // Twice the slots (16 at first), every name placed anew.
    std::vector<NameSlot> slots(names_.empty() ? 16 : 2 * names_.size(), NameSlot{0, nullptr});
    mask = slots.size() - 1;
    for (const NameSlot& slot : names_) {
      if (slot.text == nullptr) continue;
      std::size_t free = slot.hash & mask;
      while (slots[free].text != nullptr) free = (free + 1) & mask;
      slots[free] = slot;
    }
    names_ = std::move(slots);
    for (at = hash & mask; names_[at].text != nullptr;) at = (at + 1) & mask;
  }
  names_[at] = NameSlot{hash, text};
  ++nameCount_;
  return text;
}

StackNames Lowering::pushedOnto(StackNames&& list, std::string_view name) {
  if (const std::string* text = interned(name)) return std::move(list).pushSharedIn(stackArena_.get(), text);
  return std::move(list).pushIn(stackArena_.get(), name);
}

void Lowering::pushTracked(std::string_view name) { state.stateStack = pushedOnto(std::move(state.stateStack), name); }

void Lowering::pushTracked(std::string&& name) {
  if (const std::string* text = interned(name)) {
    pushKept(text);
  } else {
    state.stateStack = std::move(state.stateStack).pushIn(stackArena_.get(), std::move(name));
  }
}

void Lowering::pushNamesAtBottom(const std::vector<std::string>& names) {
  if (!tracking()) {
    suspendedEntries_ += names.size();
    return;
  }
  if (names.empty()) return;
  std::vector<StackNames::Iterator> entries;
  entries.reserve(stackSize());
  for (auto entry = state.stateStack.begin(); entry != state.stateStack.end(); ++entry) entries.push_back(entry);
  StackNames rebuilt;
  for (auto it = names.rbegin(); it != names.rend(); ++it) rebuilt = pushedOnto(std::move(rebuilt), *it);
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

std::pair<std::int64_t, StackNames::Iterator> Lowering::trackedEntry(std::string_view name) const {
  // A leading "this." reads as the qualifier + ".".
  constexpr std::string_view self = "this.";
  std::int64_t depth = 0;
  if (name.starts_with(self)) {
    const std::string_view rest = name.substr(self.size());
    for (auto entry = state.stateStack.begin(); entry != state.stateStack.end(); ++entry, ++depth) {
      if (entryQualifies(*entry, state.stateQualifier, rest)) return {depth, entry};
    }
  } else {
    for (auto entry = state.stateStack.begin(); entry != state.stateStack.end(); ++entry, ++depth) {
      if (sameText(*entry, name)) return {depth, entry};
    }
  }
  fatal(std::string(notOnStackMessage) + qualifyThis(name, state.stateQualifier));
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
  const std::string** cached = nullptr;
  if (entry.sharesValueIn(stackArena_.get())) {
    KeptName* kept = keptName(&*entry);
    constexpr std::size_t self = std::string_view("this.").size();
    if (!name.starts_with("this.")) {
      cached = &kept->loaded;
    } else if (kept->loadedThis == nullptr || kept->thisRest == name.size() - self) {
      kept->thisRest = name.size() - self;
      cached = &kept->loadedThis;
    }
  }
  emit(IRInt{depth}, range);
  pushKept(constName_);
  emitOp(OP_PICK, range);
  const std::string* loaded = cached ? *cached : nullptr;
  if (loaded == nullptr) {
    scratch_.assign(1, '$');
    scratch_ += name;
    loaded = interned(scratch_);
    if (loaded == nullptr) {
      popTracked();
      pushTracked(std::string_view(scratch_));
      return;
    }
    if (cached != nullptr) *cached = loaded;
  }
  // The picked value's entry in place of the depth's.
  state.stateStack.replaceFrontSharedIn(stackArena_.get(), 1, loaded);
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
