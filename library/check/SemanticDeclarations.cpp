// Checks of the declarations around the statements: parameters, asm bodies, functions with the require rule,
// constructors, and whole contracts with their contract-level symbols, static properties and properties.

#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "check/SemanticChecker.hpp"

namespace tarnex {

namespace {

using E = Error;

// Kept in declaration order, since `argsMatch` later compares the types pairwise with a call's
// arguments.
template <class A>
std::vector<Type> paramTypes(const std::vector<ParamPtr<A>>& params) {
  std::vector<Type> types;
  types.reserve(params.size());
  for (const auto& param : params) types.push_back(param->paramType);
  return types;
}

// `Void`, or `PubFuncNotEndInRequire` for a public function whose statement body does not end with `require`.
CheckResult endsWithRequire(const Function<Parsed>& func) {
  // Private functions are exempt, and so are asm bodies below, so the rule bears on the statement
  // bodies of the other functions.
  if (func.funcVisibility == Visibility::Private) return Type(Type::Void{});
  const auto* body = func.funcBody->template getIf<FuncBody<Parsed>::RegularBody>();
  if (body == nullptr) return Type(Type::Void{});
  // Entries of `bodyStmts` may be null, so the last one present counts, not the last slot. A body
  // with no present entry leaves `last` null and fails the rule.
  const Statement<Parsed>* last = nullptr;
  for (const auto& stmt : body->bodyStmts) {
    if (stmt) last = stmt.get();
  }
  if (last != nullptr && last->template is<Statement<Parsed>::Require>()) return Type(Type::Void{});
  return Error{E::PubFuncNotEndInRequire{func.funcName}};
}

// The first conflict among `results`, or `Void`.
CheckResult firstConflict(const std::vector<CheckResult>& results) {
  // The order of `results` decides which conflict is reported: `contract` passes its own name
  // first, then the constructor, then the functions as declared.
  for (const CheckResult& result : results) {
    if (result.isError()) return result;
  }
  return Type(Type::Void{});
}

}  // namespace

std::vector<ParamPtr<Checked>> Checker::params(const std::vector<ParamPtr<Parsed>>& list, CheckerState& state) {
  std::vector<ParamPtr<Checked>> checked;
  checked.reserve(list.size());
  // The parameters enter the innermost table of `state` one after another, so the caller must
  // already have pushed the table that is to hold them.
  for (const auto& p : list) checked.push_back(param(p->paramType, p->paramName, p->annot, state));
  return checked;
}

AsmPtr<Checked> Checker::asmItem(const std::string& qualifier, const Asm<Parsed>& item) {
  using P = Asm<Parsed>;
  using C = Asm<Checked>;
  const Type voidType = Type::Void{};
  return std::visit(
      [&](const auto& v) -> AsmPtr<Checked> {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, typename P::Operator>) {
          // An unknown name does not drop the item: it stays in the tree with the error as its
          // result, so the checked body has as many items as the parsed one.
          CheckResult result = asmOpCode(v.opName) ? CheckResult(voidType) : Error{E::InvalidOpCode{v.opName}};
          return make<C>(typename C::Operator{v.opName, Checked{std::move(result), v.annot}});
        } else if constexpr (std::is_same_v<V, typename P::Operand>) {
          return make<C>(typename C::Operand{v.bytes, Checked{voidType, v.annot}});
        } else {
          static_assert(std::is_same_v<V, typename P::CtorVar>);
          // The name gets `qualifier` in front, joined by a dot: under the function name
          // "Demo.unlock", `x` becomes "Demo.unlock.x".
          return make<C>(typename C::CtorVar{qualifiedName(qualifier, v.varName), Checked{voidType, v.annot}});
        }
      },
      item.variant());
}

// The function's own table holds its parameters and the top-level names of its body; the static context lasts
// while they are checked and is false afterwards.
FunctionPtr<Checked> Checker::function(const Function<Parsed>& func, CheckerState& state) {
  // The checks work on a copy, and `state` is replaced once the body is done and its table popped.
  CheckerState inner = state;
  inner.scopes = state.scopes.pushed();
  inner.inStatic = func.funcStatic;
  std::vector<ParamPtr<Checked>> checkedParams = params(func.funcParams, inner);
  FuncBodyPtr<Checked> body;
  using PB = FuncBody<Parsed>;
  using CB = FuncBody<Checked>;
  if (const auto* regular = func.funcBody->template getIf<PB::RegularBody>()) {
    std::vector<StatementPtr<Checked>> stmts = statements(regular->bodyStmts, inner);
    // Checked after the statements and before the pop, so the returned expression can use the
    // parameters and the names declared at the top level of the body.
    ExprPtr<Checked> returned = checkExpr(inner, func.funcReturnType, *regular->bodyReturn);
    body = make<CB>(CB::RegularBody{std::move(stmts), std::move(returned)});
  } else {
    const auto& items = func.funcBody->template getIf<PB::AsmBody>()->asmItems;
    std::vector<AsmPtr<Checked>> checkedItems;
    checkedItems.reserve(items.size());
    for (const auto& item : items) checkedItems.push_back(asmItem(func.funcName, *item));
    body = make<CB>(CB::AsmBody{std::move(checkedItems)});
  }
  inner.scopes = inner.scopes.popped();
  inner.inStatic = false;
  state = std::move(inner);
  // The function's own annotation holds the `require` rule alone. Errors inside the body sit on
  // their own nodes, and a clash of the function's name is reported on the contract.
  return make(Function<Checked>{func.funcName, std::move(checkedParams), func.funcReturnType, std::move(body),
                                func.funcVisibility, func.funcStatic, Checked{endsWithRequire(func), func.annot}});
}

ConstructorPtr<Checked> Checker::constructor(const Constructor<Parsed>& ctor, CheckerState& state) {
  CheckerState inner = state;
  // The static flag is left as `state` has it; within a contract the constructor is checked before
  // any function sets it.
  inner.scopes = inner.scopes.pushed();
  std::vector<ParamPtr<Checked>> checkedParams = params(ctor.ctorParams, inner);
  std::vector<StatementPtr<Checked>> body = statements(ctor.ctorBody, inner);
  inner.scopes = inner.scopes.popped();
  state = std::move(inner);
  return make(Constructor<Checked>{std::move(checkedParams), std::move(body), Checked{Type(Type::Void{}), ctor.annot}});
}

// The contract-level symbols enter the global table first, then the static properties; the properties live in a
// table of the contract's own, under which the constructor and the functions are checked.
ContractPtr<Checked> Checker::contract(const Contract<Parsed>& contract, CheckerState& state) {
  const std::string& name = contract.contractName;
  const Type self = Type::ContractClass{name};
  std::vector<CheckResult> symbols;
  symbols.reserve(2 + contract.contractFunctions.size());
  // This needs the outermost table to be the innermost one at this point: what is declared before
  // the push below stays visible to later contracts.
  symbols.push_back(declareSymbol(name, self, false, state));
  // Without a written constructor the properties act as its parameters: a contract with an `int`
  // and a `bytes` property is constructed from (int, bytes).
  std::vector<Type> ctorTypes = contract.contractConstructor ? paramTypes(contract.contractConstructor->ctorParams)
                                                             : paramTypes(contract.contractParams);
  symbols.push_back(declareSymbol(constructorName(name), functionType(std::move(ctorTypes), self), false, state));
  // All signatures are entered before any body is checked, so a function can call itself or one
  // declared further down. `dispatchRule` looks for contract name, dot, method, so method calls
  // find a function only if `funcName` already reads that way.
  for (const auto& func : contract.contractFunctions) {
    symbols.push_back(declareSymbol(func->funcName, functionType(paramTypes(func->funcParams), func->funcReturnType),
                                    func->funcStatic, state));
  }

  std::vector<StaticPtr<Checked>> statics;
  statics.reserve(contract.contractStatics.size());
  // These are checked before the properties are entered, so an initialiser finds the functions and
  // the earlier statics but no property of this contract.
  for (const auto& stat : contract.contractStatics) {
    std::string qualified = qualifiedName(name, stat->staticName);
    auto [result, init] = declaration(stat->staticType, qualified, *stat->staticExpr, state);
    statics.push_back(make(Static<Checked>{stat->staticType, std::move(qualified), std::move(init),
                                           Checked{std::move(result), stat->annot}}));
  }

  state.scopes = state.scopes.pushed();
  std::vector<ParamPtr<Checked>> properties;
  properties.reserve(contract.contractParams.size());
  for (const auto& property : contract.contractParams) {
    // The prefix keeps a property apart from a parameter of the same name, and `varRule`
    // recognises properties by it in static functions.
    properties.push_back(param(property->paramType, "this." + property->paramName, property->annot, state));
  }
  ConstructorPtr<Checked> ctor;
  if (contract.contractConstructor) ctor = constructor(*contract.contractConstructor, state);
  std::vector<FunctionPtr<Checked>> functions;
  functions.reserve(contract.contractFunctions.size());
  for (const auto& func : contract.contractFunctions) functions.push_back(function(*func, state));
  // Removes the properties, so the next contract does not see them, while the contract-level
  // symbols stay in the table below.
  state.scopes = state.scopes.popped();

  // One annotation has room for one conflict, so later ones among the contract-level symbols are
  // not reported; clashes of statics and properties are on their own nodes.
  return make(Contract<Checked>{name, std::move(properties), std::move(statics), std::move(ctor),
                                std::move(functions), Checked{firstConflict(symbols), contract.annot}});
}

}  // namespace tarnex
