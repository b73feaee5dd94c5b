// Contract and program lowering: the statics that the code loads, the compiled contract's
// properties or constructor, and the selection between its public functions; the two passes.

#include <string>
#include <utility>
#include <vector>

#include "codegen/CodeGenLowering.hpp"
#include "support/HugePages.hpp"

namespace tarnex {

namespace {

constexpr std::string_view selfPrefix = "this.";

// The placeholder text of a property entry: its name without "this.".
std::string placeholderName(const std::string& entry) {
  return entry.starts_with(selfPrefix) ? entry.substr(selfPrefix.size()) : entry;
}

// The spender's values of a function, deepest last: the parameters from the last to the first, an
// array's elements from the highest index down.
std::vector<std::string> argumentEntryNames(const std::vector<ParamPtr<Checked>>& params) {
  std::vector<std::string> names;
  for (auto it = params.rbegin(); it != params.rend(); ++it) {
    for (std::string& name : flattenArrayNames(true, (*it)->paramType, (*it)->paramName)) {
      names.push_back(std::move(name));
    }
  }
  return names;
}

}  // namespace

Lowering::Lowering(CompilerState initial, bool snapshots)
    : state(std::move(initial)), stack(state.stateSuspended, snapshots) {
  // The tracked stack starts as the state's; `compileToIR` hands the state its names back.
  std::vector<std::string> below(state.stateStack.begin(), state.stateStack.end());
  for (auto entry = below.rbegin(); entry != below.rend(); ++entry) stack.push(std::move(*entry));
  for (const auto& contract : *state.stateContracts) {
    contracts_.try_emplace(contract->contractName, contract.get());
    for (const auto& function : contract->contractFunctions) functions_.try_emplace(function->funcName, function.get());
  }
}

// ---- Statics ----

// Every static in the collecting pass; in the emitting pass those that the code loads.
void Lowering::compileStatics(const CheckedContracts& contracts, const LoadedNames& loadedNames) {
  for (const auto& contract : contracts) {
    for (const auto& constant : contract->contractStatics) {
      if (tracking() && !loadedNames.contains(constant->staticName)) continue;
      step();
      compileDeclare(constant->staticType, constant->staticName, *constant->staticExpr);
    }
  }
}

// ---- Contract level ----

void Lowering::compileContract(const CContract& contract) {
  if (contract.contractConstructor == nullptr) {
    compileProperties(contract.contractParams, false);
  } else {
    compileConstructor(contract);
  }
  std::vector<const CFunction*> publicFunctions;
  for (const auto& function : contract.contractFunctions) {
    if (function->funcVisibility == Visibility::Public) publicFunctions.push_back(function.get());
  }
  dispatchPublicFunctions(publicFunctions);
}

// One entry per property element, each pushed as a placeholder `$name` or, `zeroed`, as 0.
void Lowering::compileProperties(const std::vector<ParamPtr<Checked>>& properties, bool zeroed) {
  for (const auto& property : properties) {
    for (const std::string& entry : flattenArrayNames(false, property->paramType, property->paramName)) {
      if (zeroed) {
        emit(IRInt{0}, property->annot.range);
      } else {
        emit(IRName{placeholderName(entry)}, property->annot.range);
      }
      stack.push(qualifyThis(entry, state.stateQualifier));
    }
  }
}

// The properties at 0, the parameters as placeholders, the body, and the parameters and locals
// dropped again, between two markers.
void Lowering::compileConstructor(const CContract& contract) {
  const Constructor<Checked>& ctor = *contract.contractConstructor;
  const std::string marker = constructorName(contract.contractName);
  InliningGuard guard(*this, marker, ctor.annot.range);
  emitOp(OP_NOP, markedRange(ctor.annot.range, marker, true));
  compileProperties(contract.contractParams, true);
  const std::size_t slots = stack.size();
  for (const auto& param : ctor.ctorParams) {
    for (const std::string& entry : flattenArrayNames(false, param->paramType, param->paramName)) {
      emitName(entry, param->annot.range);
    }
  }
  compileStmts(ctor.ctorBody, false);
  removeGrowth(slots, false);
  emitOp(OP_NOP, markedRange(ctor.annot.range, marker, false));
}

// ---- Public-function dispatch ----

void Lowering::dispatchPublicFunctions(const std::vector<const CFunction*>& functions) {
  for (std::size_t i = 0; i < functions.size(); ++i) compilePublicFunction(functions.size(), *functions[i], i);
  if (functions.size() < 2) return;
  emit(IRBool{false}, defaultRange);
  for (std::size_t i = 0; i < functions.size(); ++i) emitOp(OP_ENDIF, defaultRange);
}

// The spender's arguments lie below everything the script pushes, with the selector "$case" above
// them when there are several functions; the body is cleared down to the value that decides.
void Lowering::compilePublicFunction(std::size_t count, const CFunction& function, std::size_t index) {
  const TrackedStack::Saved entry = stack.save();
  const bool several = count >= 2;
  const std::vector<std::string> arguments = argumentEntryNames(function.funcParams);
  if (several) stack.pushAtBottom({std::string(caseEntry)});
  stack.pushAtBottom(arguments);
  argumentsUntracked = false;
  if (several) {
    loadVariable(std::string(caseEntry), defaultRange);
    emit(IRInt{static_cast<long>(index)}, defaultRange);
    emitOp(OP_EQUAL, defaultRange);
    emitOp(OP_IF, defaultRange);
    stack.pop();
  }
  if (const auto* body = function.funcBody->getIf<FuncBody<Checked>::RegularBody>()) {
    compileStmts(body->bodyStmts, true);
    removeGrowth(0, true);
  } else {
    const std::int64_t extra = static_cast<std::int64_t>(stack.size()) - static_cast<std::int64_t>(arguments.size());
    for (std::int64_t i = 0; i < extra; ++i) emitDrop(defaultRange);
    for (const auto& item : function.funcBody->getIf<FuncBody<Checked>::AsmBody>()->asmItems) {
      emit(compileAsmItem(*item), defaultRange);
    }
  }
  if (several) {
    emitOp(OP_ELSE, defaultRange);
    if (index + 1 < count) stack.restore(entry);
  }
}

// ---- Entry ----

namespace {

// Whether a spend of `contract` pushes nothing: it has no public function with a parameter and no
// selector between several.
bool spendPushesNothing(const CContract& contract) {
  std::size_t publicCount = 0;
  for (const auto& function : contract.contractFunctions) {
    if (function->funcVisibility != Visibility::Public) continue;
    ++publicCount;
    for (const auto& param : function->funcParams) {
      if (entryCountOf(param->paramType) > 0) return false;
    }
  }
  return publicCount < 2;
}

// One pass over `contracts` from `state`, its item list sized for `expectedItems` beforehand, its
// items with snapshots of the tracked stack when `snapshots`.
Lowering lowerPass(const CheckedContracts& contracts, const LoadedNames& loadedNames, CompilerState state,
                   std::size_t expectedItems, bool snapshots) {
  auto inScope = std::make_shared<CheckedContracts>(*state.stateContracts);
  inScope->insert(inScope->end(), contracts.begin(), contracts.end());
  state.stateContracts = std::move(inScope);
  Lowering lowering(std::move(state), snapshots);
  reserveOnHugePages(lowering.items, expectedItems);
  lowering.argumentsUntracked = !contracts.empty() && !spendPushesNothing(*contracts.back());
  lowering.compileStatics(contracts, loadedNames);
  if (!contracts.empty()) lowering.compileContract(*contracts.back());
  return lowering;
}

}  // namespace

std::pair<CompilerState, std::vector<IRItem>> compileToIR(const CheckedContracts& contracts,
                                                          const LoadedNames& loadedNames, CompilerState state) {
  Lowering lowering = lowerPass(contracts, loadedNames, std::move(state), 0, true);
  lowering.state.stateStack = lowering.stack.snapshot();
  return {std::move(lowering.state), std::move(lowering.items)};
}

// The collecting pass counts the items it passes over, which the emitting pass makes again (those of
// the statics that the code does not load excepted): the list is sized once, never regrown.
std::vector<IRItem> lowerProgram(const CheckedContracts& contracts, bool snapshots) {
  Lowering collecting = lowerPass(contracts, LoadedNames(), collectingState(), 0, false);
  return lowerPass(contracts, collecting.state.stateLoadedNames, emittingState(), collecting.suspendedItems, snapshots)
      .items;
}

}  // namespace tarnex
