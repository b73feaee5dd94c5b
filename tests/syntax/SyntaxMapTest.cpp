/*
 * Tests that mapping or replacing the annotations of a syntax tree changes nothing but the
 * annotations. Trees labelled with strings go through `mapAnnot` or `replaceAnnot`, and the
 * results are checked by flattening them with `annotList` or by comparing whole trees with the
 * `eq...` functions. The list shows order and count, while the tree comparison shows shape and
 * plain fields, so the shared helper uses both. Further tests cover changes of annotation type,
 * composition, callbacks with state, and very deep trees.
 */
#include "syntax/SyntaxMap.hpp"

#include "helpers/SmallStack.hpp"
#include "helpers/SyntaxTrees.hpp"
#include "syntax/Syntax.hpp"
#include "syntax/SyntaxEquality.hpp"
#include "syntax/SyntaxFold.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace tarnex {
namespace {

using namespace tarnex::testutil;
using A = Label;
using E = LE;
using St = LS;
using Labels = std::vector<std::string>;

// Transparent comparator, so one object compares string, `int` and `std::size_t` annotations.
const auto same = std::equal_to<>{};
const auto length = [](const A& a) { return a.size(); };

// The callbacks are named once, not written per node type, so that each walk is instantiated once for all.
struct Priming {
  // Not owned. The call operator is const and the functor may be copied, so labels are written
  // through this pointer into the caller's list.
  Labels* seen;
  A operator()(const A& a) const {
    seen->push_back(a);
    return a + "'";
  }
};
// Undoes `Priming` by dropping the last character: "ab'" becomes "ab".
const auto unprimed = [](const A& a) { return a.substr(0, a.size() - 1); };
const auto seven = [](const A&) { return 7; };
const auto asItIs = [](const A& a) { return a; };

// Checks that `mapAnnot` keeps the shape of `node` and maps its annotations one to one, in visiting order, each
// once; and that `replaceAnnot` puts its value everywhere.
template <class N>
void expectMapsOneToOne(const N& node) {
  Labels seen;
  const auto mapped = mapAnnot(Priming{&seen}, node);
  const Labels before = annotList(node);
  // Equality of the whole lists covers order and count together: a label visited twice or skipped
  // would change the length of `seen`.
  EXPECT_EQ(seen, before);
  Labels primed;
  for (const auto& label : before) primed.push_back(label + "'");
  EXPECT_EQ(annotList(mapped), primed);
  // Equal label lists could still come from differently shaped trees, so the primes are removed
  // and the result is compared with the original node.
  EXPECT_TRUE(eqNode(same, mapAnnot(unprimed, mapped), node));

  const auto replaced = replaceAnnot(7, node);
  // Parentheses matter here: they give `before.size()` copies of 7, where braces would give a list
  // of two elements.
  EXPECT_EQ(annotList(replaced), std::vector<int>(before.size(), 7));
  EXPECT_TRUE(eqNode(same, replaced, mapAnnot(seven, node)));
}

TEST(SyntaxMap, EveryNodeKindMapsOneToOne) {
  const Program<A> program = everyKindProgram();
  const auto& contract = *program.programContracts[0];
  const auto& function = *contract.contractFunctions[0];
  // `std::function` hides the different node types behind one signature. The lambdas capture by
  // reference, so they must run while `program` is alive, as the loop below does.
  const struct {
    const char* what;
    std::function<void()> check;
  } cases[] = {
      {"program", [&] { expectMapsOneToOne(program); }},
      {"contract", [&] { expectMapsOneToOne(contract); }},
      {"empty contract", [&] { expectMapsOneToOne(*program.programContracts[1]); }},
      {"static", [&] { expectMapsOneToOne(*contract.contractStatics[0]); }},
      {"constructor", [&] { expectMapsOneToOne(*contract.contractConstructor); }},
      {"function", [&] { expectMapsOneToOne(function); }},
      {"regular body", [&] { expectMapsOneToOne(*function.funcBody); }},
      {"asm body", [&] { expectMapsOneToOne(*contract.contractFunctions[1]->funcBody); }},
      {"empty asm body", [&] { expectMapsOneToOne(LBody(LBody::AsmBody{{}})); }},
      {"asm item", [&] { expectMapsOneToOne(LItem(LItem::Operand{{0, 255}, "x"})); }},
      {"param", [&] { expectMapsOneToOne(*lparam("p", "x")); }},
      {"every statement", [&] { expectMapsOneToOne(*everyStatement()); }},
      {"every expression", [&] { expectMapsOneToOne(*everyExpr()); }},
      {"code separator", [&] { expectMapsOneToOne(*lsep("x")); }},
      {"slice without bounds", [&] { expectMapsOneToOne(E(E::Slice{lvar("a", "a"), nullptr, nullptr, "x"})); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.check();
  }
}

TEST(SyntaxMap, FieldsWithoutAnnotationsAreKept) {
  const Program<A> program = everyKindProgram();
  // The callback turns strings into sizes, so the result is a different tree type and each plain
  // field has to be carried over to it.
  const Program<std::size_t> mapped = mapAnnot(length, program);
  EXPECT_EQ(mapped.programImports, program.programImports);
  const auto& contract = *mapped.programContracts[0];
  EXPECT_EQ(contract.contractName, "K");
  EXPECT_EQ(contract.contractStatics[0]->staticName, "s");
  // A null entry in a body must stay in its slot as null, neither dropped nor passed to the
  // callback.
  EXPECT_EQ(contract.contractConstructor->ctorBody[0], nullptr);
  EXPECT_EQ(mapped.programContracts[1]->contractConstructor, nullptr);
  const auto& g = *contract.contractFunctions[1];
  EXPECT_EQ(g.funcName, "g");
  EXPECT_EQ(g.funcVisibility, Visibility::Private);
  EXPECT_TRUE(g.funcStatic);
  EXPECT_TRUE(eqType(g.funcReturnType, Type::Void{}));
  const auto& items = g.funcBody->getIf<FuncBody<std::size_t>::AsmBody>()->asmItems;
  // Stops the test on a wrong count, because the lines below index up to 2.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0]->getIf<Asm<std::size_t>::Operator>()->opName, "OP_DUP");
  EXPECT_EQ(items[1]->getIf<Asm<std::size_t>::Operand>()->bytes, (std::vector<std::uint8_t>{0, 255}));
  EXPECT_EQ(items[2]->getIf<Asm<std::size_t>::CtorVar>()->varName, "c");

  // The tree of `mapAnnot` with the labels' lengths, compared with a tree built directly over the lengths.
  using N = std::size_t;
  using NE = Expr<N>;
  using NS = Statement<N>;
  // 2^90 - 3 does not fit in 64 bits, so a constant narrowed on the way would compare unequal.
  const mpz_class big = (mpz_class(1) << 90) - 3;
  const St assign = St::Assign{"v", mpz_class(-2), share<E>(E::IntConst{big, "abc"}), "as"};
  // Label "abc" becomes 3 and "as" becomes 2, while the index -2 and the constant stay as they
  // were.
  const NS expected = NS::Assign{"v", mpz_class(-2), share<NE>(NE::IntConst{big, 3}), 2};
  EXPECT_TRUE(eqStatement(same, mapAnnot(length, assign), expected));
  const St noIndex = St::Assign{"v", std::nullopt, lvar("x", "abc"), "as"};
  EXPECT_FALSE(assignIndex(mapAnnot(length, noIndex)).has_value());
  const E dispatch = E::Dispatch{"o", "m", {}, "call"};
  EXPECT_TRUE(eqExpr(same, mapAnnot(length, dispatch), NE(NE::Dispatch{"o", "m", {}, 4})));
}

TEST(SyntaxMap, MappingComposes) {
  const Program<A> program = everyKindProgram();
  const auto twice = [](std::size_t n) { return 2 * n; };
  // Applies both steps in one pass: a label "abc" gives 3, then 6, the same as two separate
  // passes.
  const auto composed = mapAnnot([&](const A& a) { return twice(length(a)); }, program);
  EXPECT_TRUE(eqProgram(same, mapAnnot(twice, mapAnnot(length, program)), composed));
  EXPECT_TRUE(eqProgram(same, mapAnnot(asItIs, program), program));
  EXPECT_TRUE(mapAnnot(asItIs, program) == program);
  // A callback that returns a reference must still produce a tree comparable with `program`.
  EXPECT_TRUE(mapAnnot([](const A& a) -> const A& { return a; }, program) == program);
  EXPECT_TRUE(replaceAnnot(std::string("z"), program) != program);
  EXPECT_FALSE(replaceAnnot(std::string("z"), *program.programContracts[0]) == *program.programContracts[0]);
}

TEST(SyntaxMap, StatefulCallbackNumbersInVisitingOrder) {
  int next = 0;
  // The counter is captured by reference, so its state lasts through the walk; the post-increment
  // gives the first visited annotation 0.
  const auto numbered = mapAnnot([&](const A&) { return next++; }, everyKindProgram());
  const std::vector<int> numbers = annotList(numbered);
  // Without this check the loop would also pass on an empty or shortened list.
  ASSERT_EQ(numbers.size(), everyKindOrder().size());
  for (std::size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], static_cast<int>(i));
}

TEST(SyntaxMap, Nesting100kMapsAndReplaces) {
  constexpr int depth = 100000;
  onSmallStack([&] {
    ExprPtr<A> expr = lvar("x", "leaf");
    for (int i = 0; i < depth; ++i) {
      // Both node kinds hold the previous chain as first child, so the depth grows by one each
      // round; odd rounds also leave the slice's first bound null.
      expr = i % 2 == 0 ? share<E>(E::ArrayIndex{expr, lint(i, "i"), "ix"})
                        : share<E>(E::Slice{expr, nullptr, lint(i, "e"), "sl"});
    }
    StatementPtr<A> stmt = share<St>(St::Exit{expr, "x"});
    // Wraps the expression chain in as many `If` levels, so the walk must get through both
    // nestings, about 200000 levels in all.
    for (int i = 0; i < depth; ++i) stmt = share<St>(St::If{lvar("c", "c"), stmt, nullptr, "if"});
    const auto mapped = mapAnnot(length, *stmt);
    EXPECT_EQ(annotCount(mapped), annotCount(*stmt));
    // The outer condition's label "c" has length 1; the label "if" of the statement itself would
    // give 2.
    EXPECT_EQ(annotList(mapped).front(), 1u);
    const auto replaced = replaceAnnot(0, *stmt);
    EXPECT_EQ(sumAnnot(replaced), 0);
    EXPECT_TRUE(eqStatement(same, mapAnnot(asItIs, *stmt), *stmt));
  });
}

}  // namespace
}  // namespace tarnex
