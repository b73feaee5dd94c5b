// Statement lowering. The tail flag marks the statement whose value decides the spend (the final
// `require` of a public function): it travels to the last statement of a block, both branches of an
// `if` and the last copy of an unrolled loop.

#include <string>
#include <type_traits>
#include <vector>

#include "codegen/CodeGenLowering.hpp"
#include "support/Prefetch.hpp"

namespace tarnex {

namespace {

// The expression that a statement evaluates first, or null.
const CExpr* topExpr(const CStmt& stmt) {
  return std::visit(
      [](const auto& v) -> const CExpr* {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, CStmt::Declare>) return v.declareExpr.get();
        if constexpr (std::is_same_v<V, CStmt::Assign>) return v.assignExpr.get();
        if constexpr (std::is_same_v<V, CStmt::Require>) return v.verifyExpr.get();
        if constexpr (std::is_same_v<V, CStmt::Exit>) return v.statusExpr.get();
        if constexpr (std::is_same_v<V, CStmt::If>) return v.ifCond.get();
        return nullptr;
      },
      stmt.variant());
}

// Asks for the memory between statement `before` and the end of statement `next`: a tree's arena
// holds a statement's nodes just below it, after those of the statement before, so this is the
// next statement's whole tree when the trees lie so, and a few wasted fetches when they do not.
void prefetchBetween(const CStmt* before, const CStmt* next) {
  if (before != nullptr && next != nullptr) prefetchSpan(before, next + 1, 16 * 1024);
}

}  // namespace

void Lowering::compileStmt(const CStmt& stmt, bool tail) {
  guardDepth(stmt);
  step();
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, CStmt::Declare>) {
          compileDeclare(v.declareType, v.declareVar, *v.declareExpr);
        } else if constexpr (std::is_same_v<V, CStmt::New>) {
          compileNew(v);
        } else if constexpr (std::is_same_v<V, CStmt::Assign>) {
          compileAssign(v);
        } else if constexpr (std::is_same_v<V, CStmt::Require>) {
          compileExpr(*v.verifyExpr);
          if (!tail) {
            emitOp(OP_VERIFY, v.annot.range);
            stack.pop();
          }
        } else if constexpr (std::is_same_v<V, CStmt::Exit>) {
          compileExit(v);
        } else if constexpr (std::is_same_v<V, CStmt::If>) {
          compileIf(v, tail);
        } else if constexpr (std::is_same_v<V, CStmt::Block>) {
          compileBlock(v.blockStmts, tail);
        } else if constexpr (std::is_same_v<V, CStmt::Loop>) {
          compileLoop(v, tail);
        } else {
          static_assert(std::is_same_v<V, CStmt::CodeSeparator>);
          emitOp(OP_CODESEPARATOR, v.annot.range);
        }
      },
      stmt.variant());
}

// In order, each from the state its predecessor left; only the last gets `tail`. A parsed tree has
// no absent entries (a parse that would leave one fails), so an absent one is passed over.
void Lowering::compileStmts(const std::vector<StatementPtr<Checked>>& stmts, bool tail) {
  std::size_t last = stmts.size();
  while (last > 0 && stmts[last - 1] == nullptr) --last;
  for (std::size_t i = 0; i < last; ++i) {
    // The statement after the next one, and the expression of the next one, are on their way, and
    // so is the memory that the next one's tree most likely lies in.
    if (i + 2 < last) prefetchNode(stmts[i + 2].get());
    if (i + 1 < last && stmts[i + 1] != nullptr) prefetchNode(topExpr(*stmts[i + 1]));
    if (i + 1 < last) prefetchBetween(stmts[i].get(), stmts[i + 1].get());
    if (stmts[i] != nullptr) compileStmt(*stmts[i], tail && i + 1 == last);
  }
}

// The initialiser's code; its entries take the variable's name, or its element names for an array
// (an entry of an array of arrays has one subscript per level). An `auto` declaration takes its
// array type from the initialiser's type.
void Lowering::compileDeclare(const Type& declared, const std::string& name, const CExpr& init) {
  compileExpr(init);
  std::optional<std::int64_t> size = arraySize(declared);
  if (!size && declared.is<Type::Void>()) {
    if (const Type* initType = checkedType(annot(init))) size = arraySize(*initType);
  }
  if (!tracking()) return;
  if (!size) {
    stack.renameTop(name);
    return;
  }
  // An array size came from the declared type or, for `auto`, from the initialiser's.
  const Type& arrayType = declared.is<Type::Void>() ? *checkedType(annot(init)) : declared;
  if (isNestedArray(arrayType)) {
    nameEntries(name, arrayType);
    return;
  }
  stack.pop(*size);
  for (std::int64_t i = 0; i < *size; ++i) stack.push(elementName(name, i));
}

void Lowering::nameEntries(const std::string& name, const Type& type) {
  stack.pop(entryCountOf(type));
  forEachLeafSubscript(type, [&](std::string_view subscript) { stack.push(name + std::string(subscript)); });
}

// exit(false) ends the script with false on top, which fails the spend whatever lies below. Any
// other status must decide the spend alone: everything below it is removed first, as at the end of
// a public function, which the clean-stack rule asks for. The removal happens only on the path that
// runs the exit, so the tracked stack is left as it was for the code after it.
void Lowering::compileExit(const CStmt::Exit& exit) {
  const SourceRange& range = exit.annot.range;
  compileExpr(*exit.statusExpr);
  const auto* literal = exit.statusExpr->getIf<CExpr::BoolConst>();
  if (literal != nullptr && !literal->boolVal) {
    emitOp(OP_RETURN, range);
    stack.pop();
    return;
  }
  if (argumentsUntracked) {
    fatal("exit before the public function is selected (in the constructor or a static of the compiled "
          "contract) cannot leave its result alone on the stack: the spender's arguments lie below it");
  }
  const TrackedStack::Saved status = stack.save();
  const std::size_t entries = stack.size();
  for (std::size_t i = 1; i < entries; ++i) emitNip(defaultRange);
  emitOp(OP_RETURN, range);
  stack.restore(status);
  stack.pop();
}

// The new value goes into the target's slot by rolls: the slot up, the old value dropped, the
// entries that were above it rolled back over it.
void Lowering::compileAssign(const CStmt::Assign& assign) {
  const SourceRange& range = assign.annot.range;
  compileExpr(*assign.assignExpr);
  const std::string target = assign.assignIndex
                                 ? assign.assignVar + "[" + assign.assignIndex->get_str() + "]"
                                 : assign.assignVar;
  const std::int64_t depth = stackDepth(target);
  recordLoaded(assign.assignVar);
  rollToTop(depth, range);
  emitOp(OP_DROP, range);
  stack.nip();
  for (std::int64_t i = 0; i < depth - 1; ++i) rollToTop(depth - 1, range);
}

// ---- Branches and blocks ----

void Lowering::compileIf(const CStmt::If& stmt, bool tail) {
  const SourceRange& range = stmt.annot.range;
  const CExpr& cond = *stmt.ifCond;
  compileExpr(cond);
  const SourceRange& condRange = annot(cond).range;
  if (const Type* type = checkedType(annot(cond))) {
    if (type->is<Type::Int>()) {
      emitOp(OP_0NOTEQUAL, condRange);
    } else if (type->is<Type::Bytes>()) {
      // True unless it equals the zero bytes of its own length.
      emitOp(OP_SIZE, condRange);
      emit(IRInt{0}, condRange);
      emitOp(OP_SWAP, condRange);
      emitOp(OP_NUM2BIN, condRange);
      emitOp(OP_EQUAL, condRange);
      emitOp(OP_NOT, condRange);
    }
  }
  emitOp(OP_IF, range);
  stack.pop();
  compileBranch(*stmt.ifTrueBranch, tail);
  if (stmt.ifFalseBranch) {
    emitOp(OP_ELSE, annot(*stmt.ifFalseBranch).range);
    compileBranch(*stmt.ifFalseBranch, tail);
  } else if (tail) {
    emitOp(OP_ELSE, defaultRange);
    emit(IRBool{true}, defaultRange);
  }
  emitOp(OP_ENDIF, SourceRange{range.srcEnd, range.srcEnd, range.srcFunc});
}

// A branch that is not a block is compiled as one: a declaration standing alone as a branch would
// otherwise leave its entry in the model on the path that skips it.
void Lowering::compileBranch(const CStmt& branch, bool tail) {
  if (const auto* block = branch.getIf<CStmt::Block>()) {
    compileBlock(block->blockStmts, tail);
    return;
  }
  const std::size_t before = stack.size();
  compileStmt(branch, tail);
  removeGrowth(before, tail);
}

void Lowering::compileBlock(const std::vector<StatementPtr<Checked>>& stmts, bool tail) {
  const std::size_t before = stack.size();
  compileStmts(stmts, tail);
  removeGrowth(before, tail);
}

void Lowering::removeGrowth(std::size_t before, bool tail) {
  const std::int64_t added = static_cast<std::int64_t>(stack.size()) - static_cast<std::int64_t>(before);
  if (tail) {
    for (std::int64_t i = 0; i < added - 1; ++i) emitNip(defaultRange);
  } else {
    for (std::int64_t i = 0; i < added; ++i) emitDrop(defaultRange);
  }
}

// `n` copies of the body, each after a marker; a count below 1 gives none.
void Lowering::compileLoop(const CStmt::Loop& loop, bool tail) {
  const auto* count = loop.loopCount->template getIf<CExpr::IntConst>();
  if (count == nullptr) fatal(std::string(loopErrorMessage));
  if (count->intVal > maxLoweringSteps) fatal("Loop count " + count->intVal.decimalText() + " is too large to unroll");
  // A count beyond a word here is below every word, so it gives no copies.
  const std::int64_t copies = count->intVal.fitsWord() ? count->intVal.word() : 0;
  const SourceRange marker = markedRange(annot(*loop.loopBody).range, "loop", true);
  for (std::int64_t i = 1; i <= copies; ++i) {
    emitOp(OP_NOP, marker);
    compileStmt(*loop.loopBody, i == copies && tail);
  }
}

}  // namespace tarnex
