// Expression typing and checking: the acceptance rule between types, the typing rule of every expression variant,
// calls and method calls, and the rebuilding of expression trees with their results.
//
// A node's own type follows from its children's own types, so one walk gives every node both its type and its
// annotation (the type matched against what its context expects); no subtree is typed twice.

#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "check/SemanticChecker.hpp"
#include "support/Prefetch.hpp"

namespace tarnex {

namespace {

using E = Error;

CheckResult mismatch(const Type& expected, const Type& actual) { return Error{E::TypeMismatch{expected, actual}}; }

bool isBytesLike(const Type& type) { return type.is<Type::Bytes>() || type.is<Type::SubBytes>(); }

bool isIntLike(const Type& type) { return type.is<Type::Int>() || type.is<Type::PrivKey>(); }

bool isEmptyArrayType(const Type& type) {
  const auto* array = type.getIf<Type::Array>();
  // An open size is -1, so it does not count as empty.
  return array != nullptr && array->size == 0;
}

// The outcomes of matching, the successes first: `actual` itself, `int` or `bytes` in place of its leaf type, or
// one of the errors (`actual`'s own, `EmptyArray`, `ContractTypeNotInferable`, `TypeMismatch`).
enum class Outcome : std::uint8_t { Same, ToInt, ToBytes, ActualError, EmptyArray, NotInferable, Mismatch };

Outcome matchLeaf(const Type& expected, const Type& actual) {
  // `Void` as the expected type means that the context asks for nothing in particular: whatever
  // comes is kept, except a value of a contract type.
  if (expected.is<Type::Void>()) return actual.is<Type::ContractClass>() ? Outcome::NotInferable : Outcome::Same;
  // This and the next conversion go one way: a `PrivKey` serves as an `int`, but an `int` where a
  // `PrivKey` is wanted falls through to the index comparison and is a mismatch.
  if (expected.is<Type::Int>() && actual.is<Type::PrivKey>()) return Outcome::ToInt;
  if (expected.is<Type::Bytes>() && actual.is<Type::SubBytes>()) return Outcome::ToBytes;
  // Conditions take `bool`, `int` and both kinds of bytes. A `SubBytes` condition is recorded as
  // `bytes`, while the others keep their own type.
  if (expected.is<Type::IfCond>() && (actual.is<Type::Bool>() || isBytesLike(actual) || actual.is<Type::Int>())) {
    return actual.is<Type::SubBytes>() ? Outcome::ToBytes : Outcome::Same;
  }
  // From here on the two must be the same case of `Type`. The three cases without fields are then
  // equal at once; the others, such as two `SubBytes` or two arrays, are compared by `eqType`.
  if (expected.index() != actual.index()) return Outcome::Mismatch;
  if (expected.is<Type::Bool>() || expected.is<Type::Int>() || expected.is<Type::Bytes>()) return Outcome::Same;
  return eqType(expected, actual) ? Outcome::Same : Outcome::Mismatch;
}

// How `actual` matches `expected`: the outcome, and where the walk down the arrays that both types are (while the
// expected size is open or the same) reached the leaf rule, `levels` deep. A match is classified once; whether it
// succeeded and the result it gives are both read off the classification.
struct Match {
  Outcome outcome;
  // `want` and `have` point into the two types that were compared, so a `Match` must not outlive
  // them. They are null when `keepsActual` settled the match or an early error was returned;
  // `matchResult` reads them only for `NotInferable` and `Mismatch`, which `classifyFully` sets
  // together with them.
  const Type* want = nullptr;
  const Type* have = nullptr;
  std::size_t levels = 0;

  // Depends on the order of the enumerators: a new successful outcome has to stand before
  // `ToBytes`, or this bound has to move.
  bool succeeded() const { return outcome <= Outcome::ToBytes; }
};

// The commonest cases, in which the result is `actual` itself: an error where no array is expected, and a type
// where `Void` (and no contract) or the same plain type without fields is expected.
bool keepsActual(const Type& expected, const CheckResult& actual) {
  // Array expectations go the long way even when `actual` is an error, because an expected array
  // of size 0 yields `EmptyArray` ahead of that error.
  if (expected.is<Type::Array>()) return false;
  if (actual.isError()) return true;
  const Type& have = *actual.type();
  if (expected.is<Type::Void>()) return !have.is<Type::ContractClass>();
  // With `bytes` expected, a `SubBytes` has a different index and is left to the full rule, which
  // turns it into `bytes`.
  return expected.index() == have.index() &&
         (expected.is<Type::Bool>() || expected.is<Type::Int>() || expected.is<Type::Bytes>());
}

// The classification past `keepsActual`. Arrays are walked in a loop, since an inferred array type is as deep as
// its literal.
[[gnu::noinline]] Match classifyFully(const Type& expected, const CheckResult& actual) {
  // Tested before `actual`'s own error, so an expected type of size 0 is what gets reported when
  // both apply.
  if (isEmptyArrayType(expected)) return {Outcome::EmptyArray};
  if (actual.isError()) return {Outcome::ActualError};
  Match at{Outcome::Same, &expected, actual.type()};
  // Both types go down one level per round. Expecting an open array of `int[2]` and given three
  // `PrivKey[2]`, the first round passes because the wanted size is -1, the second because 2
  // equals 2; the leaf is then `int` against `PrivKey` with `levels` 2, which gives `ToInt`.
  while (true) {
    const auto* wantArray = at.want->getIf<Type::Array>();
    const auto* haveArray = at.have->getIf<Type::Array>();
    if (wantArray == nullptr || haveArray == nullptr) break;
    // Only the wanted size can be open. On differing sizes the walk stops with both arrays in
    // place, so the leaf rule compares the arrays themselves.
    if (wantArray->size != -1 && wantArray->size != haveArray->size) break;
    ++at.levels;
    at.want = wantArray->elementType.get();
    at.have = haveArray->elementType.get();
    // Repeated at each level, since an array of size 0 may also be the element type of the
    // expected array.
    if (isEmptyArrayType(*at.want)) return {Outcome::EmptyArray};
  }
  at.outcome = matchLeaf(*at.want, *at.have);
  return at;
}

Match classify(const Type& expected, const CheckResult& actual) {
  // The shortcut must agree with `classifyFully` in the cases it takes. It leaves `want` and
  // `have` null, which its two outcomes do not need.
  if (keepsActual(expected, actual)) return {actual.isError() ? Outcome::ActualError : Outcome::Same};
  return classifyFully(expected, actual);
}

bool matches(const Type& expected, const CheckResult& actual) { return classify(expected, actual).succeeded(); }

// `leaf` inside the arrays of `actual`, `levels` deep, with their sizes.
CheckResult rebuiltArrays(const Type& actual, std::size_t levels, const Type& leaf) {
  // The sizes come from `actual`, not from the expected type, whose sizes may be open. They are
  // pointers, so `actual` has to stay alive until the loop below is done.
  std::vector<const mpz_class*> sizes;
  sizes.reserve(levels);
  for (const Type* have = &actual; sizes.size() < levels;) {
    const auto& array = *have->getIf<Type::Array>();
    sizes.push_back(&array.size);
    have = array.elementType.get();
  }
  Type result = leaf;
  // Wraps from the inside out, hence the reverse order: with the outer size 3 and the inner size
  // 2, `sizes` is {3, 2}; the leaf is first wrapped in 2, then in 3.
  for (auto size = sizes.rbegin(); size != sizes.rend(); ++size) result = arrayType(std::move(result), **size);
  return result;
}

// The result that `match`, the classification of `actual`, gives.
CheckResult matchResult(const Match& match, const CheckResult& actual) {
  switch (match.outcome) {
    case Outcome::Same:
    case Outcome::ActualError:
      return actual;
    case Outcome::ToInt:
      // At level 0 the shared constant is returned, so no type is built for a plain conversion.
      if (match.levels == 0) return plainTypes().intResult;
      return rebuiltArrays(*actual.type(), match.levels, plainTypes().intType);
    case Outcome::ToBytes:
      if (match.levels == 0) return plainTypes().bytesResult;
      return rebuiltArrays(*actual.type(), match.levels, plainTypes().bytesType);
    case Outcome::EmptyArray:
      return Error{E::EmptyArray{}};
    case Outcome::NotInferable:
      // `NotInferable` arises only where `have` is a contract type, so the pointer from `getIf` is
      // not null here.
      return Error{E::ContractTypeNotInferable{match.have->getIf<Type::ContractClass>()->contractType}};
    case Outcome::Mismatch:
      break;
  }
  // Names the types at the level where the walk stopped: for an expected `int[2]` and a given
  // `bool[2]` the error says `int` and `bool`, not the arrays.
  return mismatch(*match.want, *match.have);
}

// `matchType` past `keepsActual`.
[[gnu::noinline]] CheckResult matchTypeFully(const Type& expected, const CheckResult& actual) {
  return matchResult(classifyFully(expected, actual), actual);
}

// `matchType` in line, for the annotation of every checked expression.
[[gnu::always_inline]] inline CheckResult matchTypeInline(const Type& expected, const CheckResult& actual) {
  return keepsActual(expected, actual) ? actual : matchTypeFully(expected, actual);
}

}  // namespace

CheckResult matchType(const Type& expected, const CheckResult& actual) { return matchTypeInline(expected, actual); }

CheckResult unifyTypes(const CheckResult& left, const CheckResult& right) {
  // An error on the left hides one on the right; the order of the two arguments therefore decides
  // which is passed up.
  if (left.isError()) return left;
  if (right.isError()) return right;
  // Tried in both directions, because conversions go one way. For `PrivKey` and `int`, expecting
  // `PrivKey` fails, then expecting `int` succeeds and gives `int`.
  if (Match match = classify(*left.type(), right); match.succeeded()) return matchResult(match, right);
  if (Match match = classify(*right.type(), left); match.succeeded()) return matchResult(match, left);
  // Reports the two whole types, left first, rather than the inner pair at which one of the
  // attempts stopped.
  return mismatch(*left.type(), *right.type());
}

bool argsMatch(const std::vector<Type>& paramTypes, std::span<const CheckResult> actual) {
  if (paramTypes.size() != actual.size()) return false;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    // An argument that is itself an error does not match any parameter type, so the call as a
    // whole becomes an `ArgumentMismatch`.
    if (!matches(paramTypes[i], actual[i])) return false;
  }
  return true;
}

namespace {

// `matchType(expected, actual)` when that is an error, else `result`.
CheckResult requireThen(const Type& expected, const CheckResult& actual, const CheckResult& result) {
  // The converted type of a successful match is dropped, since the operator's `result` is fixed:
  // two `PrivKey` operands of a subtraction give `int`.
  Match match = classify(expected, actual);
  return match.succeeded() ? result : matchResult(match, actual);
}

// Both operands must match their types, the left one first.
CheckResult operandsThen(const Type& leftWant, const CheckResult& left, const Type& rightWant,
                         const CheckResult& right, const CheckResult& result) {
  // When both operands fail, the operator's result carries the left one's error.
  if (Match match = classify(leftWant, left); !match.succeeded()) return matchResult(match, left);
  return requireThen(rightWant, right, result);
}

bool isSigHashType(const Type& type) {
  const auto* sub = type.getIf<Type::SubBytes>();
  return sub != nullptr && sub->bytesType == BytesType::SigHashType;
}

CheckResult addRule(const CheckResult& left, const CheckResult& right) {
  // The left operand alone picks integer addition or concatenation, and the right one must then
  // fit. `PrivKey` plus `int` gives `int`, `SubBytes` plus `bytes` gives `bytes`, and `int` plus
  // `bool` is a mismatch of those two. A `bool` on the left is a misuse whatever stands on the
  // right.
  if (left.isError()) return left;
  if (isIntLike(*left.type())) return matchType(plainTypes().intType, right);
  if (isBytesLike(*left.type())) return matchType(plainTypes().bytesType, right);
  return Error{E::PlusOperatorMisuse{}};
}

// `And`, `Or` and `Xor`: both operands are typed before either is compared.
CheckResult bitwiseRule(const CheckResult& left, const CheckResult& right) {
  if (left.isError()) return left;
  if (right.isError()) return right;
  // Two signature hash types combine to the same type. This has to come before the `bytes` rule,
  // which would widen the result to `bytes`.
  if (isSigHashType(*left.type()) && isSigHashType(*right.type())) return left;
  const Type& bytes = plainTypes().bytesType;
  if (Match match = classify(bytes, left); !match.succeeded()) return matchResult(match, left);
  return matchType(bytes, right);
}

CheckResult binaryRule(BinaryOp op, const CheckResult& left, const CheckResult& right) {
  const PlainTypes& plain = plainTypes();
  const Type& i = plain.intType;
  const Type& b = plain.boolType;
  switch (op) {
    case BinaryOp::Add:
      return addRule(left, right);
    case BinaryOp::Sub:
    case BinaryOp::Mul:
    case BinaryOp::Div:
    case BinaryOp::Mod:
      return operandsThen(i, left, i, right, plain.intResult);
    case BinaryOp::And:
    case BinaryOp::Or:
    case BinaryOp::Xor:
      return bitwiseRule(left, right);
    case BinaryOp::BoolAnd:
    case BinaryOp::BoolOr:
      return operandsThen(b, left, b, right, plain.boolResult);
    case BinaryOp::Equal:
    case BinaryOp::Neq: {
      // The common type serves only as proof that the two can be compared; it is discarded and the
      // result is `bool`.
      CheckResult unified = unifyTypes(left, right);
      if (unified.isError()) return unified;
      return plain.boolResult;
    }
    case BinaryOp::LessThan:
    case BinaryOp::LessThanOrEqual:
    case BinaryOp::GreaterThan:
    case BinaryOp::GreaterThanOrEqual:
      return operandsThen(i, left, i, right, plain.boolResult);
    case BinaryOp::LShift:
    case BinaryOp::RShift:
      // The operands differ in kind here: bytes are shifted by an integer count.
      return operandsThen(plain.bytesType, left, i, right, plain.bytesResult);
  }
  // Reached only by an operator value that none of the cases names.
  return Error{E::UnexpectedBinaryOperator{showBinaryOp(op)}};
}

CheckResult unaryRule(UnaryOp op, const CheckResult& operand) {
  const PlainTypes& plain = plainTypes();
  switch (op) {
    case UnaryOp::Not:
      return requireThen(plain.boolType, operand, plain.boolResult);
    case UnaryOp::Invert:
      return requireThen(plain.bytesType, operand, plain.bytesResult);
    case UnaryOp::Negate:
      break;
  }
  // Negation shares the integer rule, so a negated `PrivKey` is an `int`.
  return requireThen(plain.intType, operand, plain.intResult);
}

// `symbol`: the result of `name`'s symbol, null when there is none.
CheckResult varRule(const ExprContext& context, const std::string& name, const CheckResult* symbol) {
  if (symbol == nullptr) return Error{E::NotInScope{name}};
  // The prefix is what `contract` puts before property names. The scope test comes first, so an
  // unknown `this.` name in a static function is reported as not in scope.
  if (context.inStatic && name.starts_with("this.")) return Error{E::NonStaticVarInStaticMethod{name}};
  return *symbol;
}

// The element results folded from the right onto the first element's.
CheckResult arrayRule(std::span<const CheckResult> elements) {
  // An empty literal has no element to infer from and gets `Void` elements with size 0. Returning
  // here also keeps `elements.size() - 1` below from wrapping around.
  if (elements.empty()) return arrayType(Type::Void{}, 0);
  CheckResult combined = elements.front();
  // Runs from the last element down to the second. For `PrivKey`, `int`, `PrivKey` the third
  // leaves `PrivKey`, the second raises it to `int`, and the literal is an `int` array of size 3.
  // Each element is the left argument, so among several failing elements after the first, the one
  // nearest the front wins; the first element's own error survives only if no other fails.
  for (std::size_t k = elements.size() - 1; k >= 1; --k) combined = unifyTypes(elements[k], combined);
  if (combined.isError()) return combined;
  return arrayType(*combined.type(), static_cast<unsigned long>(elements.size()));
}

CheckResult indexRule(const CheckResult& array, const CheckResult& index) {
  const Type& intType = plainTypes().intType;
  // The index is judged before the array, so a bad index is reported even when the array is an
  // error too.
  if (Match match = classify(intType, index); !match.succeeded()) return matchResult(match, index);
  if (array.isError()) return array;
  const auto* arrayOf = array.type()->getIf<Type::Array>();
  if (arrayOf == nullptr) return Error{E::UnexpectNonArray{*array.type()}};
  return arrayOf->elementType;
}

CheckResult ternaryRule(const CheckResult& cond, const CheckResult& whenTrue, const CheckResult& whenFalse) {
  const Type& ifCond = plainTypes().ifCondType;
  // A failing condition hides what the branches would give. Otherwise the branches need a common
  // type: `PrivKey` and `int` make the whole expression `int`.
  if (Match match = classify(ifCond, cond); !match.succeeded()) return matchResult(match, cond);
  return unifyTypes(whenTrue, whenFalse);
}

}  // namespace

CheckResult Checker::assignTargetType(const ExprContext& context, const std::string& name, bool indexed) {
  CheckResult variable = varRule(context, name, lookup(context.scopes, name).result);
  if (!indexed) return variable;
  // The index is taken to be an integer, as the caller must have seen to, so only the variable
  // itself can fail: it may be an error or not an array.
  return indexRule(variable, plainTypes().intResult);
}

CheckResult Checker::callRule(const ExprContext& context, const std::string& name,
                              std::span<const CheckResult> actual) {
  return callRule(context, name, lookupSymbol(context.scopes, name), actual);
}

CheckResult Checker::callRule(const ExprContext& context, const std::string& name, const SymbolAttr* symbol,
                              std::span<const CheckResult> actual) {
  if (symbol == nullptr) return Error{E::NotInScope{name}};
  const auto* function = symbol->symbolType.getIf<Type::FunctionType>();
  // A name that exists but is not a function is reported like a missing one.
  if (function == nullptr) return Error{E::NotInScope{name}};
  // Tested before the static rule, so a call that breaks both is an `ArgumentMismatch`. The
  // results are copied into the error because `actual` may view the checker's shared stack, whose
  // entries are removed soon after.
  if (!argsMatch(function->paramTypes, actual)) {
    return Error{E::ArgumentMismatch{name, symbol->symbolType, std::vector<CheckResult>(actual.begin(), actual.end())}};
  }
  if (context.inStatic && !symbol->symbolStatic) return Error{E::NonStaticMethodInStaticMethod{name}};
  return function->resultType;
}

namespace {

// The method call rule; `receiverContract` becomes the receiver's contract name when the receiver is a symbol of
// a contract type.
CheckResult dispatchRule(Checker& checker, const ExprContext& context, const std::string& receiver,
                         const std::string& method, std::span<const CheckResult> actual,
                         const std::string*& receiverContract) {
  // A contract's name is itself a symbol of its contract type, entered by `Checker::contract`, so
  // calls on a contract and calls on an object take the same path from here.
  const SymbolAttr* symbol = lookupSymbol(context.scopes, receiver);
  if (symbol == nullptr) return Error{E::NotInScope{receiver}};
  const auto* contract = symbol->symbolType.getIf<Type::ContractClass>();
  if (contract == nullptr) return Error{E::MethodCallOnNonObj{receiver}};
  // Set before the method is looked up, so the receiver is rewritten in the checked tree even when
  // the method is missing or misused. It points into the symbol table.
  receiverContract = &contract->contractType;
  // For a receiver `t` of the contract type `Token` and the method `check`, the symbol sought is
  // "Token.check".
  std::string member = qualifiedName(contract->contractType, method);
  const SymbolAttr* found = lookupSymbol(context.scopes, member);
  if (found != nullptr) {
    // A receiver spelled like its own contract type is the contract, any other is an object. The
    // contract needs a static method, the object one that is not static; this is settled before
    // the arguments are compared.
    bool onContract = receiver == contract->contractType;
    if (onContract && !found->symbolStatic) return Error{E::NonStaticMethodCallOnContract{method, receiver}};
    if (!onContract && found->symbolStatic) return Error{E::StaticMethodCallOnObj{method, receiver}};
  }
  // A missing member arrives as null and becomes `NotInScope` with the full member name.
  return checker.callRule(context, member, found, actual);
}

}  // namespace

// `expected` shapes the annotation only; the returned `type` is the node's own, so the parent
// applies its rule to the unconverted type. A `PrivKey` where `int` is expected is annotated `int`
// but returned as `PrivKey`.
Checker::ExprResult Checker::expr(const ExprContext& context, const Type& expected, const Expr<Parsed>& e,
                                  bool build) {
  // Comes first, so the limit is tested before this level calls itself for any child.
  guardDepth(e);
  using P = Expr<Parsed>;
  using C = Expr<Checked>;
  const Type& voidType = plainTypes().voidType;
  const Type& intType = plainTypes().intType;
  // The node's annotation: its own result matched against `expected`.
  auto annot = [&](const CheckResult& own, const SourceRange& range) {
    // Called only on the way to building a node, after the `build` tests below, so typing without
    // a tree adds nothing to the error count.
    return exprAnnotation(matchTypeInline(expected, own), range);
  };
  // Checks each expression of `items` against `Void`: their trees go to `trees`, and their own results are
  // returned, kept until the end of the full expression that asked for them.
  auto list = [&](const std::vector<ExprPtr<Parsed>>& items, std::vector<ExprPtr<Checked>>& trees) {
    if (build) trees.reserve(items.size());
    // The items are requested ahead of the loop that visits them; this affects speed, not results.
    for (const auto& item : items) prefetchNode(item.get());
    for (const auto& item : items) {
      ExprResult r = expr(context, voidType, *item, build);
      if (build) trees.push_back(std::move(r.expr));
      // Nested lists push above these entries and remove theirs before `expr` returns, so the
      // results of this list end up adjacent and in order.
      arguments_.push_back(std::move(r.type));
    }
    // Covers the last `items.size()` entries and removes them when destroyed. It cannot be copied
    // and is constructed directly in the caller's full expression, so the removal happens once.
    return ListResults(arguments_, items.size());
  };
  return std::visit(
      [&](const auto& v) -> ExprResult {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, typename P::BoolConst>) {
          const CheckResult& own = plainTypes().boolResult;
          if (!build) return {nullptr, own};
          return {makeCase<C, typename C::BoolConst>(v.boolVal, annot(own, v.annot)), own};
        } else if constexpr (std::is_same_v<V, typename P::IntConst>) {
          const CheckResult& own = plainTypes().intResult;
          if (!build) return {nullptr, own};
          return {make<C>(typename C::IntConst{v.intVal, annot(own, v.annot)}), own};
        } else if constexpr (std::is_same_v<V, typename P::BytesConst>) {
          const CheckResult& own = plainTypes().bytesResult;
          if (!build) return {nullptr, own};
          return {makeCase<C, typename C::BytesConst>(v.bytesVal, annot(own, v.annot)), own};
        } else if constexpr (std::is_same_v<V, typename P::Var>) {
          CheckResult own = varRule(context, v.variableName, lookup(context.scopes, v.variableName).result);
          if (!build) return {nullptr, std::move(own)};
          // The members of a braced list are evaluated from left to right, so `annot` reads `own`
          // before it is moved out. The cases below depend on the same order.
          return {makeCase<C, typename C::Var>(v.variableName, annot(own, v.annot)), std::move(own)};
        } else if constexpr (std::is_same_v<V, typename P::ArrayConst>) {
          std::vector<ExprPtr<Checked>> trees;
          // The list's results vanish at the end of this statement, so the rule has to return a
          // result of its own and not a view of them. The calls below do the same.
          CheckResult own = arrayRule(list(v.arrayVal, trees));
          if (!build) return {nullptr, std::move(own)};
          return {makeCase<C, typename C::ArrayConst>(std::move(trees), annot(own, v.annot)), std::move(own)};
        } else if constexpr (std::is_same_v<V, typename P::ArrayIndex>) {
          ExprResult array = expr(context, voidType, *v.arrayRef, build);
          // The index node is matched against `int` for its annotation, while `indexRule` judges
          // its own type again. An index of type `bool` therefore leaves an error on both the
          // index and this node.
          ExprResult index = expr(context, intType, *v.arrayIdx, build);
          CheckResult own = indexRule(array.type, index.type);
          if (!build) return {nullptr, std::move(own)};
          return {makeCase<C, typename C::ArrayIndex>(std::move(array.expr), std::move(index.expr),
                                                      annot(own, v.annot)),
                  std::move(own)};
        } else if constexpr (std::is_same_v<V, typename P::Slice>) {
          ExprResult array = expr(context, voidType, *v.sliceArray, build);
          ExprPtr<Checked> start;
          ExprPtr<Checked> end;
          // An absent bound stays null in the checked tree. Errors of the bounds stay on their own
          // nodes, as the slice's type follows from the sliced value alone.
          if (v.sliceStart) start = expr(context, intType, *v.sliceStart, build).expr;
          if (v.sliceEnd) end = expr(context, intType, *v.sliceEnd, build).expr;
          // Slicing gives `bytes` for a `SubBytes` value as well.
          CheckResult own = matchType(plainTypes().bytesType, array.type);
          if (!build) return {nullptr, std::move(own)};
          return {makeCase<C, typename C::Slice>(std::move(array.expr), std::move(start), std::move(end),
                                                 annot(own, v.annot)),
                  std::move(own)};
        } else if constexpr (std::is_same_v<V, typename P::UnaryExpr>) {
          ExprResult operand = expr(context, voidType, *v.uExpr, build);
          CheckResult own = unaryRule(v.unaryOp, operand.type);
          if (!build) return {nullptr, std::move(own)};
          return {makeCase<C, typename C::UnaryExpr>(v.unaryOp, std::move(operand.expr), annot(own, v.annot)),
                  std::move(own)};
        } else if constexpr (std::is_same_v<V, typename P::BinaryExpr>) {
          prefetchNode(v.rExpr.get());
          // Operands are checked against `Void`, so they keep their own types and a clash shows on
          // the operator's node: in `1 + true` the right operand is a `bool` without error and the
          // sum holds the mismatch.
          ExprResult left = expr(context, voidType, *v.lExpr, build);
          ExprResult right = expr(context, voidType, *v.rExpr, build);
          CheckResult own = binaryRule(v.binaryOp, left.type, right.type);
          if (!build) return {nullptr, std::move(own)};
          return {makeCase<C, typename C::BinaryExpr>(v.binaryOp, std::move(left.expr), std::move(right.expr),
                                                      annot(own, v.annot)),
                  std::move(own)};
        } else if constexpr (std::is_same_v<V, typename P::TernaryExpr>) {
          ExprResult cond = expr(context, plainTypes().ifCondType, *v.ternaryCond, build);
          ExprResult whenTrue = expr(context, voidType, *v.ternaryTrueBranch, build);
          ExprResult whenFalse = expr(context, voidType, *v.ternaryFalseBranch, build);
          CheckResult own = ternaryRule(cond.type, whenTrue.type, whenFalse.type);
          if (!build) return {nullptr, std::move(own)};
          return {makeCase<C, typename C::TernaryExpr>(std::move(cond.expr), std::move(whenTrue.expr),
                                                       std::move(whenFalse.expr), annot(own, v.annot)),
                  std::move(own)};
        } else if constexpr (std::is_same_v<V, typename P::Call>) {
          std::vector<ExprPtr<Checked>> trees;
          // The arguments are checked after this look-up but receive the scopes as const, so
          // checking them enters no symbol.
          const SymbolAttr* symbol = lookup(context.scopes, v.callFunc).attr;
          CheckResult own = callRule(context, v.callFunc, symbol, list(v.callParams, trees));
          if (!build) return {nullptr, std::move(own)};
          return {makeCase<C, typename C::Call>(v.callFunc, std::move(trees), annot(own, v.annot)), std::move(own)};
        } else {
          static_assert(std::is_same_v<V, typename P::Dispatch>);
          std::vector<ExprPtr<Checked>> trees;
          const std::string* contract = nullptr;
          CheckResult own = dispatchRule(*this, context, v.dispatchContract, v.dispatchMethod,
                                         list(v.dispatchParams, trees), contract);
          if (!build) return {nullptr, std::move(own)};
          // A receiver `t` of the contract type `Token` is written "Token t"; without a contract
          // symbol the text stays as parsed.
          std::string receiverText = contract ? joinWithSpace(*contract, v.dispatchContract) : v.dispatchContract.str();
          return {makeCase<C, typename C::Dispatch>(std::move(receiverText), v.dispatchMethod, std::move(trees),
                                                    annot(own, v.annot)),
                  std::move(own)};
        }
      },
      e.variant());
}

CheckResult typeOfExpr(const ScopeStack& scopes, bool inStatic, const Expr<SourceRange>& expr) {
  // A fresh checker per call: nodes would go on the heap, and its look-up cache starts empty and
  // ends with the call.
  return Checker(nullptr).typeOf(ExprContext{scopes, inStatic}, expr);
}

ExprPtr<CheckedAnnotation> checkExpr(const ScopeStack& scopes, bool inStatic, const Type& expected,
                                     const Expr<SourceRange>& expr) {
  // The error count goes away with this temporary checker, so callers read errors from the
  // annotations.
  return Checker(nullptr).expr(ExprContext{scopes, inStatic}, expected, expr).expr;
}

}  // namespace tarnex
