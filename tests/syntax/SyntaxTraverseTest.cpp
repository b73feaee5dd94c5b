/*
 * Tests the traversal that runs an effect for each annotation of a syntax tree and rebuilds the
 * tree inside the combined effect. An effect kind is a class of static functions handed over as a
 * template argument, and the kinds here make the combination observable in different ways: as
 * text, as a value or a failure, and as a running count. The first tests fix the exact combination
 * per node kind. Later ones compare the order of effects with the order of annotList, check which
 * failure comes out and that results equal those of mapAnnot, and finally repeat the work on very
 * deep trees.
 */
#include "syntax/SyntaxTraverse.hpp"

#include "helpers/SmallStack.hpp"
#include "helpers/SyntaxTrees.hpp"
#include "parse/Parser.hpp"
#include "support/LargeStack.hpp"
#include "support/Sanitizers.hpp"
#include "syntax/Syntax.hpp"
#include "syntax/SyntaxDebugText.hpp"
#include "syntax/SyntaxEquality.hpp"
#include "syntax/SyntaxFold.hpp"
#include "syntax/SyntaxMap.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnex {
namespace {

using namespace tarnex::testutil;
using A = Label;
using E = LE;
using St = LS;
using Labels = std::vector<std::string>;

// An effect that records how it was combined: "w" for wrap, "m(e)" for mapResult, "l(e1,e2)" for lift2 and
// "a(ef,e)" for apply; the function's effects write their annotation's label.
template <class T>
struct Shaped {
  // Kept apart from the shape, so that a test can check the rebuilt tree and the order of
  // combination from one run.
  T value;
  std::string shape;
};

// The functions build the shape text from the shapes of their arguments, so nesting in the text
// mirrors nesting of the calls. The left argument is always written first.
struct ShapeKind {
  // Gives the result type of an effect type: Shaped<int> yields int.
  template <class Eff>
  using ValueOf = decltype(Eff::value);

  template <class T>
  static Shaped<T> wrap(T value) {
    return {std::move(value), "w"};
  }
  template <class G, class T>
  static auto mapResult(const G& g, Shaped<T> e) {
    // The call inside decltype is not evaluated, so the value is moved just once. The move leaves
    // e.shape untouched, which is why it can still be read afterwards.
    return Shaped<decltype(g(std::move(e.value)))>{g(std::move(e.value)), "m(" + e.shape + ")"};
  }
  template <class G, class T, class U>
  static auto lift2(const G& g, Shaped<T> e1, Shaped<U> e2) {
    return Shaped<decltype(g(std::move(e1.value), std::move(e2.value)))>{g(std::move(e1.value), std::move(e2.value)),
                                                                          "l(" + e1.shape + "," + e2.shape + ")"};
  }
  template <class Fn, class T>
  static auto apply(Shaped<Fn> ef, Shaped<T> e) {
    return Shaped<decltype(ef.value(std::move(e.value)))>{ef.value(std::move(e.value)),
                                                           "a(" + ef.shape + "," + e.shape + ")"};
  }
};

// The value gets a quote mark while the shape keeps the bare label: "x" becomes the value "x'"
// with shape "x". Expected shapes can thus be written with the tree's own labels.
const auto shapedLabel = [](const A& a) { return Shaped<A>{a + "'", a}; };

// Traverses one node and drops the rebuilt tree. N is deduced from the argument, so callers
// convert an alternative such as a Loop to the statement type first.
template <class N>
std::string shapeOf(const N& node) {
  return traverseAnnot<ShapeKind>(shapedLabel, node).shape;
}

// An effect that can fail and that stops at its first failure.
template <class T>
struct Outcome {
  // Empty means failure, and this is what the combining functions test; the text below carries the
  // reason.
  std::optional<T> value;
  std::string failure;
};

struct FirstFailure {
  // Goes together with bind below. This is the kind that the tests hand to traverseAnnotM and
  // sequenceAnnotM.
  static constexpr bool binds = true;
  // Goes through the optional to the type inside it, so Outcome<int> yields int rather than
  // std::optional<int>.
  template <class Eff>
  using ValueOf = typename decltype(Eff::value)::value_type;

  template <class T>
  static Outcome<T> wrap(T value) {
    return {std::move(value), ""};
  }
  template <class G, class T>
  static auto mapResult(const G& g, Outcome<T> e) {
    using R = decltype(g(std::move(*e.value)));
    // g is not called on a failure; the text is passed on under the new result type.
    if (!e.value) return Outcome<R>{std::nullopt, e.failure};
    return Outcome<R>{g(std::move(*e.value)), ""};
  }
  template <class G, class T, class U>
  static auto lift2(const G& g, Outcome<T> e1, Outcome<U> e2) {
    using R = decltype(g(std::move(*e1.value), std::move(*e2.value)));
    // Both effects have been computed by the time this runs, so the order of these two tests
    // decides which failure is reported. With "!a" on the left and "!b" on the right the result is
    // "!a".
    if (!e1.value) return Outcome<R>{std::nullopt, e1.failure};
    if (!e2.value) return Outcome<R>{std::nullopt, e2.failure};
    return Outcome<R>{g(std::move(*e1.value), std::move(*e2.value)), ""};
  }
  template <class Fn, class T>
  static auto apply(Outcome<Fn> ef, Outcome<T> e) {
    using R = decltype((*ef.value)(std::move(*e.value)));
    // The function side holds what was combined earlier, so its failure goes before that of e.
    if (!ef.value) return Outcome<R>{std::nullopt, ef.failure};
    if (!e.value) return Outcome<R>{std::nullopt, e.failure};
    return Outcome<R>{(*ef.value)(std::move(*e.value)), ""};
  }
  template <class T, class G>
  static auto bind(Outcome<T> e, const G& g) {
    // Unlike lift2, this receives the next step as a function and leaves it uncalled after a
    // failure. The decltype names the result type of g without running it, so that both branches
    // have one type.
    return e.value ? g(std::move(*e.value)) : decltype(g(std::move(*e.value))){std::nullopt, e.failure};
  }
};

// Fails on every label that starts with "!".
const auto failOnBang = [](const A& a) {
  // A success yields the label's length, so "leaf" gives 4, while "!deep" fails with its whole
  // text, mark included.
  return a.starts_with("!") ? Outcome<int>{std::nullopt, a} : Outcome<int>{static_cast<int>(a.size()), ""};
};

// A state effect that numbers the annotations in the order in which it runs their effects.
template <class T>
using Numbering = std::function<std::pair<T, int>(int)>;

// Combining runs nothing: it builds a larger function, and the counting starts when the outermost
// one is called with a first number.
struct NumberingKind {
  template <class Eff>
  using ValueOf = typename std::invoke_result_t<Eff, int>::first_type;

  template <class T>
  static Numbering<T> wrap(T value) {
    // Hands the count back unchanged, so absent children and empty lists use up no number.
    return [value](int n) { return std::pair<T, int>(value, n); };
  }
  template <class G, class T>
  static auto mapResult(G g, Numbering<T> e) {
    using R = decltype(g(std::declval<T>()));
    // g and e are captured by copy, because the combined function is called after the parameters
    // of mapResult are gone.
    return Numbering<R>([g, e](int n) {
      auto [value, next] = e(n);
      return std::pair<R, int>(g(std::move(value)), next);
    });
  }
  template <class G, class T, class U>
  static auto lift2(G g, Numbering<T> e1, Numbering<U> e2) {
    using R = decltype(g(std::declval<T>(), std::declval<U>()));
    return Numbering<R>([g, e1, e2](int n) {
      // The second effect starts from the count the first one left. If each takes one number and n
      // is 1, the first gets 1, the second gets 2 and the count returned is 3.
      auto [first, afterFirst] = e1(n);
      auto [second, afterSecond] = e2(afterFirst);
      return std::pair<R, int>(g(std::move(first), std::move(second)), afterSecond);
    });
  }
  template <class Fn, class T>
  static auto apply(Numbering<Fn> ef, Numbering<T> e) {
    using R = decltype(std::declval<Fn>()(std::declval<T>()));
    return Numbering<R>([ef, e](int n) {
      // Runs the function side first, since it stands for the children to the left of e; swapping
      // the two calls would number them out of order.
      auto [fn, afterFn] = ef(n);
      auto [value, afterValue] = e(afterFn);
      return std::pair<R, int>(fn(std::move(value)), afterValue);
    });
  }
};

// ---- The shape of the combination, per node kind ----

TEST(SyntaxTraverse, CombinationOfEachExpressionVariant) {
  // Lift2 joins the first two effects and apply adds each further one, with the node's own
  // annotation last. Lists are combined from the right onto a w: for a and b, first l(m(b),w),
  // then l(m(a),l(m(b),w)). An absent slice bound is a w, and a present one gets a second m around
  // the m of the literal itself.
  const struct {
    const char* what;
    E expr;
    std::string shape;
  } cases[] = {
      {"bool", E::BoolConst{false, "x"}, "m(x)"},
      {"int", E::IntConst{mpz_class(1) << 70, "x"}, "m(x)"},
      {"bytes", E::BytesConst{{}, "x"}, "m(x)"},
      {"var", E::Var{"v", "x"}, "m(x)"},
      {"empty array", E::ArrayConst{{}, "x"}, "l(w,x)"},
      {"array", E::ArrayConst{{lvar("a", "a"), lvar("b", "b")}, "x"}, "l(l(m(a),l(m(b),w)),x)"},
      {"index", E::ArrayIndex{lvar("a", "a"), lvar("i", "i"), "x"}, "a(l(m(a),m(i)),x)"},
      {"slice without bounds", E::Slice{lvar("a", "a"), nullptr, nullptr, "x"}, "a(a(l(m(a),w),w),x)"},
      {"slice with start", E::Slice{lvar("a", "a"), lint(0, "s"), nullptr, "x"}, "a(a(l(m(a),m(m(s))),w),x)"},
      {"slice with end", E::Slice{lvar("a", "a"), nullptr, lint(0, "e"), "x"}, "a(a(l(m(a),w),m(m(e))),x)"},
      {"unary", E::UnaryExpr{UnaryOp::Negate, lvar("a", "a"), "x"}, "l(m(a),x)"},
      {"binary", E::BinaryExpr{BinaryOp::Sub, lvar("a", "a"), lvar("b", "b"), "x"}, "a(l(m(a),m(b)),x)"},
      {"ternary", E::TernaryExpr{lvar("c", "c"), lvar("t", "t"), lvar("f", "f"), "x"}, "a(a(l(m(c),m(t)),m(f)),x)"},
      {"call without arguments", E::Call{"f", {}, "x"}, "l(w,x)"},
      {"dispatch", E::Dispatch{"o", "m", {lvar("a", "a")}, "x"}, "l(l(m(a),w),x)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(shapeOf(c.expr), c.shape);
  }
}

TEST(SyntaxTraverse, CombinationOfEachStatementVariantAndDeclaration) {
  // Types carry no annotation and so leave no trace in the shape, as the row that uses this one
  // twice shows.
  const Type contract = Type::ContractClass{"C"};
  // The rows have different node types, so the table holds the finished shape texts instead of the
  // nodes. In a block an absent entry still counts as an element: two of them give l(w,l(w,w)),
  // where the last w is the end of the list.
  const struct {
    const char* what;
    std::string actual;
    std::string shape;
  } cases[] = {
      {"declare", shapeOf(St(St::Declare{Type::Int{}, "d", lvar("e", "e"), "x"})), "l(m(e),x)"},
      {"new without arguments", shapeOf(St(St::New{contract, "o", contract, {}, "x"})), "l(w,x)"},
      {"assign", shapeOf(St(St::Assign{"v", std::nullopt, lvar("e", "e"), "x"})), "l(m(e),x)"},
      {"require", shapeOf(St(St::Require{lvar("e", "e"), "x"})), "l(m(e),x)"},
      {"exit", shapeOf(St(St::Exit{lvar("e", "e"), "x"})), "l(m(e),x)"},
      {"if without else", shapeOf(St(St::If{lvar("c", "c"), lsep("t"), nullptr, "x"})), "a(a(l(m(c),m(t)),w),x)"},
      {"if with else", shapeOf(St(St::If{lvar("c", "c"), lsep("t"), lsep("f"), "x"})), "a(a(l(m(c),m(t)),m(m(f))),x)"},
      {"block of absent entries", shapeOf(St(St::Block{{nullptr, nullptr}, "x"})), "l(l(w,l(w,w)),x)"},
      {"block", shapeOf(St(St::Block{{lsep("s"), nullptr}, "x"})), "l(l(m(m(s)),l(w,w)),x)"},
      {"loop", shapeOf(St(St::Loop{lvar("n", "n"), lsep("b"), "x"})), "a(l(m(n),m(b)),x)"},
      {"code separator", shapeOf(*lsep("x")), "m(x)"},
      {"static", shapeOf(Static<A>{Type::Int{}, "s", lvar("e", "e"), "x"}), "l(m(e),x)"},
      {"param", shapeOf(*lparam("p", "x")), "m(x)"},
      {"asm item", shapeOf(LItem(LItem::Operand{{}, "x"})), "m(x)"},
      {"empty asm body", shapeOf(LBody(LBody::AsmBody{{}})), "m(w)"},
      {"regular body", shapeOf(LBody(LBody::RegularBody{{nullptr}, lvar("r", "r")})), "l(l(w,w),m(r))"},
      {"constructor", shapeOf(Constructor<A>{{lparam("p", "p")}, {}, "x"}), "a(l(l(m(p),w),w),x)"},
      {"function", shapeOf(Function<A>{"f", {}, Type::Void{}, share<LBody>(LBody::AsmBody{{}}), Visibility::Public,
                                       false, "x"}),
       "a(l(w,m(w)),x)"},
      {"empty contract", shapeOf(Contract<A>{"K", {}, {}, nullptr, {}, "x"}), "a(a(a(l(w,w),w),w),x)"},
      {"empty program", shapeOf(Program<A>{{std::string("lib")}, {}, "x"}), "l(w,x)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.actual, c.shape);
  }
}

// ---- Order and results ----

// The labels in a shape, in the order in which they stand.
Labels labelsIn(const std::string& shape) {
  Labels labels;
  std::string current;
  for (char c : shape) {
    if (c == '(' || c == ')' || c == ',') {
      // Empty pieces arise between neighbouring delimiters, as in "),". The four combination marks
      // are dropped by their spelling, so a label spelled w, m, l or a would be lost here too. For
      // "l(m(n),x)" the result is n, x.
      if (!current.empty() && current != "w" && current != "m" && current != "l" && current != "a") {
        labels.push_back(current);
      }
      current.clear();
    } else {
      current += c;
    }
  }
  // A shape that is a bare label has no delimiter after it, so its text is still pending here.
  if (!current.empty()) labels.push_back(current);
  return labels;
}

TEST(SyntaxTraverse, EffectsStandInTheFoldOrder) {
  const Program<A> program = everyKindProgram();
  // Ties the expected list to annotList first, because the checks below use that list as the
  // reference order.
  ASSERT_EQ(annotList(program), everyKindOrder());
  const auto shaped = traverseAnnot<ShapeKind>(shapedLabel, program);
  EXPECT_EQ(labelsIn(shaped.shape), everyKindOrder());
  EXPECT_TRUE(eqProgram(std::equal_to<>{}, shaped.value, mapAnnot([](const A& a) { return a + "'"; }, program)));

  // Each effect returns the current number and raises the count by one, so the rebuilt tree
  // carries the position at which each annotation's effect ran.
  const auto numbered = traverseAnnot<NumberingKind>(
      [](const A&) { return Numbering<int>([](int n) { return std::pair<int, int>(n, n + 1); }); }, program);
  // The effects run here, not in the traversal above. Starting at 1, a tree of k annotations ends
  // with a count of k + 1.
  const auto [tree, count] = numbered(1);
  EXPECT_EQ(count, static_cast<int>(everyKindOrder().size()) + 1);
  std::vector<int> numbers = annotList(tree);
  // annotList reads the tree in fold order, so effects run in any other order would show up as
  // numbers out of sequence.
  for (std::size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], static_cast<int>(i) + 1);
}

TEST(SyntaxTraverse, PlainValuesRebuildTheSameTree) {
  const Program<A> program = everyKindProgram();
  const auto same = traverseAnnot<PlainValue>([](const A& a) { return a; }, program);
  EXPECT_TRUE(eqProgram(std::equal_to<>{}, same, program));
  const auto wrapped = traverseAnnot<FirstFailure>([](const A& a) { return FirstFailure::wrap(a); }, program);
  // Must stop the test on failure, since the next line dereferences the optional.
  ASSERT_TRUE(wrapped.value);
  EXPECT_TRUE(eqProgram(std::equal_to<>{}, *wrapped.value, program));
}

TEST(SyntaxTraverse, EarliestFailureWins) {
  // Most rows hold several failing labels, to show which one wins. In the nested row "!deep" comes
  // before "!blk", as a block's entries precede its own annotation, and before "!else", as the
  // then branch precedes the else branch.
  const struct {
    const char* what;
    St stmt;
    std::string failure;
  } cases[] = {
      {"loop count before own", St::Loop{lvar("n", "!count"), lsep("b"), "!loop"}, "!count"},
      {"own annotation last", St::Loop{lvar("n", "n"), lsep("b"), "!loop"}, "!loop"},
      {"nested body", St::If{lvar("c", "c"), share<St>(St::Block{{nullptr, lsep("!deep")}, "!blk"}), lsep("!else"), "if"},
       "!deep"},
      {"else branch", St::If{lvar("c", "c"), lsep("t"), lsep("!else"), "!if"}, "!else"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto outcome = traverseAnnotM<FirstFailure>(failOnBang, c.stmt);
    EXPECT_FALSE(outcome.value);
    EXPECT_EQ(outcome.failure, c.failure);
  }
  const auto fine = traverseAnnot<FirstFailure>(failOnBang, everyKindProgram());
  ASSERT_TRUE(fine.value);
  // The root label is "P", and failOnBang yields its length, 1.
  EXPECT_EQ(fine.value->annot, 1);
  // Imports have no annotation, so they must come through the rebuild unchanged.
  EXPECT_EQ(fine.value->programImports, everyKindProgram().programImports);
}

TEST(SyntaxTraverse, SequenceRunsTheAnnotationsOwnEffects) {
  const Program<A> program = everyKindProgram();
  // Here the annotations are themselves effects, so sequencing needs no function. The value gets
  // "!" and the shape keeps the bare label, which tells the two apart in the checks below.
  const Program<Shaped<A>> effects = mapAnnot([](const A& a) { return Shaped<A>{a + "!", a}; }, program);
  const auto sequenced = sequenceAnnot<ShapeKind>(effects);
  EXPECT_EQ(labelsIn(sequenced.shape), everyKindOrder());
  EXPECT_EQ(sequenced.value.annot, "P!");

  const Statement<Outcome<int>> outcomes = mapAnnot(
      [](const A& a) { return a == "b" ? Outcome<int>{std::nullopt, "bad"} : FirstFailure::wrap(1); },
      St(St::Loop{lvar("n", "n"), lsep("b"), "l"}));
  EXPECT_EQ(sequenceAnnotM<FirstFailure>(outcomes).failure, "bad");
}

// ---- Depth ----

TEST(SyntaxTraverse, Nesting100kTraverses) {
  constexpr int depth = 100000;
  // The locals are also destroyed inside the lambda, so freeing the nested nodes has to fit on
  // this stack too. A failing ASSERT leaves only the lambda.
  onSmallStack([&] {
    StatementPtr<A> stmt = share<St>(St::Require{lvar("x", "leaf"), "r"});
    for (int i = 0; i < depth; ++i) {
      // Alternates two ways of nesting, through a block's list and through a loop's body. A block
      // adds one annotation and a loop three, which with the two of the innermost statement makes
      // 50000 + 150000 + 2 = 200002.
      stmt = i % 2 == 0 ? share<St>(St::Block{{nullptr, stmt}, "b"})
                        : share<St>(St::Loop{share<E>(E::UnaryExpr{UnaryOp::Not, lint(1, "n"), "u"}), stmt, "l"});
    }
    const auto ok = traverseAnnot<FirstFailure>(failOnBang, *stmt);
    ASSERT_TRUE(ok.value);
    EXPECT_EQ(annotCount(*ok.value), annotCount(*stmt));
    // Puts the failing label after the whole deep statement, so the failure has to come out after
    // every earlier effect has succeeded.
    stmt = share<St>(St::Block{{stmt, lsep("!late")}, "b"});
    EXPECT_EQ(traverseAnnot<FirstFailure>(failOnBang, *stmt).failure, "!late");
  });
}

// A parsed tree as deep as the parser reads it: mapped, traversed, compared and printed on a small stack.
// The address sanitizer's frames are many times larger: there the parser's stack holds some 60,000 levels.
TEST(SyntaxTraverse, ParsedTreeAtParserDepth) {
  constexpr std::size_t depth = addressSanitized ? 30000 : 300000;
  std::string text = "contract Deep {\n  public function f() {\n    bool y = ";
  // Each level adds one negation, so a depth of 2 reads !(!(true)). All levels stand on one line,
  // each operator two columns to the right of the one before.
  for (std::size_t i = 0; i < depth; ++i) text += "!(";
  text += "true";
  text += std::string(depth, ')');
  text += ";\n    require(true);\n  }\n}\n";
  const ProgramParse parse = runOnLargeStack([&] { return parseProgram("t", text); });
  ASSERT_TRUE(parse.ok());
  // Refers into parse, which therefore has to outlive the lambda below.
  const Program<SourceRange>& program = *parse.program;
  onSmallStack([&] {
    const auto column = [](const SourceRange& range) { return static_cast<int>(range.srcStart.sourceColumn); };
    const Program<int> columns = mapAnnot(column, program);
    EXPECT_EQ(annotCount(columns), annotCount(program));
    const auto wrapped = [&](const SourceRange& range) { return FirstFailure::wrap(column(range)); };
    const auto traversed = traverseAnnotM<FirstFailure>(wrapped, program);
    ASSERT_TRUE(traversed.value);
    EXPECT_TRUE(*traversed.value == columns);
    EXPECT_TRUE(mapAnnot([](const SourceRange& r) { return r; }, program) == program);
    // Puts the annotation in front of the text that follows it; the first argument is not needed
    // for plain numbers.
    const auto intText = [](int, int a, const std::string& rest) { return std::to_string(a) + rest; };
    const std::string printed = debugText(intText, columns);
    const std::string unary = "UnaryExpr {unaryOp = Not, uExpr = ";
    const std::size_t first = printed.find(unary);
    ASSERT_NE(first, std::string::npos);
    // The operand is printed inside its operator, so the opening texts follow each other without a
    // gap. With 34 characters each and a depth of 300000, the constant must start 10200000
    // characters after the first one; a lost or extra level would shift it.
    EXPECT_EQ(printed.find("BoolConst {boolVal = True", first), first + depth * unary.size());
  });
}

}  // namespace
}  // namespace tarnex
