#pragma once
// The checker's inside, shared by the Semantic*.cpp sources: one `Checker` per check, which places the checked
// nodes (in an arena when it has one), keeps its recent look-ups (`LookupCache`) and guards every level of
// recursion with a stack limit. Each check takes a parsed node and returns the checked one; the checks that change
// the state take it by reference and replace it with the next state, as the functional form
// `(node, state) -> (node, state)` would.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "check/LookupCache.hpp"
#include "check/Semantic.hpp"
#include "support/Fatal.hpp"
#include "support/LargeStack.hpp"
#include "support/NodeArena.hpp"
#include "syntax/SyntaxFold.hpp"

namespace tarnex {

using Parsed = SourceRange;

// The plain types used by the rules and their results: the constants of `CheckResult::plain`, named, so that hot
// paths build no temporaries.
struct PlainTypes {
  const CheckResult& voidResult = *CheckResult::plain(Type::Void{});
  const CheckResult& boolResult = *CheckResult::plain(Type::Bool{});
  const CheckResult& intResult = *CheckResult::plain(Type::Int{});
  const CheckResult& bytesResult = *CheckResult::plain(Type::Bytes{});
  const CheckResult& ifCondResult = *CheckResult::plain(Type::IfCond{});
  const Type& voidType = *voidResult.type();
  const Type& boolType = *boolResult.type();
  const Type& intType = *intResult.type();
  const Type& bytesType = *bytesResult.type();
  const Type& ifCondType = *ifCondResult.type();
};
inline const PlainTypes plainTypeConstants;
inline const PlainTypes& plainTypes() { return plainTypeConstants; }
using Checked = CheckedAnnotation;

// What an expression is typed under.
struct ExprContext {
  const ScopeStack& scopes;
  bool inStatic;
};

class Checker {
 public:
  // `arena` may be null; nodes then go on the heap.
  explicit Checker(NodeArena* arena) : arena_(arena) {}

  // A checked expression with the node's own type (or first error), which its parent's rule reads; the node's
  // annotation holds that result matched against the type its context expects.
  struct ExprResult {
    ExprPtr<Checked> expr;  // null when the tree was not asked for
    CheckResult type;
  };

  // ---- Expressions (SemanticExpressions.cpp) ----

  // Checks `expr` against `expected`; without `build` only its type is computed.
  ExprResult expr(const ExprContext& context, const Type& expected, const Expr<Parsed>& expr, bool build = true);

  CheckResult typeOf(const ExprContext& context, const Expr<Parsed>& e) {
    return expr(context, Type::Void{}, e, false).type;
  }

  ExprPtr<Checked> checkExpr(const CheckerState& state, const Type& expected, const Expr<Parsed>& e) {
    return expr(ExprContext{state.scopes, state.inStatic}, expected, e).expr;
  }

  // The type of an assignment's target: the variable `name`, or its element when `indexed` (an integer index).
  CheckResult assignTargetType(const ExprContext& context, const std::string& name, bool indexed);

  // The call rule for `name` with the arguments' own results.
  CheckResult callRule(const ExprContext& context, const std::string& name, std::span<const CheckResult> actual);
  // The same with the symbol of `name` already looked up (null when there is none).
  CheckResult callRule(const ExprContext& context, const std::string& name, const SymbolAttr* symbol,
                       std::span<const CheckResult> actual);

  // ---- Statements and scopes (SemanticStatements.cpp) ----

  StatementPtr<Checked> statement(const Statement<Parsed>& stmt, CheckerState& state);
  // The present entries of `stmts`, checked in order.
  std::vector<StatementPtr<Checked>> statements(const std::vector<StatementPtr<Parsed>>& stmts, CheckerState& state);

  // Enters `name` of the type `type` into the innermost table: `type`, or `NameConflict` with the state unchanged.
  CheckResult declareSymbol(std::string name, CheckResult type, bool isStatic, CheckerState& state);

  // A declaration with an initialiser: the declaration's result and the checked initialiser.
  std::pair<CheckResult, ExprPtr<Checked>> declaration(const Type& declared, const std::string& name,
                                                       const Expr<Parsed>& init, CheckerState& state);

  ParamPtr<Checked> param(const Type& type, std::string name, const SourceRange& range, CheckerState& state);

  StatementPtr<Checked> assignment(const Statement<Parsed>::Assign& assign, CheckerState& state);
  StatementPtr<Checked> newStatement(const Statement<Parsed>::New& stmt, CheckerState& state);

  // ---- Declarations (SemanticDeclarations.cpp) ----

  std::vector<ParamPtr<Checked>> params(const std::vector<ParamPtr<Parsed>>& list, CheckerState& state);
  AsmPtr<Checked> asmItem(const std::string& qualifier, const Asm<Parsed>& item);
  FunctionPtr<Checked> function(const Function<Parsed>& func, CheckerState& state);
  ConstructorPtr<Checked> constructor(const Constructor<Parsed>& ctor, CheckerState& state);
  ContractPtr<Checked> contract(const Contract<Parsed>& contract, CheckerState& state);

  // A finished node, shared. Every checked node is made here, so counting the errors of their own annotations
  // counts those of the checked trees; an expression's annotation is counted where `expr` makes it.
  // `make<Expr<Checked>>(Expr<Checked>::Var{...})` moves a finished case into the node; `makeCase` builds the case
  // in the node itself.
  template <class T = void, class Part, class... More,
            class Node = std::conditional_t<std::is_void_v<T>, std::decay_t<Part>, T>>
  NodePtr<Node> make(Part&& part, More&&... more) {
    NodePtr<Node> made = arena_ != nullptr
                             ? allocateShared<Node>(arena_, std::forward<Part>(part), std::forward<More>(more)...)
                             : std::make_shared<const Node>(std::forward<Part>(part), std::forward<More>(more)...);
    if constexpr (!std::is_same_v<Node, FuncBody<Checked>> && !std::is_same_v<Node, Expr<Checked>>) {
      if (ownAnnot(*made).result.isError()) ++errorCount_;
    }
    return made;
  }

  // The node of the case `Case` of `Node` built in place from its fields, shared; counted as `make` counts.
  template <class Node, class Case, class... Fields>
  NodePtr<Node> makeCase(Fields&&... fields) {
    return make<Node>(std::in_place_type<Case>, std::forward<Fields>(fields)...);
  }

  // The number of errors in the annotations of the nodes made so far.
  std::size_t errorCount() const { return errorCount_; }

  // The annotation of a checked expression, counted.
  Checked exprAnnotation(CheckResult result, const SourceRange& range) {
    if (result.isError()) ++errorCount_;
    return Checked{std::move(result), range};
  }

  // The symbol of `name` in `scopes`, with its result.
  ScopeStack::Found lookup(const ScopeStack& scopes, std::string_view name) { return lookups_.find(scopes, name); }

  // Ends the check, naming where `node` starts, when the stack is nearly used up.
  template <class Node>
  void guardDepth(const Node& node) const {
    if (limit_.reached()) [[unlikely]] stopEntering(node);
  }
  // Apart from the hot path, so that finding the node's range costs it nothing.
  template <class Node>
  [[noreturn, gnu::cold, gnu::noinline]] static void stopEntering(const Node& node) {
    stopNestingTooDeepAt(annot(node).srcStart);
  }

 private:
  // The last `count` results of `stack`, one list's own results, taken off again when this ends.
  // The lists being checked share that one stack's storage, so that checking a list allocates nothing.
  class ListResults {
   public:
    ListResults(std::vector<CheckResult>& stack, std::size_t count)
        : stack_(stack), count_(static_cast<std::ptrdiff_t>(count)) {}
    ListResults(const ListResults&) = delete;
    ListResults& operator=(const ListResults&) = delete;
    ~ListResults() { stack_.erase(stack_.end() - count_, stack_.end()); }

    operator std::span<const CheckResult>() const {
      return std::span<const CheckResult>(stack_).last(static_cast<std::size_t>(count_));
    }

   private:
    std::vector<CheckResult>& stack_;
    std::ptrdiff_t count_;
  };

  NodeArena* arena_;
  LookupCache lookups_;
  StackLimit limit_;
  std::size_t errorCount_ = 0;
  // The own results of the lists (arguments of calls, elements of array literals) being checked, innermost last.
  std::vector<CheckResult> arguments_;
};

}  // namespace tarnex
