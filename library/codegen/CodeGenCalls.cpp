// Calls and instantiation: built-in calls, the checkMultiSig form, type conversions, and the
// inlining of the program's own functions, methods and constructors. The script has no call
// instruction: each callee's body is compiled in place, its arguments renamed to its parameters,
// and everything but its result removed afterwards.

#include <algorithm>
#include <string>
#include <vector>

#include "codegen/CodeGenLowering.hpp"

namespace tarnex {

namespace {

std::int64_t totalEntryCount(const std::vector<ExprPtr<Checked>>& args) {
  std::int64_t total = 0;
  for (const auto& arg : args) total += std::max<std::int64_t>(entryCount(*arg), 0);
  return total;
}

}  // namespace

IR compileAsmItem(const CAsm& item) {
  return std::visit(
      [](const auto& v) -> IR {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, CAsm::Operator>) {
          std::optional<OpCode> opcode = asmOpCode(v.opName);
          if (!opcode) fatal("Invalid opcode in asm body: " + v.opName);
          return IROpCode{*opcode};
        } else if constexpr (std::is_same_v<V, CAsm::Operand>) {
          return IRBytes{v.bytes};
        } else {
          return IRName{v.varName};
        }
      },
      item.variant());
}

std::vector<std::string> functionNames(const CheckedContracts& contracts) {
  std::vector<std::string> names;
  for (const auto& contract : contracts) {
    for (const auto& function : contract->contractFunctions) names.push_back(function->funcName);
  }
  return names;
}

const CFunction* Lowering::lookupFunction(std::string_view name) const {
  auto found = functions_.find(name);
  return found == functions_.end() ? nullptr : found->second;
}

const CContract* Lowering::lookupContract(std::string_view name) const {
  auto found = contracts_.find(name);
  return found == contracts_.end() ? nullptr : found->second;
}

// ---- Calls ----

// The names point into the checked trees, which outlive the pass.
const Lowering::CallTarget& Lowering::callTarget(std::string_view name) {
  if (lastCallTarget_ != nullptr && name == lastCallName_) return *lastCallTarget_;
  auto found = callTargets_.find(name);
  if (found == callTargets_.end()) {
    const bool conversion = isConversionName(name);
    const CFunction* function = conversion ? nullptr : lookupFunction(name);
    const InternedText builtin = conversion || function != nullptr ? InternedText() : InternedText(name);
    found = callTargets_.try_emplace(name, CallTarget{conversion, function, builtin}).first;
  }
  // The map's keys and values stay where they are as it grows.
  lastCallName_ = found->first;
  lastCallTarget_ = &found->second;
  return found->second;
}

void Lowering::compileCall(const CExpr::Call& call) {
  const std::string& name = call.callFunc;
  const CallTarget& target = callTarget(name);
  if (call.callParams.size() == 2 && name == "checkMultiSig") {
    compileCheckMultiSig(*call.callParams[0], *call.callParams[1], call.annot.range);
  } else if (target.conversion) {
    // A conversion changes the type only: its argument's code and entry stand for it.
    if (call.callParams.empty()) fatal("Conversion " + name + " without an argument");
    compileExpr(*call.callParams.front());
  } else if (target.function != nullptr) {
    inlineFunctionCall(name, call.callParams, call.annot.range, std::nullopt);
  } else {
    compileExprs(call.callParams);
    emit(IRCall{target.builtin}, defaultRange);
    stack.pop(static_cast<std::int64_t>(call.callParams.size()));
    stack.push(tmpEntry);
  }
}

// The dummy value that OP_CHECKMULTISIG consumes, the signatures and their count, the keys and
// their count, then the call.
void Lowering::compileCheckMultiSig(const CExpr& sigs, const CExpr& keys, const SourceRange& range) {
  const std::int64_t sigCount = entryCount(sigs);
  const std::int64_t keyCount = entryCount(keys);
  emit(IRBool{false}, range);
  stack.push(constEntry);
  compileExpr(sigs);
  emit(IRInt{sigCount}, range);
  stack.push(constEntry);
  compileExpr(keys);
  emit(IRInt{keyCount}, range);
  stack.push(constEntry);
  static const InternedText checkMultiSig("checkMultiSig");
  emit(IRCall{checkMultiSig}, range);
  stack.pop(sigCount + keyCount + 3);
  stack.push(tmpEntry);
}

void Lowering::inlineFunctionCall(const std::string& name, const std::vector<ExprPtr<Checked>>& args,
                                  const SourceRange& range, const std::optional<std::string>& qualifier) {
  const CFunction* function = lookupFunction(name);
  if (function == nullptr) fatal("Unknown function " + name);
  const std::size_t before = stack.size();
  emitOp(OP_NOP, markedRange(range, name, true));

  // The arguments' values become the parameters in place. They are compiled before the body counts
  // as being inlined: f(f(x)) is no recursion.
  compileExprs(args);
  InliningGuard guard(*this, name, range);
  stack.pop(totalEntryCount(args));
  for (const auto& param : function->funcParams) {
    for (std::string& entry : flattenArrayNames(false, param->paramType, param->paramName)) stack.push(std::move(entry));
  }

  std::string outerQualifier;
  if (qualifier) outerQualifier = std::exchange(state.stateQualifier, *qualifier);
  if (const auto* body = function->funcBody->template getIf<FuncBody<Checked>::RegularBody>()) {
    compileStmts(body->bodyStmts, false);
    compileExpr(*body->bodyReturn);
  } else {
    // The asm items all see the stack as the body starts and leave the tracked stack alone.
    for (const auto& item : function->funcBody->template getIf<FuncBody<Checked>::AsmBody>()->asmItems) {
      emit(compileAsmItem(*item), defaultRange);
    }
  }

  // Everything between the result and the stack before the call goes.
  const std::int64_t added = static_cast<std::int64_t>(stack.size()) - static_cast<std::int64_t>(before);
  if (added > 0) {
    for (std::int64_t i = 0; i < added - 1; ++i) emitNip(defaultRange);
    stack.pop();
  }
  stack.push(tmpEntry);
  emitOp(OP_NOP, markedRange(range, name, false));
  if (qualifier) state.stateQualifier = std::move(outerQualifier);
}

// ---- Instantiation ----

// The object is the group of entries object + "." + property; the constructor's body runs in place
// with "this" standing for the object. An array argument or property takes one name per element.
void Lowering::compileNew(const CStmt::New& stmt) {
  const SourceRange& range = stmt.annot.range;
  const std::string& name = contractType(stmt.contractTypeL);
  const std::string marker = constructorName(name);
  const CContract* contract = lookupContract(name);
  if (contract == nullptr) fatal("Unknown contract " + name);
  const std::string& object = stmt.newObj;
  emitOp(OP_NOP, markedRange(range, marker, true));

  if (contract->contractConstructor == nullptr) {
    // The arguments become the properties, in declaration order.
    compileExprs(stmt.newParams);
    stack.pop(totalEntryCount(stmt.newParams));
    for (const auto& property : contract->contractParams) {
      for (const std::string& entry : flattenArrayNames(false, property->paramType, property->paramName)) {
        stack.push(qualifyThis(entry, object));
      }
    }
  } else {
    const Constructor<Checked>& ctor = *contract->contractConstructor;
    for (const auto& property : contract->contractParams) {
      for (const std::string& entry : flattenArrayNames(false, property->paramType, property->paramName)) {
        emit(IRInt{0}, property->annot.range);
        stack.push(qualifyThis(entry, object));
      }
    }
    const std::size_t slots = stack.size();
    // The arguments still see the enclosing qualifier, and the constructor is not yet being inlined.
    compileExprs(stmt.newParams);
    InliningGuard guard(*this, marker, range);
    std::string outerQualifier = std::exchange(state.stateQualifier, object);
    stack.pop(totalEntryCount(stmt.newParams));
    for (const auto& param : ctor.ctorParams) {
      for (std::string& entry : flattenArrayNames(false, param->paramType, param->paramName)) stack.push(std::move(entry));
    }
    compileStmts(ctor.ctorBody, false);
    const std::int64_t extra = static_cast<std::int64_t>(stack.size()) - static_cast<std::int64_t>(slots);
    for (std::int64_t i = 0; i < extra; ++i) emitDrop(defaultRange);
    state.stateQualifier = std::move(outerQualifier);
  }
  emitOp(OP_NOP, markedRange(range, marker, false));
}

}  // namespace tarnex
