// Statement checks and the scope operations under them: entering names, declarations with initialisers,
// parameters, and every statement variant with the tables of blocks, branches and loop bodies.

#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "check/SemanticChecker.hpp"
#include "support/Prefetch.hpp"

namespace tarnex {

namespace {

using E = Error;

// The state with an empty table in front, or without its innermost table.
void pushScope(CheckerState& state) { state.scopes = state.scopes.pushed(); }
void popScope(CheckerState& state) { state.scopes = state.scopes.popped(); }

// Asks for statement `next` and its nodes ahead of its check. The nodes of a statement lie in its arena just
// before it (children are made before their parent), after the statement `before` it: fetching the bytes between
// the two overlaps the waits for its nodes.
void prefetchStatement(const Statement<Parsed>* before, const Statement<Parsed>* next) {
  prefetchNode(next);
  if (before != nullptr) prefetchSpan(before + 1, next, 16 * 1024);
}

const Contract<Parsed>* findContract(const CheckerState& state, const std::string& name) {
  if (!state.contracts) return nullptr;
  for (const auto& contract : *state.contracts) {
    if (contract->contractName == name) return contract.get();
  }
  return nullptr;
}

}  // namespace

// ---- Scopes ----

CheckResult Checker::declareSymbol(std::string name, CheckResult type, bool isStatic, CheckerState& state) {
  std::optional<ScopeStack> added = state.scopes.add(name, SymbolAttr{*type.type(), isStatic}, type);
  if (!added) return Error{E::NameConflict{std::move(name)}};
  state.scopes = std::move(*added);
  return type;
}

// The initialiser is checked before the name exists; the name enters with the initialiser's matched type, or the
// declared type when that is an error.
std::pair<CheckResult, ExprPtr<Checked>> Checker::declaration(const Type& declared, const std::string& name,
                                                              const Expr<Parsed>& init, CheckerState& state) {
  ExprPtr<Checked> checked = checkExpr(state, declared, init);
  const CheckResult& matched = annot(*checked).result;
  CheckResult result = declareSymbol(name, matched.isType() ? matched : CheckResult(declared), false, state);
  return {std::move(result), std::move(checked)};
}

ParamPtr<Checked> Checker::param(const Type& type, std::string name, const SourceRange& range, CheckerState& state) {
  CheckResult result = declareSymbol(name, type, false, state);
  return make(Param<Checked>{type, std::move(name), Checked{std::move(result), range}});
}

// ---- Statements ----

std::vector<StatementPtr<Checked>> Checker::statements(const std::vector<StatementPtr<Parsed>>& stmts,
                                                       CheckerState& state) {
  std::vector<StatementPtr<Checked>> checked;
  checked.reserve(stmts.size());
  for (std::size_t i = 0; i < stmts.size(); ++i) {
    if (i + 1 < stmts.size()) prefetchStatement(stmts[i].get(), stmts[i + 1].get());
    if (stmts[i]) checked.push_back(statement(*stmts[i], state));
  }
  return checked;
}

StatementPtr<Checked> Checker::statement(const Statement<Parsed>& stmt, CheckerState& state) {
  guardDepth(stmt);
  using P = Statement<Parsed>;
  using C = Statement<Checked>;
  const Type& boolType = plainTypes().boolType;
  auto none = [](const SourceRange& range) { return Checked{plainTypes().voidType, range}; };
  return std::visit(
      [&](const auto& v) -> StatementPtr<Checked> {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, typename P::Declare>) {
          auto [result, init] = declaration(v.declareType, v.declareVar, *v.declareExpr, state);
          return make<C>(typename C::Declare{v.declareType, v.declareVar, std::move(init),
                                             Checked{std::move(result), v.annot}});
        } else if constexpr (std::is_same_v<V, typename P::New>) {
          return newStatement(v, state);
        } else if constexpr (std::is_same_v<V, typename P::Assign>) {
          return assignment(v, state);
        } else if constexpr (std::is_same_v<V, typename P::Require>) {
          return makeCase<C, typename C::Require>(checkExpr(state, boolType, *v.verifyExpr), none(v.annot));
        } else if constexpr (std::is_same_v<V, typename P::Exit>) {
          return makeCase<C, typename C::Exit>(checkExpr(state, boolType, *v.statusExpr), none(v.annot));
        } else if constexpr (std::is_same_v<V, typename P::If>) {
          ExprPtr<Checked> cond = checkExpr(state, plainTypes().ifCondType, *v.ifCond);
          CheckerState branch = state;
          pushScope(branch);
          StatementPtr<Checked> whenTrue = statement(*v.ifTrueBranch, branch);
          popScope(branch);
          StatementPtr<Checked> whenFalse;
          if (v.ifFalseBranch) {
            pushScope(branch);
            whenFalse = statement(*v.ifFalseBranch, branch);
            popScope(branch);
          }
          state = std::move(branch);
          return make<C>(typename C::If{std::move(cond), std::move(whenTrue), std::move(whenFalse), none(v.annot)});
        } else if constexpr (std::is_same_v<V, typename P::Block>) {
          CheckerState inner = state;
          pushScope(inner);
          std::vector<StatementPtr<Checked>> stmts = statements(v.blockStmts, inner);
          popScope(inner);
          state = std::move(inner);
          return make<C>(typename C::Block{std::move(stmts), none(v.annot)});
        } else if constexpr (std::is_same_v<V, typename P::Loop>) {
          ExprPtr<Checked> count = checkExpr(state, plainTypes().intType, *v.loopCount);
          CheckerState inner = state;
          pushScope(inner);
          StatementPtr<Checked> body = statement(*v.loopBody, inner);
          popScope(inner);
          state = std::move(inner);
          return make<C>(typename C::Loop{std::move(count), std::move(body), none(v.annot)});
        } else {
          static_assert(std::is_same_v<V, typename P::CodeSeparator>);
          return make<C>(typename C::CodeSeparator{none(v.annot)});
        }
      },
      stmt.variant());
}

// The target (the variable, or its element at an integer index) is typed as the expression it stands for; an
// array target cannot be assigned, and the value is checked against the target's type.
StatementPtr<Checked> Checker::assignment(const Statement<Parsed>::Assign& assign, CheckerState& state) {
  CheckResult targetType =
      assignTargetType(ExprContext{state.scopes, state.inStatic}, assign.assignVar, assign.assignIndex.has_value());
  CheckResult result = targetType;
  if (targetType.isType() && targetType.type()->template is<Type::Array>()) {
    result = Error{E::AssignToArray{assign.assignVar}};
  }
  const Type& valueType = targetType.isType() ? *targetType.type() : plainTypes().voidType;
  ExprPtr<Checked> value = checkExpr(state, valueType, *assign.assignExpr);
  using C = Statement<Checked>;
  return make<C>(
      typename C::Assign{assign.assignVar, assign.assignIndex, std::move(value), Checked{std::move(result), assign.annot}});
}

// The object and its members enter the innermost table; the arguments see them, the constructor call (typed in
// the scopes before the statement) does not.
StatementPtr<Checked> Checker::newStatement(const Statement<Parsed>::New& stmt, CheckerState& state) {
  const CheckerState before = state;
  CheckResult object = declareSymbol(stmt.newObj, stmt.contractTypeL, false, state);
  const auto* left = stmt.contractTypeL.template getIf<Type::ContractClass>();
  const std::string leftName = left ? left->contractType : showType(stmt.contractTypeL);
  if (const Contract<Parsed>* contract = findContract(state, leftName)) {
    for (const auto& property : contract->contractParams) {
      declareSymbol(qualifiedName(stmt.newObj, property->paramName), property->paramType, false, state);
    }
  }
  std::vector<ExprPtr<Checked>> args;
  args.reserve(stmt.newParams.size());
  for (const auto& arg : stmt.newParams) args.push_back(checkExpr(state, plainTypes().voidType, *arg));

  std::vector<CheckResult> actual;
  actual.reserve(stmt.newParams.size());
  const ExprContext beforeContext{before.scopes, before.inStatic};
  for (const auto& arg : stmt.newParams) actual.push_back(typeOf(beforeContext, *arg));
  CheckResult call = callRule(beforeContext, constructorName(leftName), actual);

  CheckResult result = object;
  if (!object.isError()) {
    CheckResult built = matchType(stmt.contractTypeL, call);
    result = built.isError() ? built : matchType(stmt.contractTypeL, stmt.contractTypeR);
  }
  using C = Statement<Checked>;
  return make<C>(typename C::New{stmt.contractTypeL, stmt.newObj, stmt.contractTypeR, std::move(args),
                                 Checked{std::move(result), stmt.annot}});
}

}  // namespace tarnex
