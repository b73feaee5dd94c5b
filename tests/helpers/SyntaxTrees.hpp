/*
 * Builds small syntax trees by hand, each beside the list of labels that a walk over it should
 * give. The short builders wrap one node and its children, and the larger ones combine them into
 * one expression, one statement and one whole program. The order lists are post-order: the labels
 * of the children stand before the label of their parent. everyKindProgram embeds the statement
 * tree and the expression tree, and everyKindOrder splices in their lists at the same place, so a
 * change to a tree must be matched in its list.
 */
#pragma once
// Syntax trees for the tests of the tree operations, annotated with labels so that visiting orders read as lists
// of names.

#include <string>
#include <utility>
#include <vector>

#include "syntax/Syntax.hpp"

namespace tarnex::testutil {

using Label = std::string;
using LE = Expr<Label>;
using LS = Statement<Label>;
using LBody = FuncBody<Label>;
using LItem = Asm<Label>;

inline ExprPtr<Label> lvar(const std::string& name, Label a) { return share<LE>(LE::Var{name, std::move(a)}); }
// The value arrives as a long, so a constant beyond that range has to be built from an mpz_class
// directly.
inline ExprPtr<Label> lint(long value, Label a) { return share<LE>(LE::IntConst{mpz_class(value), std::move(a)}); }
inline ExprPtr<Label> lbool(bool value, Label a) { return share<LE>(LE::BoolConst{value, std::move(a)}); }
inline ExprPtr<Label> lbinary(BinaryOp op, ExprPtr<Label> l, ExprPtr<Label> r, Label a) {
  return share<LE>(LE::BinaryExpr{op, std::move(l), std::move(r), std::move(a)});
}
inline StatementPtr<Label> lrequire(ExprPtr<Label> e, Label a) {
  return share<LS>(LS::Require{std::move(e), std::move(a)});
}
inline StatementPtr<Label> lsep(Label a) { return share<LS>(LS::CodeSeparator{std::move(a)}); }
inline AsmPtr<Label> lop(const std::string& name, Label a) { return share<LItem>(LItem::Operator{name, std::move(a)}); }
// The type is fixed to int; a parameter of another type has to be built without this helper.
inline ParamPtr<Label> lparam(const std::string& name, Label a) {
  return share(Param<Label>{Type::Int{}, name, std::move(a)});
}

// Every expression variant once, each node labelled after its place in the tree.
inline ExprPtr<Label> everyExpr() {
  // These parts become the arguments of the call returned below, so their order here fixes the
  // order of everyExprOrder.
  std::vector<ExprPtr<Label>> parts = {
      share<LE>(LE::BoolConst{true, "b"}),
      share<LE>(LE::IntConst{mpz_class(-7), "i"}),
      share<LE>(LE::BytesConst{{1, 2}, "y"}),
      share<LE>(LE::ArrayConst{{lvar("a", "a1"), lvar("b", "a2")}, "arr"}),
      share<LE>(LE::ArrayIndex{lvar("a", "ar"), lint(0, "ai"), "idx"}),
      share<LE>(LE::Slice{lvar("a", "sa"), nullptr, lint(1, "se"), "sl"}),
      share<LE>(LE::UnaryExpr{UnaryOp::Not, lvar("u", "uo"), "un"}),
      share<LE>(LE::TernaryExpr{lvar("c", "tc"), lint(1, "tt"), lint(2, "tf"), "ter"}),
      share<LE>(LE::Dispatch{"o", "m", {lint(3, "da")}, "dis"}),
  };
  // Pushed after the list, so bl, br and bin come directly before the label of the enclosing call.
  ExprPtr<Label> binary = share<LE>(LE::BinaryExpr{BinaryOp::Add, lvar("l", "bl"), lvar("r", "br"), "bin"});
  parts.push_back(binary);
  return share<LE>(LE::Call{"f", std::move(parts), "call"});
}

// Labels of `everyExpr` in visiting order.
inline std::vector<Label> everyExprOrder() {
  // An absent child gives no label: the slice has no start expression and so contributes just sa,
  // se and sl.
  return {"b",  "i",  "y",  "a1", "a2", "arr", "ar", "ai", "idx", "sa", "se",  "sl",   "uo",
          "un", "tc", "tt", "tf", "ter", "da", "dis", "bl", "br", "bin", "call"};
}

// Every statement variant once, nested in a block.
inline StatementPtr<Label> everyStatement() {
  const Type contract = Type::ContractClass{"C"};
  // The null entry in the block and the null else branch of the If have no label in
  // everyStatementOrder, so a walk must pass over both.
  return share<LS>(LS::Block{
      {share<LS>(LS::Declare{Type::Int{}, "d", lint(1, "de"), "dec"}),
       share<LS>(LS::New{contract, "o", contract, {lint(1, "n1"), lint(2, "n2")}, "new"}),
       nullptr,
       share<LS>(LS::Assign{"v", mpz_class(-2), lint(1, "ae"), "asg"}),
       share<LS>(LS::Exit{lint(0, "ee"), "exit"}),
       share<LS>(LS::If{lvar("c", "ic"), lsep("it"), nullptr, "if"}),
       share<LS>(LS::Loop{lint(3, "lc"), share<LS>(LS::Require{lvar("r", "rv"), "req"}), "loop"}),
       lsep("sep")},
      "blk"});
}

// The loop shows the nesting: its count lc comes first, then rv and req from its body, then loop
// itself.
inline std::vector<Label> everyStatementOrder() {
  return {"de", "dec", "n1", "n2", "new", "ae", "asg", "ee", "exit", "ic", "it",
          "if", "lc",  "rv", "req", "loop", "sep", "blk"};
}

// A program with every node kind: a contract with a property, a static, a constructor, a function with a regular
// body holding every statement and expression variant, and one with an asm body; then an empty contract.
inline Program<Label> everyKindProgram() {
  const auto stat = share(Static<Label>{Type::Int{}, "s", lint(1, "se1"), "st"});
  // The body starts with a null statement, so the constructor adds just cp, cs and ctor to the
  // order.
  const auto ctor = share(Constructor<Label>{{lparam("c", "cp")}, {nullptr, lsep("cs")}, "ctor"});
  const auto f = share(Function<Label>{"f", {lparam("x", "fp")}, Type::Bool{},
                                       share<LBody>(LBody::RegularBody{{everyStatement(), nullptr}, everyExpr()}),
                                       Visibility::Public, false, "fn"});
  const auto g = share(Function<Label>{
      "g", {}, Type::Void{},
      share<LBody>(LBody::AsmBody{{share<LItem>(LItem::Operator{"OP_DUP", "op"}),
                                   share<LItem>(LItem::Operand{{0, 255}, "od"}),
                                   share<LItem>(LItem::CtorVar{"c", "cv"})}}),
      Visibility::Private, true, "gn"});
  const auto k = share(Contract<Label>{"K", {lparam("p", "pp")}, {stat}, ctor, {f, g}, "K"});
  const auto empty = share(Contract<Label>{"L", {}, {}, nullptr, {}, "L"});
  // The first list pairs a present name with an empty optional to cover both forms; neither
  // carries a label.
  return Program<Label>{{std::string("lib"), std::nullopt}, {k, empty}, "P"};
}

// Within the contract the parameters come first, then the statics, the constructor and the
// functions. In the function f, the parameter fp precedes the body, whose statements precede its
// final expression.
inline std::vector<Label> everyKindOrder() {
  std::vector<Label> order = {"pp", "se1", "st", "cp", "cs", "ctor", "fp"};
  for (const auto& label : everyStatementOrder()) order.push_back(label);
  for (const auto& label : everyExprOrder()) order.push_back(label);
  // The label fn closes the function f, whose body has just been listed; the asm items then
  // precede gn, and the empty contract adds its own label alone.
  for (const Label label : {"fn", "op", "od", "cv", "gn", "K", "L", "P"}) order.push_back(label);
  return order;
}

}  // namespace tarnex::testutil
