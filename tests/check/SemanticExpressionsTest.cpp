// Expression typing and checking, from source text: every rule's result and first error, calls and method calls
// with their messages and receiver texts, and the acceptance rule between types.

#include <gtest/gtest.h>

#include "helpers/SemanticTestSupport.hpp"
#include "syntax/SyntaxFold.hpp"

namespace tarnex {
namespace {

// A contract whose public function has parameters of the common types and an object p of the library's P2PKH;
// `stmts` stand on line 4.
std::string inFunction(const std::string& stmts) {
  return "contract C {\n"
         "  public function f(int i, bytes b, Sig s, PubKey k, PrivKey pk, bool t, Sha256 h, int[3] a) {\n"
         "    P2PKH p = new P2PKH(hash160(k));\n" +
         stmts +
         "\n    require(true);\n"
         "  }\n"
         "}\n";
}

// The last element of an array literal sets the type that the others must match: `[1, true]`
// expects bool and finds int, and `[[1], [2, 3]]` expects `int[2]`. With undeclared elements the
// literal repeats the last one's error, here v's. PrivKey and int mix in either order. A declared
// `int[0]` reports the empty array at its initialiser, even where that is the undeclared z.
TEST(SemanticExpressions, LiteralsVariablesAndArrays) {
  expectErrors({
      {inFunction("int x = true;"),
       {"t:4:9:4:13 Couldn't match expected type 'int' with actual type 'bool'"}},
      {inFunction("int x = y;"),
       {"t:4:9:4:10 Variable not in scope: y"}},
      {inFunction("auto x = [1, true];"),
       {"t:4:10:4:19 Couldn't match expected type 'bool' with actual type 'int'"}},
      {inFunction("auto x = [pk, 1]; int[2] y = x; auto z = [1, pk]; int[2] w = z;"), {}},
      {inFunction("auto x = [u, v];"),
       {"t:4:11:4:12 Variable not in scope: u",
        "t:4:14:4:15 Variable not in scope: v",
        "t:4:10:4:16 Variable not in scope: v"}},
      {inFunction("int[3] x = [1, 2];"),
       {"t:4:12:4:18 Couldn't match expected type 'int[3]' with actual type 'int[2]'"}},
      {inFunction("int[2] x = [true, false];"),
       {"t:4:12:4:25 Couldn't match expected type 'int' with actual type 'bool'"}},
      {inFunction("int[0] x = [];"),
       {"t:4:12:4:14 Array cannot be empty"}},
      {inFunction("auto x = []; int[0] y = z;"),
       {"t:4:25:4:26 Array cannot be empty"}},
      {inFunction("auto x = [[1, 2], [3, 4]]; int[2] y = x[0]; int[3] z = x[1]; auto w = [[1], [2, 3]];"),
       {"t:4:57:4:60 Couldn't match expected type 'int[3]' with actual type 'int[2]'",
        "t:4:71:4:84 Couldn't match expected type 'int[2]' with actual type 'int[1]'"}},
  });
}

// Errors of operands come first, then that of the node above them, whose range starts at its own
// token: in `a[t]` the index fails at column 11 and the subscript again from its bracket at column
// 10. When both parts of `u[t]` fail, the subscript repeats the index's error, not u's. Conditions
// take int and bytes as well as bool, but not PrivKey. A range such as `4:11:4:13` for `?`
// includes the blank after the operator.
TEST(SemanticExpressions, IndexSliceUnaryTernary) {
  expectErrors({
      {inFunction("int x = a[t];"),
       {"t:4:11:4:12 Couldn't match expected type 'int' with actual type 'bool'",
        "t:4:10:4:13 Couldn't match expected type 'int' with actual type 'bool'"}},
      {inFunction("int x = u[t];"),
       {"t:4:9:4:10 Variable not in scope: u",
        "t:4:11:4:12 Couldn't match expected type 'int' with actual type 'bool'",
        "t:4:10:4:13 Couldn't match expected type 'int' with actual type 'bool'"}},
      {inFunction("int x = u[1];"),
       {"t:4:9:4:10 Variable not in scope: u",
        "t:4:10:4:13 Variable not in scope: u"}},
      {inFunction("int x = i[1];"),
       {"t:4:10:4:13 Couldn't match expected array type with actual type 'int'"}},
      {inFunction("int x = a[pk] + a[1];"), {}},
      {inFunction("bytes x = b[t:];"),
       {"t:4:13:4:14 Couldn't match expected type 'int' with actual type 'bool'"}},
      {inFunction("bytes x = i[1:2];"),
       {"t:4:12:4:17 Couldn't match expected type 'bytes' with actual type 'int'"}},
      {inFunction("bool x = !i; bytes y = ~h; int z = -pk; int w = -t;"),
       {"t:4:10:4:11 Couldn't match expected type 'bool' with actual type 'int'",
        "t:4:49:4:50 Couldn't match expected type 'int' with actual type 'bool'"}},
      {inFunction("int x = i ? 1 : 2; int y = b ? 1 : pk; int z = pk ? 1 : 2;"),
       {"t:4:48:4:50 Couldn't match expected type 'if condition type' with actual type 'PrivKey'",
        "t:4:51:4:53 Couldn't match expected type 'if condition type' with actual type 'PrivKey'"}},
      {inFunction("int x = t ? 1 : true;"),
       {"t:4:11:4:13 Couldn't match expected type 'int' with actual type 'bool'"}},
  });
}

// Binary nodes are read out left operand, right operand, operator. For `u - 1 - v` that gives u,
// the inner minus, v, then the outer minus, which repeats its left operand's error. `+` is
// different: after a bad operand it gives its own message about integers and arrays. A shift has
// the type of its left operand, so `i >> i` is an int and cannot initialise bytes. Sig compares
// with bytes, but not with PubKey.
TEST(SemanticExpressions, BinaryOperators) {
  expectErrors({
      {inFunction("bytes x = b + s; bytes y = s + b; int z = pk + i;"), {}},
      {inFunction("int x = i + b;"),
       {"t:4:11:4:13 Couldn't match expected type 'int' with actual type 'bytes'"}},
      {inFunction("bool x = t + t;"),
       {"t:4:12:4:14 `+` can only be used on two integers or two arrays"}},
      {inFunction("bool x = t + u;"),
       {"t:4:14:4:15 Variable not in scope: u",
        "t:4:12:4:14 `+` can only be used on two integers or two arrays"}},
      {inFunction("SigHashType x = SigHash.ALL | SigHash.FORKID; bytes y = SigHash.ALL | b;"), {}},
      {inFunction("bytes x = i & i;"),
       {"t:4:13:4:15 Couldn't match expected type 'bytes' with actual type 'int'"}},
      {inFunction("bytes x = i ^ u;"),
       {"t:4:15:4:16 Variable not in scope: u",
        "t:4:13:4:15 Variable not in scope: u"}},
      {inFunction("bytes x = b << i; bytes y = i >> i;"),
       {"t:4:31:4:34 Couldn't match expected type 'bytes' with actual type 'int'"}},
      {inFunction("bool x = s == b; bool y = s != k;"),
       {"t:4:29:4:32 Couldn't match expected type 'Sig' with actual type 'PubKey'"}},
      {inFunction("bool x = pk < i && t || i * pk > 2; bool y = t && 1;"),
       {"t:4:48:4:51 Couldn't match expected type 'bool' with actual type 'int'"}},
      {inFunction("int x = u - 1 - v;"),
       {"t:4:9:4:10 Variable not in scope: u",
        "t:4:11:4:13 Variable not in scope: u",
        "t:4:17:4:18 Variable not in scope: v",
        "t:4:15:4:17 Variable not in scope: u"}},
  });
}

// The range of a call error spans the whole call. An argument that failed still takes its place in
// the signature message, as `invalid expression`, so one bad argument gives two errors. Calling
// the variable i reads as an unknown name, the same as calling foo. An object passed as an
// argument is refused at the argument, yet the signature message still shows its type, P2PKH.
TEST(SemanticExpressions, Calls) {
  expectErrors({
      {inFunction("int x = foo(1);"),
       {"t:4:9:4:15 Variable not in scope: foo"}},
      {inFunction("int x = i(1);"),
       {"t:4:9:4:13 Variable not in scope: i"}},
      {inFunction("require(checkSig(b'00', k));"),
       {"t:4:9:4:27 Function 'checkSig' expected arguments (Sig, PubKey), but got (bytes, PubKey)"}},
      {inFunction("bool x = checkMultiSig([s, s], [k]); bool y = within(i, 1, 2);"), {}},
      {inFunction("int x = Tx.normalize(1);"),
       {"t:4:9:4:24 Function 'Tx.normalize' expected arguments (int, int), but got (int)"}},
      {inFunction("int x = Tx.normalize(y, 1);"),
       {"t:4:22:4:23 Variable not in scope: y",
        "t:4:9:4:27 Function 'Tx.normalize' expected arguments (int, int), but got (invalid expression, int)"}},
      {inFunction("int x = i.m();"),
       {"t:4:9:4:14 Method called on non object: i"}},
      {inFunction("int x = q.m();"),
       {"t:4:9:4:14 Variable not in scope: q"}},
      {inFunction("bool x = p.foo();"),
       {"t:4:10:4:17 Contract `P2PKH` does not have member `foo`"}},
      {inFunction("bool x = P2PKH.spend(s, k);"),
       {"t:4:10:4:27 Non-static method `spend` cannot be called on contract: P2PKH"}},
      {inFunction("Tx tx = new Tx(); int x = tx.normalize(1, 2);"),
       {"t:4:27:4:45 Static method `normalize` cannot called on object: tx"}},
      {inFunction("bool x = p.spend(s, k); int y = Tx.normalize(i, pk);"), {}},
      {inFunction("auto c = p; bool x = p.spend(p, k);"),
       {"t:4:10:4:11 Contract type `P2PKH` cannot be inferred by `auto` keyword",
        "t:4:30:4:31 Contract type `P2PKH` cannot be inferred by `auto` keyword",
        "t:4:22:4:35 Function 'P2PKH.spend' expected arguments (Sig, PubKey), but got (P2PKH, PubKey)"}},
      {inFunction("Sha1 x = sha1(b); Sha1 y = Sha1(b); Sha256 z = sha256(h); PrivKey w = PrivKey(pk);"), {}},
  });
}

// The static-context error is given where the use is otherwise valid: `p.spend(s)` reports its
// argument list and `this.absent` its missing name instead. `this.n + v` reports twice, at the
// operand and at the operator. Static `Tx.checkPreimage` is allowed inside g, and h, which is not
// static, reads `this.n` without an error.
TEST(SemanticExpressions, StaticContext) {
  expectErrors({
      {"contract D {\n"
       "  int n;\n"
       "  static function g(int v, Sig s, PubKey k): bool {\n"
       "    P2PKH p = new P2PKH(hash160(k));\n"
       "    int m = this.n + v;\n"
       "    bool a = p.spend(s, k);\n"
       "    bool b = p.spend(s);\n"
       "    int c = this.absent;\n"
       "    return checkSig(s, k) && Tx.checkPreimage(SigHashPreimage(b''));\n"
       "  }\n"
       "  function h(): int { return this.n; }\n"
       "}\n",
       {"t:4:5:4:37 Non-static method `P2PKH.constructor` cannot be referenced in static context",
        "t:5:13:5:19 Non-static variable `this.n` cannot be referenced in static context",
        "t:5:20:5:22 Non-static variable `this.n` cannot be referenced in static context",
        "t:6:14:6:27 Non-static method `P2PKH.spend` cannot be referenced in static context",
        "t:7:14:7:24 Function 'P2PKH.spend' expected arguments (Sig, PubKey), but got (Sig)",
        "t:8:13:8:24 Variable not in scope: this.absent"}},
  });
}

// The receiver text of checked method calls: the contract, a space, the receiver as written.
TEST(SemanticExpressions, ReceiverTexts) {
  CheckedContracts contracts = checked(inFunction("bool x = p.spend(s, k); int y = Tx.normalize(i, 1); int z = q.m();"));
  std::vector<std::string> receivers;
  const auto& body = contracts.back()->contractFunctions[0]->funcBody->getIf<FuncBody<CheckedAnnotation>::RegularBody>()->bodyStmts;
  // Statement 0 is the `P2PKH p` declaration that `inFunction` puts in front, so the three
  // declarations under test are at 1 to 3. A further setup statement there would shift these
  // indices.
  for (std::size_t i = 1; i <= 3; ++i) {
    receivers.push_back(dispatchContract(*declareExpr(*body[i])));
  }
  // A static call has the contract itself as its receiver, hence `Tx Tx`. The undeclared q has no
  // contract, so its text is the bare name without the separating space.
  EXPECT_EQ(receivers, (std::vector<std::string>{"P2PKH p", "Tx Tx", "q"}));
}

}  // namespace
}  // namespace tarnex
