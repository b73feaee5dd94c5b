// Expression lowering: literals, variables, subscripts, slices and the operators. Each leaves its
// value on top of the script stack and its entries on top of the tracked stack (one per element of
// an array value).

#include <string>
#include <type_traits>
#include <vector>

#include "CodeGenLowering.hpp"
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
          pushName(constEntry);
        } else if constexpr (std::is_same_v<V, CExpr::IntConst>) {
          emitMade([&] { return IRInt{v.intVal}; }, v.annot.range);
          pushName(constEntry);
        } else if constexpr (std::is_same_v<V, CExpr::BytesConst>) {
          emitMade([&] { return IRBytes{v.bytesVal}; }, v.annot.range);
          pushName(constEntry);
        } else if constexpr (std::is_same_v<V, CExpr::Var>) {
          const Type* type = checkedType(v.annot);
          std::optional<std::int64_t> size = type ? arraySize(*type) : std::nullopt;
          if (!size) {
            loadVariable(v.variableName, v.annot.range);
          } else {
            loadElements(v.variableName, *size, v.annot.range);
          }
        } else if constexpr (std::is_same_v<V, CExpr::ArrayConst>) {
          compileExprs(v.arrayVal);
        } else if constexpr (std::is_same_v<V, CExpr::ArrayIndex>) {
          if (const auto* array = v.arrayRef->template getIf<CExpr::Var>()) {
            loadElementDynamic(array->variableName, *v.arrayIdx);
          } else if (const auto* literal = v.arrayRef->template getIf<CExpr::ArrayConst>()) {
            compileArrayLiteralIndex(literal->arrayVal, *v.arrayIdx, v.annot.range);
          } else {
            fatal(std::string(subscriptErrorMessage));
          }
        } else if constexpr (std::is_same_v<V, CExpr::Slice>) {
          compileSlice(v);
        } else if constexpr (std::is_same_v<V, CExpr::UnaryExpr>) {
          compileExpr(*v.uExpr);
          emitOp(readOpCode(showUnaryOp(v.unaryOp)), v.annot.range);
          if (tracking()) renameTop(tmpEntry);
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

// The element of the array variable `name` at the index's value: the depth of element 0 minus the
// index, picked.
void Lowering::loadElementDynamic(const std::string& name, const CExpr& index) {
  const std::string first = elementName(name, 0);
  recordLoaded(first);
  emitMade([&] { return IRInt{stackDepth(first)}; }, defaultRange);
  pushName(constEntry);
  compileExpr(index);
  emitOp(OP_SUB, defaultRange);
  emitOp(OP_PICK, defaultRange);
  if (tracking()) {
    scratch_.assign(name);
    scratch_ += tmpEntry;
    foldTopTwo(scratch_);
  } else {
    foldTopTwo(tmpEntry);
  }
}

// The whole literal, its element at the index's value picked over the element count, and the
// elements below it removed.
void Lowering::compileArrayLiteralIndex(const std::vector<ExprPtr<Checked>>& elements, const CExpr& index,
                                        const SourceRange& range) {
  compileExprs(elements);
  emit(IRInt{static_cast<long>(elements.size())}, range);
  pushName(constEntry);
  compileExpr(index);
  emitOp(OP_SUB, range);
  emitOp(OP_1SUB, range);
  emitOp(OP_PICK, range);
  foldTopTwo(tmpEntry);
  for (std::size_t i = 0; i < elements.size(); ++i) emitNip(range);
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
    const bool equality = binary.binaryOp == BinaryOp::Equal || binary.binaryOp == BinaryOp::Neq;
    const std::int64_t count = equality ? entryCount(*binary.lExpr) : 1;
    if (count > 1) {
      const auto* array = left->getIf<Type::Array>();
      compileArrayEquality(count, isNumber(array->elementType.get(), false) ? OP_NUMEQUAL : OP_EQUAL, range);
      if (binary.binaryOp == BinaryOp::Neq) emitOp(OP_NOT, range);
      return;
    }
    switch (binary.binaryOp) {
      case BinaryOp::Add:
        emitOp(isNumber(left, true) ? OP_ADD : OP_CAT, range);
        break;
      case BinaryOp::Equal:
        emitOp(isNumber(left, false) ? OP_NUMEQUAL : OP_EQUAL, range);
        break;
      case BinaryOp::Neq:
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
  foldTopTwo(tmpEntry);
}

// Two arrays of `count` elements, the left one's under the right one's, are equal when every pair of
// elements is: from the last pair down, the left element is rolled up to its partner (over the result
// so far, which the partner is then rotated over), compared with `equal`, and joined to the result by
// `OP_BOOLAND`. Leaves the one entry of the result.
void Lowering::compileArrayEquality(std::int64_t count, const OpCode& equal, const SourceRange& range) {
  for (std::int64_t left = count; left >= 1; --left) {
    const bool first = left == count;
    rollToTop(first ? left : left + 1, range);
    if (!first) {
      emitOp(OP_ROT, range);
      rollName(2);
    }
    emitOp(equal, range);
    foldTopTwo(tmpEntry);
    if (!first) {
      emitOp(OP_BOOLAND, range);
      foldTopTwo(tmpEntry);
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
  popName();
  compileExpr(*binary.rExpr);
  emitOp(OP_ELSE, range);
  emit(IRBool{isOr}, range);
  pushName(constEntry);
  emitOp(OP_ENDIF, range);
}

// Each part's entries are removed before the opcode that consumes them is emitted; a value of an
// array type leaves one entry per element.
void Lowering::compileTernary(const CExpr::TernaryExpr& ternary) {
  const SourceRange& range = ternary.annot.range;
  compileExpr(*ternary.ternaryCond);
  popName();
  emitOp(OP_IF, range);
  compileExpr(*ternary.ternaryTrueBranch);
  popNames(entryCount(*ternary.ternaryTrueBranch));
  emitOp(OP_ELSE, range);
  compileExpr(*ternary.ternaryFalseBranch);
  popNames(entryCount(*ternary.ternaryFalseBranch));
  emitOp(OP_ENDIF, range);
  for (std::int64_t i = entryCount(*ternary.ternaryTrueBranch); i > 0; --i) pushName(tmpEntry);
}

}  // namespace tarnex
