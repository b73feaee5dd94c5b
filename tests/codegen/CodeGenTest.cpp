// The lowering's items with their stack snapshots and ranges, the two passes, the standard library,
// the stops of the generator and deep trees.

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include "helpers/CodeGenTestSupport.hpp"
#include "helpers/FatalMessage.hpp"
#include "script/Optimizer.hpp"
#include "script/Script.hpp"
#include "support/Fatal.hpp"
#include "support/LargeStack.hpp"

namespace tarnex {
namespace {

// One line per item: instruction, range text with its function mark, stack names top first.
std::vector<std::string> itemLines(const CheckedContracts& contracts) {
  std::vector<std::string> lines;
  for (const IRItem& item : lowerProgram(contracts)) {
    std::string mark;
    if (item.range.srcFunc) mark = " #" + item.range.srcFunc->first + (item.range.srcFunc->second ? ":0" : ":1");
    lines.push_back(showIR(item.instruction) + " " + rangeText(item.range) + mark + " [" + stackText(item.stack) + "]");
  }
  return lines;
}

std::vector<std::string> itemLines(const std::string& source) { return itemLines(checkedClean(source)); }

// The message of the `FatalError` that compiling `source` ends with, or "" when it compiles.
std::string stopMessage(const std::string& source) {
  CheckedContracts contracts = checkedClean(source);
  return testutil::fatalMessage([&] { generateCode(contracts, false); });
}

TEST(CodeGenItems, AssignmentRollsWithSnapshots) {
  EXPECT_EQ(itemLines("contract A { public function f(int x, int y) { x = 5; require(y == x); } }"),
            (std::vector<std::string>{
                "IRInt 5 t:1:52:1:53 [y,x]",
                "IRInt 2 t:1:48:1:54 [$const,y,x]",
                "IROpCode OP_ROLL t:1:48:1:54 [$const,$const,y,x]",
                "IROpCode OP_DROP t:1:48:1:54 [x,$const,y]",
                "IRInt 1 t:1:48:1:54 [x,y]",
                "IROpCode OP_ROLL t:1:48:1:54 [$const,x,y]",
                "IRInt 0 t:1:63:1:64 [y,x]",
                "IROpCode OP_PICK t:1:63:1:64 [$const,y,x]",
                "IRInt 2 t:1:68:1:69 [$y,y,x]",
                "IROpCode OP_PICK t:1:68:1:69 [$const,$y,y,x]",
                "IROpCode OP_NUMEQUAL t:1:65:1:68 [$x,$y,y,x]",
                "IROpCode OP_NIP null:1:1:1:1 [$tmp,y,x]",
                "IROpCode OP_NIP null:1:1:1:1 [$tmp,x]",
            }));
}

// Entry names too long to be kept once for the pass are kept by each entry: rolls, loads and nips
// move them as they move short names.
TEST(CodeGenItems, LongEntryNamesMoveAsShortOnes) {
  const std::string name(40, 'y');
  const std::string shortSource = "contract A { public function f(int x, int y) { x = 5; require(y == x); } }";
  const std::string longSource =
      "contract A { public function f(int x, int " + name + ") { x = 5; require(" + name + " == x); } }";
  std::vector<std::string> expected;
  for (std::string line : itemLines(shortSource)) {
    // The long name shifts every column behind it; only the stacks are compared.
    line = line.substr(line.find('['));
    for (std::size_t at = 0; (at = line.find('y', at)) != std::string::npos; at += name.size()) line.replace(at, 1, name);
    expected.push_back(line);
  }
  std::vector<std::string> stacks;
  for (const std::string& line : itemLines(longSource)) stacks.push_back(line.substr(line.find('[')));
  EXPECT_EQ(stacks, expected);
}

TEST(CodeGenItems, CallMarkersAndFrame) {
  EXPECT_EQ(itemLines("contract A {\n"
                      "  static function id(int a): int { return a; }\n"
                      "  public function f(int x) { require(A.id(x) == 1); }\n"
                      "}"),
            (std::vector<std::string>{
                "IROpCode OP_NOP t:3:38:3:45 #A.id:0 [x]",
                "IRInt 0 t:3:43:3:44 [x]",
                "IROpCode OP_PICK t:3:43:3:44 [$const,x]",
                "IRInt 0 t:2:43:2:44 [a,x]",
                "IROpCode OP_PICK t:2:43:2:44 [$const,a,x]",
                "IROpCode OP_NIP null:1:1:1:1 [$a,a,x]",
                "IROpCode OP_NOP t:3:38:3:45 #A.id:1 [$tmp,x]",
                "IRInt 1 t:3:49:3:50 [$tmp,x]",
                "IROpCode OP_NUMEQUAL t:3:46:3:49 [$const,$tmp,x]",
                "IROpCode OP_NIP null:1:1:1:1 [$tmp,x]",
            }));
}

// Each copy of a loop starts with a marker at the body's range; `if` ends at its end, and one
// without else that is not the tail has no else branch.
TEST(CodeGenItems, LoopMarkersAndIfRanges) {
  EXPECT_EQ(itemLines("contract A { public function f(bool c) { loop (2) { *** } require(c); } }"),
            (std::vector<std::string>{
                "IROpCode OP_NOP t:1:51:1:58 #loop:0 [c]",
                "IROpCode OP_CODESEPARATOR t:1:53:1:56 [c]",
                "IROpCode OP_NOP t:1:51:1:58 #loop:0 [c]",
                "IROpCode OP_CODESEPARATOR t:1:53:1:56 [c]",
                "IRInt 0 t:1:67:1:68 [c]",
                "IROpCode OP_PICK t:1:67:1:68 [$const,c]",
                "IROpCode OP_NIP null:1:1:1:1 [$c,c]",
            }));
  std::vector<std::string> lines = itemLines("contract A { public function f(int n) { if (n) { } require(true); } }");
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[2], "IROpCode OP_0NOTEQUAL t:1:45:1:46 [$n,n]");
  EXPECT_EQ(lines[3], "IROpCode OP_IF t:1:41:1:51 [$n,n]");
  EXPECT_EQ(lines[4], "IROpCode OP_ENDIF t:1:51:1:51 [n]");
}

// A tail `if` without else supplies true for the missing branch, over the stack its then-branch left.
// The checker lets only a `require` end a public function, so the tail reaches an `if` only in a
// program it rejects, which the pipeline never lowers; the lowering is asked directly here.
TEST(CodeGenItems, ATailIfWithoutElseSuppliesTrue) {
  const std::string source = "contract A { public function f(bool c) { if (c) { require(c); } } }";
  ASSERT_EQ(errorLines(source), (std::vector<std::string>{"t:1:21:1:66 Public function `A.f` not ended with `require()`"}));
  EXPECT_EQ(itemLines(checked(source)), (std::vector<std::string>{
                                            "IRInt 0 t:1:46:1:47 [c]",
                                            "IROpCode OP_PICK t:1:46:1:47 [$const,c]",
                                            "IROpCode OP_IF t:1:42:1:64 [$c,c]",
                                            "IRInt 0 t:1:59:1:60 [c]",
                                            "IROpCode OP_PICK t:1:59:1:60 [$const,c]",
                                            "IROpCode OP_ELSE null:1:1:1:1 [$c,c]",
                                            "IRBool True null:1:1:1:1 [$c,c]",
                                            "IROpCode OP_ENDIF t:1:64:1:64 [$c,c]",
                                            "IROpCode OP_NIP null:1:1:1:1 [$c,c]",
                                        }));
}

// Every entry of an array of arrays has a name of its own, one subscript per level. A computed
// subscript copies the whole inner array: the depth p = (depth of a[0][0]) + 1 - 2 * i stays on top
// while each copy is picked and put under it, the last copy consuming it.
TEST(CodeGenItems, ArraysOfArraysNameEveryLevel) {
  std::vector<std::string> lines = itemLines(
      "contract A { public function f(int i) { auto a = [[1, 2], [3, 4]]; int[2] r = a[i]; require(r[0] == 3); } }");
  ASSERT_GE(lines.size(), 16u);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 4, lines.begin() + 16),
            (std::vector<std::string>{
                "IRInt 4 null:1:1:1:1 [a[1][1],a[1][0],a[0][1],a[0][0],i]",
                "IRInt 5 t:1:81:1:82 [$const,a[1][1],a[1][0],a[0][1],a[0][0],i]",
                "IROpCode OP_PICK t:1:81:1:82 [$const,$const,a[1][1],a[1][0],a[0][1],a[0][0],i]",
                "IRInt 2 null:1:1:1:1 [$i,$const,a[1][1],a[1][0],a[0][1],a[0][0],i]",
                "IROpCode OP_MUL null:1:1:1:1 [$const,$i,$const,a[1][1],a[1][0],a[0][1],a[0][0],i]",
                "IROpCode OP_SUB null:1:1:1:1 [$tmp,$const,a[1][1],a[1][0],a[0][1],a[0][0],i]",
                "IROpCode OP_DUP null:1:1:1:1 [$tmp,a[1][1],a[1][0],a[0][1],a[0][0],i]",
                "IROpCode OP_PICK null:1:1:1:1 [$tmp,$tmp,a[1][1],a[1][0],a[0][1],a[0][0],i]",
                "IROpCode OP_SWAP null:1:1:1:1 [a$tmp,$tmp,a[1][1],a[1][0],a[0][1],a[0][0],i]",
                "IROpCode OP_1SUB null:1:1:1:1 [$tmp,a$tmp,a[1][1],a[1][0],a[0][1],a[0][0],i]",
                "IROpCode OP_PICK null:1:1:1:1 [$tmp,a$tmp,a[1][1],a[1][0],a[0][1],a[0][0],i]",
                "IRInt 1 null:1:1:1:1 [r[1],r[0],a[1][1],a[1][0],a[0][1],a[0][0],i]",
            }));
}

// exit with any status but false removes what lies below its value before it ends the script, on
// its own path only: the code after it sees the stack as before.
TEST(CodeGenItems, ExitClearsBelowItsStatusOnItsPath) {
  EXPECT_EQ(itemLines("contract A { public function f(int x) { exit(true); require(x == 1); } }"),
            (std::vector<std::string>{
                "IRBool True t:1:46:1:50 [x]",
                "IROpCode OP_NIP null:1:1:1:1 [$const,x]",
                "IROpCode OP_RETURN t:1:41:1:52 [$const]",
                "IRInt 0 t:1:61:1:62 [x]",
                "IROpCode OP_PICK t:1:61:1:62 [$const,x]",
                "IRInt 1 t:1:66:1:67 [$x,x]",
                "IROpCode OP_NUMEQUAL t:1:63:1:66 [$const,$x,x]",
                "IROpCode OP_NIP null:1:1:1:1 [$tmp,x]",
            }));
}

// Each snapshot is the state's shared list: an item keeps the stack of its moment, and items of one
// moment share one list.
TEST(CodeGenItems, SnapshotsShareTheTrackedStack) {
  std::vector<IRItem> items =
      lowerProgram(checkedClean("contract A { public function f(int x) { require(x - 1 == x); } }"));
  ASSERT_GE(items.size(), 2u);
  EXPECT_EQ(stackText(items[0].stack), "x");
  EXPECT_EQ(stackText(items[1].stack), "$const,x");
  EXPECT_TRUE(items[1].stack.tail().sharesNodesWith(items[0].stack));
}

// Sources whose tracked stack grows deep: entries rolled and taken out far below the top, names
// that occur twice, a stack put back after an exit and between public functions.
const std::vector<std::string> deepStackSources = {
    "contract A { public function f(int[40] a, int[40] b) { require(a == b); } }",
    "contract A { public function f(int x, int[30] v, int y) { x = v[29] + y; v[0] = x; require(x + v[0] == y); } }",
    "contract A { int p; public function f(int x, int[20] v) { int y = x; { int x = v[3]; y = y + x + this.p; }"
    " if (y > 0) { exit(true); } loop (3) { y = y + v[19]; } require(y == x); }"
    " public function g(int[25] w, int z) { auto u = [w, w]; int[25] t = u[0]; require(u[1] == w && z > t[24]); } }",
};

// The plain compile takes no snapshots; its items are those of the debug compile all the same.
TEST(CodeGenItems, WithoutSnapshotsTheItemsAreTheSame) {
  for (const std::string& source : deepStackSources) {
    SCOPED_TRACE(source);
    const CheckedContracts contracts = checkedClean(source);
    const std::vector<IRItem> kept = lowerProgram(contracts, true);
    const std::vector<IRItem> plain = lowerProgram(contracts, false);
    ASSERT_EQ(kept.size(), plain.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
      EXPECT_TRUE(eqIR(kept[i].instruction, plain[i].instruction)) << i;
      EXPECT_EQ(kept[i].range, plain[i].range) << i;
      EXPECT_TRUE(plain[i].stack.empty()) << i;
    }
  }
}

// The depth that a load picks, found by the index of names, is where the snapshot holds the name:
// the entry that the pick puts on top is "$" + the entry at that depth below the depth's own (for a
// "this." load, "$this." + the rest of the entry after its contract).
TEST(CodeGenItems, PickedDepthsAgreeWithTheSnapshots) {
  for (const std::string& source : deepStackSources) {
    SCOPED_TRACE(source);
    const std::vector<IRItem> items = lowerProgram(checkedClean(source));
    std::size_t checked = 0;
    for (std::size_t i = 1; i + 1 < items.size(); ++i) {
      const auto* pick = std::get_if<IROpCode>(&items[i].instruction);
      const auto* depth = std::get_if<IRInt>(&items[i - 1].instruction);
      if (pick == nullptr || !eqOpCode(pick->opcode, OP_PICK) || depth == nullptr) continue;
      const StackNames& after = items[i + 1].stack;
      if (after.empty() || !after.front().starts_with("$")) continue;
      const StackNames below = items[i].stack.drop(static_cast<std::size_t>(depth->value.word()) + 1);
      ASSERT_FALSE(below.empty()) << i;
      if (after.front().starts_with("$this.")) {
        // A property's entry is its contract + "." + its name.
        EXPECT_TRUE(below.front().ends_with(after.front().substr(5))) << i << " " << below.front();
      } else {
        EXPECT_EQ(after.front(), "$" + below.front()) << i;
      }
      ++checked;
    }
    EXPECT_GE(checked, 4u);
  }
}

TEST(CodeGenPasses, CollectingPassEmitsNothingAndRecordsLoadedNames) {
  CheckedContracts contracts = checkedClean(
      "contract S { static int K = 1; static int M = 2; }\n"
      "contract A { int p; public function f(int x) { require(x == S.K + this.p); } }");
  auto [state, items] = compileToIR(contracts, LoadedNames(), collectingState());
  EXPECT_TRUE(items.empty());
  EXPECT_TRUE(state.stateStack.empty());
  EXPECT_TRUE(state.stateLoadedNames.contains("S.K"));
  EXPECT_FALSE(state.stateLoadedNames.contains("S.M"));
  EXPECT_FALSE(state.stateLoadedNames.contains("this.p"));
  auto emitted = compileToIR(contracts, state.stateLoadedNames, emittingState());
  EXPECT_EQ(joined(opcodeTexts(optimize(generateScript(emitted.second)))),
            "OP_1 $p OP_3DUP OP_ADD OP_NUMEQUAL OP_NIP OP_NIP OP_NIP");
}

TEST(CodeGenPieces, NamesAndAsmItems) {
  const Type intType = Type::Int{};
  EXPECT_EQ(flattenArrayNames(false, intType, "x"), std::vector<std::string>{"x"});
  EXPECT_EQ(flattenArrayNames(false, arrayType(intType, 3), "a"), (std::vector<std::string>{"a[0]", "a[1]", "a[2]"}));
  EXPECT_EQ(flattenArrayNames(true, arrayType(intType, 2), "a"), (std::vector<std::string>{"a[1]", "a[0]"}));
  EXPECT_TRUE(flattenArrayNames(false, arrayType(intType, -1), "a").empty());
  EXPECT_EQ(flattenArrayNames(false, arrayType(arrayType(intType, 3), 2), "m"),
            (std::vector<std::string>{"m[0][0]", "m[0][1]", "m[0][2]", "m[1][0]", "m[1][1]", "m[1][2]"}));
  EXPECT_EQ(flattenArrayNames(true, arrayType(arrayType(arrayType(intType, 2), 1), 2), "c"),
            (std::vector<std::string>{"c[1][0][1]", "c[1][0][0]", "c[0][0][1]", "c[0][0][0]"}));
  EXPECT_TRUE(isContractQualified("C.x"));
  EXPECT_FALSE(isContractQualified("this.a.b"));
  EXPECT_FALSE(isContractQualified("a[1]"));
  CheckedContracts contracts = checkedClean("contract A { function g(): int { return 1; } }");
  std::vector<std::string> names = functionNames(contracts);
  EXPECT_EQ(names.back(), "A.g");
  using CAsm = Asm<CheckedAnnotation>;
  const CheckedAnnotation none{Type(Type::Void{}), defaultRange};
  EXPECT_EQ(showIR(compileAsmItem(CAsm(CAsm::Operator{"op_CheckSig", none}))), "IROpCode OP_CHECKSIG");
  EXPECT_EQ(showIR(compileAsmItem(CAsm(CAsm::Operand{{1, 255}, none}))), "IRBytes [1,255]");
  EXPECT_EQ(showIR(compileAsmItem(CAsm(CAsm::CtorVar{"C.v", none}))), "IRName \"C.v\"");
}

// A contract that instantiates the standard library's P2PKH, checks a preimage and compares the
// signature-hash and opcode constants; and each standard-library contract compiled on its own.
TEST(CodeGenStdlib, EveryLibraryContractCompiles) {
  std::vector<OpCodePos> records = generateCode(checkedClean(R"(contract B {
  Ripemd160 h;
  public function unlock(Sig sig, PubKey pk, SigHashPreimage tx) {
    P2PKH p = new P2PKH(this.h);
    require(p.spend(sig, pk));
    require(Tx.checkPreimage(tx));
    require(Tx.checkPreimageOpt(tx));
    require((SigHash.ALL | SigHash.FORKID) == SigHashType(b'41'));
    require(OpCode.OP_ADD == OpCodeType(b'93'));
  }
})"),
                                                false);
  std::vector<std::string> texts = opcodeTexts(records);
  ASSERT_GE(texts.size(), 4u);
  // The loaded statics come first, in the order of their contracts and declarations, then the property.
  EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 4), (std::vector<std::string>{"OP_1", "40", "93", "$h"}));

  CheckedContracts library = checkedClean("");
  for (std::size_t last = 1; last <= library.size(); ++last) {
    SCOPED_TRACE(library[last - 1]->contractName);
    CheckedContracts prefix(library.begin(), library.begin() + static_cast<std::ptrdiff_t>(last));
    EXPECT_NO_THROW(generateCode(prefix, false));
  }
  CheckedContracts p2pkh(library.begin(), library.begin() + 1);
  EXPECT_EQ(joined(opcodeTexts(generateCode(p2pkh, false))),
            "OP_0 $pubKeyHash OP_DUP OP_ROT OP_DROP OP_SWAP OP_DROP OP_OVER OP_HASH160 OP_OVER OP_EQUALVERIFY "
            "OP_3DUP OP_DROP OP_CHECKSIG OP_NIP OP_NIP OP_NIP");
}

// Faults a checked program can reach stop with a message that names the cause.
TEST(CodeGenStops, ClearMessages) {
  EXPECT_EQ(stopMessage("contract A { public function f(int x) { int[3] a = [1, 2, 3]; a[5] = x; require(true); } }"),
            "Name not on the stack: a[5]");
  // A literal index outside its array names no element, whatever road the read takes.
  EXPECT_EQ(stopMessage("contract A { public function f(int x, int[3] b) { require(b[-1] == x); } }"),
            "Name not on the stack: b[-1]");
  EXPECT_EQ(stopMessage("contract A { public function f(int[3] b) { int y = 1; require(b[3] == y); } }"),
            "Name not on the stack: b[3]");
  EXPECT_EQ(stopMessage("contract A { int[2] p; public function f(int x) { require(this.p[-1] == x); } }"),
            "Name not on the stack: .p[-1]");
  EXPECT_EQ(stopMessage("contract A { public function f(int x) { auto a = [[1, 2], [3, 4]]; "
                        "require(a[2] == [x, x]); } }"),
            "Name not on the stack: a[2]");
  EXPECT_EQ(stopMessage("contract A { public function f(int x) { require([x, 2][-1] == x); } }"),
            "Array index -1 is outside the array literal of 2 elements");
  EXPECT_EQ(stopMessage("contract A { public function f(int x) { require([[x], [2]][2] == [x]); } }"),
            "Array index 2 is outside the array literal of 2 elements");
  // Before the public function is chosen the spender's arguments lie below, unnamed.
  EXPECT_EQ(stopMessage("contract A {\n"
                        "  int k;\n"
                        "  constructor(int v) { this.k = v; if (v > 5) { exit(true); } }\n"
                        "  public function f(int x) { require(x == this.k); }\n"
                        "}"),
            "exit before the public function is selected (in the constructor or a static of the compiled "
            "contract) cannot leave its result alone on the stack: the spender's arguments lie below it");
  EXPECT_EQ(stopMessage("contract A {\n"
                        "  static bool B = A.g(2);\n"
                        "  static function g(int a): bool { exit(a > 1); return true; }\n"
                        "  public function f() { require(A.B); }\n"
                        "  public function h() { require(true); }\n"
                        "}"),
            "exit before the public function is selected (in the constructor or a static of the compiled "
            "contract) cannot leave its result alone on the stack: the spender's arguments lie below it");
  EXPECT_EQ(stopMessage("contract A {\n"
                        "  static function g(int a): int { return A.g(a); }\n"
                        "  public function f(int x) { require(A.g(x) == 1); }\n"
                        "}"),
            "t:2:42: Recursive call of A.g: a function that reaches itself cannot be inlined");
  EXPECT_EQ(stopMessage("contract A {\n"
                        "  static function g(int a): int { return A.h(a); }\n"
                        "  static function h(int a): int { return A.g(a); }\n"
                        "  public function f(int x) { require(A.h(x) == 1); }\n"
                        "}"),
            "t:2:42: Recursive call of A.h: a function that reaches itself cannot be inlined");
  EXPECT_EQ(stopMessage("contract C {\n"
                        "  int v;\n"
                        "  constructor(int v) { C c = new C(v); this.v = v; }\n"
                        "  public function f(int x) { require(x == this.v); }\n"
                        "}"),
            "t:3:24: Recursive call of C.constructor: a function that reaches itself cannot be inlined");
  EXPECT_EQ(stopMessage("contract A { public function f(int x) { loop (100000000000) { x = x + 1; } require(true); } }"),
            "Loop count 100000000000 is too large to unroll");
  EXPECT_EQ(stopMessage("contract A { public function f(int x) { loop (0x10000000000000000) { x = x + 1; } "
                        "require(true); } }"),
            "Loop count 18446744073709551616 is too large to unroll");
  // A subscript of a value that is neither an array literal nor an array variable.
  EXPECT_EQ(stopMessage("contract A { public function f(bool c, int[2] a, int[2] b) { require((c ? a : b)[1] == 2); } }"),
            "Array subscript operation is only applicable to an array literal or variable");
  EXPECT_EQ(stopMessage("contract A { public function f(int[100000000000] x) { require(true); } }"),
            "Array size 100000000000 is too large");
  EXPECT_EQ(stopMessage("contract A { public function f(int x) { loop (10000) { loop (10000) { x = x + 1; } } "
                        "require(true); } }"),
            "The script is too large: loops and inlined calls unroll into more than 16777216 steps");
}

// A call in the argument of a call of the same function, and an object made in the argument of a
// constructor by a method that makes one of the same contract, are compiled before the outer callee is
// inlined: no recursion.
TEST(CodeGenStops, NestedCallsOfOneFunctionAreNoRecursion) {
  EXPECT_EQ(script("contract N {\n"
                   "  function inc(int x): int { return x + 1; }\n"
                   "  public function f(int a) { require(this.inc(this.inc(a)) == 3); }\n"
                   "}"),
            "OP_DUP OP_DUP OP_1ADD OP_NIP OP_DUP OP_1ADD OP_NIP OP_3 OP_NUMEQUAL OP_NIP");
  EXPECT_EQ(script("contract C {\n"
                   "  int v;\n"
                   "  constructor(int v) { this.v = v; }\n"
                   "  function twice(): int { C d = new C(this.v * 2); return d.v2(); }\n"
                   "  function v2(): int { return this.v; }\n"
                   "}\n"
                   "contract A {\n"
                   "  public function f(int x) { C c = new C(x); C e = new C(c.twice()); require(e.v2() == 4 * x); }\n"
                   "}"),
            "OP_0 OP_OVER OP_DUP OP_ROT OP_DROP OP_SWAP OP_DROP OP_0 OP_0 OP_2 OP_PICK OP_2 OP_MUL OP_DUP OP_ROT "
            "OP_DROP OP_SWAP OP_DROP OP_DUP OP_ROT OP_DROP OP_SWAP OP_DROP OP_DUP OP_4 OP_4 OP_PICK OP_MUL "
            "OP_NUMEQUAL OP_NIP OP_NIP OP_NIP");
}

// Nesting as deep as the parser reads either compiles or stops with "too deeply nested" after the place of
// the node the lowering was entering.
TEST(CodeGenDepth, DeepTreesEndCleanly) {
  for (int depth : {1000, 200000}) {
    SCOPED_TRACE(depth);
    std::string sum = "x";
    for (int i = 0; i < depth; ++i) sum += " + 1";
    std::string blocks;
    for (int i = 0; i < depth; ++i) blocks += "{ ";
    for (int i = 0; i < depth; ++i) blocks += "} ";
    const std::string source =
        "contract A { public function f(int x) { " + blocks + "require(" + sum + " == x); } }";
    CheckedContracts contracts = runOnLargeStack([&] { return checkedClean(source); });
    try {
      std::vector<OpCodePos> records = runOnLargeStack([&] { return generateCode(contracts, true); });
      EXPECT_EQ(showOpCode(records.back().opcode), "OP_NIP");
    } catch (const FatalError& error) {
      std::optional<testutil::StopPlace> place = testutil::stopPlace(error.what(), "t", nestingTooDeepMessage);
      ASSERT_TRUE(place) << error.what();
      EXPECT_EQ(place->line, 1u);
    }
  }
  // On a small stack the lowering of a deep sum ends so, naming one of its terms on line 3.
  const int depth = 200000;
  std::string sum = "x";
  for (int i = 0; i < depth; ++i) sum += " + 1";
  const std::string source = "contract A {\n  public function f(int x) {\n    require(" + sum + " == x);\n  }\n}";
  CheckedContracts contracts = runOnLargeStack([&] { return checkedClean(source); });
  const std::string message = testutil::fatalMessage([&] {
    runOnLargeStack([&] { compileToIR(contracts, LoadedNames(), emittingState()); }, std::size_t{4} << 20);
  });
  std::optional<testutil::StopPlace> place = testutil::stopPlace(message, "t", nestingTooDeepMessage);
  ASSERT_TRUE(place) << message;
  EXPECT_EQ(place->line, 3u);
  EXPECT_GE(place->column, 13u);
  EXPECT_LT(place->column, 13u + sum.size());
}

}  // namespace
}  // namespace tarnex
