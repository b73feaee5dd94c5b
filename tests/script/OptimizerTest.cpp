/*
 * Checks the script optimiser against two yardsticks: tables of expected output, and a slow
 * reference that repeats `optimizePass` until a pass changes nothing. Opcode lists go through
 * `recordsOf`, which gives the records distinct ranges and stacks, so comparing whole records also
 * catches a rewrite that keeps the wrong origin. The tables cover single rules, near misses,
 * chains of rules and the shape of one pass. A small stack machine then shows why one tempting
 * rewrite would change a script's result. Random and deeply nested lists compare `optimize` with
 * the reference, except for one nest too deep for the reference to finish.
 */
#include "script/Optimizer.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tarnex {
namespace {

using Ops = std::vector<OpCode>;

// Records of `ops`, each with a range and a stack of its own (line i + 1, stack ["s<i>"]), so that
// every comparison also checks where each kept or new record took its range and stack from.
std::vector<OpCodePos> recordsOf(const Ops& ops) {
  std::vector<OpCodePos> records;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    auto line = static_cast<std::uint32_t>(i + 1);
    records.push_back(OpCodePos{ops[i], SourceRange{{"main", line, 1}, {"main", line, 2}, std::nullopt},
                                StackNames{"s" + std::to_string(i)}});
  }
  return records;
}

// The opcode's variant and text: `OP_N` 1 and `OP_1` both print as "OP_1".
std::string describe(const OpCode& op) {
  return op.tag() == OpCodeTag::OP_N ? "N" + op.number().get_str() : showOpCode(op);
}

std::string describe(const std::vector<OpCodePos>& records) {
  std::string text;
  for (const OpCodePos& record : records) text += (text.empty() ? "" : " ") + describe(record.opcode);
  return text;
}

// Goes through `recordsOf` so that expected and actual lists are rendered by the same code; the
// made-up ranges and stacks do not show in the text.
std::string describe(const Ops& ops) { return describe(recordsOf(ops)); }

// The literal fixed point: whole passes until one changes nothing.
std::vector<OpCodePos> plainOptimize(std::vector<OpCodePos> records, std::size_t* passes = nullptr) {
  // Counts the last pass too, the one that changes nothing, so a list already in final form gives
  // 1.
  std::size_t count = 0;
  while (true) {
    std::vector<OpCodePos> next = optimizePass(records);
    ++count;
    // Compares ranges and stacks as well as opcodes. The loop has no other exit, so two rules that
    // undid each other would hang the tests here rather than fail them.
    if (next == records) break;
    records = std::move(next);
  }
  if (passes) *passes = count;
  return records;
}

const OpCode n0 = OP_N(0), n1 = OP_N(1), n2 = OP_N(2), n3 = OP_N(3), n5 = OP_N(5);

struct Row {
  Ops input;
  Ops output;
};

// Makes two separate checks per row. The text comparison pins the opcodes to the table, and the
// record comparison pins ranges and stacks to the plain passes, which the table does not spell
// out.
void expectRows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(describe(row.input));
    std::vector<OpCodePos> fast = optimize(recordsOf(row.input));
    EXPECT_EQ(describe(fast), describe(row.output));
    EXPECT_EQ(fast, plainOptimize(recordsOf(row.input)));
  }
}

// Order matters where one pattern begins another. Three `n2 OP_PICK` pairs must become a lone
// `OP_3DUP`; if the two-pair rule won at the same position, the result would be `OP_3DUP OP_DROP
// n2 OP_PICK`. With four pairs, the longer rule takes three and leaves the last one as it was.
TEST(OptimizerTest, TableRulesFireInOrder) {
  expectRows({
      {{OP_CHECKSIG, OP_VERIFY}, {OP_CHECKSIGVERIFY}},
      {{OP_EQUAL, OP_VERIFY}, {OP_EQUALVERIFY}},
      {{OP_NUMEQUAL, OP_VERIFY}, {OP_NUMEQUALVERIFY}},
      {{n0, OP_PICK}, {OP_DUP}},
      {{OP_DUP, OP_SWAP}, {OP_DUP}},
      {{n1, OP_PICK}, {OP_OVER}},
      {{OP_OVER, OP_OVER}, {OP_2DUP}},
      {{n1, OP_ADD}, {OP_1ADD}},
      {{n1, OP_SUB}, {OP_1SUB}},
      {{OP_DROP, OP_DROP}, {OP_2DROP}},
      {{n3, OP_PICK, n3, OP_PICK}, {OP_2OVER}},
      {{n2, OP_PICK, n2, OP_PICK, n2, OP_PICK}, {OP_3DUP}},
      {{n2, OP_PICK, n2, OP_PICK}, {OP_3DUP, OP_DROP}},
      {{n2, OP_PICK, n2, OP_PICK, n2, OP_PICK, n2, OP_PICK}, {OP_3DUP, n2, OP_PICK}},
      {{n0, OP_ROLL}, {}},
      {{n1, OP_ROLL}, {OP_SWAP}},
      {{n2, OP_ROLL}, {OP_ROT}},
      {{OP_NOP}, {}},
      {{OP_FROMALTSTACK, OP_TOALTSTACK}, {}},
      {{OP_TOALTSTACK, OP_FROMALTSTACK}, {}},
      {{OP_DUP, OP_NIP}, {}},
      {{OP_DUP, OP_DROP}, {}},
      {{n0, OP_SPLIT, OP_NIP}, {}},
  });
}

// Rules match on the opcode's variant and not on what it pushes, so `OP_0`, `OP_1` or a one-byte
// data push does not stand in for `OP_N`. The long numbers are 2^64 and 2^64 + 1, whose low 64
// bits are 0 and 1: a match on a truncated number would take them for `n0` and `n1`.
TEST(OptimizerTest, TableRulesDoNotFireOnLookAlikes) {
  expectRows({
      {{OP_CHECKSIG, OP_ADD}, {OP_CHECKSIG, OP_ADD}},
      {{OP_VERIFY, OP_EQUAL}, {OP_VERIFY, OP_EQUAL}},
      {{OP_0, OP_PICK}, {OP_0, OP_PICK}},
      {{OP_FALSE, OP_ROLL}, {OP_FALSE, OP_ROLL}},
      {{OP_1, OP_PICK}, {OP_1, OP_PICK}},
      {{OP_TRUE, OP_ADD}, {OP_TRUE, OP_ADD}},
      {{OP_PUSHDATA0(1, {0x01}), OP_SUB}, {OP_PUSHDATA0(1, {0x01}), OP_SUB}},
      {{OP_SWAP, OP_DUP}, {OP_SWAP, OP_DUP}},
      {{OP_OVER, OP_DUP}, {OP_OVER, OP_DUP}},
      {{n3, OP_PICK, n2, OP_PICK}, {n3, OP_PICK, n2, OP_PICK}},
      {{n3, OP_ROLL}, {n3, OP_ROLL}},
      {{OP_NIP, OP_DUP}, {OP_NIP, OP_DUP}},
      {{n1, OP_SPLIT, OP_NIP}, {n1, OP_SPLIT, OP_NIP}},
      {{n0, OP_SPLIT, OP_DROP}, {n0, OP_SPLIT, OP_DROP}},
      {{OP_2DUP, OP_2DROP}, {OP_2DUP, OP_2DROP}},
      // Numbers that only share a low word or a magnitude with the rules' numbers.
      {{OP_N(mpz_class("18446744073709551616")), OP_PICK}, {OP_N(mpz_class("18446744073709551616")), OP_PICK}},
      {{OP_N(mpz_class("18446744073709551617")), OP_ADD}, {OP_N(mpz_class("18446744073709551617")), OP_ADD}},
      {{OP_N(-1), OP_ADD}, {OP_N(-1), OP_ADD}},
      {{OP_N(-2), OP_ROLL}, {OP_N(-2), OP_ROLL}},
      {{OP_N(4), OP_ROLL}, {OP_N(4), OP_ROLL}},
  });
}

// The pick pair `n2 OP_PICK n3 OP_PICK` becomes a pick and `OP_DUP` because the first pick pushes
// a copy, which moves the original from depth 2 to depth 3; the second pick would copy that same
// item, now also on top. Numbers 7 and 8 show that the rule depends on the step of one, not on
// particular values.
TEST(OptimizerTest, CodedRules) {
  // Six is the shortest run where the detour pays: saving the top, three `OP_2DROP` and restoring
  // the top make five opcodes.
  Ops sixNips(6, OP_NIP);
  expectRows({
      {{OP_CHECKMULTISIG, OP_VERIFY}, {OP_CHECKMULTISIGVERIFY}},
      {{OP_NOT, OP_IF}, {OP_NOTIF}},
      {{n1, OP_VERIFY}, {}},
      {{OP_TRUE, OP_DROP}, {}},
      {{OP_PUSH("p"), OP_DROP}, {}},
      {{n0, OP_DROP}, {}},
      {{OP_1NEGATE, OP_DROP}, {}},
      {{OP_PUSHDATA0(2, {1, 2}), n5, OP_2DROP}, {}},
      {sixNips, {OP_TOALTSTACK, OP_2DROP, OP_2DROP, OP_2DROP, OP_FROMALTSTACK}},
      {{OP_FROMALTSTACK, OP_NIP, OP_NIP}, {OP_2DROP, OP_FROMALTSTACK}},
      {{n2, OP_PICK, n3, OP_PICK}, {n2, OP_PICK, OP_DUP}},
      {{OP_N(-1), OP_PICK, n0, OP_PICK}, {OP_N(-1), OP_PICK, OP_DUP}},
      {{OP_N(7), OP_PICK, OP_N(8), OP_PICK}, {OP_N(7), OP_PICK, OP_DUP}},
  });
}

TEST(OptimizerTest, CodedRulesDoNotFireOnLookAlikes) {
  // Five nips handled through the alt stack would still take five opcodes: two moves, two
  // `OP_2DROP` and one `OP_NIP` left over. The run therefore stays as it is.
  Ops fiveNips(5, OP_NIP);
  expectRows({
      {{OP_CHECKMULTISIGVERIFY, OP_VERIFY}, {OP_CHECKMULTISIGVERIFY, OP_VERIFY}},
      {{OP_NOT, OP_NOTIF}, {OP_NOT, OP_NOTIF}},
      {{OP_1, OP_VERIFY}, {OP_1, OP_VERIFY}},
      {{OP_TRUE, OP_VERIFY}, {OP_TRUE, OP_VERIFY}},
      {{OP_ADD, OP_DROP}, {OP_ADD, OP_DROP}},
      {{OP_ADD, n5, OP_2DROP}, {OP_ADD, n5, OP_2DROP}},
      {fiveNips, fiveNips},
      {{OP_FROMALTSTACK, OP_NIP}, {OP_FROMALTSTACK, OP_NIP}},
      {{n2, OP_PICK, OP_N(4), OP_PICK}, {n2, OP_PICK, OP_N(4), OP_PICK}},
      {{n3, OP_PICK, n2, OP_PICK}, {n3, OP_PICK, n2, OP_PICK}},
      {{n2, OP_PICK, OP_3, OP_PICK}, {n2, OP_PICK, OP_3, OP_PICK}},
  });
}

// Here the output of one rule feeds another. `n1 OP_PICK n1 OP_PICK` turns into two `OP_OVER` and
// then `OP_2DUP`. Of eight nips, six become the alt-stack form, and its closing `OP_FROMALTSTACK`
// with the two nips left over becomes a fourth `OP_2DROP` before the restore; with seven, the
// single nip left over has no partner and stays.
TEST(OptimizerTest, RuleOrderAndChains) {
  Ops nips = [](int n) { return Ops(n, OP_NIP); }(7);
  Ops altThenNips{OP_FROMALTSTACK};
  for (int i = 0; i < 6; ++i) altThenNips.push_back(OP_NIP);
  expectRows({
      // Rule 5 fires, then rule 7 one position later; C8 never sees the pair.
      {{n0, OP_PICK, n1, OP_PICK}, {OP_DUP, OP_OVER}},
      {{n1, OP_PICK, n2, OP_PICK}, {OP_OVER, n2, OP_PICK}},
      {{n0, OP_PICK, OP_DROP}, {}},
      {{OP_DUP, n5, OP_DROP, OP_DROP}, {}},
      {{OP_NOP, OP_NOP}, {}},
      {{OP_1, OP_VERIFY}, {OP_1, OP_VERIFY}},
      {nips, {OP_TOALTSTACK, OP_2DROP, OP_2DROP, OP_2DROP, OP_FROMALTSTACK, OP_NIP}},
      {Ops(8, OP_NIP), {OP_TOALTSTACK, OP_2DROP, OP_2DROP, OP_2DROP, OP_2DROP, OP_FROMALTSTACK}},
      {altThenNips, {OP_2DROP, OP_2DROP, OP_2DROP, OP_FROMALTSTACK}},
      {{n1, OP_PICK, n1, OP_PICK}, {OP_2DUP}},
      {{OP_DUP, OP_SWAP, OP_NIP}, {}},
      {{OP_NOT, OP_NOP, OP_IF}, {OP_NOTIF}},
  });
}

// The number of passes and the output of each pass follow the pass rules exactly.
TEST(OptimizerTest, PassStructure) {
  struct PassRow {
    Ops input;
    Ops afterOnePass;
    std::size_t passes;  // including the last, which changes nothing
  };
  // A rewrite is looked at again in the same pass, so `n0 OP_PICK OP_DROP` becomes `OP_DUP
  // OP_DROP` and then nothing. A pass does not step back, though: removing `n5 OP_DROP` from
  // behind `OP_DUP` makes a new pair that has to wait for the second pass, and the third pass
  // finds nothing, hence 3.
  const std::vector<PassRow> rows{
      {{}, {}, 1},
      {{OP_ADD, OP_SUB}, {OP_ADD, OP_SUB}, 1},
      // The rewrite leaves one record, which ends the pass unexamined.
      {{OP_NOP, OP_NOP}, {OP_NOP}, 3},
      {{OP_DUP, n5, OP_DROP, OP_DROP}, {OP_DUP, OP_DROP}, 3},
      {{n0, OP_PICK, OP_DROP}, {}, 2},
      // After a coded rule the last record is examined at once.
      {{n5, OP_DROP, OP_NOP}, {}, 2},
      {{OP_DUP, OP_DROP, OP_NOP}, {OP_NOP}, 3},
      {{OP_TOALTSTACK, OP_DUP, OP_NIP, OP_FROMALTSTACK}, {OP_TOALTSTACK, OP_FROMALTSTACK}, 3},
  };
  for (const PassRow& row : rows) {
    SCOPED_TRACE(describe(row.input));
    EXPECT_EQ(describe(optimizePass(recordsOf(row.input))), describe(row.afterOnePass));
    std::size_t passes = 0;
    std::vector<OpCodePos> plain = plainOptimize(recordsOf(row.input), &passes);
    EXPECT_EQ(passes, row.passes);
    EXPECT_EQ(optimize(recordsOf(row.input)), plain);
  }
  std::vector<OpCodePos> untouched = recordsOf({OP_ADD, n5, OP_CAT});
  EXPECT_EQ(optimizePass(untouched), untouched);
}

// Which record's range and stack each new record takes; the records after a window keep theirs.
TEST(OptimizerTest, NewRecordsTakeTheirWindowsRangeAndStack) {
  struct Origin {
    Ops input;
    std::vector<std::size_t> sources;  // per output record: the input record it takes range and stack from
  };
  // A lone new record takes the first record of its window. The six nips give their first four new
  // records origin 0 and the last one origin 5. The pick pair is the odd one: its number takes
  // origin 0, its `OP_PICK` origin 3 and its `OP_DUP` origin 0 again.
  const std::vector<Origin> rows{
      {{OP_NOT, OP_IF, OP_ADD}, {0, 2}},
      {{OP_CHECKMULTISIG, OP_VERIFY}, {0}},
      {{n2, OP_PICK, n2, OP_PICK, OP_ADD}, {0, 3, 4}},
      {{OP_ADD, n1, OP_PICK}, {0, 1}},
      {Ops(6, OP_NIP), {0, 0, 0, 0, 5}},
      {{OP_FROMALTSTACK, OP_NIP, OP_NIP, OP_SUB}, {0, 2, 3}},
      {{n2, OP_PICK, n3, OP_PICK, OP_CAT}, {0, 3, 0, 4}},
      {{OP_ADD, n5, OP_DROP, OP_SUB}, {0, 3}},
  };
  for (const Origin& row : rows) {
    SCOPED_TRACE(describe(row.input));
    std::vector<OpCodePos> input = recordsOf(row.input);
    std::vector<OpCodePos> output = optimize(input);
    // Has to stop the test on a mismatch, because the loop below indexes `sources` by output
    // position and would read past its end.
    ASSERT_EQ(output.size(), row.sources.size());
    for (std::size_t i = 0; i < output.size(); ++i) {
      EXPECT_EQ(output[i].pos, input[row.sources[i]].pos) << i;
      EXPECT_EQ(output[i].stack, input[row.sources[i]].stack) << i;
    }
  }
}

// ---- Bytes inequality with the empty string ----

// A small script machine: enough to run pushes, `OP_EQUAL`, `OP_NOT` and `OP_0NOTEQUAL`. Numbers
// longer than four bytes fail the script; `minimal` also fails non-minimal encodings (00, 80, 0000).
struct Machine {
  bool minimal;

  static ByteList pushed(const OpCode& op) {
    // Zero is the empty string on the stack, not a zero byte. The inequality test depends on this,
    // since `n0` is the operand being compared against.
    if (op.tag() == OpCodeTag::OP_N) return op.number() == 0 ? ByteList{} : integerToBytes(op.number());
    return op.data();
  }

  std::optional<long> number(const ByteList& bytes) const {
    if (bytes.size() > 4) return std::nullopt;
    // The last byte carries nothing but a sign when its low seven bits are zero. It is needed only
    // if the byte before it uses its own top bit: ff 00 is the minimal form of 255, while 01 00 is
    // a padded 1 and is refused.
    if (minimal && !bytes.empty() && (bytes.back() & 0x7f) == 0 &&
        (bytes.size() == 1 || (bytes[bytes.size() - 2] & 0x80) == 0)) {
      return std::nullopt;
    }
    long magnitude = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      // Bytes are little-endian and the top bit of the last one is the sign, so it is masked out
      // of the magnitude. For example, ff ff ff 7f gives 2147483647, and 00 80 gives a negated
      // zero, which is plain 0.
      Byte b = i + 1 == bytes.size() ? bytes[i] & 0x7f : bytes[i];
      magnitude |= static_cast<long>(b) << (8 * i);
    }
    return !bytes.empty() && (bytes.back() & 0x80) ? -magnitude : magnitude;
  }

  // The top of the stack after `ops`, as "true" or "false", or "fails".
  std::string run(const std::vector<OpCodePos>& records) const {
    std::vector<ByteList> stack;
    for (const OpCodePos& record : records) {
      const OpCode& op = record.opcode;
      if (isPushOpCode(op)) {
        stack.push_back(pushed(op));
        continue;
      }
      ByteList top = stack.back();
      stack.pop_back();
      // Must come before the number conversion below: equality compares raw bytes, so a 32-byte
      // operand is fine here but would fail as a number.
      if (op.tag() == OpCodeTag::OP_EQUAL) {
        ByteList second = stack.back();
        stack.pop_back();
        stack.push_back(top == second ? ByteList{1} : ByteList{});
        continue;
      }
      std::optional<long> n = number(top);
      if (!n) return "fails";
      bool isZero = *n == 0;
      bool result = op.tag() == OpCodeTag::OP_NOT ? isZero : !isZero;
      stack.push_back(result ? ByteList{1} : ByteList{});
    }
    std::optional<long> top = number(stack.back());
    return top && *top != 0 ? "true" : "false";
  }
};

// `b != b''` lowers to push b, `OP_N` 0, `OP_EQUAL`, `OP_NOT`: true for every non-empty b. Rewritten
// to `OP_0NOTEQUAL` it would read b as a number; the optimiser leaves the run alone.
TEST(OptimizerTest, BytesInequalityWithEmptyStaysExact) {
  struct Operand {
    ByteList bytes;
    std::string expected;
  };
  const std::vector<Operand> operands{
      {{}, "false"},
      {{0x01}, "true"},
      {{0x00}, "true"},
      {{0x80}, "true"},
      {{0x00, 0x00}, "true"},
      {{0x00, 0x80}, "true"},
      {{0xff, 0xff, 0xff, 0x7f}, "true"},
      {ByteList(20, 0xab), "true"},
      {ByteList(32, 0x00), "true"},
  };
  int wrongWithNumberRead = 0;
  for (const Operand& operand : operands) {
    SCOPED_TRACE(bytesToHex(operand.bytes));
    OpCode push = operand.bytes.empty() ? n0 : OP_PUSHDATA0(static_cast<Byte>(operand.bytes.size()), operand.bytes);
    Ops script{push, n0, OP_EQUAL, OP_NOT};
    std::vector<OpCodePos> optimised = optimize(recordsOf(script));
    // The rewrite that must not happen, built by hand and not passed through the optimiser, so
    // that its results can be counted against the expected ones.
    std::vector<OpCodePos> numberRead = recordsOf({push, OP_0NOTEQUAL});
    for (bool minimal : {false, true}) {
      Machine machine{minimal};
      EXPECT_EQ(machine.run(recordsOf(script)), operand.expected);
      EXPECT_EQ(machine.run(optimised), operand.expected);
      if (machine.run(numberRead) != operand.expected) ++wrongWithNumberRead;
    }
  }
  // The number reading is wrong for 00, 80, 0000 and 0080 (zeros, or not numbers at all when
  // encodings must be minimal) and for the 20- and 32-byte strings, in both machines.
  EXPECT_EQ(wrongWithNumberRead, 12);
  expectRows({
      {{n0, OP_EQUAL, OP_NOT}, {n0, OP_EQUAL, OP_NOT}},
      {{n0, OP_EQUAL, OP_NOT, OP_IF}, {n0, OP_EQUAL, OP_NOTIF}},
      {{n0, OP_EQUAL, OP_VERIFY}, {n0, OP_EQUALVERIFY}},
  });
}

// ---- The fast fixed point against the plain passes ----

const Ops& alphabet() {
  // Repeated entries are weights: `OP_PICK` and `OP_NIP` come up 3 times in 41, which makes runs
  // and pairs that the rules can rewrite more likely.
  static const Ops ops{n0, n1, n2, n3, OP_N(4), OP_N(-1), OP_1, OP_TRUE, OP_0, OP_PUSH("p"), OP_PUSHDATA0(1, {0x20}),
                       OP_1NEGATE, OP_PICK, OP_PICK, OP_PICK, OP_ROLL, OP_DUP, OP_DUP, OP_SWAP, OP_OVER, OP_NIP,
                       OP_NIP, OP_NIP, OP_DROP, OP_DROP, OP_2DROP, OP_TOALTSTACK, OP_FROMALTSTACK, OP_NOP, OP_NOP,
                       OP_VERIFY, OP_CHECKSIG, OP_CHECKMULTISIG, OP_EQUAL, OP_NUMEQUAL, OP_NOT, OP_IF, OP_ADD,
                       OP_SUB, OP_SPLIT, OP_CAT};
  return ops;
}

// A random list: single opcodes, rule patterns, and nested cancelling pairs.
Ops randomOps(std::mt19937& random, std::size_t pieces) {
  const std::vector<OptimizerRule>& rules = optimizerRules();
  Ops ops;
  for (std::size_t i = 0; i < pieces; ++i) {
    // Half of the draws fall to the default case and add one opcode; the other half add a whole
    // rule pattern, a nest or a run of nips.
    switch (random() % 6) {
      case 0: {
        const OptimizerRule& rule = rules[random() % rules.size()];
        ops.insert(ops.end(), rule.pattern.begin(), rule.pattern.end());
        break;
      }
      case 1: {
        // Builds a nest up to four layers deep. With depth 1 it can be `OP_TOALTSTACK OP_DUP
        // OP_NIP OP_FROMALTSTACK`, where the outer pair can cancel only after the inner one has
        // gone.
        std::size_t depth = random() % 5;
        OpCode open = random() % 2 ? OP_TOALTSTACK : OP_FROMALTSTACK;
        OpCode close = open.tag() == OpCodeTag::OP_TOALTSTACK ? OP_FROMALTSTACK : OP_TOALTSTACK;
        for (std::size_t d = 0; d < depth; ++d) ops.insert(ops.end(), {open, OP_DUP});
        for (std::size_t d = 0; d < depth; ++d) ops.insert(ops.end(), {random() % 3 ? OP_NIP : OP_DROP, close});
        break;
      }
      case 2:
        // Runs of 0 to 8 nips fall on both sides of the six that the alt-stack rewrite needs.
        ops.insert(ops.end(), random() % 9, OP_NIP);
        break;
      default:
        ops.push_back(alphabet()[random() % alphabet().size()]);
        break;
    }
  }
  return ops;
}

TEST(OptimizerTest, FastFixedPointEqualsPlainPassesOnRandomLists) {
  // A constant seed, and remainders instead of library distributions, make the lists the same on
  // each run, so a failing round can be repeated.
  std::mt19937 random(20240611);
  for (int round = 0; round < 20000; ++round) {
    Ops ops = randomOps(random, random() % 40);
    std::vector<OpCodePos> records = recordsOf(ops);
    std::vector<OpCodePos> plain = plainOptimize(records);
    std::vector<OpCodePos> fast = optimize(records);
    ASSERT_EQ(fast, plain) << describe(ops) << "\nplain: " << describe(plain) << "\nfast:  " << describe(fast);
  }
}

// Lists that need many passes: nested pairs cancelling one layer per pass, and their mixtures.
TEST(OptimizerTest, FastFixedPointEqualsPlainPassesOnAdversarialLists) {
  // Builds m opening pairs followed by m closing pairs, so just the innermost two opcodes are
  // neighbours that cancel at the start. Closing with `OP_NOP` instead makes the nops drop out and
  // the nips gather into a run.
  auto nested = [](std::size_t m, OpCode open, OpCode inner, OpCode innerClose, OpCode close) {
    Ops ops;
    for (std::size_t i = 0; i < m; ++i) ops.insert(ops.end(), {open, inner});
    for (std::size_t i = 0; i < m; ++i) ops.insert(ops.end(), {innerClose, close});
    return ops;
  };
  std::vector<Ops> lists{
      nested(200, OP_TOALTSTACK, OP_DUP, OP_NIP, OP_FROMALTSTACK),
      nested(200, OP_FROMALTSTACK, OP_DUP, OP_DROP, OP_TOALTSTACK),
      nested(150, OP_TOALTSTACK, OP_DUP, OP_NIP, OP_NOP),
      Ops(500, OP_NOP),
      Ops(501, OP_NIP),
  };
  Ops mixed;
  for (int i = 0; i < 50; ++i) {
    Ops part = nested(i % 7 + 1, OP_TOALTSTACK, OP_DUP, i % 2 ? OP_NIP : OP_DROP, OP_FROMALTSTACK);
    mixed.insert(mixed.end(), part.begin(), part.end());
    mixed.insert(mixed.end(), {n2, OP_PICK, n2, OP_PICK, OP_NOP, n5, OP_DROP});
  }
  lists.push_back(mixed);
  for (const Ops& ops : lists) {
    SCOPED_TRACE(describe(ops).substr(0, 80));
    std::vector<OpCodePos> records = recordsOf(ops);
    EXPECT_EQ(optimize(records), plainOptimize(records));
  }
  std::size_t passes = 0;
  plainOptimize(recordsOf(nested(200, OP_TOALTSTACK, OP_DUP, OP_NIP, OP_FROMALTSTACK)), &passes);
  // Proves that the list is as slow as intended: each of the 200 layers costs one pass for the
  // inner pair and one for the outer pair, and a last pass finds nothing, giving 401.
  EXPECT_EQ(passes, 2u * 200u + 1u);
}

// Nested pairs a hundred thousand deep, which the plain passes would need 10^10 steps for.
TEST(OptimizerTest, DeepNestingCancelsCompletely) {
  Ops ops;
  for (int i = 0; i < 100000; ++i) ops.insert(ops.end(), {OP_TOALTSTACK, OP_DUP});
  for (int i = 0; i < 100000; ++i) ops.insert(ops.end(), {OP_NIP, OP_FROMALTSTACK});
  // The trailing opcode shows that records behind the nest survive its removal, so an optimiser
  // that simply returned nothing would not pass.
  ops.push_back(OP_ADD);
  std::vector<OpCodePos> out = optimize(recordsOf(ops));
  EXPECT_EQ(describe(out), "OP_ADD");
}

TEST(OptimizerTest, NoPatternIsLongerThanTheWindow) {
  for (const OptimizerRule& rule : optimizerRules()) EXPECT_LE(rule.pattern.size(), longestRulePattern);
  // Pins the size of the rule table; adding or removing a rule there makes this fail until the
  // count is brought into line.
  EXPECT_EQ(optimizerRules().size(), 22u);
  EXPECT_TRUE(optimize({}).empty());
}

}  // namespace
}  // namespace tarnex
