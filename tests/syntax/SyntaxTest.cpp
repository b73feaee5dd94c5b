/*
 * Checks syntax trees from several sides: how types, operator names and asm items print and turn
 * into JSON, how trees compare, when field selectors stop, and whether very deep trees can be
 * folded, compared and freed. Most tests walk a table of cases in one loop, with SCOPED_TRACE
 * naming the failing row. Small lambdas and the builders sampleFunction and sampleContract make
 * the inputs, and the equality tests hand these to an eq function together with a comparator for
 * annotations. That comparator is sameLabel where the result alone matters, and a counting or
 * logging lambda where the order of comparisons does. The depth tests build their trees in loops
 * and then check annotation counts, reference counts and text sizes.
 */
#include "syntax/Syntax.hpp"
#include "helpers/SmallStack.hpp"
#include "helpers/SyntaxTrees.hpp"
#include "support/Utf8.hpp"
#include "syntax/SyntaxDebugText.hpp"
#include "syntax/SyntaxEquality.hpp"
#include "syntax/SyntaxFold.hpp"
#include "syntax/SyntaxJson.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tarnex {
namespace {

using tarnex::testutil::onSmallStack;
using testutil::lbinary;
using testutil::lbool;
using testutil::lint;
using testutil::lop;
using testutil::lparam;
using testutil::lrequire;
using testutil::lsep;
using testutil::lvar;

// Trees in these tests are annotated with labels, so visiting orders read as lists of names.
using A = std::string;
using E = Expr<A>;
using St = Statement<A>;
using Body = FuncBody<A>;
using Item = Asm<A>;
using Labels = std::vector<std::string>;

// The eq functions take the annotation comparison as an argument. This one compares whole label
// strings, so two trees with the same shape but one different label count as unequal.
const auto sameLabel = std::equal_to<A>{};

// ---- Types ----

TEST(SyntaxType, ShowTypeText) {
  // 2^70 is 1180591620717411303424, which does not fit in 64 bits, so the row using it fails if an
  // array size is narrowed on its way to the text.
  const mpz_class big = mpz_class(1) << 70;
  // The rows fix three printing rules. Nested arrays list the innermost size first, so an array of
  // 2 over an array of 3 gives int[3][2]. A size of -1 means no size and prints as [], while 0 and
  // -5 print as numbers. A function type prints its parameters but not its result, which is why a
  // function returning int with no parameters is just "()".
  const struct {
    Type type;
    std::string text;
  } cases[] = {
      {Type::Bool{}, "bool"},
      {Type::Int{}, "int"},
      {Type::Bytes{}, "bytes"},
      {Type::PrivKey{}, "PrivKey"},
      {Type::SubBytes{BytesType::PubKey}, "PubKey"},
      {Type::SubBytes{BytesType::SigHashPreimage}, "SigHashPreimage"},
      {Type::SubBytes{BytesType::OpCodeType}, "OpCodeType"},
      {Type::ContractClass{"Token"}, "Token"},
      {Type::ContractClass{""}, ""},
      {Type::Void{}, ""},
      {Type::IfCond{}, "if condition type"},
      {arrayType(arrayType(Type::Int{}, 3), 2), "int[3][2]"},
      {arrayType(arrayType(Type::Int{}, -1), 2), "int[][2]"},
      {arrayType(Type::Int{}, -1), "int[]"},
      {arrayType(Type::SubBytes{BytesType::Sig}, -1), "Sig[]"},
      {arrayType(Type::Int{}, 0), "int[0]"},
      {arrayType(Type::Int{}, -5), "int[-5]"},
      {arrayType(Type::Int{}, big), "int[1180591620717411303424]"},
      {functionType({}, Type::Int{}), "()"},
      {functionType({Type::Int{}, Type::Bytes{}}, Type::Bool{}), "(int, bytes)"},
      {functionType({functionType({Type::Int{}}, Type::Bool{})}, Type::Void{}), "((int))"},
      {arrayType(functionType({Type::Int{}}, Type::Bool{}), 2), "(int)[2]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(showType(c.type), c.text);
    // Type text gets no parentheses of its own even at precedence 11, and the last argument is
    // appended directly behind it.
    EXPECT_EQ(debugTextAt(11, c.type, "!"), c.text + "!");
  }
  // An empty list still prints its brackets, and the trailing text follows the closing one.
  EXPECT_EQ(debugTextList(std::vector<Type>{}, "."), "[].");
  EXPECT_EQ(debugTextList(std::vector<Type>{Type::Int{}, arrayType(Type::Bool{}, 2)}, ""), "[int,bool[2]]");
  EXPECT_EQ(debugTextList(std::vector<BytesType>{BytesType::Sha1, BytesType::Sig}, ""), "[Sha1,Sig]");
}

TEST(SyntaxType, EqTypeComparesStructure) {
  // Void and a contract class with an empty name both print as empty text yet must differ, so
  // eqType cannot be replaced by comparing showType results. Swapped nested sizes, 3 in 2 against
  // 2 in 3, show that sizes are matched level by level and not as a set.
  const struct {
    const char* what;
    Type left;
    Type right;
    bool equal;
  } cases[] = {
      {"same sized arrays", arrayType(Type::Int{}, 3), arrayType(Type::Int{}, 3), true},
      {"no size is not a size", arrayType(Type::Int{}, 3), arrayType(Type::Int{}, -1), false},
      {"no size equals no size", arrayType(Type::Int{}, -1), arrayType(Type::Int{}, -1), true},
      {"nested sizes swapped", arrayType(arrayType(Type::Int{}, 3), 2), arrayType(arrayType(Type::Int{}, 2), 3),
       false},
      {"element types differ", arrayType(Type::Int{}, 3), arrayType(Type::Bool{}, 3), false},
      {"contract names are case-sensitive", Type::ContractClass{"Token"}, Type::ContractClass{"token"}, false},
      {"function results differ", functionType({Type::Int{}}, Type::Bool{}), functionType({Type::Int{}}, Type::Int{}),
       false},
      {"function arities differ", functionType({Type::Int{}}, Type::Bool{}),
       functionType({Type::Int{}, Type::Int{}}, Type::Bool{}), false},
      {"empty function types", functionType({}, Type::Void{}), functionType({}, Type::Void{}), true},
      {"bytes kinds differ", Type::SubBytes{BytesType::PubKey}, Type::SubBytes{BytesType::Sig}, false},
      {"sub-bytes is not bytes", Type::SubBytes{BytesType::PubKey}, Type::Bytes{}, false},
      {"printing alike is not equal", Type::Void{}, Type::ContractClass{""}, false},
      {"nullary variants", Type::IfCond{}, Type::IfCond{}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(eqType(c.left, c.right), c.equal);
    // The swapped call catches a comparison that looks at the left side alone, for instance one
    // that checks the parameters of the shorter function type and ignores the rest.
    EXPECT_EQ(eqType(c.right, c.left), c.equal);
  }
}

// ---- Enumerations ----

TEST(SyntaxEnums, NamesInVariantOrder) {
  // The position in this list is the enumerator's numeric value: Add is 0, Equal is 10, RShift is
  // 17. Reordering BinaryOp means reordering this list, and an operator appended to the enum has
  // to be added here too, because the loop runs to the length of the list.
  const Labels binaryNames = {"Add",      "Sub",    "Mul",   "Div",      "Mod",
                              "And",      "Or",     "Xor",   "BoolAnd",  "BoolOr",
                              "Equal",    "Neq",    "LessThan", "LessThanOrEqual", "GreaterThan",
                              "GreaterThanOrEqual", "LShift", "RShift"};
  for (std::size_t i = 0; i < binaryNames.size(); ++i) {
    EXPECT_EQ(showBinaryOp(static_cast<BinaryOp>(i)), binaryNames[i]);
  }
  EXPECT_EQ(showUnaryOp(UnaryOp::Not), "Not");
  EXPECT_EQ(showUnaryOp(UnaryOp::Invert), "Invert");
  EXPECT_EQ(showUnaryOp(UnaryOp::Negate), "Negate");
  EXPECT_EQ(showVisibility(Visibility::Public), "Public");
  EXPECT_EQ(showVisibility(Visibility::Private), "Private");
  EXPECT_EQ(showBytesType(BytesType::Ripemd160), "Ripemd160");
}

TEST(SyntaxEnums, DebugTextIsTheBareName) {
  // A bare name needs no enclosing parentheses, so precedence 11 and precedence -1 are treated
  // alike, and the "x" is joined on without a space.
  EXPECT_EQ(debugTextAt(11, BinaryOp::GreaterThanOrEqual, "x"), "GreaterThanOrEqualx");
  EXPECT_EQ(debugTextAt(-1, Visibility::Private, ""), "Private");
  EXPECT_EQ(debugText(UnaryOp::Negate), "Negate");
  EXPECT_EQ(debugTextList(std::vector<UnaryOp>{}, ""), "[]");
  EXPECT_EQ(debugTextList(std::vector<UnaryOp>{UnaryOp::Not, UnaryOp::Negate}, ""), "[Not,Negate]");
  EXPECT_EQ(debugTextList(std::vector<Visibility>{Visibility::Public, Visibility::Private}, "!"), "[Public,Private]!");
}

// ---- Selectors and annotations ----

TEST(SyntaxSelectors, WrongVariantStopsWithTheFieldName) {
  const StatementPtr<A> declare = share<St>(St::Declare{Type::Int{}, "x", lint(1, "one"), "decl"});
  const StatementPtr<A> loop = share<St>(St::Loop{lint(3, "n"), lsep("sep"), "loop"});
  const ExprPtr<A> call = share<E>(E::Call{"f", {}, "call"});
  // Each row applies a selector to a variant that lacks the field. The lambdas drop the selected
  // value, which lets selectors with different result types share one std::function<void()>. They
  // capture the nodes above by reference, so those nodes must outlive the table.
  const struct {
    const char* field;
    std::function<void()> select;
  } cases[] = {
      {"contractType", [] { contractType(Type::Int{}); }},
      {"assignVar", [&] { assignVar(*declare); }},
      {"contractTypeL", [&] { contractTypeL(*declare); }},
      {"ifFalseBranch", [&] { ifFalseBranch(*loop); }},
      {"variableName", [&] { variableName(*call); }},
      {"sliceStart", [&] { sliceStart(*call); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    try {
      c.select();
      // Reached when the selector returned instead of throwing. The failure is recorded and the
      // loop goes on to the remaining selectors.
      ADD_FAILURE() << "no stop";
    } catch (const FatalError& error) {
      // The message carries the selector's own name, as in "No match in record selector
      // sliceStart", so renaming a selector changes this text. Wrapping what() in std::string
      // compares characters rather than pointers.
      EXPECT_EQ(std::string(error.what()), std::string("No match in record selector ") + c.field);
    }
  }
}

TEST(SyntaxSelectors, RightVariantYieldsTheField) {
  EXPECT_EQ(contractType(Type::ContractClass{"Token"}), "Token");
  const StatementPtr<A> declare = share<St>(St::Declare{Type::Int{}, "x", lint(1, "one"), "decl"});
  EXPECT_EQ(declareVar(*declare), "x");
  EXPECT_EQ(annot(*declareExpr(*declare)), "one");
  // A missing else is a null branch inside a valid If. The selector has to hand back that null,
  // whereas asking a Loop for the same field stops with FatalError.
  const StatementPtr<A> ifWithoutElse = share<St>(St::If{lbool(true, "c"), lsep("t"), nullptr, "if"});
  EXPECT_EQ(ifFalseBranch(*ifWithoutElse), nullptr);
  EXPECT_EQ(annot(*lsep("only")), "only");
  const ExprPtr<A> dispatch = share<E>(E::Dispatch{"c", "m", {lvar("a", "arg")}, "fourth"});
  EXPECT_EQ(annot(*dispatch), "fourth");
  EXPECT_EQ(getAnnot(*dispatch), annot(*dispatch));
  // Checked while compiling: if either node type stops satisfying Annotated, this test file no
  // longer builds.
  static_assert(Annotated<E> && Annotated<St>);
  const Contract<A> empty{"K", {}, {}, nullptr, {}, "k"};
  EXPECT_EQ(empty.contractConstructor, nullptr);
  EXPECT_EQ(empty.annot, "k");
}

// ---- Equality ----

TEST(SyntaxEquality, Expressions) {
  // An absent bound is a null pointer, so the two flags give the four shapes of a slice. "With
  // start" against "with end" has one bound on both sides, which a comparison that merely counts
  // bounds would miss.
  const auto slice = [](bool start, bool end) {
    return share<E>(E::Slice{lvar("a", "arr"), start ? lint(0, "s") : nullptr, end ? lint(1, "e") : nullptr,
                             "slice"});
  };
  const auto call = [](const std::string& name, std::vector<ExprPtr<A>> params) {
    return share<E>(E::Call{name, std::move(params), "call"});
  };
  // Both sides are built separately, so an expected true has to come from the structure and not
  // from comparing pointers. In the "big integers" row, 1 and 2^80 + 1 have the same low 64 bits,
  // so a comparison of truncated values would wrongly call them equal.
  const struct {
    const char* what;
    ExprPtr<A> left;
    ExprPtr<A> right;
    bool equal;
  } cases[] = {
      {"built twice", lbinary(BinaryOp::Add, lvar("x", "1"), lint(2, "2"), "3"),
       lbinary(BinaryOp::Add, lvar("x", "1"), lint(2, "2"), "3"), true},
      {"right operand annotation", lbinary(BinaryOp::Add, lvar("x", "1"), lint(2, "2"), "3"),
       lbinary(BinaryOp::Add, lvar("x", "1"), lint(2, "other"), "3"), false},
      {"operator", lbinary(BinaryOp::Equal, lvar("x", "1"), lvar("y", "2"), "3"),
       lbinary(BinaryOp::Neq, lvar("x", "1"), lvar("y", "2"), "3"), false},
      {"variant", lbool(true, "a"), lint(1, "a"), false},
      {"big integers", lint(1, "a"), share<E>(E::IntConst{(mpz_class(1) << 80) + 1, "a"}), false},
      {"slice without bounds / with start", slice(false, false), slice(true, false), false},
      {"slice with start / with end", slice(true, false), slice(false, true), false},
      {"slice with end / with both", slice(false, true), slice(true, true), false},
      {"slice with both", slice(true, true), slice(true, true), true},
      {"parameter count", call("f", {lvar("a", "a"), lvar("b", "b")}), call("f", {lvar("a", "a")}), false},
      {"function name case", call("f", {}), call("F", {}), false},
      {"empty array literals", share<E>(E::ArrayConst{{}, "arr"}), share<E>(E::ArrayConst{{}, "arr"}), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(eqExpr(sameLabel, *c.left, *c.right), c.equal);
  }
}

TEST(SyntaxEquality, Statements) {
  // An assignment without an index and one to index 0 are different statements, so the optional
  // has to be compared as a whole and not through a default of 0.
  const auto assign = [](std::optional<mpz_class> index) {
    return share<St>(St::Assign{"a", std::move(index), lint(1, "one"), "assign"});
  };
  const auto block = [](std::vector<StatementPtr<A>> stmts) { return share<St>(St::Block{std::move(stmts), "blk"}); };
  const auto ifStmt = [](StatementPtr<A> otherwise) {
    return share<St>(St::If{lbool(true, "c"), lsep("t"), std::move(otherwise), "if"});
  };
  // Blocks may hold null entries, and these count: an empty block differs from a block with one
  // null, and a null matches only a null at the same position. The comparison must test for null
  // before it follows an entry.
  const struct {
    const char* what;
    StatementPtr<A> left;
    StatementPtr<A> right;
    bool equal;
  } cases[] = {
      {"index absent / index 0", assign(std::nullopt), assign(mpz_class(0)), false},
      {"index 0", assign(mpz_class(0)), assign(mpz_class(0)), true},
      {"empty blocks", block({}), block({}), true},
      {"empty block / one absent entry", block({}), block({nullptr}), false},
      {"absent entries in place", block({nullptr, lsep("s")}), block({nullptr, lsep("s")}), true},
      {"absent / present entry", block({nullptr}), block({lsep("s")}), false},
      {"if without / with else", ifStmt(nullptr), ifStmt(lsep("e")), false},
      {"code separators by annotation", lsep("a"), lsep("b"), false},
      {"declared types", share<St>(St::Declare{Type::Int{}, "x", lint(1, "one"), "d"}),
       share<St>(St::Declare{Type::Void{}, "x", lint(1, "one"), "d"}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(eqStatement(sameLabel, *c.left, *c.right), c.equal);
  }
}

// Rows are filled by position: description, left, right, expected result. Nodes are held by value,
// so they can be compared with the operators as well as with an eq function.
template <class N>
struct EqualityCase {
  const char* what;
  N left;
  N right;
  bool equal;
};

// Checks each pair both ways with `compare`, and with `==` and `!=`.
template <class N, class Compare>
void expectEqualities(const std::vector<EqualityCase<N>>& cases, const Compare& compare) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(compare(c.left, c.right), c.equal);
    EXPECT_EQ(compare(c.right, c.left), c.equal);
    // The operators take no comparator, so they have to agree with `compare` by using the
    // annotations' own equality. Checking != separately catches the two operators drifting apart.
    EXPECT_EQ(c.left == c.right, c.equal);
    EXPECT_EQ(c.left != c.right, !c.equal);
  }
}

TEST(SyntaxEquality, AsmItems) {
  // Fixes the annotation comparator, which leaves the two-argument form that expectEqualities
  // calls.
  const auto compare = [](const Item& l, const Item& r) { return eqAsm(sameLabel, l, r); };
  using Case = EqualityCase<Item>;
  // The node type is spelled out because it cannot be deduced from a braced list. Several rows
  // keep the contents alike and change just the variant, such as an operator "x" against a
  // constructor variable "x", so the variant itself has to take part in the comparison.
  expectEqualities<Item>(
      {
          Case{"same operator", Item::Operator{"OP_DUP", "a"}, Item::Operator{"OP_DUP", "a"}, true},
          Case{"operator / constructor variable", Item::Operator{"x", "a"}, Item::CtorVar{"x", "a"}, false},
          Case{"operator / operand", Item::Operator{"", "a"}, Item::Operand{{}, "a"}, false},
          Case{"operand / constructor variable", Item::Operand{{}, "a"}, Item::CtorVar{"", "a"}, false},
          Case{"operator names", Item::Operator{"OP_DUP", "a"}, Item::Operator{"OP_DROP", "a"}, false},
          Case{"empty operands", Item::Operand{{}, "a"}, Item::Operand{{}, "a"}, true},
          Case{"empty operands by annotation", Item::Operand{{}, "a"}, Item::Operand{{}, "b"}, false},
          Case{"byte prefix", Item::Operand{{0, 1}, "a"}, Item::Operand{{0}, "a"}, false},
          Case{"bytes", Item::Operand{{0, 255}, "a"}, Item::Operand{{0, 255}, "a"}, true},
          Case{"constructor variables by annotation", Item::CtorVar{"x", "a"}, Item::CtorVar{"x", "b"}, false},
      },
      compare);
}

TEST(SyntaxEquality, FunctionBodies) {
  const auto compare = [](const Body& l, const Body& r) { return eqFuncBody(sameLabel, l, r); };
  using Case = EqualityCase<Body>;
  // The label of the returned expression defaults to "r". Passing another one changes nothing but
  // that label, which the last row uses to show that the returned expression is compared too.
  const auto regular = [](std::vector<StatementPtr<A>> stmts, A returned = "r") {
    return Body(Body::RegularBody{std::move(stmts), lbool(true, std::move(returned))});
  };
  const auto assembly = [](std::vector<AsmPtr<A>> items) { return Body(Body::AsmBody{std::move(items)}); };
  // The "statement prefix" row differs by one trailing null statement, so list lengths must be
  // compared even when the extra entry is absent.
  expectEqualities<Body>(
      {
          Case{"empty regular / empty asm", regular({}), assembly({}), false},
          Case{"empty asm bodies", assembly({}), assembly({}), true},
          Case{"asm items", assembly({lop("OP_1", "a")}), assembly({lop("OP_1", "a")}), true},
          Case{"asm item prefix", assembly({lop("OP_1", "a"), lop("OP_2", "b")}),
               assembly({lop("OP_1", "a")}), false},
          Case{"absent entries in place", regular({nullptr, lsep("s")}),
               regular({nullptr, lsep("s")}), true},
          Case{"absent / present entry", regular({nullptr}), regular({lsep("s")}), false},
          Case{"statement prefix", regular({lsep("s"), nullptr}), regular({lsep("s")}), false},
          Case{"returned expression", regular({}), regular({}, "other"), false},
      },
      compare);
}

// A function f(x) returning bool with a regular body; `tweak` names the one field to change.
Function<A> sampleFunction(const std::string& tweak = "") {
  // The tweak strings are matched literally. One that matches nothing yields the unchanged
  // function, and a test that expects a difference then fails, so the lists of tweaks in the tests
  // must be spelled as they are here.
  const auto x = tweak == "parameter type" ? share(Param<A>{Type::Bool{}, "x", "x"}) : lparam("x", "x");
  // "more parameters" keeps x in front and appends y, so the two parameter lists differ in length
  // but agree on their common part.
  auto params =
      tweak == "more parameters" ? std::vector<ParamPtr<A>>{x, lparam("y", "y")} : std::vector<ParamPtr<A>>{x};
  // The default body holds one absent statement, which means equal sample functions also exercise
  // the comparison of null entries inside a body.
  const auto body = tweak == "asm body" ? share<Body>(Body::AsmBody{{}})
                                        : share<Body>(Body::RegularBody{{nullptr}, lbool(true, "ret")});
  return Function<A>{tweak == "name" ? "g" : "f",
                     std::move(params),
                     tweak == "return type" ? Type(Type::Int{}) : Type(Type::Bool{}),
                     body,
                     tweak == "visibility" ? Visibility::Private : Visibility::Public,
                     tweak == "static",
                     tweak == "annotation" ? "F2" : "F"};
}

TEST(SyntaxEquality, Functions) {
  const auto compare = [](const Function<A>& l, const Function<A>& r) { return eqFunction(sameLabel, l, r); };
  using Case = EqualityCase<Function<A>>;
  std::vector<Case> cases = {{"built twice", sampleFunction(), sampleFunction(), true}};
  // Each tweak changes one field, so a field that eqFunction forgets shows up as exactly one
  // failing row carrying that field's name. A new field of Function needs a tweak in
  // sampleFunction and an entry here.
  for (const char* tweak :
       {"name", "more parameters", "parameter type", "return type", "asm body", "visibility", "static", "annotation"}) {
    cases.push_back({tweak, sampleFunction(), sampleFunction(tweak), false});
  }
  expectEqualities(cases, compare);

  // Names differ: no annotation is compared.
  int annotationsCompared = 0;
  const auto counting = [&](const A& l, const A& r) {
    ++annotationsCompared;
    return l == r;
  };
  // "f" against "g" settles the result at once. Comparing labels may be costly or have side
  // effects in a caller's comparator, so the count must stay at 0.
  EXPECT_FALSE(eqFunction(counting, sampleFunction(), sampleFunction("name")));
  EXPECT_EQ(annotationsCompared, 0);
}

// A contract with one property, one static, a constructor and one function; `tweak` names the one field to change.
ContractPtr<A> sampleContract(const std::string& tweak = "") {
  // Translates the contract's tweak names into those of sampleFunction. An empty tweak gives the
  // default function, so a tweak aimed at another part of the contract leaves the function
  // unchanged.
  const auto func = share(sampleFunction(tweak == "function name"         ? "name"
                                          : tweak == "function annotation" ? "annotation"
                                                                           : ""));
  const auto ctor = share(Constructor<A>{{lparam("c", "c")}, {lrequire(lvar("c", "v"), "r")}, "K"});
  using Params = std::vector<ParamPtr<A>>;
  using Statics = std::vector<StaticPtr<A>>;
  using Functions = std::vector<FunctionPtr<A>>;
  const auto p = lparam("p", "p");
  const auto stat = share(Static<A>{Type::Int{}, "n", lint(1, "i"), "s"});
  auto params = tweak == "more properties" ? Params{p, lparam("q", "q")} : Params{p};
  auto statics = tweak == "no statics" ? Statics{} : Statics{stat};
  // The same function pointer is listed twice, so the difference from the default is the list
  // length, 2 against 1, and not the content of an entry.
  auto functions = tweak == "more functions" ? Functions{func, func} : Functions{func};
  return share(Contract<A>{tweak == "name" ? "U" : "T", std::move(params), std::move(statics),
                           tweak == "no constructor" ? nullptr : ctor, std::move(functions),
                           tweak == "annotation" ? "T2" : "T"});
}

TEST(SyntaxEquality, Contracts) {
  const auto compare = [](const Contract<A>& l, const Contract<A>& r) { return eqContract(sameLabel, l, r); };
  using Case = EqualityCase<Contract<A>>;
  // Dereferencing copies the contract into the row before the temporary pointer goes away. The
  // children are held through shared pointers, so they stay alive with the copy.
  std::vector<Case> cases = {
      {"built twice", *sampleContract(), *sampleContract(), true},
      {"both without constructor", *sampleContract("no constructor"), *sampleContract("no constructor"), true},
  };
  for (const char* tweak : {"name", "more properties", "no statics", "no constructor", "function name",
                            "more functions", "annotation"}) {
    cases.push_back({tweak, *sampleContract(), *sampleContract(tweak), false});
  }
  expectEqualities(cases, compare);
}

TEST(SyntaxEquality, Programs) {
  using P = Program<A>;
  using Imports = std::vector<std::optional<std::string>>;
  const P plain{{}, {}, "P"};
  // An absent import and an empty import string are distinct. In "annotation deep inside" the sole
  // difference is the label F against F2, two levels down, so the comparator has to be passed on
  // from program to contract to function.
  const struct {
    const char* what;
    P left;
    P right;
    bool equal;
  } cases[] = {
      {"no imports, no contracts", plain, plain, true},
      {"import prefix", P{Imports{"a", "b"}, {}, "P"}, P{Imports{"a"}, {}, "P"}, false},
      {"absent / empty import", P{Imports{std::nullopt}, {}, "P"}, P{Imports{""}, {}, "P"}, false},
      {"absent imports", P{Imports{std::nullopt}, {}, "P"}, P{Imports{std::nullopt}, {}, "P"}, true},
      {"annotation deep inside", P{{}, {sampleContract()}, "P"}, P{{}, {sampleContract("function annotation")}, "P"},
       false},
      {"equal contracts", P{{}, {sampleContract()}, "P"}, P{{}, {sampleContract()}, "P"}, true},
      {"own annotation", plain, P{{}, {}, "Q"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(eqProgram(sameLabel, c.left, c.right), c.equal);
  }
}

TEST(SyntaxEquality, AnnotationsComparedChildrenFirstAndOnlyAfterOtherFields) {
  Labels compared;
  // Records the left label of each comparison, so the list shows both the order of the visits and
  // where the comparison stopped.
  const auto logging = [&](const A& left, const A& right) {
    compared.push_back(left);
    return left == right;
  };
  const auto left = lbinary(BinaryOp::Add, lvar("x", "l"), lint(2, "r"), "top");
  EXPECT_TRUE(eqExpr(logging, *left, *lbinary(BinaryOp::Add, lvar("x", "l"), lint(2, "r"), "top")));
  // Operands come before the node that holds them, left before right, and the node's own label is
  // last.
  EXPECT_EQ(compared, (Labels{"l", "r", "top"}));

  compared.clear();
  // The left operand matches completely and logs "l". Then 2 and 3 differ, so neither "r" nor
  // "top" is reached.
  EXPECT_FALSE(eqExpr(logging, *left, *lbinary(BinaryOp::Add, lvar("x", "l"), lint(3, "r"), "top")));
  EXPECT_EQ(compared, (Labels{"l"}));

  compared.clear();
  EXPECT_FALSE(eqContract(logging, *sampleContract(), *sampleContract("function name")));
  // The trace runs through the property (p), the static's expression and then the static (i, s),
  // and the constructor's parameter, its statement and itself (c, v, r, K). The function's name
  // differs before any of its labels is compared, so "x" and "ret" are missing, and so is the
  // contract's own "T".
  EXPECT_EQ(compared, (Labels{"p", "i", "s", "c", "v", "r", "K"}));
}

// ---- Asm items ----

TEST(SyntaxAsm, JsonObjectOfEachVariant) {
  const auto label = [](const A& a) { return JsonValue(a); };
  // U+D800 is half of a surrogate pair and no character by itself. The JSON side must replace it
  // with U+FFFD and leave the letters around it alone.
  const std::string surrogate = "a" + utf8Of(0xD800) + "b";
  const struct {
    const char* what;
    Item item;
    JsonValue tag;
    JsonValue field;
  } cases[] = {
      {"operand", Item::Operand{{0, 16, 255}, "X"}, "Operand", JsonArray{0, 16, 255}},
      {"operand without bytes", Item::Operand{{}, "X"}, "Operand", JsonArray{}},
      {"ctor var", Item::CtorVar{"x", "X"}, "CtorVar", "x"},
      {"operator keeps quotes and backslashes", Item::Operator{"OP_\\\"", "X"}, "Operator", "OP_\\\""},
      {"surrogates become U+FFFD", Item::Operator{surrogate, "X"}, "Operator", "a" + utf8Of(0xFFFD) + "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The contents form an array of two, the variant's field first and the annotation second. An
    // operand without bytes still has its empty array in first place.
    const JsonValue expected = JsonObject{{"tag", c.tag}, {"contents", JsonArray{c.field, "X"}}};
    EXPECT_EQ(asmItemJson(label, c.item), expected);
  }
  const std::string text = renderJson(asmItemJson(label, Item(Item::CtorVar{"x", "X"})));
  // The order of the members is checked in the rendered text: the tag has to be written before the
  // contents.
  EXPECT_LT(text.find("\"tag\""), text.find("\"contents\""));
}

TEST(SyntaxAsm, OperatorNamesAsJsonStrings) {
  EXPECT_EQ(binaryOpJson(BinaryOp::LShift), JsonValue("LShift"));
  EXPECT_EQ(binaryOpJson(BinaryOp::Neq), JsonValue("Neq"));
  EXPECT_EQ(unaryOpJson(UnaryOp::Invert), JsonValue("Invert"));
  EXPECT_EQ(visibilityJson(Visibility::Private), JsonValue("Private"));
}

TEST(SyntaxAsm, PositionalDebugText) {
  // An annotation text that encloses itself from precedence 11 on, like a record.
  const auto annotAt = [](int precedence, const A& a, std::string rest) {
    // Its output reveals the precedence it was called with: parentheses appear from 11 on. The
    // rows below expect "(R a)" whatever the item's own precedence is, so the item must ask for
    // its annotation at 11 or higher.
    return (precedence >= 11 ? "(R " + a + ")" : "R " + a) + rest;
  };
  // The item encloses itself from 11 on, so 10 and -1 stay bare while 11 gives "(CtorVar \"x\" (R
  // a))!". The trailing "!" belongs outside that closing parenthesis.
  const struct {
    Item item;
    int precedence;
    std::string text;
  } cases[] = {
      {Item::CtorVar{"x", "a"}, 0, "CtorVar \"x\" (R a)!"},
      {Item::CtorVar{"x", "a"}, 10, "CtorVar \"x\" (R a)!"},
      {Item::CtorVar{"x", "a"}, -1, "CtorVar \"x\" (R a)!"},
      {Item::CtorVar{"x", "a"}, 11, "(CtorVar \"x\" (R a))!"},
      {Item::Operand{{}, "a"}, 0, "Operand [] (R a)!"},
      {Item::Operand{{0, 10, 255}, "a"}, 0, "Operand [0,10,255] (R a)!"},
      {Item::Operator{"", "a"}, 0, "Operator \"\" (R a)!"},
      {Item::Operator{"a\"b\\c", "a"}, 0, "Operator \"a\\\"b\\\\c\" (R a)!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(debugTextAt(annotAt, c.precedence, c.item, "!"), c.text);
  }
  EXPECT_EQ(debugText(annotAt, Item(Item::CtorVar{"x", "a"})), "CtorVar \"x\" (R a)");
  EXPECT_EQ(debugTextList(annotAt, std::vector<AsmPtr<A>>{}, "!"), "[]!");
  // List entries print without parentheses around themselves and are separated by a comma with no
  // space.
  EXPECT_EQ(debugTextList(annotAt, std::vector<AsmPtr<A>>{lop("OP_1", "a"), lop("OP_2", "b")}, ""),
            "[Operator \"OP_1\" (R a),Operator \"OP_2\" (R b)]");

  const auto rangeAt = [](int precedence, const SourceRange& range, const std::string& rest) {
    return showsSourceRange(precedence, range, rest);
  };
  const Asm<SourceRange> item = Asm<SourceRange>::CtorVar{"x", defaultRange};
  // The trailing text is threaded through the annotation: the item's closing parenthesis and the
  // "!" reach the range printer together as ")!".
  EXPECT_EQ(debugTextAt(rangeAt, 11, item, "!"), "(CtorVar \"x\" " + showsSourceRange(11, defaultRange, ")!"));
}

// ---- Depth ----

TEST(SyntaxDepth, Nesting100kFoldsComparesAndFrees) {
  // At this depth, one native call per level while folding, comparing or destroying could exhaust
  // the stack, so these operations must not recurse along the tree.
  constexpr int depth = 100000;
  onSmallStack([&] {
    // Nests to the left: each round wraps the tree so far as the left operand and adds a literal
    // on the right. That is two labels a round plus the leaf, 200001 in all.
    const auto chain = [&] {
      ExprPtr<A> e = lvar("x", "leaf");
      for (int i = 0; i < depth; ++i) e = share<E>(E::BinaryExpr{BinaryOp::Sub, e, lint(i, "i"), "n"});
      return e;
    };
    ExprPtr<A> left = chain();
    // A second, separate chain shares no node with the first, so the comparison has to go all the
    // way down to the leaf.
    const ExprPtr<A> right = chain();
    EXPECT_EQ(annotCount(*left), 2 * depth + 1);
    EXPECT_TRUE(eqExpr(sameLabel, *left, *right));
    EXPECT_EQ(foldMapAnnot(0, std::plus<>{}, [](const A&) { return 1; }, *left), 2 * depth + 1);
    // Labels are listed children first, which puts the leaf at the bottom of the left side in
    // front of 100000 enclosing nodes.
    EXPECT_EQ(annotList(*left).front(), "leaf");

    StatementPtr<A> stmt = lrequire(left, "r");
    // Alternates blocks with a null first entry and ifs with no else, so traversal and release
    // meet absent children at many levels.
    for (int i = 0; i < depth; ++i) {
      stmt = i % 2 == 0 ? share<St>(St::Block{{nullptr, stmt}, "b"})
                        : share<St>(St::If{lbool(true, "c"), stmt, nullptr, "if"});
    }
    // Gives up the test's own reference, leaving the statement to keep the expression chain alive.
    // Resetting stmt then has to free both chains in one go.
    left.reset();
    // 200001 labels from the expression, 1 from the require, 100000 from the wrapping statements
    // and 50000 from the conditions of the ifs make 350002. Null entries add nothing.
    EXPECT_EQ(annotCount(*stmt), (2 * depth + 1) + 1 + depth + depth / 2);
    stmt.reset();
  });
}

TEST(SyntaxDepth, WideAndSharedChildrenAreEachReleasedOnce) {
  // Each element is a node of its own (listed when released) over one shared leaf, so the leaf's count tells how
  // many elements are still alive; every third element is also held outside the tree.
  for (int width : {1, 31, 32, 33, 1000}) {
    SCOPED_TRACE(width);
    const ExprPtr<A> leaf = lvar("x", "leaf");
    std::vector<ExprPtr<A>> elements;
    std::vector<ExprPtr<A>> keptOutside;
    for (int i = 0; i < width; ++i) {
      elements.push_back(share<E>(E::UnaryExpr{UnaryOp::Not, share<E>(E::UnaryExpr{UnaryOp::Negate, leaf, "i"}), "e"}));
      if (i % 3 == 0) keptOutside.push_back(elements.back());
    }
    // The vector is moved in so that it keeps no references. A copy would hold the elements alive
    // and spoil the counts below.
    ExprPtr<A> array = share<E>(E::ArrayConst{std::move(elements), "a"});
    // The array now hangs in the tree three times, once as left operand and twice inside the
    // second array. Sharing copies no nodes, so the leaf's count stays at 1 + width.
    array = share<E>(E::BinaryExpr{BinaryOp::Add, array, share<E>(E::ArrayConst{{array, array}, "b"}), "s"});
    EXPECT_EQ(leaf.use_count(), 1 + width);
    array.reset();
    // With width 32, the elements at 0, 3, and so on up to 30 are kept, 11 in all, so the count
    // must drop from 33 to 12. A higher number means a node was not released, a lower one that a
    // kept element lost its child.
    EXPECT_EQ(leaf.use_count(), 1 + static_cast<long>(keptOutside.size()));
    for (const ExprPtr<A>& kept : keptOutside) {
      EXPECT_EQ(kept.use_count(), 1);
      // Compares pointers: the kept element must still lead through both unary nodes to the very
      // same leaf, not to an equal one.
      EXPECT_EQ(uExpr(*uExpr(*kept)), leaf);
    }
  }
}

TEST(SyntaxDepth, TreesFreedAtThreadExitAfterTheWorklist) {
  // `kept` is set up before any node dies on this thread, so it is destroyed after everything else that thread
  // owns; freeing its tree must not depend on per-thread state that is already gone.
  std::thread([] {
    thread_local ExprPtr<A> kept;
    thread_local Type keptType = Type::Int{};
    ExprPtr<A> e = lvar("x", "leaf");
    Type type = Type::Int{};
    for (int i = 0; i < 1000; ++i) {
      e = share<E>(E::UnaryExpr{UnaryOp::Not, e, "n"});
      type = arrayType(type, i);
    }
    // The local e goes away when the lambda returns, which leaves the thread_local as last owner,
    // and the tree is freed during thread exit. The join makes the test wait for that.
    kept = e;
    keptType = type;
    // Lets nodes die while the thread is still running, so state that the release code creates on
    // first use comes into being after `kept` and is gone before it.
    lbinary(BinaryOp::Add, lvar("a", "a"), lvar("b", "b"), "sum").reset();
    arrayType(arrayType(Type::Int{}, 1), 2);
  }).join();
}

TEST(SyntaxDepth, ArrayTypes100kPrintCompareAndFree) {
  constexpr int depth = 100000;
  onSmallStack([&] {
    const auto nested = [&](const mpz_class& innermost) {
      Type type = arrayType(Type::Int{}, innermost);
      for (int i = 1; i < depth; ++i) type = arrayType(type, 2);
      return type;
    };
    Type left = nested(3);
    const std::string text = showType(left);
    // "int[3]" has 6 characters and each of the 99999 outer levels adds "[2]", which makes 300003.
    EXPECT_EQ(text.size(), std::string("int[3]").size() + 3u * (depth - 1));
    EXPECT_EQ(text.substr(0, 9), "int[3][2]");
    EXPECT_TRUE(eqType(left, nested(3)));
    // The two types differ in the innermost size alone, so the comparison has to pass all the
    // equal outer levels before it can answer.
    EXPECT_FALSE(eqType(left, nested(-1)));
    // Frees the nested type through assignment, while still under the small stack, so replacing a
    // value must be as free of deep recursion as destroying one.
    left = Type::Void{};
  });
}

}  // namespace
}  // namespace tarnex
