// The syntax-tree document: one object per node of a checked tree, and the file map around the trees.

#include <algorithm>
#include <type_traits>
#include <unordered_map>
#include <variant>

#include "document/Json.hpp"
#include "support/LargeStack.hpp"
#include "support/Utf8.hpp"
#include "syntax/SyntaxJson.hpp"

namespace tarnex {

namespace {

using A = CheckedAnnotation;

// An object of `members`, moved in; the printer decides their order.
template <class... Members>
JsonValue object(Members&&... members) {
  // The fold appends the members in argument order, but C++ leaves open the order in which a
  // caller's arguments are evaluated. Sibling subtrees may be encoded in either order, so encoding
  // one must not depend on another being done first.
  JsonObject built;
  built.reserve(sizeof...(Members));
  (built.push_back(std::forward<Members>(members)), ...);
  return JsonValue(std::move(built));
}

// Taking a `JsonValue` by value lets callers pass a text, a flag or a number and have it
// converted, while a finished subtree is moved along.
JsonMember member(const char* name, JsonValue value) { return JsonMember{name, std::move(value)}; }

JsonMember src(const A& annot) { return member("src", JsonValue(srcText(annot.range))); }

// The text of the type in a check result; the text of `Void`, empty, for an error.
JsonValue checkedTypeJson(const CheckResult& result) {
  const Type* type = result.type();
  return JsonValue(type ? showType(*type) : std::string());
}

// Builds the objects of one tree. Expressions and statements recurse once per level, each level asking the
// stack limit first.
class SyntaxTreeEncoder {
 public:
  // Nesting passes through `expr` and `statement`, which check the stack; the other methods reach
  // themselves again through neither. A new method that can nest within itself has to call
  // `guardDepth` too.
  JsonValue expr(const CheckedExpr& e);
  JsonValue statement(const CheckedStatement& s);
  JsonValue declaration(std::string_view nodeType, std::string_view name, const CheckedExpr& init, const A& annot);
  JsonValue param(const char* nodeType, const Param<A>& p);
  JsonValue staticProperty(const Static<A>& s) {
    return declaration("StaticProperty", s.staticName, *s.staticExpr, s.annot);
  }
  JsonValue constructor(const Constructor<A>& ctor);
  JsonValue body(const FuncBody<A>& body);
  JsonValue function(const Function<A>& func);
  JsonValue contract(const Contract<A>& c);
  JsonValue program(const CheckedProgram& p);

  // A null pointer becomes the default `JsonValue`, which is how an absent part shows as null.
  // Code that calls `expr` or `statement` on a dereferenced pointer relies on the part being
  // present.
  JsonValue optionalExpr(const ExprPtr<A>& e) { return e ? expr(*e) : JsonValue(); }
  JsonValue slot(const StatementPtr<A>& s) { return s ? statement(*s) : JsonValue(); }

  // The array of `encode` applied to each element of `list`, in order.
  template <class T, class Encode>
  JsonValue array(const std::vector<T>& list, Encode encode) {
    JsonArray elements;
    elements.reserve(list.size());
    for (const T& element : list) elements.push_back(encode(element));
    return JsonValue(std::move(elements));
  }

  // Dereferences each entry without a test, so unlike `slots` it needs a list without null
  // pointers.
  JsonValue exprs(const std::vector<ExprPtr<A>>& list) {
    return array(list, [this](const ExprPtr<A>& e) { return expr(*e); });
  }
  JsonValue slots(const std::vector<StatementPtr<A>>& list) {
    return array(list, [this](const StatementPtr<A>& s) { return slot(s); });
  }
  JsonValue params(const char* nodeType, const std::vector<ParamPtr<A>>& list) {
    return array(list, [this, nodeType](const ParamPtr<A>& p) { return param(nodeType, *p); });
  }

 private:
  // Ends the encoding, naming where `node` starts, when the stack is nearly used up.
  template <class Node>
  void guardDepth(const Node& node) const {
    // Called on entry, before the children are visited, so the encoding ends in a deliberate
    // throw. Partly built values are released as the exception unwinds, and no partial tree
    // reaches the caller.
    if (limit_.reached()) [[unlikely]] stopEntering(node);
  }
  // Apart from the hot path, so that finding the node's range costs it nothing.
  template <class Node>
  [[noreturn]] static void stopEntering(const Node& node) {
    stopNestingTooDeepAt(annot(node).range.srcStart);
  }

  // The encoder's sole state. Nothing from one tree carries over to the next, so one encoder can
  // take several trees in turn.
  StackLimit limit_;
};

// ---- Expressions ----

JsonValue SyntaxTreeEncoder::expr(const CheckedExpr& e) {
  // Depth counts here, not size: a thousand elements of one array all sit one level below it,
  // while a thousand unary operators around a variable take a thousand and one levels.
  guardDepth(e);
  using E = CheckedExpr;
  return std::visit(
      [&](const auto& v) -> JsonValue {
        using V = std::decay_t<decltype(v)>;
        // The branches are chosen at compile time, because a field such as `boolVal` belongs to
        // one alternative and a plain `if` would not compile for the others.
        if constexpr (std::is_same_v<V, E::BoolConst>) {
          return object(member("nodeType", "BoolConst"), member("value", v.boolVal), src(v.annot));
        } else if constexpr (std::is_same_v<V, E::IntConst>) {
          return object(member("nodeType", "IntConst"), member("value", v.intVal.toMpz()), src(v.annot));
        } else if constexpr (std::is_same_v<V, E::BytesConst>) {
          return object(member("nodeType", "BytesConst"), member("value", asmBytesJson(v.bytesVal)), src(v.annot));
        } else if constexpr (std::is_same_v<V, E::Var>) {
          return object(member("nodeType", "Variable"), member("name", v.variableName), src(v.annot));
        } else if constexpr (std::is_same_v<V, E::ArrayConst>) {
          return object(member("nodeType", "Array"), member("elements", exprs(v.arrayVal)), src(v.annot));
        } else if constexpr (std::is_same_v<V, E::ArrayIndex>) {
          return object(member("nodeType", "ArrayIndex"), member("arrayExpr", expr(*v.arrayRef)),
                        member("arrayIndex", expr(*v.arrayIdx)), src(v.annot));
        } else if constexpr (std::is_same_v<V, E::Slice>) {
          // The array is required and the bounds are optional: a slice without a start gives
          // "start" null and still encodes its end.
          return object(member("nodeType", "Slice"), member("arrayExpr", expr(*v.sliceArray)),
                        member("start", optionalExpr(v.sliceStart)), member("end", optionalExpr(v.sliceEnd)),
                        src(v.annot));
        } else if constexpr (std::is_same_v<V, E::UnaryExpr>) {
          return object(member("nodeType", "UnaryExpr"), member("name", unaryOpJson(v.unaryOp)),
                        member("expr", expr(*v.uExpr)), src(v.annot));
        } else if constexpr (std::is_same_v<V, E::BinaryExpr>) {
          return object(member("nodeType", "BinaryExpr"), member("name", binaryOpJson(v.binaryOp)),
                        member("lExpr", expr(*v.lExpr)), member("rExpr", expr(*v.rExpr)), src(v.annot));
        } else if constexpr (std::is_same_v<V, E::TernaryExpr>) {
          return object(member("nodeType", "TernaryExpr"), member("cond", expr(*v.ternaryCond)),
                        member("trueBranch", expr(*v.ternaryTrueBranch)),
                        member("falseBranch", expr(*v.ternaryFalseBranch)), src(v.annot));
        } else if constexpr (std::is_same_v<V, E::Call>) {
          return object(member("nodeType", "FunctionCall"), member("name", v.callFunc.str()),
                        member("params", exprs(v.callParams)), src(v.annot));
        } else {
          // The last branch names its variant, so a new alternative in the expression type stops
          // the build here until it gets a branch of its own.
          static_assert(std::is_same_v<V, E::Dispatch>);
          return object(member("nodeType", "MethodCall"), member("contractName", v.dispatchContract.str()),
                        member("methodName", v.dispatchMethod.str()), member("params", exprs(v.dispatchParams)),
                        src(v.annot));
        }
      },
      e.variant());
}

// ---- Parameters, properties and declarations ----

JsonValue SyntaxTreeEncoder::param(const char* nodeType, const Param<A>& p) {
  // The type shown is the declared one; of the annotation just the range is used, not the check
  // result.
  return object(member("nodeType", nodeType), member("type", showType(p.paramType)), member("name", p.paramName),
                src(p.annot));
}

JsonValue SyntaxTreeEncoder::declaration(std::string_view nodeType, std::string_view name, const CheckedExpr& init,
                                         const A& annot) {
  // The type comes from the check result in `annot`, unlike the declared type in `param`. The
  // initialiser goes through `expr`, which makes its own stack check.
  return object(member("nodeType", nodeType), member("type", checkedTypeJson(annot.result)), member("name", name),
                member("expr", expr(init)), src(annot));
}

// ---- Statements and constructors ----

JsonValue SyntaxTreeEncoder::statement(const CheckedStatement& s) {
  // A statement inside a block, branch or loop body comes back here, so a block in a loop in a
  // block passes three of these checks, apart from those of the expressions inside.
  guardDepth(s);
  using St = CheckedStatement;
  return std::visit(
      [&](const auto& v) -> JsonValue {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, St::Declare>) {
          return declaration("VariableDeclaration", v.declareVar, *v.declareExpr, v.annot);
        } else if constexpr (std::is_same_v<V, St::New>) {
          return object(member("nodeType", "NewContract"), member("contractTypeLeft", showType(v.contractTypeL)),
                        member("name", v.newObj), member("contractTypeRight", showType(v.contractTypeR)),
                        member("params", exprs(v.newParams)), src(v.annot));
        } else if constexpr (std::is_same_v<V, St::Assign>) {
          // An assignment without an index gives "index" null. A present index is turned into a
          // value directly, not through `expr`, so it adds no node object.
          return object(member("nodeType", "Assignment"), member("name", v.assignVar),
                        member("index", v.assignIndex ? JsonValue(*v.assignIndex) : JsonValue()),
                        member("expr", expr(*v.assignExpr)), src(v.annot));
        } else if constexpr (std::is_same_v<V, St::Require>) {
          return object(member("nodeType", "Requirement"), member("expr", expr(*v.verifyExpr)), src(v.annot));
        } else if constexpr (std::is_same_v<V, St::Exit>) {
          return object(member("nodeType", "Exit"), member("expr", expr(*v.statusExpr)), src(v.annot));
        } else if constexpr (std::is_same_v<V, St::If>) {
          // The true branch must be present, while a missing false branch goes through `slot` and
          // becomes null. `If` nodes nested in false branches deepen the recursion by one level
          // each.
          return object(member("nodeType", "If"), member("cond", expr(*v.ifCond)),
                        member("trueBranch", statement(*v.ifTrueBranch)), member("falseBranch", slot(v.ifFalseBranch)),
                        src(v.annot));
        } else if constexpr (std::is_same_v<V, St::Block>) {
          return object(member("nodeType", "Block"), member("stmts", slots(v.blockStmts)), src(v.annot));
        } else if constexpr (std::is_same_v<V, St::Loop>) {
          // The body is encoded once, whatever the count, which is itself shown as an expression.
          return object(member("nodeType", "Loop"), member("count", expr(*v.loopCount)),
                        member("body", statement(*v.loopBody)), src(v.annot));
        } else {
          // As with expressions, a new statement variant fails to compile here until it is
          // handled.
          static_assert(std::is_same_v<V, St::CodeSeparator>);
          return object(member("nodeType", "CodeSeparator"), src(v.annot));
        }
      },
      s.variant());
}

JsonValue SyntaxTreeEncoder::constructor(const Constructor<A>& ctor) {
  // The body object is built here and not by `body`, because a constructor holds a bare statement
  // list without the return expression that a regular function body needs.
  return object(member("nodeType", "Constructor"), member("params", params("Parameter", ctor.ctorParams)),
                member("body", object(member("nodeType", "FunctionBodyRegular"), member("stmts", slots(ctor.ctorBody)))),
                src(ctor.annot));
}

// ---- Functions, contracts and programs ----

JsonValue SyntaxTreeEncoder::body(const FuncBody<A>& b) {
  // The return expression is followed without a test, so a regular body must have one.
  if (const auto* regular = b.template getIf<FuncBody<A>::RegularBody>()) {
    return object(member("nodeType", "FunctionBodyRegular"), member("stmts", slots(regular->bodyStmts)),
                  member("return", expr(*regular->bodyReturn)));
  }
  const auto& items = selectVariant<FuncBody<A>::AsmBody>(b, "asmItems").asmItems;
  // `asmItemJson` is given `annotationJson` to show annotations, so inline items carry the
  // type-or-error pair where other nodes have the "src" text.
  return object(member("nodeType", "FunctionBodyAsm"),
                member("asm", array(items, [](const AsmPtr<A>& item) { return asmItemJson(annotationJson, *item); })));
}

JsonValue SyntaxTreeEncoder::function(const Function<A>& func) {
  // A name held as `C.f` shows as `f`; one without a dot stays whole.
  return object(member("nodeType", "FunctionDefinition"), member("name", nameAfterDot(func.funcName)),
                member("params", params("Parameter", func.funcParams)),
                member("returnType", showType(func.funcReturnType)), member("body", body(*func.funcBody)),
                member("visibility", visibilityJson(func.funcVisibility)), member("static", func.funcStatic),
                src(func.annot));
}

JsonValue SyntaxTreeEncoder::contract(const Contract<A>& c) {
  // Each list keeps its order in the tree. The lambdas capture `this`, so everything below the
  // contract runs against the same stack limit.
  return object(
      member("nodeType", "Contract"), member("name", c.contractName),
      member("properties", params("Property", c.contractParams)),
      member("statics", array(c.contractStatics, [this](const StaticPtr<A>& s) { return staticProperty(*s); })),
      member("constructor", c.contractConstructor ? constructor(*c.contractConstructor) : JsonValue()),
      member("functions", array(c.contractFunctions, [this](const FunctionPtr<A>& f) { return function(*f); })),
      src(c.annot));
}

JsonValue SyntaxTreeEncoder::program(const CheckedProgram& p) {
  // An absent import keeps its place in the array as null, whereas contracts are dereferenced and
  // must be present.
  return object(member("nodeType", "Program"), member("imports", array(p.programImports, jsonOptionalString)),
                member("contracts", array(p.programContracts, [this](const ContractPtr<A>& c) { return contract(*c); })),
                src(p.annot));
}

// Runs `encode` with a fresh encoder.
template <class Encode>
JsonValue encodeWithEncoder(Encode encode) {
  // The encoder lives for this call alone, so each entry function that comes through here starts
  // with its own stack limit.
  SyntaxTreeEncoder encoder;
  return encode(encoder);
}

}  // namespace

// ---- Entries ----

JsonValue exprJson(const CheckedExpr& expr) {
  return encodeWithEncoder([&](SyntaxTreeEncoder& e) { return e.expr(expr); });
}

JsonValue paramJson(const Param<CheckedAnnotation>& param) {
  return encodeWithEncoder([&](SyntaxTreeEncoder& e) { return e.param("Parameter", param); });
}

JsonValue propertyJson(const Param<CheckedAnnotation>& property) {
  return encodeWithEncoder([&](SyntaxTreeEncoder& e) { return e.param("Property", property); });
}

JsonValue staticJson(const Static<CheckedAnnotation>& property) {
  return encodeWithEncoder([&](SyntaxTreeEncoder& e) { return e.staticProperty(property); });
}

JsonValue declarationJson(std::string_view nodeType, std::string_view name, const CheckedExpr& init,
                          const CheckedAnnotation& annot) {
  return encodeWithEncoder([&](SyntaxTreeEncoder& e) { return e.declaration(nodeType, name, init, annot); });
}

JsonValue statementJson(const CheckedStatement& stmt) {
  return encodeWithEncoder([&](SyntaxTreeEncoder& e) { return e.statement(stmt); });
}

JsonValue statementSlotJson(const StatementPtr<CheckedAnnotation>& stmt) {
  return encodeWithEncoder([&](SyntaxTreeEncoder& e) { return e.slot(stmt); });
}

JsonValue constructorJson(const Constructor<CheckedAnnotation>& ctor) {
  return encodeWithEncoder([&](SyntaxTreeEncoder& e) { return e.constructor(ctor); });
}

JsonValue funcBodyJson(const FuncBody<CheckedAnnotation>& body) {
  return encodeWithEncoder([&](SyntaxTreeEncoder& e) { return e.body(body); });
}

JsonValue annotationJson(const CheckedAnnotation& annot) {
  // `error()` decides the case, and `type()` is followed when there is no error, relying on a
  // result holding one or the other. No encoder is needed, since no child nodes are visited.
  const Error* error = annot.result.error();
  JsonValue result = error ? object(member("Left", errorMessage(*error)))
                           : object(member("Right", showType(*annot.result.type())));
  return JsonValue(JsonArray{std::move(result), rangeJson(annot.range)});
}

JsonValue functionJson(const Function<CheckedAnnotation>& func) {
  return encodeWithEncoder([&](SyntaxTreeEncoder& e) { return e.function(func); });
}

JsonValue contractJson(const Contract<CheckedAnnotation>& contract) {
  return encodeWithEncoder([&](SyntaxTreeEncoder& e) { return e.contract(contract); });
}

JsonValue programJson(const CheckedProgram& program) {
  return encodeWithEncoder([&](SyntaxTreeEncoder& e) { return e.program(program); });
}

JsonValue astMapJson(const std::vector<std::pair<std::string, ProgramPtr<CheckedAnnotation>>>& files) {
  // Greatest name first; of equal names the earlier file first, so that the later one is added last and stays.
  std::vector<std::size_t> order(files.size());
  // Indices are sorted because `files` is const and owns the pairs. For files named a, b, a the
  // order becomes 1, 0, 2: member b comes first, then a with the tree of file 0, which the tree of
  // file 2 then replaces.
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return files[a].first > files[b].first; });
  SyntaxTreeEncoder e;
  JsonObject members;
  members.reserve(files.size());
  std::unordered_map<std::string, std::size_t> positions;
  for (std::size_t index : order) {
    // The name as the printer shows it.
    std::string name = withoutSurrogates(files[index].first);
    // Encoded before the lookup, so a tree that is later replaced can still stop the run by its
    // depth.
    JsonValue tree = e.program(*files[index].second);
    // `members.size()` is the place a new member is about to take. `name` is passed as an lvalue,
    // so the map keeps a copy and the string can still be moved into the member below.
    auto [at, isNew] = positions.try_emplace(name, members.size());
    if (isNew) {
      members.push_back(JsonMember{std::move(name), std::move(tree)});
    } else {
      // A smaller name that prints the same: its tree replaces the earlier one in place.
      members[at->second].value = std::move(tree);
    }
  }
  return JsonValue(std::move(members));
}

std::string astJsonText(const std::vector<std::pair<std::string, ProgramPtr<CheckedAnnotation>>>& files) {
  // The whole value is built before any text is made, so a stop in one file leaves no text for the
  // others either.
  return renderJson(astMapJson(files));
}

}  // namespace tarnex
