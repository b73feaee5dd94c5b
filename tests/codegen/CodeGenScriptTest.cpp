// Whole optimised scripts of small contracts, one table per construct: each row is a public
// function's parameters and body (or a whole source) and the script it compiles to.

#include "helpers/CodeGenTestSupport.hpp"

namespace tarnex {
namespace {

// A row for a contract with a single public function, which needs no selector on the stack, so the
// script starts with the parameters alone, the last one on top.
struct FunctionCase {
  std::string params;
  std::string body;
  std::string script;
};

std::string oneFunction(const FunctionCase& c) {
  // Parameters and body go in unchanged, so a body must end in a way that a public function may.
  return "contract A { public function f(" + c.params + ") { " + c.body + " } }";
}

void expectScripts(const std::vector<FunctionCase>& cases) {
  for (const FunctionCase& c : cases) {
    // The trace names the failing row by its body; the expectation below does not stop the loop,
    // so the remaining rows still run.
    SCOPED_TRACE(c.body);
    EXPECT_EQ(script(oneFunction(c)), c.script);
  }
}

// A row for whole sources, used where a script depends on members other than one public function,
// or on a second contract.
struct ContractCase {
  std::string source;
  // The text is compared exactly: opcodes separated by single blanks, data as hexadecimal bytes
  // such as `0102`, and constructor parameters as `$` and their name.
  std::string script;
};

// Callers spell out the vector type to choose between the two overloads. A row of two strings
// would also initialise a FunctionCase, as params and body with an empty script.
void expectScripts(const std::vector<ContractCase>& cases) {
  for (const ContractCase& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(script(c.source), c.script);
  }
}

// Every operator with the operand types that choose its opcode; && and || as branches.
TEST(CodeGenExpressions, Operators) {
  // In the first row the stack is a b. `OP_2DUP OP_ADD` leaves a b sum, then `OP_3DUP OP_DROP`
  // copies a and b from under the sum, and after the product a lies at depth 3. Two `OP_NIP` at
  // the end remove the parameters from under the result. `&&` runs its right side under `OP_IF`,
  // `||` under `OP_NOTIF`, and the other branch pushes the constant, so both paths leave one
  // entry. A slice cuts its end first, which keeps the start offset valid: `s[1:3]` of 0102030405
  // becomes 010203, then 0203.
  expectScripts(std::vector<FunctionCase>{
      {"int a, int b", "require(a + b - a * b / a % b == a);",
       "OP_2DUP OP_ADD OP_3DUP OP_DROP OP_MUL OP_3 OP_PICK OP_DIV OP_2 OP_PICK OP_MOD OP_SUB OP_2 OP_PICK OP_NUMEQUAL OP_NIP OP_NIP"},
      {"int a, int b", "require(a <= b);",
       "OP_2DUP OP_LESSTHANOREQUAL OP_NIP OP_NIP"},
      {"int a, int b", "require(a > b);",
       "OP_2DUP OP_GREATERTHAN OP_NIP OP_NIP"},
      {"int a, int b", "require(a >= b);",
       "OP_2DUP OP_GREATERTHANOREQUAL OP_NIP OP_NIP"},
      {"int a, int b", "require(a != b);",
       "OP_2DUP OP_NUMNOTEQUAL OP_NIP OP_NIP"},
      {"bytes a, bytes b", "require((a & b | a ^ b) == ~a);",
       "OP_2DUP OP_AND OP_3DUP OP_DROP OP_XOR OP_OR OP_2 OP_PICK OP_INVERT OP_EQUAL OP_NIP OP_NIP"},
      {"bytes a, bytes b", "require(a + b != b);",
       "OP_2DUP OP_CAT OP_OVER OP_EQUAL OP_NOT OP_NIP OP_NIP"},
      {"PrivKey k, int b", "require(k + b == b);",
       "OP_2DUP OP_ADD OP_OVER OP_NUMEQUAL OP_NIP OP_NIP"},
      {"PrivKey k, PrivKey j", "require(k == j);",
       "OP_2DUP OP_EQUAL OP_NIP OP_NIP"},
      {"PrivKey k, PrivKey j", "require(k != j);",
       "OP_2DUP OP_EQUAL OP_NOT OP_NIP OP_NIP"},
      {"int a, bool c", "require(-a == 0 && !c);",
       "OP_OVER OP_NEGATE OP_0 OP_NUMEQUAL OP_IF OP_DUP OP_NOT OP_ELSE OP_0 OP_ENDIF OP_NIP OP_NIP"},
      {"bool c, bool d", "require(c || d);",
       "OP_OVER OP_NOTIF OP_DUP OP_ELSE OP_1 OP_ENDIF OP_NIP OP_NIP"},
      {"bool c, bool d, bool e", "require((c && d) || e);",
       "OP_2 OP_PICK OP_IF OP_OVER OP_ELSE OP_0 OP_ENDIF OP_NOTIF OP_DUP OP_ELSE OP_1 OP_ENDIF OP_NIP OP_NIP OP_NIP"},
      {"bool c, bool d, bool e", "require(c && (d || e));",
       "OP_2 OP_PICK OP_IF OP_OVER OP_NOTIF OP_DUP OP_ELSE OP_1 OP_ENDIF OP_ELSE OP_0 OP_ENDIF OP_NIP OP_NIP OP_NIP"},
      {"int a, bool c, bool d", "require(c ? a == 1 : d);",
       "OP_OVER OP_IF OP_2 OP_PICK OP_1 OP_NUMEQUAL OP_ELSE OP_DUP OP_ENDIF OP_NIP OP_NIP OP_NIP"},
      {"bytes s", "require(s[1:3] == s[:2] + s[4:]);",
       "OP_DUP OP_3 OP_SPLIT OP_DROP OP_1 OP_SPLIT OP_NIP OP_OVER OP_2 OP_SPLIT OP_DROP OP_2 OP_PICK OP_4 OP_SPLIT OP_NIP OP_CAT OP_EQUAL OP_NIP"},
      {"bytes s", "require(s[:] == s);",
       "OP_DUP OP_OVER OP_EQUAL OP_NIP"},
  });
}

// Literals, variables, array literals and subscripts by constant and computed index (an `auto`
// array names its elements), element assignment.
TEST(CodeGenExpressions, ArraysAndSubscripts) {
  // Elements lie in order with the last on top, so a subscript is subtracted from the depth of
  // element 0. With x 1 2 3 on the stack, `a[x]` pushes 2, copies x from depth 4 and subtracts: x
  // = 1 gives depth 1, the element 2. Temporaries above the array raise the base, as in the second
  // operand of `a[0] == a[1]`, where it is 2 instead of 1. `a[1] = x` puts the copy into the
  // element's slot by `OP_SWAP OP_DROP`. A subscripted literal has no name, so its three entries
  // are removed by `OP_NIP` right after the pick.
  expectScripts(std::vector<FunctionCase>{
      {"bytes a, int b", "require((a << b) >> b == a);",
       "OP_2DUP OP_LSHIFT OP_OVER OP_RSHIFT OP_2 OP_PICK OP_EQUAL OP_NIP OP_NIP"},
      {"int x", "int[3] a = [x, 2, 3]; require(a[2] == x);",
       "OP_DUP OP_2 OP_3 OP_2 OP_2 OP_SUB OP_PICK OP_4 OP_PICK OP_NUMEQUAL OP_NIP OP_NIP OP_NIP OP_NIP"},
      {"int x", "auto a = [x, 2, 3]; require(a[0] == x);",
       "OP_DUP OP_2 OP_3 OP_2 OP_0 OP_SUB OP_PICK OP_4 OP_PICK OP_NUMEQUAL OP_NIP OP_NIP OP_NIP OP_NIP"},
      {"int x", "int[2] a = [1, 2]; a[1] = x; require(a[0] == a[1]);",
       "OP_1 OP_2 OP_2 OP_PICK OP_SWAP OP_DROP OP_1 OP_0 OP_SUB OP_PICK OP_2 OP_1SUB OP_PICK OP_NUMEQUAL OP_NIP OP_NIP OP_NIP"},
      {"int x", "int[3] a = [1, 2, 3]; require(a[x] == 2);",
       "OP_1 OP_2 OP_3 OP_2 OP_4 OP_PICK OP_SUB OP_PICK OP_2 OP_NUMEQUAL OP_NIP OP_NIP OP_NIP OP_NIP"},
      {"int x", "require([4, 5, 6][x] == 5);",
       "OP_4 OP_5 OP_6 OP_3 OP_4 OP_PICK OP_SUB OP_1SUB OP_PICK OP_NIP OP_NIP OP_NIP OP_5 OP_NUMEQUAL OP_NIP"},
  });
}

// Arrays as whole values: == and != compare every pair of elements (rolled together from the last
// pair down, joined by OP_BOOLAND), and a conditional leaves one entry per element, so the names
// below it keep their depths.
TEST(CodeGenExpressions, ArrayValuedOperands) {
  // Comparing [1, 2] with [1, 3] works on the copies 1 2 1 3. `OP_ROT` brings up the 2 to meet the
  // 3 and leaves 1 1 0; two more `OP_ROT` move that 0 below the first pair, which gives 1, and
  // `OP_BOOLAND` joins them to 0. `!=` is one `OP_NOT` after the joined result, because a single
  // unequal pair is enough; this holds for `int[1]` too. With six or more entries under the
  // result, parking it on the alternative stack and using `OP_2DROP` takes fewer opcodes than a
  // row of `OP_NIP`; with four it would save nothing.
  expectScripts(std::vector<FunctionCase>{
      {"int[2] a, int[2] b", "require(a == b);",
       "OP_2OVER OP_2OVER OP_ROT OP_NUMEQUAL OP_ROT OP_ROT OP_NUMEQUAL OP_BOOLAND OP_NIP OP_NIP OP_NIP OP_NIP"},
      {"bytes[3] a, bytes[3] b", "require(a != b);",
       "OP_5 OP_PICK OP_5 OP_PICK OP_5 OP_PICK OP_5 OP_PICK OP_5 OP_PICK OP_5 OP_PICK OP_3 OP_ROLL OP_EQUAL "
       "OP_3 OP_ROLL OP_ROT OP_EQUAL OP_BOOLAND OP_ROT OP_ROT OP_EQUAL OP_BOOLAND OP_NOT "
       "OP_TOALTSTACK OP_2DROP OP_2DROP OP_2DROP OP_FROMALTSTACK"},
      {"int[1] a, int[1] b", "require(a == b);",
       "OP_2DUP OP_NUMEQUAL OP_NIP OP_NIP"},
      {"int[1] a, int[1] b", "require(a != b);",
       "OP_2DUP OP_NUMEQUAL OP_NOT OP_NIP OP_NIP"},
      {"bytes[1] a, bool[1] b", "require(a == [b'01'] && b != [false]);",
       "OP_OVER OP_1 OP_EQUAL OP_IF OP_DUP OP_0 OP_EQUAL OP_NOT OP_ELSE OP_0 OP_ENDIF OP_NIP OP_NIP"},
      {"bool p, int[2] a, int[2] b, int x", "int[2] c = p ? a : b; require(c[1] == x);",
       "OP_5 OP_PICK OP_IF OP_4 OP_PICK OP_4 OP_PICK OP_ELSE OP_3DUP OP_DROP OP_ENDIF OP_1 OP_1SUB OP_PICK "
       "OP_3 OP_PICK OP_NUMEQUAL OP_TOALTSTACK OP_2DROP OP_2DROP OP_2DROP OP_2DROP OP_FROMALTSTACK"},
  });
}

// Arrays of arrays: one entry per innermost element, each named by its subscripts at every level. A
// literal subscript of a variable loads the inner array's entries by name; a computed one picks them
// over the depth that it keeps on top; a subscript of a literal picks over the literal's entries and
// drops those under the picked ones, which wait on the alternative stack. == and != compare every
// innermost pair.
TEST(CodeGenExpressions, ArraysOfArrays) {
  // For `a[i]` over [[1, 2], [3, 4]] the depth is 4 - 2 * i, where 2 is the number of entries in
  // an inner array. With i = 1 it is 2: `OP_DUP OP_PICK` fetches 3, and `OP_SWAP` brings the depth
  // back up. The next element is one entry nearer but has one more above it, so the same depth
  // serves again. The last pick uses the depth up instead of copying it, hence `OP_1SUB`, and
  // fetches 4. The three-level row repeats this for four entries with i scaled by 4. Eight times
  // `OP_7 OP_PICK` copies two whole arrays for the same reason.
  expectScripts(std::vector<FunctionCase>{
      {"int x", "auto a = [[1, 2], [x, 4]]; require(a[1] == [3, 4]);",
       "OP_1 OP_2 OP_2 OP_PICK OP_4 OP_2DUP OP_3 OP_4 OP_ROT OP_NUMEQUAL OP_ROT OP_ROT OP_NUMEQUAL OP_BOOLAND "
       "OP_NIP OP_NIP OP_NIP OP_NIP OP_NIP"},
      {"int i", "auto a = [[1, 2], [3, 4]]; int[2] r = a[i]; require(r[1] == 4);",
       "OP_1 OP_2 OP_3 OP_4 OP_4 OP_5 OP_PICK OP_2 OP_MUL OP_SUB OP_DUP OP_PICK OP_SWAP OP_1SUB OP_PICK "
       "OP_1 OP_1SUB OP_PICK OP_4 OP_NUMEQUAL OP_TOALTSTACK OP_2DROP OP_2DROP OP_2DROP OP_FROMALTSTACK OP_NIP"},
      {"int i", "int[2] r = [[1, 2], [3, 4]][i]; require(r[0] == 3);",
       "OP_1 OP_2 OP_3 OP_4 OP_4 OP_5 OP_PICK OP_2 OP_MUL OP_SUB OP_DUP OP_PICK OP_SWAP OP_1SUB OP_PICK "
       "OP_TOALTSTACK OP_TOALTSTACK OP_2DROP OP_2DROP OP_FROMALTSTACK OP_FROMALTSTACK "
       "OP_1 OP_0 OP_SUB OP_PICK OP_3 OP_NUMEQUAL OP_NIP OP_NIP OP_NIP"},
      {"int x", "int[2] r = [[1, x], [3, 4]][0]; require(r[1] == 3);",
       "OP_1 OP_OVER OP_3 OP_4 OP_2OVER OP_TOALTSTACK OP_TOALTSTACK OP_2DROP OP_2DROP OP_FROMALTSTACK "
       "OP_FROMALTSTACK OP_1 OP_1SUB OP_PICK OP_3 OP_NUMEQUAL OP_NIP OP_NIP OP_NIP"},
      {"int x", "auto a = [[x, 2], [3, 4]]; auto b = [[1, 2], [3, 4]]; require(a != b);",
       "OP_DUP OP_2 OP_3 OP_4 OP_1 OP_2 OP_3 OP_4 OP_7 OP_PICK OP_7 OP_PICK OP_7 OP_PICK OP_7 OP_PICK OP_7 OP_PICK "
       "OP_7 OP_PICK OP_7 OP_PICK OP_7 OP_PICK OP_4 OP_ROLL OP_NUMEQUAL OP_4 OP_ROLL OP_ROT OP_NUMEQUAL OP_BOOLAND "
       "OP_3 OP_ROLL OP_ROT OP_NUMEQUAL OP_BOOLAND OP_ROT OP_ROT OP_NUMEQUAL OP_BOOLAND OP_NOT "
       "OP_TOALTSTACK OP_2DROP OP_2DROP OP_2DROP OP_2DROP OP_FROMALTSTACK OP_NIP"},
      {"int[2] u, int[2] v", "auto m = [u, v]; require(m[1] == u);",
       "OP_2OVER OP_2OVER OP_2DUP OP_9 OP_PICK OP_9 OP_PICK OP_ROT OP_NUMEQUAL OP_ROT OP_ROT OP_NUMEQUAL OP_BOOLAND "
       "OP_TOALTSTACK OP_2DROP OP_2DROP OP_2DROP OP_2DROP OP_FROMALTSTACK"},
      {"bool c, int x", "auto m = c ? [[1, 2], [3, 4]] : [[5, 6], [7, 8]]; require(m[1] == [x, 4]);",
       "OP_OVER OP_IF OP_1 OP_2 OP_3 OP_4 OP_ELSE OP_5 OP_6 OP_7 OP_8 OP_ENDIF OP_2DUP OP_6 OP_PICK OP_4 OP_ROT "
       "OP_NUMEQUAL OP_ROT OP_ROT OP_NUMEQUAL OP_BOOLAND OP_TOALTSTACK OP_2DROP OP_2DROP OP_2DROP OP_FROMALTSTACK"},
      {"int i, int x", "auto c = [[[1, 2], [3, 4]], [[5, 6], [7, 8]]]; auto s = c[i]; require(s[1] == [7, x]);",
       "OP_1 OP_2 OP_3 OP_4 OP_5 OP_6 OP_7 OP_8 OP_8 OP_10 OP_PICK OP_4 OP_MUL OP_SUB OP_DUP OP_PICK OP_SWAP "
       "OP_DUP OP_PICK OP_SWAP OP_DUP OP_PICK OP_SWAP OP_1SUB OP_PICK OP_2DUP OP_7 OP_15 OP_PICK OP_ROT OP_NUMEQUAL "
       "OP_ROT OP_ROT OP_NUMEQUAL OP_BOOLAND OP_TOALTSTACK OP_2DROP OP_2DROP OP_2DROP OP_2DROP OP_2DROP OP_2DROP "
       "OP_2DROP OP_FROMALTSTACK"},
      {"int x", "auto b = [[b'01', b''], [b'02', b'03']]; require(b[1] == [b'02', b'03']);",
       "OP_1 OP_0 OP_2 OP_3 OP_2DUP OP_2 OP_3 OP_ROT OP_EQUAL OP_ROT OP_ROT OP_EQUAL OP_BOOLAND "
       "OP_NIP OP_NIP OP_NIP OP_NIP OP_NIP"},
  });
  // A static array is pushed above the parameters before the body runs, so in the first row i is
  // at depth 6 once the base 4 is pushed. The constant subscript `A.M[0]` needs no arithmetic:
  // `OP_2OVER` copies its two entries. In the second row the two picked entries serve directly as
  // the parameter v of the inlined function, and two `OP_NIP` remove them after its result. With i
  // = 1 that is 3 * 10 + 4 = 34, whose literal is the data byte 22 in hexadecimal.
  expectScripts(std::vector<ContractCase>{
      {R"(contract A {
  static auto M = [[1, 2], [3, 4]];
  public function f(int i, int x) { require(A.M[i] == [x, 4] && A.M[0] != [x, 2]); }
})",
       "OP_1 OP_2 OP_3 OP_4 OP_4 OP_6 OP_PICK OP_2 OP_MUL OP_SUB OP_DUP OP_PICK OP_SWAP OP_1SUB OP_PICK OP_6 OP_PICK "
       "OP_4 OP_ROT OP_NUMEQUAL OP_ROT OP_ROT OP_NUMEQUAL OP_BOOLAND OP_IF OP_2OVER OP_6 OP_PICK OP_2 OP_ROT "
       "OP_NUMEQUAL OP_ROT OP_ROT OP_NUMEQUAL OP_BOOLAND OP_NOT OP_ELSE OP_0 OP_ENDIF "
       "OP_TOALTSTACK OP_2DROP OP_2DROP OP_2DROP OP_FROMALTSTACK"},
      {R"(contract A {
  function tens(int[2] v): int { return v[0] * 10 + v[1]; }
  public function f(int i) { auto a = [[1, 2], [3, 4]]; require(this.tens(a[i]) == 34); }
})",
       "OP_1 OP_2 OP_3 OP_4 OP_4 OP_5 OP_PICK OP_2 OP_MUL OP_SUB OP_DUP OP_PICK OP_SWAP OP_1SUB OP_PICK "
       "OP_1 OP_0 OP_SUB OP_PICK OP_10 OP_MUL OP_2 OP_1SUB OP_PICK OP_ADD OP_NIP OP_NIP 22 OP_NUMEQUAL "
       "OP_NIP OP_NIP OP_NIP OP_NIP OP_NIP"},
  });
}

// Declarations, assignment by rolls, exit, code separators, blocks, ifs by condition type, branches
// that declare (their entries dropped on the path that runs them), unrolled loops.
TEST(CodeGenStatements, EveryStatement) {
  // Assignment keeps a variable's place: for `x = 7` the stack goes x y 7, then y 7 after `OP_ROT
  // OP_DROP`, then 7 y. A `require` before the end becomes `OP_VERIFY`, while the last one leaves
  // its value. `exit(true)` drops the names on its own path, but code after it still counts them,
  // so y is dropped again before `OP_ENDIF`. A bytes condition is compared with a zero of its own
  // length, so 0000 counts as false. Loops are copied out: `loop (2)` doubling x turns 2 into 8.
  // Zero and negative counts, even beyond 64 bits, give no copy.
  expectScripts(std::vector<FunctionCase>{
      {"int x", "*** require(x == 1);",
       "OP_CODESEPARATOR OP_DUP OP_1 OP_NUMEQUAL OP_NIP"},
      {"int x", "int y = x; bool b = true; bytes s = b'0102'; require(y == x);",
       "OP_DUP OP_1 0102 OP_2 OP_PICK OP_4 OP_PICK OP_NUMEQUAL OP_NIP OP_NIP OP_NIP OP_NIP"},
      {"int x", "x = x; require(x == 1);",
       "OP_DUP OP_1 OP_NUMEQUAL OP_NIP"},
      {"int x, int y", "x = 7; require(x == y);",
       "OP_7 OP_ROT OP_DROP OP_SWAP OP_2DUP OP_NUMEQUAL OP_NIP OP_NIP"},
      {"int x", "exit(x == 2); require(true);",
       "OP_DUP OP_2 OP_NUMEQUAL OP_NIP OP_RETURN OP_1 OP_NIP"},
      {"int x", "if (x > 1) { int y = x; exit(true); } require(x == 1);",
       "OP_DUP OP_1 OP_GREATERTHAN OP_IF OP_DUP OP_1 OP_NIP OP_NIP OP_RETURN OP_DROP OP_ENDIF OP_DUP OP_1 OP_NUMEQUAL OP_NIP"},
      {"int x", "if (x > 1) { exit(false); } require(x == 1);",
       "OP_DUP OP_1 OP_GREATERTHAN OP_IF OP_0 OP_RETURN OP_ENDIF OP_DUP OP_1 OP_NUMEQUAL OP_NIP"},
      {"int x", "{ int a = 1; int b = 2; } require(x == 1);",
       "OP_DUP OP_1 OP_NUMEQUAL OP_NIP"},
      {"bool c", "if (c) { require(c); } require(true);",
       "OP_DUP OP_IF OP_DUP OP_VERIFY OP_ENDIF OP_1 OP_NIP"},
      {"bytes s", "if (s) { require(true); } require(true);",
       "OP_DUP OP_SIZE OP_0 OP_SWAP OP_NUM2BIN OP_EQUAL OP_NOTIF OP_ENDIF OP_1 OP_NIP"},
      {"int n", "if (n) { require(true); } else { int t = n; } require(true);",
       "OP_DUP OP_0NOTEQUAL OP_IF OP_ELSE OP_ENDIF OP_1 OP_NIP"},
      {"int x", "if (x > 0) int z = 3; require(x == 1);",
       "OP_DUP OP_0 OP_GREATERTHAN OP_IF OP_ENDIF OP_DUP OP_1 OP_NUMEQUAL OP_NIP"},
      {"int x", "if (x > 0) require(x > 1); else int z = x; require(x == 1);",
       "OP_DUP OP_0 OP_GREATERTHAN OP_IF OP_DUP OP_1 OP_GREATERTHAN OP_VERIFY OP_ELSE OP_ENDIF OP_DUP OP_1 OP_NUMEQUAL OP_NIP"},
      {"int x", "loop (2) { int i = x; x = x + i; } require(x == 8);",
       "OP_DUP OP_2DUP OP_ADD OP_ROT OP_DROP OP_SWAP OP_DROP OP_DUP OP_2DUP OP_ADD OP_ROT OP_DROP OP_SWAP OP_DROP OP_DUP OP_8 OP_NUMEQUAL OP_NIP"},
      {"int x", "loop (0) { x = x + 1; } loop (-1) { x = x + 1; } require(x == 1);",
       "OP_DUP OP_1 OP_NUMEQUAL OP_NIP"},
      {"int x", "loop (-18446744073709551616) { x = x + 1; } loop (-9223372036854775808) {} require(x == 1);",
       "OP_DUP OP_1 OP_NUMEQUAL OP_NIP"},
      {"int x", "loop (2) x = x + 1; require(x == 3);",
       "OP_DUP OP_1ADD OP_SWAP OP_DROP OP_DUP OP_1ADD OP_SWAP OP_DROP OP_DUP OP_3 OP_NUMEQUAL OP_NIP"},
  });
}

// Built-in calls and conversions, checkMultiSig, inlined functions and methods (regular, array and
// asm bodies), `new` with and without a constructor.
TEST(CodeGenCalls, CallsAndNew) {
  // The conversion `Sha256(s)` adds no opcode, it just changes the type. `OP_SIZE` keeps its
  // operand, so `len` needs `OP_NIP`. `OP_CHECKMULTISIG` takes one extra entry from the stack,
  // hence the leading `OP_0`, and wants a count above the signatures and another above the keys.
  // While copying, the depth stays at 5 for the signatures and 6 for the keys, since each push
  // moves the next one down by one. Literals and array variables give the same script.
  expectScripts(std::vector<FunctionCase>{
      {"bytes s", "require(sha256(s) == Sha256(s) && len(s) == 3);",
       "OP_DUP OP_SHA256 OP_OVER OP_EQUAL OP_IF OP_DUP OP_SIZE OP_NIP OP_3 OP_NUMEQUAL OP_ELSE OP_0 OP_ENDIF OP_NIP"},
      {"Sig a, Sig b, PubKey p, PubKey q, PubKey r", "require(checkMultiSig([a, b], [p, q, r]));",
       "OP_0 OP_5 OP_PICK OP_5 OP_PICK OP_2 OP_6 OP_PICK OP_6 OP_PICK OP_6 OP_PICK OP_3 OP_CHECKMULTISIG OP_NIP OP_NIP OP_NIP OP_NIP OP_NIP"},
      {"Sig[2] s, PubKey[3] k", "require(checkMultiSig(s, k));",
       "OP_0 OP_5 OP_PICK OP_5 OP_PICK OP_2 OP_6 OP_PICK OP_6 OP_PICK OP_6 OP_PICK OP_3 OP_CHECKMULTISIG OP_NIP OP_NIP OP_NIP OP_NIP OP_NIP"},
  });
  // Calls are inlined: arguments are pushed as the callee's parameters and removed from under its
  // result. An asm body gets no such removal and must use up its arguments itself, as `OP_1ADD`
  // does. A `require` inside a callee becomes `OP_VERIFY`. `new C(5)` first pushes a zero for each
  // property entry, a and both elements of b, and then v. After `this.a = v` three rolls bring v
  // to the top to be dropped, leaving 5 0 0, so x must be 5. Without a constructor, as in D, the
  // arguments themselves become the properties in order; E leaves no entries.
  expectScripts(std::vector<ContractCase>{
      {R"(contract A {
  static function add(int a, int b): int { return a + b; }
  public function f(int x) { require(A.add(x, 1) == 3); }
})",
       "OP_DUP OP_1 OP_2DUP OP_ADD OP_NIP OP_NIP OP_3 OP_NUMEQUAL OP_NIP"},
      {R"(contract A {
  function twice(int a): int { int b = a + a; return b; }
  public function f(int x) { require(this.twice(x) == 4); }
})",
       "OP_DUP OP_DUP OP_OVER OP_ADD OP_NIP OP_4 OP_NUMEQUAL OP_NIP"},
      {R"(contract A {
  function sum(int[2] v): int { return v[0] + v[1]; }
  public function f(int[2] a) { require(this.sum(a) == 4); }
})",
       "OP_2DUP OP_1 OP_0 OP_SUB OP_PICK OP_2 OP_1SUB OP_PICK OP_ADD OP_NIP OP_NIP OP_4 OP_NUMEQUAL OP_NIP OP_NIP"},
      {R"(contract A {
  static function check(int a): bool { require(a > 0); return true; }
  public function f(int x) { require(A.check(x)); }
})",
       "OP_DUP OP_DUP OP_0 OP_GREATERTHAN OP_VERIFY OP_1 OP_NIP OP_NIP"},
      {R"(contract A {
  static function inc(int a): int { asm { OP_1ADD } }
  public function f(int x) { require(A.inc(x) == 2); }
})",
       "OP_DUP OP_1ADD OP_2 OP_NUMEQUAL OP_NIP"},
      {R"(contract C {
  int a;
  int[2] b;
  constructor(int v) { this.a = v; }
  function get(): int { return this.a + this.b[1]; }
}
contract A {
  public function f(int x) { C c = new C(5); require(c.get() == x); }
})",
       "OP_0 OP_0 OP_0 OP_5 OP_DUP OP_4 OP_ROLL OP_DROP OP_3 OP_ROLL OP_3 OP_ROLL OP_3 OP_ROLL OP_DROP OP_2 OP_PICK OP_2 OP_1SUB OP_PICK OP_ADD OP_4 OP_PICK OP_NUMEQUAL OP_NIP OP_NIP OP_NIP OP_NIP"},
      {R"(contract D {
  int a;
  int b;
}
contract A {
  public function f(int x) { D d = new D(1, x); require(d.b == d.a); }
})",
       "OP_1 OP_OVER OP_DUP OP_2 OP_PICK OP_NUMEQUAL OP_NIP OP_NIP OP_NIP"},
      {R"(contract E {
}
contract A {
  public function f(int x) { E e = new E(); require(x == 1); }
})",
       "OP_DUP OP_1 OP_NUMEQUAL OP_NIP"},
  });
}

// One and several public functions, private functions skipped, contract-level constructor code, asm
// public bodies, statics declared only when loaded (also through another static's initialiser).
TEST(CodeGenProgram, DispatchAndStatics) {
  // With several public functions the caller pushes an index last. It counts public functions
  // alone, so g is 1 although the private h stands between, and an index that matches none ends in
  // `OP_0`. A single public function has no index, and a contract without one has an empty script.
  // Loading `S.L` also pushes `S.K`, which its initialiser reads, while M and N leave no trace. An
  // `exit` inside an inlined function drops the caller's entries too: in `stop` three `OP_NIP`
  // remove its parameter, the index and x. A constructor keeps a zero slot for the property below
  // `$y` until the assignment replaces it.
  expectScripts(std::vector<ContractCase>{
      {R"(contract A {
  int p;
  public function f(int x) { require(x == this.p); }
  function h(int z): int { return z; }
  public function g() { require(true); }
})",
       "$p OP_OVER OP_0 OP_EQUAL OP_IF OP_2 OP_PICK OP_OVER OP_NUMEQUAL OP_NIP OP_NIP OP_NIP OP_ELSE OP_OVER OP_1 OP_EQUAL OP_IF OP_1 OP_NIP OP_NIP OP_ELSE OP_0 OP_ENDIF OP_ENDIF"},
      {R"(contract A {
  public function f(int x, int[2] a) { require(x == a[1]); }
  public function g(bytes s) { require(len(s) == 0); }
  public function k() { require(false); }
})",
       "OP_DUP OP_0 OP_EQUAL OP_IF OP_3 OP_PICK OP_3 OP_1SUB OP_PICK OP_NUMEQUAL OP_NIP OP_NIP OP_NIP OP_NIP OP_ELSE OP_DUP OP_1 OP_EQUAL OP_IF OP_OVER OP_SIZE OP_NIP OP_0 OP_NUMEQUAL OP_NIP OP_NIP OP_ELSE OP_DUP OP_2 OP_EQUAL OP_IF OP_0 OP_NIP OP_ELSE OP_0 OP_ENDIF OP_ENDIF OP_ENDIF"},
      {R"(contract A {
  function h(int z): int { return z; }
})",
       ""},
      {R"(contract A {
  int x;
  constructor(int y) { this.x = y + 1; }
  public function f(int z) { require(z == this.x); }
})",
       "OP_0 $y OP_DUP OP_1ADD OP_ROT OP_DROP OP_SWAP OP_DROP OP_2DUP OP_NUMEQUAL OP_NIP OP_NIP"},
      {R"(contract A {
  public function f(int x) { asm { OP_DUP OP_ADD op_verify } }
})",
       "OP_DUP OP_ADD OP_VERIFY"},
      {R"(contract S {
  static int K = 3;
  static int L = S.K + 1;
  static int M = 9;
}
contract A {
  static int N = 5;
  public function f(int x) { require(x == S.L); }
})",
       "OP_3 OP_DUP OP_1ADD OP_2 OP_PICK OP_OVER OP_NUMEQUAL OP_NIP OP_NIP OP_NIP"},
      {R"(contract A {
  function stop(int x): bool { if (x == 3) { exit(true); } return x > 0; }
  public function f(int x) { require(this.stop(x)); }
  public function g() { exit(true); require(false); }
})",
       "OP_DUP OP_0 OP_EQUAL OP_IF OP_OVER OP_DUP OP_3 OP_NUMEQUAL OP_IF OP_1 OP_NIP OP_NIP OP_NIP OP_RETURN OP_ENDIF "
       "OP_DUP OP_0 OP_GREATERTHAN OP_NIP OP_NIP OP_NIP OP_ELSE OP_DUP OP_1 OP_EQUAL OP_IF OP_1 OP_NIP OP_RETURN "
       "OP_0 OP_NIP OP_ELSE OP_0 OP_ENDIF OP_ENDIF"},
      {R"(contract A {
  int k;
  constructor(int v) { this.k = v; if (v > 5) { exit(true); } }
  public function f() { require(this.k == 3); }
})",
       "OP_0 $v OP_DUP OP_ROT OP_DROP OP_SWAP OP_DUP OP_5 OP_GREATERTHAN OP_IF OP_1 OP_NIP OP_NIP OP_RETURN OP_ENDIF "
       "OP_DROP OP_DUP OP_3 OP_NUMEQUAL OP_NIP"},
      {R"(contract S {
  static int[2] T = [7, 8];
}
contract A {
  public function f(int x) { require(x == S.T[1]); }
})",
       "OP_7 OP_8 OP_2 OP_PICK OP_2 OP_1SUB OP_PICK OP_NUMEQUAL OP_NIP OP_NIP OP_NIP"},
  });
}

}  // namespace
}  // namespace tarnex
