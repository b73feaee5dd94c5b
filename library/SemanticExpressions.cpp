// Expression typing and checking: the acceptance rule between types, the typing rule of every expression variant,
// calls and method calls, and the rebuilding of expression trees with their results.
//
// A node's own type follows from its children's own types, so one walk gives every node both its type and its
// annotation (the type matched against what its context expects); no subtree is typed twice.

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "SemanticChecker.hpp"
#include "support/Prefetch.hpp"

namespace tarnex {

namespace {

using E = Error;

CheckResult mismatch(const Type& expected, const Type& actual) { return Error{E::TypeMismatch{expected, actual}}; }

// The byte subtypes, such as `PubKey` and `Sig`, count as bytes here, so operators that accept
// bytes accept them too.
bool isBytesLike(const Type& type) { return type.is<Type::Bytes>() || type.is<Type::SubBytes>(); }

// A private key may be used as a number, which is why arithmetic accepts `PrivKey` beside `Int`.
bool isIntLike(const Type& type) { return type.is<Type::Int>() || type.is<Type::PrivKey>(); }

// Other types give false, and so does an array of size -1, which `matchType` treats as an open
// size.
bool isEmptyArrayType(const Type& type) {
  const auto* array = type.getIf<Type::Array>();
  return array != nullptr && array->size == 0;
}

// The rules of `matchType` below arrays: an error, a new type, or nothing when the result is `actual` itself.
std::optional<CheckResult> matchLeaf(const Type& expected, const Type& actual) {
  // The two widenings: a `PrivKey` is accepted as `Int` and a byte subtype as `Bytes`, and the
  // result is the wider type. They do not work the other way, so an `Int` is refused where a
  // `PrivKey` is expected.
  if (expected.is<Type::Int>() && actual.is<Type::PrivKey>()) return CheckResult(plainTypes().intType);
  if (expected.is<Type::Bytes>() && actual.is<Type::SubBytes>()) return CheckResult(plainTypes().bytesType);
  // A condition may be a bool, an int or bytes. A subtype such as `Sig` is widened to bytes, while
  // the others keep their own type. `PrivKey` is not in this list and falls through to the
  // equality test.
  if (expected.is<Type::IfCond>() && (actual.is<Type::Bool>() || isBytesLike(actual) || actual.is<Type::Int>())) {
    if (actual.is<Type::SubBytes>()) return CheckResult(plainTypes().bytesType);
    return std::nullopt;
  }
  // `Void` as the expected type means that the context sets no demand, so the actual type passes
  // unchanged. A contract type is the exception and gives an error.
  if (expected.is<Type::Void>()) {
    if (const auto* contract = actual.getIf<Type::ContractClass>()) {
      return CheckResult(Error{E::ContractTypeNotInferable{contract->contractType}});
    }
    return std::nullopt;
  }
  if (eqType(expected, actual)) return std::nullopt;
  return mismatch(expected, actual);
}

}  // namespace

// Arrays are matched level by level in a loop, since an inferred array type is as deep as its literal.
CheckResult matchType(const Type& expected, const CheckResult& actual) {
  // This test comes first, so an expected array of size 0 is reported even when the actual result
  // is itself an error.
  if (isEmptyArrayType(expected)) return Error{E::EmptyArray{}};
  if (actual.isError()) return actual;
  const Type* want = &expected;
  const Type* have = actual.type();
  // Holds the sizes of the actual type, outermost first, as pointers into `actual`, which outlives
  // this call. They are needed only if the innermost type is widened.
  std::vector<const mpz_class*> sizes;
  while (true) {
    const auto* wantArray = want->getIf<Type::Array>();
    const auto* haveArray = have->getIf<Type::Array>();
    if (wantArray == nullptr || haveArray == nullptr) break;
    // An expected size of -1 accepts any size. On other differing sizes the loop stops with both
    // sides still arrays, and `matchLeaf` then reports the two types at this level as a mismatch.
    if (wantArray->size != -1 && wantArray->size != haveArray->size) break;
    sizes.push_back(&haveArray->size);
    want = wantArray->elementType.get();
    have = haveArray->elementType.get();
    // The test at the top sees only the outermost level, so each inner level of the expected type
    // is tested as it is reached.
    if (isEmptyArrayType(*want)) return Error{E::EmptyArray{}};
  }
  std::optional<CheckResult> leaf = matchLeaf(*want, *have);
  // No change at the innermost level means the actual type stands as it is, with its real sizes
  // even where the expected size was -1.
  if (!leaf) return actual;
  if (leaf->isError() || sizes.empty()) return *leaf;
  Type result = *leaf->type();
  // Rebuilds from the inside out. Two `PrivKey` elements nested in three rows, matched against
  // ints of the same shape, leave sizes 3 and 2; walked in reverse, they give an `int` array of 2,
  // then an array of 3 of those.
  for (auto size = sizes.rbegin(); size != sizes.rend(); ++size) result = arrayType(std::move(result), **size);
  return result;
}

// Finds the type both sides can share by trying each as the expected one. With `PrivKey` on the
// left and `Int` on the right the first try fails, and the second accepts the key as an `Int`.
// When both fail, the error names the two whole types, left first, whatever inner mismatch was
// found.
CheckResult unifyTypes(const CheckResult& left, const CheckResult& right) {
  if (left.isError()) return left;
  if (right.isError()) return right;
  CheckResult forward = matchType(*left.type(), right);
  if (forward.isType()) return forward;
  CheckResult backward = matchType(*right.type(), left);
  if (backward.isType()) return backward;
  return mismatch(*left.type(), *right.type());
}

bool argsMatch(const std::vector<Type>& paramTypes, const std::vector<CheckResult>& actual) {
  // The count is compared first, which also keeps `paramTypes[i]` in range below.
  if (paramTypes.size() != actual.size()) return false;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    // An argument that is itself an error counts as not matching, so the call is then reported as
    // an argument mismatch that carries this error among the actual results.
    if (matchType(paramTypes[i], actual[i]).isError()) return false;
  }
  return true;
}

namespace {

// `matchType(expected, actual)` when that is an error, else `result`.
CheckResult requireThen(const Type& expected, const CheckResult& actual, Type result) {
  // `matched` serves only as a test: a `PrivKey` operand of a negation passes as `Int`, and the
  // caller's `result` is what becomes the type.
  CheckResult matched = matchType(expected, actual);
  if (matched.isError()) return matched;
  return result;
}

// Both operands must match their types, the left one first.
CheckResult operandsThen(const Type& leftWant, const CheckResult& left, const Type& rightWant,
                         const CheckResult& right, Type result) {
  // Both operands have been typed before this call, so the order decides only which error is
  // passed on when both sides fail.
  CheckResult l = matchType(leftWant, left);
  if (l.isError()) return l;
  CheckResult r = matchType(rightWant, right);
  if (r.isError()) return r;
  return result;
}

bool isSigHashType(const Type& type) {
  const auto* sub = type.getIf<Type::SubBytes>();
  return sub != nullptr && sub->bytesType == BytesType::SigHashType;
}

CheckResult addRule(const CheckResult& left, const CheckResult& right) {
  if (left.isError()) return left;
  // The left operand selects between addition and joining. `PrivKey` + `PrivKey` gives `Int`,
  // `Sig` + `Bytes` gives `Bytes`, and `Int` + `Bytes` is a mismatch that expects an `Int` on the
  // right.
  if (isIntLike(*left.type())) return matchType(plainTypes().intType, right);
  if (isBytesLike(*left.type())) return matchType(plainTypes().bytesType, right);
  // Reached when the left side is neither a number nor bytes, such as a bool; the right operand is
  // not looked at, so an error there does not replace this one.
  return Error{E::PlusOperatorMisuse{}};
}

// `And`, `Or` and `Xor`: both operands are typed before either is compared.
CheckResult bitwiseRule(const CheckResult& left, const CheckResult& right) {
  if (left.isError()) return left;
  if (right.isError()) return right;
  // Two `SigHashType` operands keep that subtype, so flags can be combined and still be used as
  // flags. Any other pair of byte types, even two of the same subtype, is widened to `Bytes`.
  if (isSigHashType(*left.type()) && isSigHashType(*right.type())) return left;
  CheckResult l = matchType(plainTypes().bytesType, left);
  if (l.isError()) return l;
  return matchType(plainTypes().bytesType, right);
}

CheckResult binaryRule(BinaryOp op, const CheckResult& left, const CheckResult& right) {
  const Type& i = plainTypes().intType;
  const Type& b = plainTypes().boolType;
  switch (op) {
    case BinaryOp::Add:
      return addRule(left, right);
    case BinaryOp::Sub:
    case BinaryOp::Mul:
    case BinaryOp::Div:
    case BinaryOp::Mod:
      return operandsThen(i, left, i, right, i);
    case BinaryOp::And:
    case BinaryOp::Or:
    case BinaryOp::Xor:
      return bitwiseRule(left, right);
    case BinaryOp::BoolAnd:
    case BinaryOp::BoolOr:
      return operandsThen(b, left, b, right, b);
    case BinaryOp::Equal:
    case BinaryOp::Neq: {
      // Equality needs a shared type but not equal ones, so an `Int` can be compared with a
      // `PrivKey`. The shared type is then dropped, as the comparison itself is a bool.
      CheckResult unified = unifyTypes(left, right);
      if (unified.isError()) return unified;
      return b;
    }
    case BinaryOp::LessThan:
    case BinaryOp::LessThanOrEqual:
    case BinaryOp::GreaterThan:
    case BinaryOp::GreaterThanOrEqual:
      return operandsThen(i, left, i, right, b);
    case BinaryOp::LShift:
    case BinaryOp::RShift:
      // The shifted value is bytes and the shift count an int, so the two operands are held to
      // different types.
      return operandsThen(plainTypes().bytesType, left, i, right, plainTypes().bytesType);
  }
  // The cases above return directly, so only an operator value outside them arrives here.
  return Error{E::UnexpectedBinaryOperator{showBinaryOp(op)}};
}

CheckResult unaryRule(UnaryOp op, const CheckResult& operand) {
  switch (op) {
    case UnaryOp::Not:
      return requireThen(plainTypes().boolType, operand, plainTypes().boolType);
    case UnaryOp::Invert:
      return requireThen(plainTypes().bytesType, operand, plainTypes().bytesType);
    case UnaryOp::Negate:
      // Leaves the switch for the shared return below, where a negated `PrivKey` gives an `Int`.
      break;
  }
  return requireThen(plainTypes().intType, operand, plainTypes().intType);
}

CheckResult varRule(const ExprContext& context, const std::string& name) {
  const SymbolAttr* symbol = lookupSymbol(context.scopes, name);
  // Scope is tested before the static rule, so an unknown "this.x" in a static function is
  // reported as not in scope.
  if (symbol == nullptr) return Error{E::NotInScope{name}};
  if (context.inStatic && name.starts_with("this.")) return Error{E::NonStaticVarInStaticMethod{name}};
  return symbol->symbolType;
}

// The element results folded from the right onto the first element's.
CheckResult arrayRule(const std::vector<CheckResult>& elements) {
  // An empty literal gets size 0 with element `Void`. It has no element to take a type from, yet
  // still needs a result.
  if (elements.empty()) return arrayType(Type::Void{}, 0);
  CheckResult combined = elements.front();
  // Counts down to 1 and never reaches 0, so the unsigned index cannot wrap, and a single element
  // skips the loop. For `PrivKey`, `Int`, `PrivKey` the last and first agree on `PrivKey`, the
  // middle one then widens that to `Int`, and the literal becomes an `Int` array of 3.
  for (std::size_t k = elements.size() - 1; k >= 1; --k) combined = unifyTypes(elements[k], combined);
  if (combined.isError()) return combined;
  return arrayType(*combined.type(), static_cast<unsigned long>(elements.size()));
}

CheckResult indexRule(const CheckResult& array, const CheckResult& index) {
  // The index is tested before the array, so its error wins when both are wrong. Bytes are not an
  // array here and give `UnexpectNonArray`.
  CheckResult matched = matchType(plainTypes().intType, index);
  if (matched.isError()) return matched;
  if (array.isError()) return array;
  const auto* arrayOf = array.type()->getIf<Type::Array>();
  if (arrayOf == nullptr) return Error{E::UnexpectNonArray{*array.type()}};
  return *arrayOf->elementType;
}

CheckResult ternaryRule(const CheckResult& cond, const CheckResult& whenTrue, const CheckResult& whenFalse) {
  // A bad condition hides any disagreement between the branches, which are compared only after it
  // passes.
  CheckResult matched = matchType(Type::IfCond{}, cond);
  if (matched.isError()) return matched;
  return unifyTypes(whenTrue, whenFalse);
}

// The receiver's contract name when it is a symbol of a contract type.
const std::string* receiverContract(const ExprContext& context, const std::string& receiver) {
  // The returned pointer refers to text inside the symbol entry, so use it only while that scope
  // entry exists.
  const SymbolAttr* symbol = lookupSymbol(context.scopes, receiver);
  if (symbol == nullptr) return nullptr;
  const auto* contract = symbol->symbolType.getIf<Type::ContractClass>();
  return contract ? &contract->contractType : nullptr;
}

}  // namespace

// Works on the name alone, with no `Var` node. With `indexed`, a plain int type stands in for the
// index result, so the only things left to fail are the variable lookup and its being an array;
// the result is then the element type.
CheckResult Checker::assignTargetType(const ExprContext& context, const std::string& name, bool indexed) {
  CheckResult variable = varRule(context, name);
  if (!indexed) return variable;
  return indexRule(variable, plainTypes().intType);
}

CheckResult Checker::callRule(const ExprContext& context, const std::string& name, std::vector<CheckResult> actual) {
  const SymbolAttr* symbol = lookupSymbol(context.scopes, name);
  if (symbol == nullptr) return Error{E::NotInScope{name}};
  const auto* function = symbol->symbolType.getIf<Type::FunctionType>();
  // A name bound to something other than a function gets the same error as an unknown name.
  if (function == nullptr) return Error{E::NotInScope{name}};
  // Arguments are compared before the static rule, so a call that breaks both reports the
  // mismatch. The actual types are moved into the error, which ends their use here.
  if (!argsMatch(function->paramTypes, actual)) {
    return Error{E::ArgumentMismatch{name, symbol->symbolType, std::move(actual)}};
  }
  if (context.inStatic && !symbol->symbolStatic) return Error{E::NonStaticMethodInStaticMethod{name}};
  return *function->resultType;
}

namespace {

CheckResult dispatchRule(Checker& checker, const ExprContext& context, const std::string& receiver,
                         const std::string& method, std::vector<CheckResult> actual) {
  const SymbolAttr* symbol = lookupSymbol(context.scopes, receiver);
  if (symbol == nullptr) return Error{E::NotInScope{receiver}};
  const auto* contract = symbol->symbolType.getIf<Type::ContractClass>();
  if (contract == nullptr) return Error{E::MethodCallOnNonObj{receiver}};
  // Methods are stored in scope under contract name, "." and method name, so `bar` on an object of
  // contract `Foo` is looked up as `Foo.bar`.
  std::string member = qualifiedName(contract->contractType, method);
  if (const SymbolAttr* found = lookupSymbol(context.scopes, member)) {
    // A receiver spelled like its contract is the contract itself, which allows only static
    // methods; any other receiver is an object, which allows only non-static ones.
    bool onContract = receiver == contract->contractType;
    if (onContract && !found->symbolStatic) return Error{E::NonStaticMethodCallOnContract{method, receiver}};
    if (!onContract && found->symbolStatic) return Error{E::StaticMethodCallOnObj{method, receiver}};
  }
  // A method that was not found also goes on to `callRule`, which reports it as not in scope under
  // its full name. For a found one, it checks the arguments and gives the return type.
  return checker.callRule(context, member, std::move(actual));
}

}  // namespace

// Types the children, combines their own types through a rule function, and matches that result
// against `expected` for the annotation. The own type, not the matched one, is returned, so the
// parent's rule sees what the expression really is. With `build` false the same typing is done but
// the tree pointer is null.
Checker::ExprResult Checker::expr(const ExprContext& context, const Type& expected, const Expr<Parsed>& e,
                                  bool build) {
  // Runs on each entry, because nesting in the source becomes recursion here.
  guardDepth();
  using P = Expr<Parsed>;
  using C = Expr<Checked>;
  const Type& voidType = plainTypes().voidType;
  const Type& intType = plainTypes().intType;
  // The node's annotation: its own result matched against `expected`.
  auto annot = [&](const CheckResult& own, const SourceRange& range) {
    // A child's error stays an error after matching, unless `expected` is an empty array, so the
    // parents that take it over in their own type carry it in their annotations as well.
    return Checked{matchType(expected, own), range};
  };
  // Checks each expression of `list` against `Void`, collecting trees and types.
  auto list = [&](const std::vector<ExprPtr<Parsed>>& items, std::vector<ExprPtr<Checked>>& trees,
                  std::vector<CheckResult>& types) {
    // `types` is filled in both modes because the rules need it; `trees` stays empty when nothing
    // is built.
    if (build) trees.reserve(items.size());
    types.reserve(items.size());
    // Requests the nodes early, before the loop below visits them one at a time; it has no effect
    // on the results.
    for (const auto& item : items) prefetchNode(item.get());
    for (const auto& item : items) {
      ExprResult r = expr(context, voidType, *item, build);
      if (build) trees.push_back(std::move(r.expr));
      types.push_back(std::move(r.type));
    }
  };
  return std::visit(
      [&](const auto& v) -> ExprResult {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, typename P::BoolConst>) {
          CheckResult own = plainTypes().boolType;
          if (!build) return {nullptr, own};
          return {make<C>(typename C::BoolConst{v.boolVal, annot(own, v.annot)}), own};
        } else if constexpr (std::is_same_v<V, typename P::IntConst>) {
          CheckResult own = intType;
          if (!build) return {nullptr, own};
          return {make<C>(typename C::IntConst{v.intVal, annot(own, v.annot)}), own};
        } else if constexpr (std::is_same_v<V, typename P::BytesConst>) {
          CheckResult own = plainTypes().bytesType;
          if (!build) return {nullptr, own};
          return {make<C>(typename C::BytesConst{v.bytesVal, annot(own, v.annot)}), own};
        } else if constexpr (std::is_same_v<V, typename P::Var>) {
          CheckResult own = varRule(context, v.variableName);
          if (!build) return {nullptr, own};
          return {make<C>(typename C::Var{v.variableName, annot(own, v.annot)}), own};
        } else if constexpr (std::is_same_v<V, typename P::ArrayConst>) {
          std::vector<ExprPtr<Checked>> trees;
          std::vector<CheckResult> types;
          list(v.arrayVal, trees, types);
          CheckResult own = arrayRule(types);
          if (!build) return {nullptr, own};
          return {make<C>(typename C::ArrayConst{std::move(trees), annot(own, v.annot)}), own};
        } else if constexpr (std::is_same_v<V, typename P::ArrayIndex>) {
          ExprResult array = expr(context, voidType, *v.arrayRef, build);
          // The index is matched against `Int` for its own annotation, and its type is also passed
          // to `indexRule`, so a wrong index marks both the index and the whole expression.
          ExprResult index = expr(context, intType, *v.arrayIdx, build);
          CheckResult own = indexRule(array.type, index.type);
          if (!build) return {nullptr, own};
          return {make<C>(typename C::ArrayIndex{std::move(array.expr), std::move(index.expr), annot(own, v.annot)}),
                  own};
        } else if constexpr (std::is_same_v<V, typename P::Slice>) {
          ExprResult array = expr(context, voidType, *v.sliceArray, build);
          ExprPtr<Checked> start;
          ExprPtr<Checked> end;
          // Either bound may be left out, and its tree then stays null. A bound's error is
          // recorded in its own annotation only; the type of the slice depends on the sliced value
          // alone.
          if (v.sliceStart) start = expr(context, intType, *v.sliceStart, build).expr;
          if (v.sliceEnd) end = expr(context, intType, *v.sliceEnd, build).expr;
          CheckResult own = matchType(plainTypes().bytesType, array.type);
          if (!build) return {nullptr, own};
          return {make<C>(typename C::Slice{std::move(array.expr), std::move(start), std::move(end),
                                            annot(own, v.annot)}),
                  own};
        } else if constexpr (std::is_same_v<V, typename P::UnaryExpr>) {
          ExprResult operand = expr(context, voidType, *v.uExpr, build);
          CheckResult own = unaryRule(v.unaryOp, operand.type);
          if (!build) return {nullptr, own};
          return {make<C>(typename C::UnaryExpr{v.unaryOp, std::move(operand.expr), annot(own, v.annot)}), own};
        } else if constexpr (std::is_same_v<V, typename P::BinaryExpr>) {
          prefetchNode(v.rExpr.get());
          // Operands are checked against `Void` and so keep their own types; a clash between them
          // is found by `binaryRule` and placed on this node, whose range covers both.
          ExprResult left = expr(context, voidType, *v.lExpr, build);
          ExprResult right = expr(context, voidType, *v.rExpr, build);
          CheckResult own = binaryRule(v.binaryOp, left.type, right.type);
          if (!build) return {nullptr, own};
          return {make<C>(typename C::BinaryExpr{v.binaryOp, std::move(left.expr), std::move(right.expr),
                                                 annot(own, v.annot)}),
                  own};
        } else if constexpr (std::is_same_v<V, typename P::TernaryExpr>) {
          ExprResult cond = expr(context, plainTypes().ifCondType, *v.ternaryCond, build);
          ExprResult whenTrue = expr(context, voidType, *v.ternaryTrueBranch, build);
          ExprResult whenFalse = expr(context, voidType, *v.ternaryFalseBranch, build);
          CheckResult own = ternaryRule(cond.type, whenTrue.type, whenFalse.type);
          if (!build) return {nullptr, own};
          return {make<C>(typename C::TernaryExpr{std::move(cond.expr), std::move(whenTrue.expr),
                                                  std::move(whenFalse.expr), annot(own, v.annot)}),
                  own};
        } else if constexpr (std::is_same_v<V, typename P::Call>) {
          std::vector<ExprPtr<Checked>> trees;
          std::vector<CheckResult> types;
          list(v.callParams, trees, types);
          // `types` is moved away here and must not be used afterwards; `trees` is separate and
          // goes into the node below.
          CheckResult own = callRule(context, v.callFunc, std::move(types));
          if (!build) return {nullptr, own};
          return {make<C>(typename C::Call{v.callFunc, std::move(trees), annot(own, v.annot)}), own};
        } else {
          static_assert(std::is_same_v<V, typename P::Dispatch>);
          std::vector<ExprPtr<Checked>> trees;
          std::vector<CheckResult> types;
          list(v.dispatchParams, trees, types);
          CheckResult own = dispatchRule(*this, context, v.dispatchContract, v.dispatchMethod, std::move(types));
          if (!build) return {nullptr, own};
          // For a receiver of contract type, the rebuilt node holds the contract name joined with
          // the receiver's name, so later stages can find the contract without a scope lookup.
          // Otherwise the receiver's text is kept as written.
          const std::string* contract = receiverContract(context, v.dispatchContract);
          std::string receiverText = contract ? joinWithSpace(*contract, v.dispatchContract) : v.dispatchContract;
          return {make<C>(typename C::Dispatch{std::move(receiverText), v.dispatchMethod, std::move(trees),
                                               annot(own, v.annot)}),
                  own};
        }
      },
      e.variant());
}

// Gives only the type or the error, with no annotated tree. The work runs on a large stack, as
// deep nesting leads to deep recursion.
CheckResult typeOfExpr(const ScopeStack& scopes, bool inStatic, const Expr<SourceRange>& expr) {
  return runOnLargeStack([&] { return Checker(nullptr).typeOf(ExprContext{scopes, inStatic}, expr); });
}

// Keeps the tree and drops the separate type, as the root's annotation already holds the result
// matched against `expected`. A failed check still returns a tree, with its errors in the
// annotations.
ExprPtr<CheckedAnnotation> checkExpr(const ScopeStack& scopes, bool inStatic, const Type& expected,
                                     const Expr<SourceRange>& expr) {
  return runOnLargeStack([&] { return Checker(nullptr).expr(ExprContext{scopes, inStatic}, expected, expr).expr; });
}

}  // namespace tarnex
