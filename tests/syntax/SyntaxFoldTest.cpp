/*
 * Tests the folds over the annotations of syntax trees. Annotations are visited parts first: those
 * of a node's children in source order, then its own. Most trees carry labels, so orders and
 * groupings can be compared as text. The first group checks the order and the basic folds; the
 * second uses Deferred operands, which are computed when a step asks for them, and records which
 * steps run and when. The last group repeats this on trees so deep that plain recursion would
 * exhaust the stack.
 */
#include "syntax/SyntaxFold.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "helpers/FatalMessage.hpp"
#include "helpers/SmallStack.hpp"
#include "helpers/SyntaxTrees.hpp"

namespace tarnex {
namespace {

using testutil::fatalMessage;
using testutil::lbinary;
using testutil::lbool;
using testutil::lint;
using testutil::lop;
using testutil::lparam;
using testutil::lrequire;
using testutil::lsep;
using testutil::lvar;
using testutil::onSmallStack;

// Trees in these tests are annotated with labels, so visiting orders read as lists of names.
using A = std::string;
using E = Expr<A>;
using St = Statement<A>;
using Body = FuncBody<A>;
using Item = Asm<A>;
using Labels = std::vector<std::string>;

// The space is added once the text is non-empty, so no labels give an empty string, which the
// tables below use for "no call was made".
std::string joined(const Labels& labels) {
  std::string text;
  for (const auto& label : labels) text += (text.empty() ? "" : " ") + label;
  return text;
}

// ---- Visiting order ----

// The fixture contract K: properties p and q; a static s = e1 + e2 (annotated e); a constructor k with parameter c1
// and body [absent, require v (r)]; a function f(x) with body [absent, declare (d) as t] returning ret; a function g
// with the asm items i1 and i2.
ContractPtr<A> fixtureContract() {
  // The operands e1 and e2 come before the sum's own e, and the static's s follows its whole
  // expression.
  const auto stat = share(Static<A>{Type::Int{}, "s", lbinary(BinaryOp::Add, lvar("a", "e1"), lint(2, "e2"), "e"),
                                    "s"});
  // The leading null statement stands for an absent one. It has no annotation, so the body
  // contributes just v and r, followed by the constructor's own k.
  const auto ctor = share(Constructor<A>{{lparam("c", "c1")}, {nullptr, lrequire(lvar("c", "v"), "r")}, "k"});
  const auto f = share(Function<A>{
      "f", {lparam("x", "x")}, Type::Bool{},
      share<Body>(Body::RegularBody{{nullptr, share<St>(St::Declare{Type::Int{}, "y", lint(1, "d"), "t"})},
                                    lvar("y", "ret")}),
      Visibility::Public, false, "f"});
  const auto g = share(Function<A>{"g", {}, Type::Bool{},
                                   share<Body>(Body::AsmBody{{lop("OP_DUP", "i1"),
                                                              share<Item>(Item::Operand{{0, 255}, "i2"})}}),
                                   Visibility::Private, false, "g"});
  return share(Contract<A>{"K", {lparam("p", "p"), lparam("q", "q")}, {stat}, ctor, {f, g}, "K"});
}

// Each label stands after those of the node's parts, which puts K last. The null statements in k
// and f leave no trace, nor do names that are plain strings, such as the declared "y". The list
// has to change together with fixtureContract, since several tests compare against it or count it.
const Labels fixtureOrder = {"p", "q", "e1", "e2", "e", "s", "c1", "v", "r", "k",
                             "x", "d", "t", "ret", "f", "i1", "i2", "g", "K"};

TEST(SyntaxFold, FixtureContractVisitingOrder) {
  const auto contract = fixtureContract();
  EXPECT_EQ(annotList(*contract), fixtureOrder);
  EXPECT_EQ(annotCount(*contract), static_cast<std::int64_t>(fixtureOrder.size()));
  EXPECT_EQ(foldlAnnot([](Labels acc, const A& a) { acc.push_back(a); return acc; }, Labels{}, *contract),
            fixtureOrder);

  // The import is a plain string without an annotation, so the program adds just L and P to the
  // contract's labels.
  const Program<A> program{{"lib"}, {contract, share(Contract<A>{"L", {}, {}, nullptr, {}, "L"})}, "P"};
  Labels expected = fixtureOrder;
  expected.insert(expected.end(), {"L", "P"});
  EXPECT_EQ(annotList(program), expected);
  const auto prepend = [](const A& a, std::deque<A> acc) {
    acc.push_front(a);
    return acc;
  };
  // A right fold applies its step to the last annotation first, so putting each one at the front
  // rebuilds the visiting order.
  const std::deque<A> folded = foldrAnnot(prepend, std::deque<A>{}, program);
  EXPECT_EQ(Labels(folded.begin(), folded.end()), expected);
}

TEST(SyntaxFold, NestedNodesOnTheirOwn) {
  // The loop's count comes before its body, and inside the block the absent statement is skipped:
  // n, then v r c, then b for the block and l for the loop.
  const auto loop = share<St>(St::Loop{
      lint(3, "n"), share<St>(St::Block{{lrequire(lvar("a", "v"), "r"), nullptr, lsep("c")}, "b"}), "l"});
  // Each row has a node whose optional or repeated parts could be visited in the wrong place, such
  // as a slice with an end but no start. The empty program and the empty contract still yield
  // their own annotation.
  const struct {
    const char* what;
    Labels actual;
    Labels expected;
  } cases[] = {
      {"loop over a block", annotList(*loop), {"n", "v", "r", "c", "b", "l"}},
      {"slice with end only",
       annotList(E(E::Slice{lvar("a", "a"), nullptr, lint(1, "end"), "sl"})), {"a", "end", "sl"}},
      {"if with else",
       annotList(St(St::If{lbool(true, "c"), lsep("t"), lsep("e"), "if"})), {"c", "t", "e", "if"}},
      {"new with arguments",
       annotList(St(St::New{Type::ContractClass{"C"}, "o", Type::ContractClass{"C"}, {lvar("a", "a1"), lvar("b", "a2")},
                            "new"})),
       {"a1", "a2", "new"}},
      {"function with asm body",
       annotList(Function<A>{"f", {lparam("x", "x"), lparam("y", "y")}, Type::Bool{},
                               share<Body>(Body::AsmBody{{lop("OP_1", "i1"), lop("OP_2", "i2")}}),
                               Visibility::Public, false, "f"}),
       {"x", "y", "i1", "i2", "f"}},
      {"empty program", annotList(Program<A>{{}, {}, "P"}), {"P"}},
      {"empty contract", annotList(Contract<A>{"K", {}, {}, nullptr, {}, "K"}), {"K"}},
      {"regular body without statements",
       annotList(Body(Body::RegularBody{{nullptr}, lbool(true, "ret")})), {"ret"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.actual, c.expected);
  }
}

TEST(SyntaxFold, FoldMapShape) {
  // A non-associative combine shows the grouping: "(l r)", with "e" for the empty value.
  const auto combine = [](const std::string& l, const std::string& r) { return "(" + l + " " + r + ")"; };
  const auto shape = [&](const auto& node) { return foldAnnot(std::string("e"), combine, node); };
  const Constructor<A> ctor{{lparam("p", "p"), lparam("q", "q")},
                            {lrequire(lvar("a", "v"), "r"), nullptr, lsep("c")},
                            "o"};
  // A list combines to the right and ends in the empty value, so the parameters become (p (q e)).
  // In the body the require statement gives (v r), the absent one gives e and the last gives (c
  // e). The constructor's own o is combined with the body first, and the parameters come in front
  // of that.
  EXPECT_EQ(shape(ctor), "((p (q e)) (((v r) (e (c e))) o))");
  // An absent bound is not dropped from the combining walk: it takes part as the empty value, once
  // for the start and once for the end.
  EXPECT_EQ(shape(E(E::Slice{lvar("a", "a"), nullptr, nullptr, "sl"})), "(a (e (e sl)))");
  EXPECT_EQ(shape(E(E::ArrayConst{{lvar("a", "x1"), lvar("b", "x2")}, "arr"})), "((x1 (x2 e)) arr)");
  EXPECT_EQ(shape(E(E::Call{"f", {}, "call"})), "(e call)");
  // A node with a single annotation and no parts returns it as it is, without combining it with
  // the empty value.
  EXPECT_EQ(shape(*lparam("x", "x")), "x");
  EXPECT_EQ(shape(*lsep("c")), "c");
  EXPECT_EQ(shape(Static<A>{Type::Int{}, "n", lbool(true, "b"), "s"}), "(b s)");
  EXPECT_EQ(shape(Body(Body::AsmBody{{lop("OP_1", "i")}})), "(i e)");
  EXPECT_EQ(shape(Body(Body::RegularBody{{nullptr}, lvar("a", "ret")})), "((e e) ret)");
  // From the inside out, the contract combines an e for its parameters, its statics, its missing
  // constructor and its functions with K. The list of contracts adds one more e at its end, and P
  // comes last.
  EXPECT_EQ(shape(Program<A>{{}, {share(Contract<A>{"K", {}, {}, nullptr, {}, "K"})}, "P"}),
            "(((e (e (e (e K)))) e) P)");

  // Addition gives the same total in any grouping, so the sum of the label lengths can be checked
  // against a plain loop over fixtureOrder.
  const auto mapped = foldMapAnnot(0, std::plus<>{}, [](const A& a) { return static_cast<int>(a.size()); },
                                   *fixtureContract());
  int expected = 0;
  for (const auto& label : fixtureOrder) expected += static_cast<int>(label.size());
  EXPECT_EQ(mapped, expected);
}

TEST(SyntaxFold, StepOrderOfTheFolds) {
  const auto contract = fixtureContract();
  Labels calls;
  // The step takes its accumulated operand as a value, so that operand has to be finished first.
  // The calls therefore run from K back to p, while the result still reads from p to K.
  const auto right = foldrAnnot(
      [&](const A& a, std::string acc) {
        calls.push_back(a);
        return a + acc;
      },
      std::string("."), *contract);
  Labels reversed(fixtureOrder.rbegin(), fixtureOrder.rend());
  EXPECT_EQ(calls, reversed);
  // This string hides the function of the same name for the rest of the test, and unlike that
  // function it puts nothing between the labels.
  std::string joined;
  for (const auto& label : fixtureOrder) joined += label;
  EXPECT_EQ(right, joined + ".");
  EXPECT_EQ(foldrAnnotStrict([](const A& a, std::string acc) { return a + acc; }, std::string("."), *contract),
            joined + ".");
  EXPECT_EQ(foldlAnnotStrict([](std::string acc, const A& a) { return acc + a; }, std::string(""), *contract),
            joined);
  // The folds without a start value begin from an annotation of the tree: r here, the last one,
  // and c in the left fold below, the first. In the latter the missing else branch adds nothing,
  // which leaves c, t and if.
  EXPECT_EQ(foldr1Annot([](const A& a, const A& acc) { return "(" + a + " " + acc + ")"; },
                        *lrequire(lvar("a", "v"), "r")),
            "(v r)");
  EXPECT_EQ(foldl1Annot([](const A& acc, const A& a) { return "(" + acc + " " + a + ")"; },
                        St(St::If{lvar("a", "c"), lsep("t"), nullptr, "if"})),
            "((c t) if)");
}

TEST(SyntaxFold, SingleAnnotationNeedsNoStep) {
  // With one annotation there is nothing to combine, so a call of this step fails the test.
  const auto never = [](const A&, const A&) -> A {
    ADD_FAILURE() << "called";
    return "";
  };
  const auto item = lop("OP_DUP", "i");
  EXPECT_EQ(foldr1Annot(never, *item), "i");
  EXPECT_EQ(foldl1Annot(never, *lparam("x", "x")), "x");
  EXPECT_EQ(maxAnnot(*item), "i");
  EXPECT_EQ(minAnnot(*lsep("c")), "c");
  EXPECT_EQ(annotCount(*item), 1);
  EXPECT_FALSE(noAnnot(*item));
}

TEST(SyntaxFold, EmptyAsmBody) {
  // A function body has no annotation of its own. With no asm items it is therefore empty, whereas
  // a regular body has at least that of its return expression. The folds with a start value return
  // it unchanged.
  const Body body = Body::AsmBody{{}};
  EXPECT_TRUE(noAnnot(body));
  EXPECT_FALSE(noAnnot(Body(Body::AsmBody{{lop("OP_1", "i")}})));
  EXPECT_FALSE(noAnnot(Body(Body::RegularBody{{}, lbool(true, "r")})));
  EXPECT_FALSE(noAnnot(Program<A>{{}, {}, "P"}));
  EXPECT_EQ(annotCount(body), 0);
  EXPECT_TRUE(annotList(body).empty());
  EXPECT_EQ(foldrAnnot([](const A& a, std::string acc) { return a + acc; }, std::string("z"), body), "z");
  EXPECT_EQ(foldlAnnot([](std::string acc, const A& a) { return acc + a; }, std::string("z"), body), "z");
  EXPECT_EQ(foldAnnot(std::string("e"), std::plus<>{}, body), "e");
  EXPECT_FALSE(hasAnnot("i", body));
  EXPECT_FALSE(anyAnnot([](const A&) { return true; }, body));

  using Num = FuncBody<double>;
  // The neutral elements stand in for the missing annotations: 0 for a sum and 1 for a product.
  EXPECT_EQ(sumAnnot(Num(Num::AsmBody{{}})), 0.0);
  EXPECT_EQ(productAnnot(Num(Num::AsmBody{{}})), 1.0);

  const auto join = [](const A& l, const A& r) { return l + r; };
  // Without a start value an empty body has no result to give, so these four stop with a
  // FatalError. Each run is wrapped in a function so that the failure arises inside the try block
  // below rather than while the table is built.
  const struct {
    const char* message;
    std::function<void()> run;
  } failures[] = {
      {"foldr1: empty structure", [&] { foldr1Annot(join, body); }},
      {"foldl1: empty structure", [&] { foldl1Annot(join, body); }},
      {"maximum: empty structure", [&] { maxAnnot(body); }},
      {"minimum: empty structure", [&] { minAnnot(body); }},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.message);
    try {
      f.run();
      // Reached when the fold returned normally; without this line a fold that fails to stop would
      // pass unnoticed.
      ADD_FAILURE() << "no stop";
    } catch (const FatalError& error) {
      EXPECT_EQ(std::string(error.what()), f.message);
    }
  }
}

TEST(SyntaxFold, SearchesStopAtTheFirstHit) {
  Labels tested;
  // Makes a predicate that notes each label it is asked about. The sought label is copied because
  // the predicate outlives the argument, while the list is shared by reference and has to be
  // cleared between searches.
  const auto testing = [&](const A& sought) {
    return [&tested, sought](const A& annot) {
      tested.push_back(annot);
      return annot == sought;
    };
  };
  const auto contract = fixtureContract();
  EXPECT_TRUE(anyAnnot(testing("v"), *contract));
  // The hit v is the eighth of the 19 labels, and the eleven after it are not tested. A search
  // without a hit, as below, tests them all.
  EXPECT_EQ(tested, (Labels{"p", "q", "e1", "e2", "e", "s", "c1", "v"}));
  tested.clear();
  EXPECT_FALSE(anyAnnot(testing("absent"), *contract));
  EXPECT_EQ(tested, fixtureOrder);
}

TEST(SyntaxFold, CheckedProgramErrorsInVisitingOrder) {
  // The pipeline's annotation: whether the check failed, and the node's name.
  using C = std::pair<bool, std::string>;
  const auto ok = [](const std::string& name) { return C{false, name}; };
  const auto failed = [](const std::string& name) { return C{true, name}; };
  const auto contractA = share(Contract<C>{
      "A",
      {share(Param<C>{Type::Int{}, "x", failed("A.x")}), share(Param<C>{Type::Int{}, "y", ok("A.y")})},
      {share(Static<C>{Type::Int{}, "n",
                       share<Expr<C>>(Expr<C>::BinaryExpr{BinaryOp::Add, share<Expr<C>>(Expr<C>::Var{"x", ok("x")}),
                                                          share<Expr<C>>(Expr<C>::IntConst{1, failed("1")}),
                                                          ok("x + 1")}),
                       failed("A.n")})},
      nullptr,
      {},
      ok("A")});
  const auto contractB = share(Contract<C>{"B", {}, {}, nullptr, {}, failed("B")});
  const Program<C> program{{}, {contractA, contractB}, ok("program")};
  // Collecting with a right fold and push_front keeps the visiting order, so errors can be picked
  // out in a simple forward loop.
  const auto entries = foldrAnnot(
      [](const C& annot, std::deque<C> acc) {
        acc.push_front(annot);
        return acc;
      },
      std::deque<C>{}, program);
  Labels errors;
  for (const auto& [isError, name] : entries) {
    if (isError) errors.push_back(name);
  }
  // The constant's error precedes that of the static containing it, because parts come before
  // their node. The entries marked ok fall out, and B follows everything in A.
  EXPECT_EQ(errors, (Labels{"A.x", "1", "A.n", "B"}));
  EXPECT_EQ(entries.back(), ok("program"));
}

// ---- Deferred operands ----

// The constructor (p, q) { require v (r); absent; codeSeparator (c) } annotated o.
template <class Annot, class Make>
Constructor<Annot> exampleConstructor(const Make& make) {
  using X = Expr<Annot>;
  using S = Statement<Annot>;
  // `make` turns a name into an annotation, so the same tree serves for labels, ranks and symbolic
  // sums. The visiting order is p q v r c o, with the absent statement between r and c.
  return Constructor<Annot>{{share(Param<Annot>{Type::Int{}, "p", make("p")}),
                             share(Param<Annot>{Type::Int{}, "q", make("q")})},
                            {share<S>(typename S::Require{share<X>(typename X::Var{"v", make("v")}), make("r")}), nullptr,
                             share<S>(typename S::CodeSeparator{make("c")})},
                            make("o")};
}

const auto label = [](const std::string& name) { return A(name); };

// What a fold did: the annotation of each call of its step, in order, and its result.
struct FoldRun {
  // Keeping the calls apart from the result matters because two folds can give the same text while
  // running their steps in opposite orders.
  std::string calls;
  std::string result;
  bool operator==(const FoldRun&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages, so it has to
// stay in the namespace of FoldRun.
void PrintTo(const FoldRun& run, std::ostream* out) { *out << "{\"" << run.calls << "\", \"" << run.result << "\"}"; }

// Each fold with a step that records its calls. An asking step uses its accumulated operand, an ignoring one
// returns its annotation alone.
template <class N>
FoldRun rightAsking(const N& node) {
  // The step notes its annotation before it asks for the rest, so the calls appear in visiting
  // order even though each later step runs inside the earlier one.
  Labels calls;
  const A result = foldrAnnot(
      [&](const A& a, Deferred<A>& rest) -> A {
        calls.push_back(a);
        return "(" + a + " " + rest.get() + ")";
      },
      A("z"), node);
  return {joined(calls), result};
}

// The operand is not asked for, so the fold ends after the step of the first annotation. For the
// example constructor both the calls and the result are just p.
template <class N>
FoldRun rightIgnoring(const N& node) {
  Labels calls;
  const A result = foldrAnnot(
      [&](const A& a, Deferred<A>&) -> A {
        calls.push_back(a);
        return a;
      },
      A("z"), node);
  return {joined(calls), result};
}

// A step that takes its operand as a value needs it before it runs.
template <class N>
FoldRun rightByValue(const N& node) {
  // The grouping equals that of the asking step, but the calls come out reversed: o c r v q p
  // instead of p q v r c o.
  Labels calls;
  const A result = foldrAnnot(
      [&](const A& a, A rest) {
        calls.push_back(a);
        return "(" + a + " " + rest + ")";
      },
      A("z"), node);
  return {joined(calls), result};
}

// The strict fold works from the last annotation to the first, so its first step combines o with
// the start value z.
template <class N>
FoldRun rightStrict(const N& node) {
  Labels calls;
  const A result = foldrAnnotStrict(
      [&](const A& a, A rest) {
        calls.push_back(a);
        return "(" + a + " " + rest + ")";
      },
      A("z"), node);
  return {joined(calls), result};
}

// In a left fold the outermost step belongs to the last annotation. Asking for the earlier part
// goes backwards through the tree, so the calls read o c r v q p, while the result still nests
// from z and p outwards.
template <class N>
FoldRun leftAsking(const N& node) {
  Labels calls;
  const A result = foldlAnnot(
      [&](Deferred<A>& earlier, const A& a) -> A {
        calls.push_back(a);
        return "(" + earlier.get() + " " + a + ")";
      },
      A("z"), node);
  return {joined(calls), result};
}

// Here the step that runs is the one for the last annotation, which is the node's own; nothing
// before it is needed.
template <class N>
FoldRun leftIgnoring(const N& node) {
  Labels calls;
  const A result = foldlAnnot(
      [&](Deferred<A>&, const A& a) -> A {
        calls.push_back(a);
        return a;
      },
      A("z"), node);
  return {joined(calls), result};
}

// The strict left fold goes forwards, carrying a finished value, so calls and grouping both follow
// the visiting order.
template <class N>
FoldRun leftStrict(const N& node) {
  Labels calls;
  const A result = foldlAnnotStrict(
      [&](A earlier, const A& a) {
        calls.push_back(a);
        return "(" + earlier + " " + a + ")";
      },
      A("z"), node);
  return {joined(calls), result};
}

// The last annotation takes the place of the start value and gets no step. For the constructor the
// calls end at c, and o appears in the result as the innermost operand.
template <class N>
FoldRun right1Asking(const N& node) {
  Labels calls;
  const A result = foldr1Annot(
      [&](const A& a, Deferred<A>& rest) -> A {
        calls.push_back(a);
        return "(" + a + " " + rest.get() + ")";
      },
      node);
  return {joined(calls), result};
}

template <class N>
FoldRun right1Ignoring(const N& node) {
  Labels calls;
  const A result = foldr1Annot(
      [&](const A& a, Deferred<A>&) -> A {
        calls.push_back(a);
        return a;
      },
      node);
  return {joined(calls), result};
}

// The mirror image of the right fold: the first annotation p is the starting point and so is
// missing from the calls o c r v q.
template <class N>
FoldRun left1Asking(const N& node) {
  Labels calls;
  const A result = foldl1Annot(
      [&](Deferred<A>& earlier, const A& a) -> A {
        calls.push_back(a);
        return "(" + earlier.get() + " " + a + ")";
      },
      node);
  return {joined(calls), result};
}

template <class N>
FoldRun left1Ignoring(const N& node) {
  Labels calls;
  const A result = foldl1Annot(
      [&](Deferred<A>&, const A& a) -> A {
        calls.push_back(a);
        return a;
      },
      node);
  return {joined(calls), result};
}

TEST(SyntaxFoldDeferred, StepCallsOfTheFolds) {
  const auto ctor = exampleConstructor<A>(label);
  const Static<A> stat{Type::Int{}, "n", lbool(true, "b"), "s"};
  const auto sep = lsep("c");
  const Constructor<A> withoutParams{{}, {nullptr, lrequire(lvar("a", "v"), "r")}, "o"};
  const Constructor<A> emptyCtor{{}, {}, "o"};
  const Body emptyBody = Body::AsmBody{{}};
  const auto loop = share<St>(St::Loop{
      lint(3, "n"), share<St>(St::Block{{lrequire(lvar("a", "v"), "r"), nullptr, lsep("c")}, "b"}), "l"});
  const auto contract = [](const std::string& name) { return share(Contract<A>{name, {}, {}, nullptr, {}, name}); };
  const Program<A> program{{}, {contract("K1"), contract("K2")}, "P"};
  // The folds run while this table is initialised, before the loop sets its trace, so a failure
  // inside a fold is not labelled with its row. The rows go from the full constructor to the
  // smallest shapes. A single annotation calls the step once with a start value and not at all
  // without one, and an empty asm body returns z untouched. With no parameters, the right fold
  // passes the absent statement and stops at v.
  const struct {
    const char* what;
    FoldRun actual;
    FoldRun expected;
  } cases[] = {
      {"foldrAnnot asking", rightAsking(ctor), {"p q v r c o", "(p (q (v (r (c (o z))))))"}},
      {"foldrAnnot ignoring", rightIgnoring(ctor), {"p", "p"}},
      {"foldrAnnot by value", rightByValue(ctor), {"o c r v q p", "(p (q (v (r (c (o z))))))"}},
      {"foldrAnnotStrict", rightStrict(ctor), {"o c r v q p", "(p (q (v (r (c (o z))))))"}},
      {"foldlAnnot asking", leftAsking(ctor), {"o c r v q p", "((((((z p) q) v) r) c) o)"}},
      {"foldlAnnot ignoring", leftIgnoring(ctor), {"o", "o"}},
      {"foldlAnnotStrict", leftStrict(ctor), {"p q v r c o", "((((((z p) q) v) r) c) o)"}},
      {"foldr1Annot asking", right1Asking(ctor), {"p q v r c", "(p (q (v (r (c o)))))"}},
      {"foldr1Annot ignoring", right1Ignoring(ctor), {"p", "p"}},
      {"foldl1Annot asking", left1Asking(ctor), {"o c r v q", "(((((p q) v) r) c) o)"}},
      {"foldl1Annot ignoring", left1Ignoring(ctor), {"o", "o"}},

      {"static: foldrAnnotStrict starts with s and z", rightStrict(stat), {"s b", "(b (s z))"}},
      {"static: foldlAnnot ignoring", leftIgnoring(stat), {"s", "s"}},
      {"static: foldr1Annot asking", right1Asking(stat), {"b", "(b s)"}},
      {"static: foldl1Annot asking", left1Asking(stat), {"s", "(b s)"}},

      {"one annotation: foldrAnnot asking", rightAsking(*sep), {"c", "(c z)"}},
      {"one annotation: foldr1Annot", right1Asking(*sep), {"", "c"}},
      {"one annotation: foldl1Annot", left1Asking(*sep), {"", "c"}},

      {"no parameters: foldrAnnot ignoring", rightIgnoring(withoutParams), {"v", "v"}},
      {"empty constructor: foldrAnnot ignoring", rightIgnoring(emptyCtor), {"o", "o"}},
      {"empty constructor: foldlAnnot ignoring", leftIgnoring(emptyCtor), {"o", "o"}},

      {"empty asm body: foldrAnnot asking", rightAsking(emptyBody), {"", "z"}},
      {"empty asm body: foldlAnnot asking", leftAsking(emptyBody), {"", "z"}},
      {"empty asm body: foldrAnnotStrict", rightStrict(emptyBody), {"", "z"}},
      {"empty asm body: foldlAnnotStrict", leftStrict(emptyBody), {"", "z"}},

      {"loop: foldrAnnot asking", rightAsking(*loop), {"n v r c b l", "(n (v (r (c (b (l z))))))"}},
      {"loop: foldlAnnot asking", leftAsking(*loop), {"l b c r v n", "((((((z n) v) r) c) b) l)"}},

      {"program: foldrAnnot ignoring stops in the first contract", rightIgnoring(program), {"K1", "K1"}},
      {"program: foldlAnnot ignoring", leftIgnoring(program), {"P", "P"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.actual, c.expected);
  }
}

TEST(SyntaxFoldDeferred, AnOperandAskedForTwiceIsComputedOnce) {
  const auto ctor = exampleConstructor<A>(label);
  Labels calls;
  // Each step asks twice and expects the same value both times. Were the operand computed anew for
  // each request, the six annotations would cause 1 + 2 + 4 + 8 + 16 + 32 = 63 calls instead of
  // the six expected below.
  const A right = foldrAnnot(
      [&](const A& a, Deferred<A>& rest) -> A {
        calls.push_back(a);
        const A once = rest.get();
        return a + (once == rest.get() ? "" : "!");
      },
      A(""), ctor);
  EXPECT_EQ(right, "p");
  EXPECT_EQ(joined(calls), "p q v r c o");

  // The operand may be moved from: a prepending step builds the list in one pass.
  const std::deque<A> list = foldrAnnot(
      [](const A& a, Deferred<std::deque<A>>& rest) {
        // Once moved from, the operand no longer holds the list, so the step asks for it a single
        // time and works on its own copy from then on.
        std::deque<A> items = std::move(rest.get());
        items.push_front(a);
        return items;
      },
      std::deque<A>{}, ctor);
  EXPECT_EQ(Labels(list.begin(), list.end()), annotList(ctor));
}

// `foldMapAnnot` with `g` recording its calls and a combine that shows the grouping, "(l r)" with "e" for the
// empty value.
template <class N, class Combine>
FoldRun foldMapRun(const Combine& combine, const N& node) {
  // What is recorded here are the calls of the mapping function, that is, the annotations visited;
  // the calls of the combine show in the grouping of the result.
  Labels calls;
  const A result = foldMapAnnot(
      A("e"), combine,
      [&](const A& a) {
        calls.push_back(a);
        return a;
      },
      node);
  return {joined(calls), result};
}

TEST(SyntaxFoldDeferred, CombineVisitsOnlyWhatItAsksFor) {
  // The first operand goes into a local because C++ does not fix the order in which the operands
  // of + are evaluated. Written as one expression, the recorded order would depend on the
  // compiler.
  const auto leftFirst = [](Deferred<A>& l, Deferred<A>& r) -> A {
    const A left = l.get();
    return "(" + left + " " + r.get() + ")";
  };
  const auto rightFirst = [](Deferred<A>& l, Deferred<A>& r) -> A {
    const A right = r.get();
    return "(" + l.get() + " " + right + ")";
  };
  // Following the left operand at each level leads to the first leaf of the walk, following the
  // right one to the last. Everything else stays unvisited.
  const auto leftOnly = [](Deferred<A>& l, Deferred<A>&) -> A { return l.get(); };
  const auto rightOnly = [](Deferred<A>&, Deferred<A>& r) -> A { return r.get(); };
  const auto byValue = [](const A& l, const A& r) { return "(" + l + " " + r + ")"; };
  const auto never = [](Deferred<A>&, Deferred<A>&) -> A {
    ADD_FAILURE() << "combined";
    return "";
  };
  const auto ctor = exampleConstructor<A>(label);
  const std::string shape = "((p (q e)) (((v r) (e (c e))) o))";
  const auto contract = [](const std::string& name) { return share(Contract<A>{name, {}, {}, nullptr, {}, name}); };
  const Program<A> program{{}, {contract("K1"), contract("K2")}, "P"};
  // The grouping is fixed by the tree, so the first three rows agree in their result and differ in
  // the order of visits at most. The leaves of the walk include empty values: in the program,
  // going left leads through K1 to its empty parameter list, so the result is "e" and no
  // annotation is visited. An empty call has one annotation to visit but still combines it with
  // the empty value for its arguments.
  const struct {
    const char* what;
    FoldRun actual;
    FoldRun expected;
  } cases[] = {
      {"both, left first", foldMapRun(leftFirst, ctor), {"p q v r c o", shape}},
      {"both, right first", foldMapRun(rightFirst, ctor), {"o c r v q p", shape}},
      {"by value", foldMapRun(byValue, ctor), {"p q v r c o", shape}},
      {"left only", foldMapRun(leftOnly, ctor), {"p", "p"}},
      {"right only", foldMapRun(rightOnly, ctor), {"o", "o"}},
      {"one annotation", foldMapRun(never, *lsep("c")), {"c", "c"}},
      {"empty asm body", foldMapRun(never, Body(Body::AsmBody{{}})), {"", "e"}},
      {"empty call", foldMapRun(leftFirst, E(E::Call{"f", {}, "call"})), {"call", "(e call)"}},
      {"program, left only", foldMapRun(leftOnly, program), {"", "e"}},
      {"program, both", foldMapRun(leftFirst, program),
       {"K1 K2 P", "(((e (e (e (e K1)))) ((e (e (e (e K2)))) e)) P)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.actual, c.expected);
  }
  EXPECT_EQ(foldAnnot(A("e"), rightOnly, ctor), "o");
}

// An annotation ordered and compared by its rank alone; every comparison is written to `log` as "l>=r".
struct Ranked {
  int rank;
  std::string name;
  // Points to a list owned by the test, which must outlive every copy of the annotation, including
  // those returned by the folds.
  Labels* log;
};
bool operator>=(const Ranked& l, const Ranked& r) {
  l.log->push_back(l.name + ">=" + r.name);
  return l.rank >= r.rank;
}
bool operator<=(const Ranked& l, const Ranked& r) {
  l.log->push_back(l.name + "<=" + r.name);
  return l.rank <= r.rank;
}
// Names play no part in equality, so a sought annotation named x can match one named V when their
// ranks agree.
bool operator==(const Ranked& l, const Ranked& r) {
  l.log->push_back(l.name + "==" + r.name);
  return l.rank == r.rank;
}

TEST(SyntaxFoldExtremes, ComparisonsLookAtTheLaterOperandFirst) {
  Labels log;
  // The ranks are copied into the maker. It looks names up with at(), which throws for an unknown
  // one, so each map has to list all six names of the example constructor.
  const auto ranked = [&](std::map<std::string, int> ranks) {
    return exampleConstructor<Ranked>([&log, ranks](const std::string& name) {
      return Ranked{ranks.at(name), name, &log};
    });
  };
  using RE = Expr<Ranked>;
  const auto stat = [&](int b, int s) {
    return Static<Ranked>{Type::Int{}, "n", share<RE>(RE::BoolConst{true, Ranked{b, "b", &log}}), Ranked{s, "s", &log}};
  };
  const auto distinct = ranked({{"p", 1}, {"q", 5}, {"v", 3}, {"r", 2}, {"c", 3}, {"o", 0}});
  // The first parameter and the constructor's own annotation share the extreme rank, here and in
  // the next tree, so the result shows which of two equals is kept.
  const auto greatestTwice = ranked({{"p", 9}, {"q", 0}, {"v", 0}, {"r", 0}, {"c", 0}, {"o", 9}});
  const auto smallestTwice = ranked({{"p", 0}, {"q", 5}, {"v", 5}, {"r", 5}, {"c", 5}, {"o", 0}});
  const auto separator = Statement<Ranked>(Statement<Ranked>::CodeSeparator{Ranked{1, "c", &log}});
  // The right operand of each combination is worked out first, so the comparisons begin in the
  // body and the parameters follow. For the distinct ranks, v (3) beats r (2), ties with c (3) and
  // stays, and beats o (0). Then q (5) beats p (1), and finally q beats v. A tie keeps the left
  // operand, which is why p wins over an equal o. Empty values cause no comparison.
  const struct {
    const char* what;
    std::function<Ranked()> run;
    std::string result;
    std::string comparisons;
  } cases[] = {
      {"max, distinct", [&] { return maxAnnot(distinct); }, "q", "v>=r v>=c v>=o p>=q q>=v"},
      {"min, distinct", [&] { return minAnnot(distinct); }, "o", "v<=r r<=c r<=o p<=q p<=o"},
      {"max, a parameter equal to the own annotation", [&] { return maxAnnot(greatestTwice); }, "p",
       "v>=r v>=c v>=o p>=q p>=o"},
      {"min, a parameter equal to the own annotation", [&] { return minAnnot(smallestTwice); }, "p",
       "v<=r v<=c v<=o p<=q p<=o"},
      {"max, static of equal ranks", [&] { return maxAnnot(stat(1, 1)); }, "b", "b>=s"},
      {"max, static", [&] { return maxAnnot(stat(1, 2)); }, "s", "b>=s"},
      {"min, static", [&] { return minAnnot(stat(2, 1)); }, "s", "b<=s"},
      {"max, one annotation", [&] { return maxAnnot(separator); }, "c", ""},
      {"min, one annotation", [&] { return minAnnot(separator); }, "c", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Rows share one log, and the folds run inside the loop, so it is emptied before each run.
    log.clear();
    EXPECT_EQ(c.run().name, c.result);
    EXPECT_EQ(joined(log), c.comparisons);
  }
}

TEST(SyntaxFoldExtremes, UseTheTypesOwnComparisons) {
  // Under `>=` and `<=` a NaN is neither: the other annotation wins both ways.
  using D = Expr<double>;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Static<double> nanFirst{Type::Int{}, "n", share<D>(D::Var{"x", nan}), 1.0};
  EXPECT_EQ(maxAnnot(nanFirst), 1.0);
  EXPECT_EQ(minAnnot(nanFirst), 1.0);
  // The left operand is kept if its comparison holds, and the right one is taken otherwise. The
  // comparison 1.0 >= NaN fails like any other with NaN, so with the NaN on the right it becomes
  // the result itself.
  const Static<double> nanLast{Type::Int{}, "n", share<D>(D::Var{"x", 1.0}), nan};
  EXPECT_TRUE(std::isnan(maxAnnot(nanLast)));
  EXPECT_TRUE(std::isnan(minAnnot(nanLast)));
}

TEST(SyntaxFoldSearch, ComparisonsInVisitingOrderUpToTheFirstEqual) {
  // The contract with the property P, the static S = I, the constructor K(Q) { require V (R) } and the function
  // F with the asm items O1 and O2, annotated C.
  Labels log;
  // The rank defaults to 0, so the few annotations with another rank stand out where the trees are
  // built.
  const auto at = [&](const std::string& name, int rank = 0) { return Ranked{rank, name, &log}; };
  using X = Expr<Ranked>;
  using S = Statement<Ranked>;
  using B = FuncBody<Ranked>;
  using I = Asm<Ranked>;
  const auto property = [&](const std::string& name) { return share(Param<Ranked>{Type::Int{}, name, at(name)}); };
  // V and F have rank 1 and the rest rank 0. A search for rank 1 therefore has two possible hits
  // and must stop at V, the earlier one.
  const Contract<Ranked> example{
      "C",
      {property("P")},
      {share(Static<Ranked>{Type::Int{}, "s", share<X>(X::IntConst{mpz_class(1), at("I")}), at("S")})},
      share(Constructor<Ranked>{{property("Q")}, {share<S>(S::Require{share<X>(X::Var{"v", at("V", 1)}), at("R")})},
                                at("K")}),
      {share(Function<Ranked>{"f", {}, Type::Bool{},
                              share<B>(B::AsmBody{{share<I>(I::Operator{"OP_1", at("O1")}),
                                                   share<I>(I::Operand{{1}, at("O2")})}}),
                              Visibility::Public, false, at("F", 1)})},
      at("C")};
  const Contract<Ranked> empty{"E", {}, {}, nullptr, {}, at("E")};
  const Program<Ranked> emptyProgram{{}, {}, at("P")};
  const B emptyBody = B::AsmBody{{}};
  const B items = B::AsmBody{{share<I>(I::Operator{"OP_1", at("O1")}), share<I>(I::Operator{"OP_2", at("O2", 1)})}};
  // The sought annotation stands on the left of each comparison. A search for rank 2 matches
  // nothing and goes through all eleven annotations, ending with the contract's own. An empty asm
  // body answers false without comparing.
  const struct {
    const char* what;
    std::function<bool()> run;
    bool found;
    std::string comparisons;
  } cases[] = {
      {"first of two equal", [&] { return hasAnnot(at("x", 1), example); }, true, "x==P x==I x==S x==Q x==V"},
      {"none equal", [&] { return hasAnnot(at("x", 2), example); }, false,
       "x==P x==I x==S x==Q x==V x==R x==K x==O1 x==O2 x==F x==C"},
      {"empty contract", [&] { return hasAnnot(at("x"), empty); }, true, "x==E"},
      {"program without contracts", [&] { return hasAnnot(at("x", 1), emptyProgram); }, false, "x==P"},
      {"asm body without items", [&] { return hasAnnot(at("x"), emptyBody); }, false, ""},
      {"asm body", [&] { return hasAnnot(at("x", 1), items); }, true, "x==O1 x==O2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    EXPECT_EQ(c.run(), c.found);
    EXPECT_EQ(joined(log), c.comparisons);
  }
}

// An annotation that spells out the sums and products made of it; the integers 0 and 1 become "0" and "1".
struct Sym {
  // The folds need a neutral element of the annotation type, and this constructor provides it from
  // an integer. Being explicit, it does not allow a bare 0 or 1 to turn into a Sym unnoticed.
  explicit Sym(int value) : text(std::to_string(value)) {}
  explicit Sym(std::string written) : text(std::move(written)) {}
  std::string text;
};
// Each operation adds its own parentheses, so the text shows the exact grouping and any neutral
// element that took part.
Sym operator+(const Sym& l, const Sym& r) { return Sym("(" + l.text + " + " + r.text + ")"); }
Sym operator*(const Sym& l, const Sym& r) { return Sym("(" + l.text + " * " + r.text + ")"); }

TEST(SyntaxFoldArithmetic, SumsAndProductsInTheGroupingOfTheCombiningWalk) {
  const auto sym = [](const std::string& name) { return Sym(name); };
  using X = Expr<Sym>;
  const auto ctor = exampleConstructor<Sym>(sym);
  const Static<Sym> boolStatic{Type::Int{}, "n", share<X>(X::BoolConst{true, Sym("b")}), Sym("s")};
  const Static<Sym> emptyArray{Type::Int{}, "n", share<X>(X::ArrayConst{{}, Sym("c")}), Sym("s")};
  const Constructor<Sym> emptyCtor{{}, {}, Sym("o")};
  const Statement<Sym> separator = Statement<Sym>::CodeSeparator{Sym("c")};
  const FuncBody<Sym> emptyBody = FuncBody<Sym>::AsmBody{{}};
  // The grouping is that of foldAnnot with 0 or 1 in place of the empty value, as in (p + (q + 0))
  // for the parameters. A lone annotation comes back without a neutral element added, and an empty
  // constructor has one for its parameters and one for its body.
  const struct {
    const char* what;
    std::string actual;
    std::string expected;
  } cases[] = {
      {"constructor", sumAnnot(ctor).text, "((p + (q + 0)) + (((v + r) + (0 + (c + 0))) + o))"},
      {"constructor product", productAnnot(ctor).text, "((p * (q * 1)) * (((v * r) * (1 * (c * 1))) * o))"},
      {"static", sumAnnot(boolStatic).text, "(b + s)"},
      {"static product", productAnnot(boolStatic).text, "(b * s)"},
      {"static of an empty array", sumAnnot(emptyArray).text, "((0 + c) + s)"},
      {"empty constructor", sumAnnot(emptyCtor).text, "(0 + (0 + o))"},
      {"empty constructor product", productAnnot(emptyCtor).text, "(1 * (1 * o))"},
      {"one annotation", sumAnnot(separator).text, "c"},
      {"empty asm body", sumAnnot(emptyBody).text, "0"},
      {"empty asm body product", productAnnot(emptyBody).text, "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.actual, c.expected);
  }

  using N = Expr<int>;
  // The node's own annotation counts along with its operands: 2 + 3 + 4 = 9 and 2 * 3 * 4 = 24.
  const N sum = N::BinaryExpr{BinaryOp::Add, share<N>(N::Var{"a", 2}), share<N>(N::Var{"b", 3}), 4};
  EXPECT_EQ(sumAnnot(sum), 9);
  EXPECT_EQ(productAnnot(sum), 24);
}

// ---- Depth ----

TEST(SyntaxFoldDepth, DeferredFoldsOverAMillionNestedNodes) {
  // A chain of a million negations over a variable, annotated 0 (the variable) to a million (the outermost): the
  // annotations in visiting order are 0, 1, ..., a million. A step that asks for its operand nests one call per
  // annotation; on this small stack that only works where the nesting moves to a larger one.
  constexpr int depth = 1000000;
  // The sum is 500,000,500,000, far beyond a 32-bit int. The depth is widened before the
  // multiplication, as the product would otherwise overflow.
  constexpr std::int64_t total = std::int64_t{depth} * (depth + 1) / 2;
  using I = Expr<int>;
  onSmallStack([&] {
    ExprPtr<int> chain = share<I>(I::Var{"x", 0});
    // Each pass wraps the chain so far, so annotation i belongs to the i-th negation from the
    // inside, and the visiting order counts upwards.
    for (int i = 1; i <= depth; ++i) chain = share<I>(I::UnaryExpr{UnaryOp::Negate, chain, i});
    std::int64_t calls = 0;
    const auto right = foldrAnnot(
        [&](const int& a, Deferred<std::int64_t>& rest) -> std::int64_t {
          // The first step to run must be that of the variable, annotated 0, which lies at the
          // bottom of the chain. The steps then nest a million deep before the first of them can
          // finish.
          if (calls++ == 0) {
            EXPECT_EQ(a, 0);
          }
          return a + rest.get();
        },
        std::int64_t{0}, *chain);
    EXPECT_EQ(right, total);
    EXPECT_EQ(calls, depth + 1);

    calls = 0;
    // The result 0 could also be the start value, so the call count is what shows that one step
    // ran and the rest were left alone.
    EXPECT_EQ(foldrAnnot([&](const int& a, Deferred<int>&) { ++calls; return a; }, 0, *chain), 0);
    EXPECT_EQ(calls, 1);

    calls = 0;
    const auto left = foldlAnnot(
        [&](Deferred<std::int64_t>& earlier, const int& a) -> std::int64_t {
          // The left fold begins with the outermost negation, whose annotation equals the depth,
          // and asks its way down to the variable.
          if (calls++ == 0) {
            EXPECT_EQ(a, depth);
          }
          return earlier.get() + a;
        },
        std::int64_t{0}, *chain);
    EXPECT_EQ(left, total);
    EXPECT_EQ(calls, depth + 1);

    // These two compute a maximum and a minimum by hand. They may ask for the operand twice per
    // step, since its value is kept after the first request; otherwise the work would double with
    // every level.
    EXPECT_EQ(foldr1Annot([](const int& a, Deferred<int>& rest) { return a < rest.get() ? rest.get() : a; }, *chain),
              depth);
    EXPECT_EQ(foldl1Annot([](Deferred<int>& earlier, const int& a) { return a < earlier.get() ? a : earlier.get(); },
                          *chain),
              0);
    // Counts by mapping each annotation to 1, so the deferred combine also has to work through the
    // whole chain: a million negations and the variable.
    const auto count = foldMapAnnot(
        std::int64_t{0}, [](Deferred<std::int64_t>& l, Deferred<std::int64_t>& r) { return l.get() + r.get(); },
        [](const int&) { return std::int64_t{1}; }, *chain);
    EXPECT_EQ(count, depth + 1);
    EXPECT_EQ(maxAnnot(*chain), depth);
    EXPECT_EQ(minAnnot(*chain), 0);
    EXPECT_EQ(foldrAnnotStrict([](const int& a, std::int64_t rest) { return a + rest; }, std::int64_t{0}, *chain),
              total);

    // A failure deep in the nesting reaches the caller.
    EXPECT_EQ(fatalMessage([&] {
                foldrAnnot(
                    [&](const int& a, Deferred<int>& rest) {
                      // The steps for 0 to 999,996 are all waiting for their operand when this one
                      // fails, so the error has to pass through the whole nesting, including any
                      // change of stack on the way.
                      if (a == depth - 3) fatal("deep step failed");
                      return rest.get();
                    },
                    0, *chain);
              }),
              "deep step failed");
  });
}

TEST(SyntaxFoldDepth, DeferredCombiningOverDeeplyNestedBlocks) {
  // Each block holds one absent entry and the next block: the combining walk nests through lists as well, three
  // combinations per block, far past the small stack.
  constexpr std::int64_t depth = 250000;
  using S = Statement<std::int64_t>;
  onSmallStack([&] {
    StatementPtr<std::int64_t> stmt = share<S>(S::CodeSeparator{0});
    // A block combines as ((e (next e)) i), which makes three combinations per level and 750,000
    // in all. The null entry comes first, so the nested block is reached through the rest of the
    // list.
    for (std::int64_t i = 1; i <= depth; ++i) stmt = share<S>(S::Block{{nullptr, stmt}, i});
    const auto count = foldMapAnnot(
        std::int64_t{0}, [](Deferred<std::int64_t>& l, Deferred<std::int64_t>& r) { return l.get() + r.get(); },
        [](const std::int64_t&) { return std::int64_t{1}; }, *stmt);
    // The count covers the 250,000 blocks and the separator at the centre; the absent entries map
    // to the empty value 0 and add nothing.
    EXPECT_EQ(count, depth + 1);
    EXPECT_EQ(maxAnnot(*stmt), depth);
    EXPECT_EQ(minAnnot(*stmt), 0);
    // The sum is 31,250,125,000, which is why the annotations here are 64-bit integers rather than
    // int.
    EXPECT_EQ(sumAnnot(*stmt), depth * (depth + 1) / 2);
  });
}

}  // namespace
}  // namespace tarnex
