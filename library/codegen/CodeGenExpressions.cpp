// Expression lowering: literals, variables, subscripts, slices and the operators. Each leaves its
// value on top of the script stack and its entries on top of the tracked stack (one per element of
// an array value).

#include <string>
#include <type_traits>
#include <vector>

#include "codegen/CodeGenLowering.hpp"
#include "support/Prefetch.hpp"

namespace tarnex {

namespace {

// The opcode of each binary operator whose opcode its name gives ("OP_" + the name in upper case);
// `OP_NOP` for the five that have rules of their own.
const OpCode& namedOpCode(BinaryOp op) {
  static const std::vector<OpCode> table = [] {
    std::vector<OpCode> built;
    for (std::size_t i = 0; i <= static_cast<std::size_t>(BinaryOp::RShift); ++i) {
      auto op = static_cast<BinaryOp>(i);
      const bool ownRule = op == BinaryOp::Add || op == BinaryOp::Equal || op == BinaryOp::Neq ||
                           op == BinaryOp::BoolAnd || op == BinaryOp::BoolOr;
      built.push_back(ownRule ? OP_NOP : readOpCode(showBinaryOp(op)));
    }
    return built;
  }();
  return table[static_cast<std::size_t>(op)];
}

// Whether `type` (null for an error, which counts as `Void`) is one of `Int` and, when asked, `PrivKey`.
bool isNumber(const Type* type, bool withPrivKey) {
  if (type == nullptr) return false;
  return type->is<Type::Int>() || (withPrivKey && type->is<Type::PrivKey>());
}

}  // namespace

void Lowering::compileExprs(const std::vector<ExprPtr<Checked>>& exprs) {
  for (const auto& expr : exprs) prefetchNode(expr.get());
  for (const auto& expr : exprs) compileExpr(*expr);
}

void Lowering::compileExpr(const CExpr& expr) {
  guardDepth(expr);
  step();
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, CExpr::BoolConst>) {
          emit(IRBool{v.boolVal}, v.annot.range);
          stack.push(constEntry);
        } else if constexpr (std::is_same_v<V, CExpr::IntConst>) {
          emitMade([&] { return IRInt{v.intVal}; }, v.annot.range);
          stack.push(constEntry);
        } else if constexpr (std::is_same_v<V, CExpr::BytesConst>) {
          emitMade([&] { return IRBytes{v.bytesVal}; }, v.annot.range);
          stack.push(constEntry);
        } else if constexpr (std::is_same_v<V, CExpr::Var>) {
          const Type* type = checkedType(v.annot);
          std::optional<std::int64_t> size = type ? arraySize(*type) : std::nullopt;
          if (!size) {
            loadVariable(v.variableName, v.annot.range);
          } else if (isNestedArray(*type)) {
            loadLeaves(v.variableName, *type, v.annot.range);
          } else {
            loadElements(v.variableName, *size, v.annot.range);
          }
        } else if constexpr (std::is_same_v<V, CExpr::ArrayConst>) {
          compileExprs(v.arrayVal);
        } else if constexpr (std::is_same_v<V, CExpr::ArrayIndex>) {
          if (const auto* array = v.arrayRef->template getIf<CExpr::Var>()) {
            compileVariableIndex(*array, *v.arrayIdx);
          } else if (const auto* literal = v.arrayRef->template getIf<CExpr::ArrayConst>()) {
            compileArrayLiteralIndex(*literal, *v.arrayIdx, v.annot.range);
          } else {
            fatal(std::string(subscriptErrorMessage));
          }
        } else if constexpr (std::is_same_v<V, CExpr::Slice>) {
          compileSlice(v);
        } else if constexpr (std::is_same_v<V, CExpr::UnaryExpr>) {
          compileExpr(*v.uExpr);
          emitOp(readOpCode(showUnaryOp(v.unaryOp)), v.annot.range);
          if (tracking()) stack.renameTop(tmpEntry);
        } else if constexpr (std::is_same_v<V, CExpr::BinaryExpr>) {
          compileBinary(v);
        } else if constexpr (std::is_same_v<V, CExpr::TernaryExpr>) {
          compileTernary(v);
        } else if constexpr (std::is_same_v<V, CExpr::Call>) {
          compileCall(v);
        } else {
          static_assert(std::is_same_v<V, CExpr::Dispatch>);
          auto [contract, object] = splitTwoWords(v.dispatchContract);
          inlineFunctionCall(qualifiedName(contract, v.dispatchMethod), v.dispatchParams, v.annot.range, object);
        }
      },
      expr.variant());
}

// ---- Subscripts and slices ----

namespace {

// Whether the literal index `constant` lies outside 0 .. `size` - 1. Such an index names no element,
// and the depth that it would give points at an entry outside the array.
bool isOutside(const CExpr::IntConst& constant, const mpz_class& size) {
  if (!constant.intVal.fitsWord() || constant.intVal.word() < 0) return true;
  // A size of more than one limb exceeds every word.
  const mpz_srcptr limbs = size.get_mpz_t();
  if (mpz_sgn(limbs) <= 0) return true;
  return mpz_size(limbs) == 1 && static_cast<std::uint64_t>(constant.intVal.word()) >= mpz_get_ui(limbs);
}

}  // namespace

// A subscript of an array variable. An element that is itself an array is all its entries: loaded
// by their names for a literal index, picked one by one for a computed one.
void Lowering::compileVariableIndex(const CExpr::Var& array, const CExpr& index) {
  const Type* type = checkedType(array.annot);
  const auto* arrayOf = type != nullptr ? type->getIf<Type::Array>() : nullptr;
  if (arrayOf != nullptr) {
    const auto* constant = index.getIf<CExpr::IntConst>();
    if (constant != nullptr && isOutside(*constant, arrayOf->size)) indexOutside(array.variableName, *constant);
    if (arrayOf->elementType->is<Type::Array>()) {
      compileInnerArrayIndex(array.variableName, *type, index);
      return;
    }
  }
  loadElementDynamic(array.variableName, index);
}

void Lowering::indexOutside(const std::string& name, const CExpr::IntConst& index) const {
  TrackedStack::notOnStack(name + "[" + index.intVal.decimalText() + "]", state.stateQualifier);
}

void Lowering::compileInnerArrayIndex(const std::string& name, const Type& array, const CExpr& index) {
  const Type& element = *array.getIf<Type::Array>()->elementType;
  if (const auto* constant = index.getIf<CExpr::IntConst>()) {
    loadLeaves(elementName(name, constant->intVal.word()), element, defaultRange);
  } else {
    loadInnerArrayDynamic(name, array, index);
  }
}

// The element of the array variable `name` at the index's value: the depth of element 0 minus the
// index, picked.
void Lowering::loadElementDynamic(const std::string& name, const CExpr& index) {
  const std::string first = elementName(name, 0);
  recordLoaded(first);
  emitMade([&] { return IRInt{stackDepth(first)}; }, defaultRange);
  stack.push(constEntry);
  compileExpr(index);
  emitOp(OP_SUB, defaultRange);
  emitOp(OP_PICK, defaultRange);
  if (tracking()) {
    scratch_.assign(name);
    scratch_ += tmpEntry;
    stack.foldTopTwo(scratch_);
  } else {
    stack.foldTopTwo(tmpEntry);
  }
}

// The inner array of the array of arrays `name` (of type `array`) at the index's value. With the
// index i and L entries per inner array, its first entry lies at the depth of the array's first
// entry minus i * L; the depth p, one more than that, stays on top while the entries are copied over
// it, and stays right for each next entry, which is one nearer the top as the copies grow by one.
void Lowering::loadInnerArrayDynamic(const std::string& name, const Type& array, const CExpr& index) {
  const std::int64_t count = entryCountOf(*array.getIf<Type::Array>()->elementType);
  std::string first = name;
  for (const Type* level = &array; const auto* arrayOf = level->getIf<Type::Array>(); level = arrayOf->elementType.get()) {
    first += "[0]";
  }
  recordLoaded(first);
  emitMade([&] { return IRInt{stackDepth(first) + 1}; }, defaultRange);
  stack.push(constEntry);
  compileExpr(index);
  emit(IRInt{count}, defaultRange);
  stack.push(constEntry);
  emitOp(OP_MUL, defaultRange);
  stack.foldTopTwo(tmpEntry);
  emitOp(OP_SUB, defaultRange);
  stack.foldTopTwo(tmpEntry);
  if (tracking()) {
    scratch_.assign(name);
    scratch_ += tmpEntry;
    pickInnerArray(count, scratch_, defaultRange);
  } else {
    pickInnerArray(count, tmpEntry, defaultRange);
  }
}

void Lowering::pickInnerArray(std::int64_t count, std::string_view name, const SourceRange& range) {
  // Each copy but the last: the depth copied and consumed, the copy put under the depth.
  for (std::int64_t i = 1; i < count; ++i) {
    emitOp(OP_DUP, range);
    stack.push(tmpEntry);
    emitOp(OP_PICK, range);
    stack.renameTop(name);
    emitOp(OP_SWAP, range);
    stack.roll(1);
  }
  // The last consumes the depth, which the copies below it have moved one further away.
  emitOp(OP_1SUB, range);
  emitOp(OP_PICK, range);
  stack.renameTop(name);
}

// The whole literal, its element at the index's value picked over the element count, and the
// elements below it removed. An element that is itself an array is all its entries: picked one by
// one over the literal's entries, which are then dropped under them (the picked entries wait on the
// alternative stack meanwhile).
void Lowering::compileArrayLiteralIndex(const CExpr::ArrayConst& literal, const CExpr& index, const SourceRange& range) {
  const std::vector<ExprPtr<Checked>>& elements = literal.arrayVal;
  const auto size = static_cast<std::int64_t>(elements.size());
  const auto* constant = index.getIf<CExpr::IntConst>();
  if (constant != nullptr &&
      (!constant->intVal.fitsWord() || constant->intVal.word() < 0 || constant->intVal.word() >= size)) {
    fatal("Array index " + constant->intVal.decimalText() + " is outside the array literal of " +
          std::to_string(size) + " elements");
  }
  const Type* type = checkedType(literal.annot);
  if (type == nullptr || !isNestedArray(*type)) {
    compileExprs(elements);
    emit(IRInt{size}, range);
    stack.push(constEntry);
    compileExpr(index);
    emitOp(OP_SUB, range);
    emitOp(OP_1SUB, range);
    emitOp(OP_PICK, range);
    stack.foldTopTwo(tmpEntry);
    for (std::size_t i = 0; i < elements.size(); ++i) emitNip(range);
    return;
  }
  const std::int64_t count = entryCountOf(*type->getIf<Type::Array>()->elementType);
  const std::int64_t total = entryCountOf(*type);
  compileExprs(elements);
  if (constant != nullptr) {
    // Each copy lies as deep as the one before: the entries above it grew by that copy.
    const std::int64_t depth = total - 1 - constant->intVal.word() * count;
    for (std::int64_t i = 0; i < count; ++i) {
      emit(IRInt{depth}, range);
      stack.push(constEntry);
      emitOp(OP_PICK, range);
      stack.renameTop(tmpEntry);
    }
  } else {
    emit(IRInt{total}, range);
    stack.push(constEntry);
    compileExpr(index);
    emit(IRInt{count}, range);
    stack.push(constEntry);
    emitOp(OP_MUL, range);
    stack.foldTopTwo(tmpEntry);
    emitOp(OP_SUB, range);
    stack.foldTopTwo(tmpEntry);
    pickInnerArray(count, tmpEntry, range);
  }
  for (std::int64_t i = 0; i < count; ++i) {
    emitOp(OP_TOALTSTACK, range);
    stack.pop();
  }
  for (std::int64_t i = 0; i < total; ++i) emitDrop(range);
  for (std::int64_t i = 0; i < count; ++i) {
    emitOp(OP_FROMALTSTACK, range);
    stack.push(tmpEntry);
  }
}

// The end cut first (split, drop the rest), then the start cut (split, drop the front), so both
// bounds count from the value's first byte.
void Lowering::compileSlice(const CExpr::Slice& slice) {
  const SourceRange& range = slice.annot.range;
  compileExpr(*slice.sliceArray);
  if (slice.sliceEnd) {
    compileExpr(*slice.sliceEnd);
    emitOp(OP_SPLIT, range);
    emitDrop(range);
  }
  if (slice.sliceStart) {
    compileExpr(*slice.sliceStart);
    emitOp(OP_SPLIT, range);
    emitNip(range);
  }
}

// ---- Operators ----

void Lowering::compileBinary(const CExpr::BinaryExpr& binary) {
  const SourceRange& range = binary.annot.range;
  prefetchNode(binary.lExpr.get());
  prefetchNode(binary.rExpr.get());
  if (binary.binaryOp == BinaryOp::BoolAnd || binary.binaryOp == BinaryOp::BoolOr) {
    compileShortCircuit(binary);
  } else {
    compileExpr(*binary.lExpr);
    compileExpr(*binary.rExpr);
    const Type* left = checkedType(annot(*binary.lExpr));
    switch (binary.binaryOp) {
      case BinaryOp::Add:
        emitOp(isNumber(left, true) ? OP_ADD : OP_CAT, range);
        break;
      case BinaryOp::Equal:
        if (left != nullptr && left->is<Type::Array>() && compileArrayComparison(false, *left, range)) return;
        emitOp(isNumber(left, false) ? OP_NUMEQUAL : OP_EQUAL, range);
        break;
      case BinaryOp::Neq:
        if (left != nullptr && left->is<Type::Array>() && compileArrayComparison(true, *left, range)) return;
        if (isNumber(left, false)) {
          emitOp(OP_NUMNOTEQUAL, range);
        } else {
          emitOp(OP_EQUAL, range);
          emitOp(OP_NOT, range);
        }
        break;
      default:
        emitOp(namedOpCode(binary.binaryOp), range);
    }
  }
  stack.foldTopTwo(tmpEntry);
}

// Arrays, of one element too, compare element by element, by the type of their innermost elements:
// whether the operands of `type` on top were compared (`negated` for !=), leaving the result's entry.
bool Lowering::compileArrayComparison(bool negated, const Type& type, const SourceRange& range) {
  const std::int64_t count = entryCountOf(type);
  if (count < 1) return false;
  compileArrayEquality(count, isNumber(&leafType(type), false) ? OP_NUMEQUAL : OP_EQUAL, range);
  if (negated) emitOp(OP_NOT, range);
  return true;
}

// Two arrays of `count` elements, the left one's under the right one's, are equal when every pair of
// elements is: from the last pair down, the left element is rolled up to its partner (over the result
// so far, which the partner is then rotated over), compared with `equal`, and joined to the result by
// `OP_BOOLAND`. Leaves the one entry of the result.
void Lowering::compileArrayEquality(std::int64_t count, const OpCode& equal, const SourceRange& range) {
  for (std::int64_t left = count; left >= 1; --left) {
    const bool first = left == count;
    // A single pair lies together already.
    if (count > 1) rollToTop(first ? left : left + 1, range);
    if (!first) {
      emitOp(OP_ROT, range);
      stack.roll(2);
    }
    emitOp(equal, range);
    stack.foldTopTwo(tmpEntry);
    if (!first) {
      emitOp(OP_BOOLAND, range);
      stack.foldTopTwo(tmpEntry);
    }
  }
}

// The right operand only in the branch where the left one does not decide: `OP_IF` for &&, `OP_NOTIF`
// for ||, and the deciding constant in the other branch. Leaves two entries for `compileBinary` to fold.
void Lowering::compileShortCircuit(const CExpr::BinaryExpr& binary) {
  const bool isOr = binary.binaryOp == BinaryOp::BoolOr;
  const SourceRange& range = binary.annot.range;
  compileExpr(*binary.lExpr);
  emitOp(isOr ? OP_NOTIF : OP_IF, range);
  stack.pop();
  compileExpr(*binary.rExpr);
  emitOp(OP_ELSE, range);
  emit(IRBool{isOr}, range);
  stack.push(constEntry);
  emitOp(OP_ENDIF, range);
}

// Each part's entries are removed before the opcode that consumes them is emitted; a value of an
// array type leaves one entry per element.
void Lowering::compileTernary(const CExpr::TernaryExpr& ternary) {
  const SourceRange& range = ternary.annot.range;
  compileExpr(*ternary.ternaryCond);
  stack.pop();
  emitOp(OP_IF, range);
  compileExpr(*ternary.ternaryTrueBranch);
  stack.pop(entryCount(*ternary.ternaryTrueBranch));
  emitOp(OP_ELSE, range);
  compileExpr(*ternary.ternaryFalseBranch);
  stack.pop(entryCount(*ternary.ternaryFalseBranch));
  emitOp(OP_ENDIF, range);
  for (std::int64_t i = entryCount(*ternary.ternaryTrueBranch); i > 0; --i) stack.push(tmpEntry);
}

}  // namespace tarnex
