// The emit core of the lowering, the entry counts and names of arrays, the variable load and roll.

#include <algorithm>
#include <charconv>
#include <string>
#include <utility>
#include <vector>

#include "codegen/CodeGenLowering.hpp"

namespace tarnex {

// Name lookups on the tracked stack go by text, so this must give the same spelling that
// compileAssign builds for its target: name "a" and index 3 give "a[3]".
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
  // Sizes below -1 all become -1 before get_si, which would cut a number too large for a long down
  // to its low bits.
  if (array.size < -1) return -1;
  return array.size.get_si();
}

// The product stays in GMP until it has passed the limit, so it cannot overflow. An int[2][3]
// gives 2 * 3 = 6; a level of 0 or less gives 0, unless the levels outside it already exceed the
// limit.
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
  // Both markers of a name are made on its first use and kept, so the copies of an unrolled loop
  // look them up.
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
  // With size 3, descending order starts at 3 - 1 - 0 = 2 and gives [2], [1], [0]. A size of 0 or
  // less gives no names.
  for (std::int64_t i = 0; i < *size; ++i) names.push_back(elementName(name, descending ? *size - 1 - i : i));
  return names;
}

// ---- Emit core ----

void Lowering::tooManySteps() {
  fatal("The script is too large: loops and inlined calls unroll into more than " +
        std::to_string(maxLoweringSteps) + " steps");
}

void Lowering::emitNip(const SourceRange& range) {
  // The opcode goes out before the model changes, because an item's snapshot shows the stack as
  // the instruction finds it.
  emitOp(OP_NIP, range);
  stack.nip();
}

void Lowering::emitDrop(const SourceRange& range) {
  emitOp(OP_DROP, range);
  stack.pop();
}

void Lowering::emitName(const std::string& name, const SourceRange& range) {
  emitMade([&] { return IRName{name}; }, range);
  stack.push(name);
}

void Lowering::recordQualified(std::string_view name) {
  state.stateLoadedNames = state.stateLoadedNames.insert(name);
  // A static array has its own name in the set only when it is loaded or assigned whole; its
  // elements and subscripts need its declaration too.
  std::size_t bracket = name.find('[');
  // Without the bare name, the emitting pass of compileStatics would skip the declaration of an
  // array read only by element. The cut is at the first bracket, so "xs[1][0]" also records "xs".
  if (bracket != std::string_view::npos) state.stateLoadedNames = state.stateLoadedNames.insert(name.substr(0, bracket));
}

// ---- Inlining chain ----

InliningGuard::InliningGuard(Lowering& lowering, const std::string& name, const SourceRange& range)
    : lowering_(lowering) {
  auto& chain = lowering.inlining_;
  // The whole chain is searched, so a call path a, b, a is stopped as well as a function that
  // calls itself directly.
  if (std::find(chain.begin(), chain.end(), name) != chain.end()) {
    fatal(messageAt(range.srcStart,
                    "Recursive call of " + name + ": a function that reaches itself cannot be inlined"));
  }
  chain.push_back(name);
}

// ---- Variable load and roll ----

void Lowering::loadTracked(std::string_view name, const SourceRange& range) {
  // The depth is taken before its own number is pushed, since OP_PICK consumes that number first.
  // With b above a, loading a emits 1 and OP_PICK.
  const TrackedStack::Found entry = stack.find(name, state.stateQualifier);
  emit(IRInt{entry.depth}, range);
  stack.push(constEntry);
  emitOp(OP_PICK, range);
  // The picked value's entry in place of the depth's.
  stack.replaceTopByLoad(entry, name);
}

void Lowering::loadElements(std::string_view name, std::int64_t size, const SourceRange& range) {
  std::string& element = elements_;
  element.assign(name);
  for (std::int64_t i = 0; i < size; ++i) {
    char subscript[22];
    // Cutting back to the bare name removes the previous subscript from the shared buffer.
    // Elements load from index 0 up, which leaves the last one on top, as compileDeclare does.
    element.resize(name.size());
    element.append(subscript, writeSubscript(subscript, i));
    loadVariable(element, range);
  }
}

void Lowering::loadLeaves(std::string_view name, const Type& type, const SourceRange& range) {
  std::string& element = elements_;
  forEachLeafSubscript(type, [&](std::string_view subscript) {
    // The name is read again for each leaf, so it must not be a view into elements_, which this
    // line overwrites.
    element.assign(name);
    element += subscript;
    loadVariable(element, range);
  });
}

void Lowering::rollToTop(std::int64_t depth, const SourceRange& range) {
  emit(IRInt{depth}, range);
  stack.push(constEntry);
  emitOp(OP_ROLL, range);
  // The depth number leaves the model before the roll, so depth again counts from the top entry
  // the caller saw: depth 2 on a, b, c (top first) gives c, a, b.
  stack.pop();
  stack.roll(depth);
}

}  // namespace tarnex
