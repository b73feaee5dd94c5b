// Statements, scopes, functions, constructors, statics and contracts, from source text: every statement kind,
// the tables of blocks, branches and loops, the require rule, asm items, name conflicts at every level, and the
// fold order of several errors.

#include <gtest/gtest.h>

#include "helpers/SemanticTestSupport.hpp"

namespace tarnex {
namespace {

// A public function of contract C whose parameters are i, b and k; `stmts` stand on line 3.
std::string inFunction(const std::string& stmts) {
  return "contract C {\n"
         "  public function f(int i, bytes b, PubKey k) {\n" +
         stmts +
         "\n    require(true);\n"
         "  }\n"
         "}\n";
}

// An initialiser is checked before its name is entered, so `int x = x + 1` fails at x and at the
// operator, yet x is then an int and `int y = x` passes. A rejected redeclaration keeps the first
// type: after `bool x = true`, x is still an int. Parameters share the table of the body's top
// level, so `int i` conflicts there but may shadow inside braces. A refused `auto c` stays known
// with an empty type, which gives the `''` in the next error.
TEST(SemanticStatements, DeclarationsAndAssignments) {
  expectErrors({
      {inFunction("int x = x + 1; int y = x;"),
       {"t:3:9:3:10 Variable not in scope: x",
        "t:3:11:3:13 Variable not in scope: x"}},
      {inFunction("int i = 2; int x = 1; bool x = true; bool z = x;"),
       {"t:3:1:3:11 Symbol already defined: i",
        "t:3:23:3:37 Symbol already defined: x",
        "t:3:47:3:48 Couldn't match expected type 'bool' with actual type 'int'"}},
      {inFunction("auto h = sha256(b); Sha256 g = h; auto q = PrivKey(1); PrivKey r = q;"), {}},
      {inFunction("P2PKH p = new P2PKH(hash160(k)); auto c = p; int d = c;"),
       {"t:3:43:3:44 Contract type `P2PKH` cannot be inferred by `auto` keyword",
        "t:3:54:3:55 Couldn't match expected type 'int' with actual type ''"}},
      {inFunction("u = 1; i = true; int[2] a = [1, 2]; a = [3, 4]; a[1] = 5; a[0] = false;"),
       {"t:3:1:3:7 Variable not in scope: u",
        "t:3:12:3:16 Couldn't match expected type 'int' with actual type 'bool'",
        "t:3:37:3:48 Array `a` cannot be assigned",
        "t:3:66:3:71 Couldn't match expected type 'int' with actual type 'bool'"}},
      {inFunction("{ int i = 1; int j = i; } int j = 2; { bytes j = b; }"), {}},
      // The same name looked up again after an inner table shadows it, and after the table closes.
      {inFunction("int x = 1; { bool z = x; bytes x = b; int w = x; } bool v = x;"),
       {"t:3:23:3:24 Couldn't match expected type 'bool' with actual type 'int'",
        "t:3:47:3:48 Couldn't match expected type 'int' with actual type 'bytes'",
        "t:3:61:3:62 Couldn't match expected type 'bool' with actual type 'int'"}},
  });
}

// `require` and `exit` insist on bool, while `if` also takes the int i and the bytes b, but no
// object. Branches and loop bodies close their tables: x may be declared in both branches and is
// unknown afterwards, and `int x = 2` after the loop is no conflict.
TEST(SemanticStatements, ControlFlow) {
  expectErrors({
      {inFunction("require(1); exit(i);"),
       {"t:3:9:3:10 Couldn't match expected type 'bool' with actual type 'int'",
        "t:3:18:3:19 Couldn't match expected type 'bool' with actual type 'int'"}},
      {inFunction("if (i) { int x = 1; } else { int x = 2; } if (b) exit(true); int y = x;"),
       {"t:3:70:3:71 Variable not in scope: x"}},
      {inFunction("P2PKH p = new P2PKH(hash160(k)); if (p) { }"),
       {"t:3:38:3:39 Couldn't match expected type 'if condition type' with actual type 'P2PKH'"}},
      {inFunction("loop (3) { int x = 1; } int x = 2; loop (2) int y = y;"),
       {"t:3:53:3:54 Variable not in scope: y"}},
      {inFunction("***"), {}},
  });
}

// The declared type picks the constructor: `P2PKH p = new P2PK(k)` is checked against
// `P2PKH.constructor`, which wants a Ripemd160. Unlike a plain declaration, `new` enters its name
// before the arguments are checked, so p inside its own arguments is refused as an object and not
// as unknown. After the failed `Nope`, `n.x` is reported as if n were a contract name.
TEST(SemanticStatements, NewStatements) {
  expectErrors({
      {inFunction("P2PKH p = new P2PKH(hash160(k)); Ripemd160 h = p.pubKeyHash; P2PKH p = new P2PKH(h);"),
       {"t:3:62:3:85 Symbol already defined: p"}},
      {inFunction("P2PKH p = new P2PK(k);"),
       {"t:3:1:3:23 Function 'P2PKH.constructor' expected arguments (Ripemd160), but got (PubKey)"}},
      {inFunction("P2PKH p = new P2PKH(p);"),
       {"t:3:21:3:22 Contract type `P2PKH` cannot be inferred by `auto` keyword",
        "t:3:1:3:24 Function 'P2PKH.constructor' expected arguments (Ripemd160), but got (invalid expression)"}},
      {inFunction("Nope n = new Nope(1); int m = n.x;"),
       {"t:3:1:3:22 Contract `Nope` does not have member `constructor`",
        "t:3:31:3:34 Contract `n` does not have member `x`"}},
      {"contract D {\n  static function g(PubKey k): bool {\n    P2PK p = new P2PK(k);\n    return true;\n  }\n}\n",
       {"t:3:5:3:26 Non-static method `P2PK.constructor` cannot be referenced in static context"}},
  });
}

// The last statement itself must be a `require`: an if whose two branches both require, or a loop
// around one, does not count. An asm body is exempt, as h shows. The range of that error starts at
// `function`, column 10, after `public`. The repeated parameter x keeps its first type, int, so
// `require(x)` fails too. Parameters end with their function: v of a is unknown in b.
TEST(SemanticStatements, Functions) {
  expectErrors({
      {"contract D {\n"
       "  public function a() { if (true) require(true); else require(true); }\n"
       "  public function b() { int z = 1; }\n"
       "  public function c(int q) { loop (2) require(q > 0); }\n"
       "  public function d(int x, bool x) { require(x); }\n"
       "  function e(): int { int y = 1; return true; }\n"
       "  function g(): int { int y = 1; return y; }\n"
       "  public function h() { asm { OP_DUP op_dup Op_Dup op_nop1 OP_PUSH OP_N OP_PUSHDATA1 OP_IFDUP } }\n"
       "}\n",
       {"t:2:10:2:71 Public function `D.a` not ended with `require()`",
        "t:3:10:3:37 Public function `D.b` not ended with `require()`",
        "t:4:10:4:56 Public function `D.c` not ended with `require()`",
        "t:5:28:5:34 Symbol already defined: x",
        "t:5:46:5:47 Couldn't match expected type 'bool' with actual type 'int'",
        "t:6:41:6:45 Couldn't match expected type 'int' with actual type 'bool'",
        "t:8:52:8:59 `op_nop1` is not a valid opcode",
        "t:8:60:8:67 `OP_PUSH` is not a valid opcode",
        "t:8:68:8:72 `OP_N` is not a valid opcode",
        "t:8:73:8:85 `OP_PUSHDATA1` is not a valid opcode",
        "t:8:86:8:94 `OP_IFDUP` is not a valid opcode"}},
      {"contract D {\n"
       "  public function a(int v) { require(v == 1); }\n"
       "  function b(): int { return v; }\n"
       "}\n",
       {"t:3:30:3:31 Variable not in scope: v"}},
  });
}

// Properties are entered as `this.x` and statics as `D.s`, so a parameter x conflicts with
// neither, and a bare s is unknown. Statics are checked in order: t cannot see `D.u`, which comes
// later, but the body of f can, even though u's own initialiser failed. Function names are entered
// before statics, so the static f is the duplicate. A repeated function is reported on the
// contract's own range, after the errors of its members. Contracts do not see later ones, nor each
// other's properties.
TEST(SemanticStatements, ContractsAndStatics) {
  expectErrors({
      {"contract D {\n"
       "  int x;\n"
       "  int x;\n"
       "  static int s = 1;\n"
       "  static int t = D.s + D.u;\n"
       "  static int u = this.x;\n"
       "  static int f = 3;\n"
       "  static int v = s;\n"
       "  constructor(int x) { this.x = x; }\n"
       "  function f(int x): int { return this.x + D.u + x; }\n"
       "  function f(): int { return 1; }\n"
       "  static function g(): int { return this.x; }\n"
       "}\n",
       {"t:3:3:3:8 Symbol already defined: this.x",
        "t:5:24:5:27 Contract `D` does not have member `u`",
        "t:5:22:5:24 Contract `D` does not have member `u`",
        "t:6:18:6:24 Variable not in scope: this.x",
        "t:7:3:7:20 Symbol already defined: D.f",
        "t:8:18:8:19 Variable not in scope: s",
        "t:12:37:12:43 Non-static variable `this.x` cannot be referenced in static context",
        "t:1:1:13:2 Symbol already defined: D.f"}},
      {"contract sha256 { }\ncontract P2PKH { static int s = 1; }\ncontract E { static int z = Later.q; }\n"
       "contract Later { static int q = 1; }\n",
       {"t:1:1:1:20 Symbol already defined: sha256",
        "t:2:1:2:37 Symbol already defined: P2PKH",
        "t:3:29:3:36 Contract `Later` does not have member `q`"}},
      {"contract D { int y; function f(): int { return this.y; } }\ncontract E { function g(): int { return this.y; } }\n",
       {"t:2:41:2:47 Variable not in scope: this.y"}},
  });
}

// Errors of two contracts, and of several members of one, come in fold order, not in checking order.
TEST(SemanticStatements, SeveralErrorsInFoldOrder) {
  expectErrors({
      {"contract A {\n"
       "  int p;\n"
       "  int p;\n"
       "  static int s = 1;\n"
       "  static int s = 2;\n"
       "  function f(): int { return u; }\n"
       "  function f(): bool { return 1; }\n"
       "}\n"
       "contract B {\n"
       "  public function g() { int x = y; require(x); }\n"
       "}\n",
       {"t:3:3:3:8 Symbol already defined: this.p",
        "t:5:3:5:20 Symbol already defined: A.s",
        "t:6:30:6:31 Variable not in scope: u",
        "t:7:31:7:32 Couldn't match expected type 'bool' with actual type 'int'",
        "t:1:1:8:2 Symbol already defined: A.f",
        "t:10:33:10:34 Variable not in scope: y",
        "t:10:44:10:45 Couldn't match expected type 'bool' with actual type 'int'"}},
  });
}

}  // namespace
}  // namespace tarnex
