/*
 * Checks how intermediate instructions expand into script opcodes, and how a list of them becomes
 * records with source ranges and stacks. Most tests feed tables to `expectExpansions`, which
 * compares readable descriptions and then the opcodes themselves. The tables dwell on the edges
 * where the form of a push changes: small numbers, sign bytes and data lengths. Later tests cover
 * built-in calls, unknown names, and what records inherit from the item they came from.
 */
#include "script/Script.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "check/Env.hpp"
#include "helpers/FatalMessage.hpp"
#include "support/Fatal.hpp"

namespace tarnex {
namespace {

using testutil::fatalMessage;

// The variant name, the length field of a data push and the opcode text: enough to tell any two
// opcodes apart in a failure report.
std::string describe(const OpCode& op) {
  std::string text = opCodeName(op.tag());
  switch (op.tag()) {
    case OpCodeTag::OP_PUSHDATA0:
    case OpCodeTag::OP_PUSHDATA1:
      text += "(" + std::to_string(op.lengthByte()) + ")";
      break;
    case OpCodeTag::OP_PUSHDATA2:
    case OpCodeTag::OP_PUSHDATA4:
      text += "(" + bytesToHex(op.lengthBytes()) + ")";
      break;
    default:
      break;
  }
  return text + " " + showOpCode(op);
}

std::vector<std::string> describeAll(const std::vector<OpCode>& ops) {
  std::vector<std::string> texts;
  for (const OpCode& op : ops) texts.push_back(describe(op));
  return texts;
}

struct ExpandCase {
  IR ir;
  std::vector<OpCode> expected;
};

// The text comparison comes first because its failure report is readable; the second one compares
// the opcodes themselves, in case two that differ print alike.
void expectExpansions(const std::vector<ExpandCase>& cases) {
  for (const ExpandCase& c : cases) {
    SCOPED_TRACE(showIR(c.ir));
    EXPECT_EQ(describeAll(irToOpCodes(c.ir)), describeAll(c.expected));
    EXPECT_EQ(irToOpCodes(c.ir), c.expected);
  }
}

// Numbers from -1 to 16 have opcodes of their own, and the rest are pushed as little-endian bytes
// with the sign in the top bit of the last one. So 127 fits in 7f, but 128 needs 80 00, as 80
// alone has the sign bit set, and -128 becomes 80 80.
TEST(ScriptTest, IntegerPushes) {
  expectExpansions({
      {IRInt{-1}, {OP_1NEGATE}},
      {IRInt{0}, {OP_N(0)}},
      {IRInt{1}, {OP_N(1)}},
      {IRInt{16}, {OP_N(16)}},
      {IRInt{17}, {OP_PUSHDATA0(1, {0x11})}},
      {IRInt{-2}, {OP_PUSHDATA0(1, {0x82})}},
      {IRInt{-16}, {OP_PUSHDATA0(1, {0x90})}},
      {IRInt{127}, {OP_PUSHDATA0(1, {0x7f})}},
      {IRInt{128}, {OP_PUSHDATA0(2, {0x80, 0x00})}},
      {IRInt{-128}, {OP_PUSHDATA0(2, {0x80, 0x80})}},
      {IRInt{255}, {OP_PUSHDATA0(2, {0xff, 0x00})}},
      {IRInt{256}, {OP_PUSHDATA0(2, {0x00, 0x01})}},
      {IRBool{false}, {OP_N(0)}},
      {IRBool{true}, {OP_N(1)}},
  });
  // A 256-bit constant is a 33-byte push (the top bit needs a sign byte).
  mpz_class big = (mpz_class(1) << 256) - 1;
  std::vector<OpCode> ops = irToOpCodes(IRInt{big});
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(describe(ops[0]), describe(OP_PUSHDATA0(33, integerToBytes(big))));
  // The data-push limits apply to the encoding: a 75-byte magnitude whose top bit is set takes a
  // sign byte and so a one-byte length.
  mpz_class topBit = mpz_class(1) << (8 * 75 - 1);
  // The bound is 2^599, the lowest number to use bit 600 of a 75-byte magnitude. One less still
  // leaves the sign bit free and stays at 75 bytes. The `mpz_class(...)` wrappers are needed
  // because GMP arithmetic yields expression types, and a braced list in a range `for` must have a
  // single element type.
  for (const mpz_class& n : {mpz_class(topBit - 1), mpz_class(-(topBit - 1)), topBit, mpz_class(-topBit)}) {
    SCOPED_TRACE(n.get_str());
    ByteList encoding = integerToBytes(n);
    OpCode expected = encoding.size() == 75 ? OP_PUSHDATA0(75, encoding) : OP_PUSHDATA1(76, encoding);
    EXPECT_EQ(irToOpCodes(IRInt{n}), std::vector<OpCode>{expected});
    EXPECT_EQ(encoding.size(), n == topBit || n == -topBit ? 76u : 75u);
  }
}

TEST(ScriptTest, IntegerPushesAtTheWordLimitsAreTheNumberEncoding) {
  // Written as text because some of these values do not fit in any 64-bit integer literal.
  for (const char* digits : {"0", "-1", "16", "17", "-17", "127", "-127", "128", "-128", "2147483647", "2147483648",
                             "-2147483648", "-2147483649", "9223372036854775807", "-9223372036854775807",
                             "-9223372036854775808", "9223372036854775808", "-9223372036854775809",
                             "18446744073709551615", "18446744073709551616"}) {
    SCOPED_TRACE(digits);
    const mpz_class n(digits);
    const std::vector<OpCode> expected{integerPush(n)};
    EXPECT_EQ(describeAll(irToOpCodes(IRInt{n})), describeAll(expected));
    // Numbers from -1 to 16 are left out because their opcodes carry no data bytes to compare.
    if (n < -1 || n > 16) {
      EXPECT_EQ(expected.front().data(), integerToBytes(n));
    }
  }
  // The lowest value has magnitude 2^63, which `int64_t` cannot hold and which fills the top bit
  // of the eighth byte, so the sign takes a ninth. One higher, the magnitude is 2^63 - 1 and the
  // sign fits into the eighth byte, turning 7f into ff.
  EXPECT_EQ(describeAll(irToOpCodes(IRInt{std::numeric_limits<std::int64_t>::min()})),
            describeAll({OP_PUSHDATA0(9, {0, 0, 0, 0, 0, 0, 0, 0x80, 0x80})}));
  EXPECT_EQ(describeAll(irToOpCodes(IRInt{std::numeric_limits<std::int64_t>::max()})),
            describeAll({OP_PUSHDATA0(8, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f})}));
  EXPECT_EQ(describeAll(irToOpCodes(IRInt{std::numeric_limits<std::int64_t>::min() + 1})),
            describeAll({OP_PUSHDATA0(8, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff})}));
}

// A one-byte string takes a number opcode just when that opcode pushes the same byte: 01 to 10,
// and 81 for -1. The byte 00 must stay a data push, since `OP_N` 0 pushes the empty string, and 01
// 00 must keep both of its bytes although it reads as 1.
TEST(ScriptTest, ShortBytePushes) {
  expectExpansions({
      {IRBytes{}, {OP_N(0)}},
      {IRBytes{{0x00}}, {OP_PUSHDATA0(1, {0x00})}},
      {IRBytes{{0x01}}, {OP_N(1)}},
      {IRBytes{{0x05}}, {OP_N(5)}},
      {IRBytes{{0x10}}, {OP_N(16)}},
      {IRBytes{{0x11}}, {OP_PUSHDATA0(1, {0x11})}},
      {IRBytes{{0x80}}, {OP_PUSHDATA0(1, {0x80})}},
      {IRBytes{{0x81}}, {OP_1NEGATE}},
      {IRBytes{{0x82}}, {OP_PUSHDATA0(1, {0x82})}},
      {IRBytes{{0xff}}, {OP_PUSHDATA0(1, {0xff})}},
      {IRBytes{{0x01, 0x00}}, {OP_PUSHDATA0(2, {0x01, 0x00})}},
      {IRBytes{{0x81, 0x81}}, {OP_PUSHDATA0(2, {0x81, 0x81})}},
  });
}

TEST(ScriptTest, DataPushesAtTheLengthLimits) {
  struct Limit {
    std::size_t length;
    OpCode (*build)(const ByteList&);
  };
  // Length fields are little-endian and unsigned, so 256 is 00 01 and 32768 is 00 80 without the
  // extra sign byte that a number would need.
  const std::vector<Limit> limits{
      {75, [](const ByteList& d) { return OP_PUSHDATA0(75, d); }},
      {76, [](const ByteList& d) { return OP_PUSHDATA1(76, d); }},
      {255, [](const ByteList& d) { return OP_PUSHDATA1(0xff, d); }},
      {256, [](const ByteList& d) { return OP_PUSHDATA2({0x00, 0x01}, d); }},
      {32768, [](const ByteList& d) { return OP_PUSHDATA2({0x00, 0x80}, d); }},
      {65535, [](const ByteList& d) { return OP_PUSHDATA2({0xff, 0xff}, d); }},
      {65536, [](const ByteList& d) { return OP_PUSHDATA4({0x00, 0x00, 0x01, 0x00}, d); }},
  };
  for (const Limit& limit : limits) {
    SCOPED_TRACE(limit.length);
    ByteList data(limit.length, 0x5a);
    std::vector<OpCode> ops = irToOpCodes(IRBytes{data});
    ASSERT_EQ(ops.size(), 1u);
    // Compares just the start of the descriptions, to keep a failure report short for pushes of up
    // to 65536 bytes; the next check compares the opcodes in full.
    EXPECT_EQ(describe(ops[0]).substr(0, 20), describe(limit.build(data)).substr(0, 20));
    EXPECT_EQ(ops[0], limit.build(data));
  }
  // Asks by length alone, so the four-byte limit of 2^32 - 1 is tested without allocating that
  // much data.
  EXPECT_EQ(dataPushTag(4294967295u), OpCodeTag::OP_PUSHDATA4);
  EXPECT_EQ(fatalMessage([] { dataPushTag(4294967296u); }), "OP_PUSHDATA exceeds 4G limit");
}

// Opcodes given directly are not normalised: `OP_0` does not turn into `OP_N` 0, and the last row
// keeps a length field that disagrees with its two data bytes.
TEST(ScriptTest, PlaceholdersAndOpcodesPassThrough) {
  expectExpansions({
      {IRName{"owner"}, {OP_PUSH("owner")}},
      {IROpCode{OP_ADD}, {OP_ADD}},
      {IROpCode{OP_0}, {OP_0}},
      {IROpCode{OP_TRUE}, {OP_TRUE}},
      {IROpCode{OP_PUSHDATA2({0x00, 0x80, 0x00}, {1, 2})}, {OP_PUSHDATA2({0x00, 0x80, 0x00}, {1, 2})}},
  });
}

// Reversing n bytes takes n - 1 splits. For abc, two rounds of `1 OP_SPLIT` leave a, b, c on the
// stack; the first `OP_SWAP OP_CAT` joins cb, and the second puts a behind it, giving cba.
std::vector<OpCode> reversal(int splits) {
  std::vector<OpCode> ops;
  for (int i = 0; i < splits; ++i) ops.insert(ops.end(), {OP_N(1), OP_SPLIT});
  for (int i = 0; i < splits; ++i) ops.insert(ops.end(), {OP_SWAP, OP_CAT});
  return ops;
}

TEST(ScriptTest, BuiltinSequences) {
  expectExpansions({
      {IRCall{"abs"}, {OP_ABS}},
      {IRCall{"checkMultiSig"}, {OP_CHECKMULTISIG}},
      {IRCall{"checkSig"}, {OP_CHECKSIG}},
      {IRCall{"hash160"}, {OP_HASH160}},
      {IRCall{"hash256"}, {OP_HASH256}},
      {IRCall{"len"}, {OP_SIZE, OP_NIP}},
      {IRCall{"max"}, {OP_MAX}},
      {IRCall{"min"}, {OP_MIN}},
      {IRCall{"num2bin"}, {OP_NUM2BIN}},
      {IRCall{"reverseBytes20"}, reversal(19)},
      {IRCall{"reverseBytes32"}, reversal(31)},
      {IRCall{"ripemd160"}, {OP_RIPEMD160}},
      {IRCall{"sha1"}, {OP_SHA1}},
      {IRCall{"sha256"}, {OP_SHA256}},
      {IRCall{"unpack"}, {OP_BIN2NUM}},
      {IRCall{"within"}, {OP_WITHIN}},
  });
  // Four opcodes per split: 4 * 19 = 76 and 4 * 31 = 124.
  EXPECT_EQ(builtinOpcodes("reverseBytes20").size(), 76u);
  EXPECT_EQ(builtinOpcodes("reverseBytes32").size(), 124u);
}

// The checker and the expansion read one table: every built-in that a program may call expands to opcodes, except
// the type conversions, which the generator never calls.
TEST(ScriptTest, EveryBuiltinButTheConversionsExpands) {
  builtinSymbols().forEach([](const std::string& name, const SymbolAttr&) {
    SCOPED_TRACE(name);
    if (isConversionName(name)) {
      EXPECT_EQ(fatalMessage([&] { builtinOpcodes(name); }), "Unknown function " + name);
    } else {
      EXPECT_FALSE(builtinOpcodes(name).empty());
    }
  });
}

TEST(ScriptTest, UnknownBuiltinStops) {
  // Mostly near misses of real names, differing in case, cut short or with a letter added, so a
  // lookup by prefix or without regard to case would be caught. Both the single expansion and the
  // whole-script path must stop with the same message.
  for (std::string name : {"Sha256", "checksig", "", "pack", "reverseBytes", "zz", "withinx", "ab"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(fatalMessage([&] { irToOpCodes(IRCall{name}); }), "Unknown function " + name);
    EXPECT_EQ(fatalMessage([&] { generateScript({IRItem{IRCall{name}, defaultRange, {}}}); }),
              "Unknown function " + name);
  }
}

// Every record of an item's expansion carries the item's range and its very stack list; items keep
// their order.
TEST(ScriptTest, RecordsCarryTheirItemsRangeAndStack) {
  SourceRange first{{"main", 2, 3}, {"main", 2, 9}, std::nullopt};
  SourceRange second{{"main", 4, 1}, {"main", 4, 5}, FuncMark{"C.f", true}};
  StackNames below{"x"};
  // `below` is used again afterwards as the stack of the first item, so pushing must leave it as
  // it was.
  StackNames above = below.push("$const");
  std::vector<OpCodePos> records = generateScript({
      IRItem{IRCall{"len"}, first, below},
      IRItem{IRInt{300}, second, above},
      IRItem{IRCall{"reverseBytes20"}, defaultRange, above},
  });
  ASSERT_EQ(records.size(), 2u + 1u + 76u);
  EXPECT_EQ(records[0], (OpCodePos{OP_SIZE, first, below}));
  EXPECT_EQ(records[1], (OpCodePos{OP_NIP, first, below}));
  EXPECT_EQ(records[2], (OpCodePos{OP_PUSHDATA0(2, {0x2c, 0x01}), second, above}));
  for (std::size_t i = 3; i < records.size(); ++i) {
    EXPECT_EQ(records[i].pos, defaultRange);
    // Tests for shared nodes and not just equal names, so a copied list with the same contents
    // would fail.
    EXPECT_TRUE(records[i].stack.sharesNodesWith(above));
  }
  EXPECT_TRUE(records[0].stack.sharesNodesWith(below));
  EXPECT_TRUE(generateScript({}).empty());
}

// Numbers that come again within one script push the same bytes each time, whichever came first.
TEST(ScriptTest, RepeatedNumbersInOneScriptKeepTheirPushes) {
  // Mixes repeats with neighbours that are easy to confuse: 16 has its own opcode while 17 is a
  // data push, and 17 and -17 differ just in the sign bit, 11 against 91. Anything kept between
  // items of one call must not leak from one number to another.
  const std::vector<long> numbers{100, 17, 1023, 1024, 100, 16, 17, -17, 1024, 1023, 100};
  std::vector<IRItem> items;
  for (long n : numbers) items.push_back(IRItem{IRInt{n}, defaultRange, {}});
  std::vector<OpCodePos> records = generateScript(items);
  ASSERT_EQ(records.size(), numbers.size());
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    SCOPED_TRACE(numbers[i]);
    EXPECT_EQ(describe(records[i].opcode), describe(integerPush(mpz_class(numbers[i]))));
  }
}

}  // namespace
}  // namespace tarnex
