/*
 * Checks opcodes, source names, source ranges and the name helpers, mostly through tables of input
 * and expected result. Opcodes are followed through their reflection records, encoding bytes,
 * equality, debug text, JSON form, text reader and field traversal, with one list of names in tag
 * order tying several of these tests together. Source names and function marks are interned, so
 * their tests compare storage addresses as well as values, also from several threads at once.
 * Inputs that must stop the program are run through a helper that hands back the message.
 */
#include "common/Utils.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <type_traits>
#include <vector>

#include "common/OpCode.hpp"
#include "common/SourceRange.hpp"
#include "helpers/FatalMessage.hpp"
#include "support/Fatal.hpp"

namespace tarnex {
namespace {

using testutil::fatalMessage;

// Reads decimal digits, for values no built-in integer can hold, such as 2^64.
mpz_class big(const char* digits) { return mpz_class(digits, 10); }

// The position in this list is the tag's value, and the loops below index it by tag. Positions 0
// to 4 and 25 are the six variants with fields, and 0 to 25 are the pushes. An added opcode has to
// go at its tag's place, and the numbers 98, 26 and 25 in the tests have to follow.
const std::vector<std::string> allNames{
    "OP_N", "OP_PUSHDATA0", "OP_PUSHDATA1", "OP_PUSHDATA2", "OP_PUSHDATA4", "OP_0", "OP_FALSE",
    "OP_1NEGATE", "OP_1", "OP_TRUE", "OP_2", "OP_3", "OP_4", "OP_5", "OP_6", "OP_7", "OP_8", "OP_9",
    "OP_10", "OP_11", "OP_12", "OP_13", "OP_14", "OP_15", "OP_16", "OP_PUSH", "OP_NOP", "OP_IF",
    "OP_NOTIF", "OP_ELSE", "OP_ENDIF", "OP_VERIFY", "OP_RETURN", "OP_TOALTSTACK", "OP_FROMALTSTACK",
    "OP_DROP", "OP_DUP", "OP_NIP", "OP_OVER", "OP_PICK", "OP_ROLL", "OP_ROT", "OP_SWAP", "OP_TUCK",
    "OP_2DROP", "OP_2DUP", "OP_3DUP", "OP_2OVER", "OP_2ROT", "OP_2SWAP", "OP_CAT", "OP_SPLIT",
    "OP_NUM2BIN", "OP_BIN2NUM", "OP_SIZE", "OP_INVERT", "OP_AND", "OP_OR", "OP_XOR", "OP_EQUAL",
    "OP_EQUALVERIFY", "OP_1ADD", "OP_1SUB", "OP_2MUL", "OP_2DIV", "OP_NEGATE", "OP_ABS", "OP_NOT",
    "OP_0NOTEQUAL", "OP_ADD", "OP_SUB", "OP_MUL", "OP_DIV", "OP_MOD", "OP_LSHIFT", "OP_RSHIFT",
    "OP_BOOLAND", "OP_BOOLOR", "OP_NUMEQUAL", "OP_NUMEQUALVERIFY", "OP_NUMNOTEQUAL", "OP_LESSTHAN",
    "OP_GREATERTHAN", "OP_LESSTHANOREQUAL", "OP_GREATERTHANOREQUAL", "OP_MIN", "OP_MAX",
    "OP_WITHIN", "OP_RIPEMD160", "OP_SHA1", "OP_SHA256", "OP_HASH160", "OP_HASH256",
    "OP_CODESEPARATOR", "OP_CHECKSIG", "OP_CHECKSIGVERIFY", "OP_CHECKMULTISIG",
    "OP_CHECKMULTISIGVERIFY"};

// ---- Enumeration and reflection ----

TEST(OpCodeTest, VariantRecordsListAllNamesInTagOrder) {
  const TypeRecord& type = opCodeTypeRecord();
  EXPECT_EQ(type.typeName, "OpCode");
  // Both sizes are asserted first because the loop indexes the two lists up to 98.
  ASSERT_EQ(type.typeVariants.size(), 98u);
  ASSERT_EQ(allNames.size(), 98u);
  for (std::size_t i = 0; i < 98; ++i) {
    SCOPED_TRACE(allNames[i]);
    const VariantRecord& record = type.typeVariants[i];
    // Record indexes count from one while tags count from zero, so OP_PUSH has tag 25 and index
    // 26.
    EXPECT_EQ(record.variantIndex, i + 1);
    EXPECT_EQ(record.variantName, allNames[i]);
    EXPECT_TRUE(record.variantFieldNames.empty());
    EXPECT_EQ(record.variantFixity, Fixity::Prefix);
    // Addresses are compared, not contents: each record points back to the one type record, and
    // lookup by tag returns the entry inside it.
    EXPECT_EQ(record.variantType, &type);
    EXPECT_EQ(&variantRecordOf(static_cast<OpCodeTag>(i)), &record);
  }
  EXPECT_EQ(variantRecordOf(OP_N(7)).variantIndex, 1u);
  // The record depends on the variant alone, so two OP_N values with different numbers share it.
  EXPECT_EQ(&variantRecordOf(OP_N(7)), &variantRecordOf(OP_N(0)));
  EXPECT_EQ(variantRecordOf(OP_PUSH("x")).variantIndex, 26u);
  EXPECT_EQ(variantRecordOf(OP_NOP).variantIndex, 27u);
  EXPECT_EQ(variantRecordOf(OP_CHECKMULTISIGVERIFY).variantIndex, 98u);
  EXPECT_EQ(variantRecordOf(OP_FALSE).variantName, "OP_FALSE");
}

TEST(OpCodeTest, ConstantsCarryTheirOwnTags) {
  // Tags 0 to 4 belong to variants with fields, which makes OP_0 the first plain one.
  EXPECT_EQ(OP_0.tagIndex(), 5u);
  EXPECT_EQ(OP_FALSE.tagIndex(), 6u);
  EXPECT_EQ(OP_1NEGATE.tagIndex(), 7u);
  EXPECT_EQ(OP_TRUE.tagIndex(), 9u);
  EXPECT_EQ(OP_16.tagIndex(), 24u);
  EXPECT_EQ(OP_NOP.tagIndex(), 26u);
  EXPECT_EQ(OP_CHECKMULTISIGVERIFY.tagIndex(), 97u);
  EXPECT_EQ(OpCode(OpCodeTag::OP_DUP), OP_DUP);
  // Building from a bare tag works for plain variants only; a variant with fields stops, since
  // there is nothing to fill them with.
  EXPECT_EQ(fatalMessage([] { static_cast<void>(OpCode(OpCodeTag::OP_N)); }), "The opcode OP_N needs its fields");
  // Asking a plain variant for a field stops with the names of both, so a wrong access is not
  // answered with an empty list.
  EXPECT_EQ(fatalMessage([] { (void)OP_DUP.data(); }), "The opcode OP_DUP has no field data");
}

TEST(OpCodeTest, TableGivesNameAndEncodingByte) {
  struct Row {
    OpCodeTag tag;
    std::string_view name;
    // Absent for the variants with no single byte of their own, such as OP_N, whose number decides
    // what is written.
    std::optional<Byte> byte;
  };
  const std::vector<Row> rows = {
      {OpCodeTag::OP_N, "OP_N", std::nullopt},
      {OpCodeTag::OP_PUSHDATA0, "OP_PUSHDATA0", std::nullopt},
      {OpCodeTag::OP_PUSHDATA1, "OP_PUSHDATA1", 0x4c},
      {OpCodeTag::OP_PUSHDATA4, "OP_PUSHDATA4", 0x4e},
      {OpCodeTag::OP_0, "OP_0", 0x00},
      {OpCodeTag::OP_FALSE, "OP_FALSE", 0x00},
      {OpCodeTag::OP_1NEGATE, "OP_1NEGATE", 0x4f},
      {OpCodeTag::OP_TRUE, "OP_TRUE", 0x51},
      {OpCodeTag::OP_16, "OP_16", 0x60},
      {OpCodeTag::OP_PUSH, "OP_PUSH", std::nullopt},
      {OpCodeTag::OP_NOP, "OP_NOP", 0x61},
      {OpCodeTag::OP_RETURN, "OP_RETURN", 0x6a},
      {OpCodeTag::OP_DROP, "OP_DROP", 0x75},
      {OpCodeTag::OP_2DROP, "OP_2DROP", 0x6d},
      {OpCodeTag::OP_CAT, "OP_CAT", 0x7e},
      {OpCodeTag::OP_EQUALVERIFY, "OP_EQUALVERIFY", 0x88},
      {OpCodeTag::OP_1ADD, "OP_1ADD", 0x8b},
      {OpCodeTag::OP_CHECKMULTISIGVERIFY, "OP_CHECKMULTISIGVERIFY", 0xaf},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name));
    // An entry repeats its own tag, which shows up a table that has slipped out of step with the
    // enumeration.
    EXPECT_EQ(opCodeInfo(row.tag).tag, row.tag);
    EXPECT_EQ(opCodeInfo(row.tag).name, row.name);
    EXPECT_EQ(opCodeInfo(row.tag).byte, row.byte);
    EXPECT_EQ(opCodeName(row.tag), row.name);
  }
  // Every variant without fields has its own byte, but for the two names of 0 and of 1.
  std::vector<Byte> bytes;
  for (std::size_t i = 0; i < opCodeVariantCount; ++i) {
    const OpCodeInfo& info = opCodeInfo(static_cast<OpCodeTag>(i));
    if (!hasOpCodeFields(info.tag)) {
      // Asserted, because the next line reads the optional.
      ASSERT_TRUE(info.byte) << info.name;
      bytes.push_back(*info.byte);
    }
  }
  // std::unique drops only neighbouring repeats, so equal bytes have to be brought together first.
  std::sort(bytes.begin(), bytes.end());
  // The 92 plain variants give 92 bytes and 90 different ones: OP_0 and OP_FALSE share 0x00, and
  // OP_1 and OP_TRUE share 0x51.
  EXPECT_EQ(std::unique(bytes.begin(), bytes.end()) - bytes.begin(), static_cast<std::ptrdiff_t>(bytes.size()) - 2);
}

TEST(OpCodeTest, EqualityComparesVariantThenFieldsInOrder) {
  struct Row {
    const char* what;
    OpCode a;
    OpCode b;
    bool equal;
  };
  // Equality is about how a value was built, not what it encodes or prints. OP_0 and OP_FALSE
  // share a byte yet differ, and a push length is compared as given, so 3 and 4 differ although
  // both rows hold the same two bytes of data.
  const std::vector<Row> rows{
      {"OP_0 / OP_FALSE", OP_0, OP_FALSE, false},
      {"OP_N 0 / OP_0", OP_N(0), OP_0, false},
      {"OP_N 0 / OP_FALSE", OP_N(0), OP_FALSE, false},
      {"OP_1 / OP_TRUE", OP_1, OP_TRUE, false},
      {"OP_N 1 / OP_1", OP_N(1), OP_1, false},
      {"OP_N 5 / OP_5", OP_N(5), OP_5, false},
      {"OP_N 5 / OP_N 5", OP_N(5), OP_N(5), true},
      {"OP_N 2^64", OP_N(big("18446744073709551616")), OP_N(big("18446744073709551616")), true},
      {"OP_N 2^64 / 2^64+1", OP_N(big("18446744073709551616")), OP_N(big("18446744073709551617")),
       false},
      {"PUSHDATA1 length 3 / 4", OP_PUSHDATA1(3, {1, 2}), OP_PUSHDATA1(4, {1, 2}), false},
      {"PUSHDATA1 same", OP_PUSHDATA1(2, {1, 2}), OP_PUSHDATA1(2, {1, 2}), true},
      {"PUSHDATA1 data differ", OP_PUSHDATA1(2, {1, 2}), OP_PUSHDATA1(2, {1, 3}), false},
      {"PUSHDATA0 / PUSHDATA1", OP_PUSHDATA0(2, {1, 2}), OP_PUSHDATA1(2, {1, 2}), false},
      {"PUSHDATA1 / PUSHDATA2", OP_PUSHDATA1(1, {1}), OP_PUSHDATA2({1}, {1}), false},
      {"PUSHDATA2 length 0080 / 008000", OP_PUSHDATA2({0x00, 0x80}, {7}),
       OP_PUSHDATA2({0x00, 0x80, 0x00}, {7}), false},
      {"PUSHDATA4 empty data", OP_PUSHDATA4({0}, {}), OP_PUSHDATA4({0}, {}), true},
      {"PUSHDATA0 empty data", OP_PUSHDATA0(0, {}), OP_PUSHDATA0(0, {}), true},
      {"PUSH x / X", OP_PUSH("x"), OP_PUSH("X"), false},
      {"PUSH empty / empty", OP_PUSH(""), OP_PUSH(""), true},
      {"PUSH empty / x", OP_PUSH(""), OP_PUSH("x"), false},
      {"OP_DUP / OP_DUP", OP_DUP, OP_DUP, true},
      {"OP_DUP / OP_SWAP", OP_DUP, OP_SWAP, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(eqOpCode(row.a, row.b), row.equal);
    // Asked both ways round, so a comparison that looks only at the left value's variant is
    // noticed.
    EXPECT_EQ(eqOpCode(row.b, row.a), row.equal);
    EXPECT_EQ(row.a == row.b, row.equal);
    EXPECT_EQ(row.a != row.b, !row.equal);
  }
}

TEST(OpCodeTest, PushTests) {
  for (std::size_t i = 0; i < 98; ++i) {
    auto tag = static_cast<OpCodeTag>(i);
    // Builds one sample for each tag. The six variants with fields need their own builders,
    // because OpCode(tag) stops for them.
    OpCode op = tag == OpCodeTag::OP_N              ? OP_N(1)
                : tag == OpCodeTag::OP_PUSHDATA0    ? OP_PUSHDATA0(0, {})
                : tag == OpCodeTag::OP_PUSHDATA1    ? OP_PUSHDATA1(0, {})
                : tag == OpCodeTag::OP_PUSHDATA2    ? OP_PUSHDATA2({}, {})
                : tag == OpCodeTag::OP_PUSHDATA4    ? OP_PUSHDATA4({}, {})
                : tag == OpCodeTag::OP_PUSH         ? OP_PUSH("p")
                                                    : OpCode(tag);
    SCOPED_TRACE(allNames[i]);
    // The push variants are the first 26 tags, so OP_PUSH at 25 is the last push and OP_NOP at 26
    // the first other opcode.
    EXPECT_EQ(isPushOpCode(op), i < 26);
    EXPECT_EQ(isPushData2(op), tag == OpCodeTag::OP_PUSHDATA2);
  }
  EXPECT_TRUE(beginsWithFalse({OP_FALSE, OP_DUP}));
  // Only OP_FALSE in first place counts. OP_0 does not, although it has the same byte, and neither
  // does OP_N(0) or an empty list.
  EXPECT_FALSE(beginsWithFalse({OP_0, OP_DUP}));
  EXPECT_FALSE(beginsWithFalse({OP_N(0)}));
  EXPECT_FALSE(beginsWithFalse({}));
}

// ---- Opcode text ----

TEST(OpCodeTextTest, TextOfEveryKindOfVariant) {
  struct Row {
    OpCode op;
    std::string text;
  };
  // The text loses information: OP_N(5) and OP_5 both give OP_5, and a push with data shows its
  // bytes in hex without the length, so a length of 99 with three bytes still gives 000aff. It
  // cannot serve as a key for opcodes.
  const std::vector<Row> rows{
      {OP_N(0), "OP_0"},
      {OP_N(16), "OP_16"},
      {OP_N(-1), "OP_-1"},
      {OP_N(17), "OP_17"},
      {OP_N(big("18446744073709551616")), "OP_18446744073709551616"},
      {OP_N(big("-9223372036854775808")), "OP_-9223372036854775808"},
      {OP_N(big("9223372036854775808")), "OP_9223372036854775808"},
      {OP_5, "OP_5"},
      {OP_0, "OP_0"},
      {OP_FALSE, "OP_FALSE"},
      {OP_TRUE, "OP_TRUE"},
      {OP_1NEGATE, "OP_1NEGATE"},
      {OP_PUSHDATA1(99, {0x00, 0x0a, 0xff}), "000aff"},
      {OP_PUSHDATA0(3, {0x00, 0x0a, 0xff}), "000aff"},
      {OP_PUSHDATA2({1, 2, 3}, {0x00, 0x0a, 0xff}), "000aff"},
      {OP_PUSHDATA4({}, {0x00, 0x0a, 0xff}), "000aff"},
      {OP_PUSHDATA1(0, {}), ""},
      {OP_PUSHDATA4({0}, {}), ""},
      {OP_PUSH(""), "$"},
      {OP_PUSH("pubKeyHash"), "$pubKeyHash"},
      {OP_PUSH("a b\"c"), "$a b\"c"},
      {OP_CHECKMULTISIGVERIFY, "OP_CHECKMULTISIGVERIFY"},
      {OP_2DROP, "OP_2DROP"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(showOpCode(row.op), row.text);
  }
  // Every plain variant is written by its own name.
  for (std::size_t i = 5; i < 98; ++i) {
    // Tag 25 is OP_PUSH, which cannot be built from its tag alone; starting at 5 skips the other
    // variants with fields.
    if (i == 25) continue;
    SCOPED_TRACE(allNames[i]);
    EXPECT_EQ(showOpCode(OpCode(static_cast<OpCodeTag>(i))), allNames[i]);
  }
}

TEST(OpCodeTextTest, HexPrecedenceAndLists) {
  const std::vector<std::pair<Byte, std::string>> bytes{
      {0, "00"}, {9, "09"}, {10, "0a"}, {16, "10"}, {255, "ff"}};
  for (const auto& [byte, text] : bytes) {
    SCOPED_TRACE(text);
    // Each byte takes two lower-case digits, so 9 becomes 09 and joined bytes stay readable in
    // pairs.
    EXPECT_EQ(byteToHex(byte), text);
  }
  EXPECT_EQ(bytesToHex({}), "");
  EXPECT_EQ(bytesToHex({0xde, 0xad, 0x01}), "dead01");
  // Opcode text takes no parentheses at any precedence tried here, not even for a negative number.
  EXPECT_EQ(showsOpCode(11, OP_N(-1), ""), "OP_-1");
  EXPECT_EQ(showsOpCode(11, OP_DUP, " rest"), "OP_DUP rest");
  EXPECT_EQ(showOpCodeList({OP_DUP, OP_N(-1)}), "[OP_DUP,OP_-1]");
  EXPECT_EQ(showOpCodeList({}), "[]");
}

// ---- Number encoding ----

TEST(NumberEncodingTest, WorkedValues) {
  // The bytes run from least to most significant, and the top bit of the last one is the sign. 127
  // fits in 7f, but 128 is 80, whose top bit would read as a minus, so a 00 follows; -128 gets an
  // 80 instead. -1 is 01 with the sign bit set, 81. Zero gives one 00 byte, not an empty list.
  const std::vector<std::pair<const char*, ByteList>> rows{
      {"0", {0x00}},
      {"1", {0x01}},
      {"127", {0x7f}},
      {"128", {0x80, 0x00}},
      {"255", {0xff, 0x00}},
      {"256", {0x00, 0x01}},
      {"-1", {0x81}},
      {"-2", {0x82}},
      {"-127", {0xff}},
      {"-128", {0x80, 0x80}},
      {"-255", {0xff, 0x80}},
      {"-256", {0x00, 0x81}},
      {"32767", {0xff, 0x7f}},
      {"32768", {0x00, 0x80, 0x00}},
      {"-32768", {0x00, 0x80, 0x80}},
      {"65535", {0xff, 0xff, 0x00}},
      {"2147483647", {0xff, 0xff, 0xff, 0x7f}},
      {"4294967295", {0xff, 0xff, 0xff, 0xff, 0x00}},
      {"18446744073709551616", {0, 0, 0, 0, 0, 0, 0, 0, 0x01}},
      {"-18446744073709551616", {0, 0, 0, 0, 0, 0, 0, 0, 0x81}},
  };
  for (const auto& [digits, bytes] : rows) {
    SCOPED_TRACE(digits);
    EXPECT_EQ(integerToBytes(big(digits)), bytes);
    // The split form must be the same bytes cut after the first; there is a first byte even for
    // zero.
    auto [first, rest] = integerToBytesSplit(big(digits));
    EXPECT_EQ(first, bytes.front());
    EXPECT_EQ(rest, ByteList(bytes.begin() + 1, bytes.end()));
  }
  // A 256-bit constant takes all its bytes, least significant first.
  ByteList max256 = integerToBytes(big(
      "115792089237316195423570985008687907853269984665640564039457584007913129639935"));
  // 2^256-1 fills 32 bytes with ff. The top bit of the last is then taken, so a 33rd byte of 00
  // marks the number as positive.
  ASSERT_EQ(max256.size(), 33u);
  EXPECT_EQ(max256.front(), 0xff);
  EXPECT_EQ(max256[31], 0xff);
  EXPECT_EQ(max256.back(), 0x00);
  // A number of one byte leaves the rest empty.
  EXPECT_EQ(integerToBytesSplit(75), (std::pair<Byte, ByteList>{0x4b, {}}));
}

// ---- Source names ----

// Interned during static initialisation, before any test runs.
const SourceName startupName = "startup.tarnex";
// Copied while statics are still being set up. The test below compares it with defaultRange, which
// fails if that range was not ready by then.
const SourceRange startupRange = defaultRange;

TEST(SourceNameTest, ComparesAndOrdersAsItsText) {
  // Byte order of UTF-8 is code point order: U+007F < U+00E9 < U+FFFF < U+1D11E.
  const std::vector<std::string> texts{
      "", "a", "ab", "abc", "a b", "b", "B", "null", "\x7f", "\u00e9", "e\u0301", "\uffff", "\U0001d11e",
      std::string("a\0b", 3), std::string("a\0", 2)};
  // Every text meets every other in both orders and also itself, including texts with a zero byte
  // inside, where a comparison that stops at the first zero would take "a\0b" and "a\0" for the
  // same.
  for (const std::string& a : texts) {
    for (const std::string& b : texts) {
      // Quoting keeps control characters and zero bytes visible in the trace.
      SCOPED_TRACE(quotedText(a) + " vs " + quotedText(b));
      SourceName x(a);
      SourceName y(b);
      EXPECT_EQ(x.str(), a);
      EXPECT_EQ(x == y, a == b);
      // The order has to come from the text, not from the storage addresses, which follow no such
      // order: "B" sorts before "a" by its bytes.
      EXPECT_TRUE((x <=> y) == (a <=> b));
      // Against plain texts, both ways round.
      EXPECT_EQ(x == b, a == b);
      EXPECT_EQ(b == x, a == b);
      EXPECT_TRUE((x <=> std::string_view(b)) == (a <=> b));
      // With the operands swapped the expected order swaps too.
      EXPECT_TRUE((std::string_view(b) <=> x) == (b <=> a));
    }
  }

  // Positions order by name first, as tuples of (name text, line, column) do.
  std::vector<std::tuple<std::string, std::size_t, std::size_t>> expected;
  std::vector<SourcePos> positions;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    for (std::size_t line : {1u, 7u}) {
      std::size_t column = (i * 5 + line) % 4;
      expected.emplace_back(texts[i], line, column);
      positions.push_back(
          SourcePos{texts[i], static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(column)});
    }
  }
  std::sort(expected.begin(), expected.end());
  std::sort(positions.begin(), positions.end());
  // Guards the indexed reads of both lists below.
  ASSERT_EQ(positions.size(), expected.size());
  for (std::size_t i = 0; i < positions.size(); ++i) {
    EXPECT_EQ(positions[i].sourceName, std::get<0>(expected[i]));
    EXPECT_EQ(positions[i].sourceLine, std::get<1>(expected[i]));
    EXPECT_EQ(positions[i].sourceColumn, std::get<2>(expected[i]));
  }
}

TEST(SourceNameTest, CopiesAndEqualTextsShareOneStorage) {
  // A name is one pointer wide and copied bit by bit, so a copy does no counting and no
  // allocation; both asserts break if a name starts to own its text.
  static_assert(std::is_trivially_copyable_v<SourceName> && sizeof(SourceName) == sizeof(void*));
  static_assert(std::is_trivially_copyable_v<SourcePos>);

  std::string text = "shared.tarnex";
  SourceName fromString = text;
  SourceName copy = fromString;
  SourceName fromView = std::string_view(text);
  SourceName fromLiteral = "shared.tarnex";
  text[0] = 'S';  // a name does not rest on the string it was made from
  EXPECT_EQ(fromString.str(), "shared.tarnex");
  // Equal texts lead to the same address whether they come from a string, a view, a literal or a
  // copy.
  for (const SourceName& name : {copy, fromView, fromLiteral}) EXPECT_EQ(&name.str(), &fromString.str());
  // The changed text is a new name and gets storage of its own.
  EXPECT_NE(&SourceName(text).str(), &fromString.str());

  // Converting to a string or a view refers to the shared storage and makes no copy, which the
  // address checks below confirm.
  const std::string& asString = fromString;
  std::string_view asView = fromString;
  EXPECT_EQ(&asString, &fromString.str());
  EXPECT_EQ(asView.data(), fromString.str().data());
  std::ostringstream out;
  out << fromString;
  EXPECT_EQ(out.str(), "shared.tarnex");

  // The empty name and "null" exist before any interning, and interning their texts finds them.
  EXPECT_TRUE(SourceName().empty());
  EXPECT_EQ(&SourceName("").str(), &SourceName().str());
  EXPECT_EQ(&SourceName(std::string(nullSourceName)).str(), &defaultRange.srcStart.sourceName.str());
  EXPECT_EQ(&SourceName::null().str(), &defaultRange.srcEnd.sourceName.str());
  // A name interned during static initialisation is found again here, so the table in use now is
  // the one that was used then.
  EXPECT_EQ(&SourceName("startup.tarnex").str(), &startupName.str());
  EXPECT_EQ(startupRange, defaultRange);
  EXPECT_EQ(startupRange.srcStart.sourceName, "null");
}

TEST(SourceNameTest, ConcurrentInterningGivesOneStoragePerText) {
  constexpr std::size_t threadCount = 8;
  constexpr std::size_t nameCount = 300;
  auto textOf = [](std::size_t i) { return "concurrent/" + std::to_string(i) + ".tarnex"; };
  // Sized before any thread starts. Each thread writes only its own row, so the results need no
  // lock.
  std::vector<std::vector<const std::string*>> seen(threadCount, std::vector<const std::string*>(nameCount));
  // Holds the threads back until all of them exist; otherwise the first could be finished before
  // the last begins.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < threadCount; ++t) {
    // The thread number is captured by value because the loop goes on changing it. The rest is
    // captured by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      // Each thread walks the names from a different start, so first interns race with lookups.
      for (std::size_t k = 0; k < nameCount; ++k) {
        // Thread 0 starts at name 0, thread 1 at 37 and thread 7 at 259; the remainder wraps
        // round, so each thread still visits every name once.
        std::size_t i = (k + t * 37) % nameCount;
        seen[t][i] = &SourceName(textOf(i)).str();
      }
    });
  }
  go.store(true);
  // All threads have to end before the results are read, since nothing else orders their writes
  // before the reads below.
  for (std::thread& thread : threads) thread.join();

  std::vector<const std::string*> storages;
  for (std::size_t i = 0; i < nameCount; ++i) {
    SCOPED_TRACE(textOf(i));
    EXPECT_EQ(*seen[0][i], textOf(i));
    // For one text every thread must have received the same address.
    for (std::size_t t = 1; t < threadCount; ++t) EXPECT_EQ(seen[t][i], seen[0][i]);
    storages.push_back(seen[0][i]);
  }
  std::sort(storages.begin(), storages.end());
  // After sorting, an address given to two different texts would stand twice in a row.
  EXPECT_EQ(std::adjacent_find(storages.begin(), storages.end()), storages.end());
}

// ---- Source ranges ----

SourceRange range(std::string name, std::uint32_t l1, std::uint32_t c1, std::uint32_t l2,
                  std::uint32_t c2, std::optional<FuncMark> mark = std::nullopt) {
  // Both ends get the same name; a test that needs different names at the two ends has to build or
  // change the range itself.
  return SourceRange{{name, l1, c1}, {name, l2, c2}, mark};
}

TEST(SourceRangeTest, RangeText) {
  EXPECT_EQ(rangeText(range("std", 12, 5, 12, 19)), "std:12:5:12:19");
  EXPECT_EQ(rangeText(range("", 12, 5, 12, 19)), "12:5:12:19");
  EXPECT_EQ(rangeText(defaultRange), "null:1:1:1:1");
  SourceRange mixed{{"a.tarnex", 1, 2}, {"other", 3, 4}, FuncMark{"loop", true}};
  // Only the start's name is written. The end's name "other" and the mark are both left out, so
  // different ranges can have the same text.
  EXPECT_EQ(rangeText(mixed), "a.tarnex:1:2:3:4");
  EXPECT_EQ(rangeText(range("we\"ird\\", 1, 1, 1, 2)), "we\"ird\\:1:1:1:2");
  // With an empty name its colon goes too, leaving just line and column.
  EXPECT_EQ(sourcePosText({"", 3, 7}), "3:7");
}

// A stop names its place on one line before its message; the compiler's own ranges name none.
TEST(SourceRangeTest, MessageAt) {
  EXPECT_EQ(messageAt({"demo.tarnex", 7, 16}, "Recursive call of R.f"), "demo.tarnex:7:16: Recursive call of R.f");
  EXPECT_EQ(messageAt({"", 3, 7}, "too deeply nested"), "3:7: too deeply nested");
  // The name "null" alone does not hide the place: at 1:2 it is still written, while the start of
  // defaultRange, null at 1:1, is left out.
  EXPECT_EQ(messageAt({"null", 1, 2}, "x"), "null:1:2: x");
  EXPECT_EQ(messageAt(defaultRange.srcStart, "too deeply nested"), "too deeply nested");
  // The stop uses the same rule for the place, so a source position comes before the message and
  // the default one does not.
  EXPECT_EQ(testutil::fatalMessage([] { stopNestingTooDeepAt({"a/b.tarnex", 2, 40}); }),
            "a/b.tarnex:2:40: too deeply nested");
  EXPECT_EQ(testutil::fatalMessage([] { stopNestingTooDeepAt(defaultRange.srcStart); }), "too deeply nested");
}

TEST(SourceRangeTest, DefaultRangeAndEquality) {
  EXPECT_EQ(defaultRange.srcStart, (SourcePos{"null", 1, 1}));
  EXPECT_EQ(defaultRange.srcEnd, (SourcePos{"null", 1, 1}));
  EXPECT_FALSE(defaultRange.srcFunc);
  EXPECT_EQ(nullSourceName, "null");

  SourceRange base = range("m", 1, 2, 3, 4);
  SourceRange otherEndName = base;
  // Changed by hand, because the helper gives both ends one name and this row needs a difference
  // at the end alone.
  otherEndName.srcEnd.sourceName = "n";
  const std::vector<std::pair<const char*, SourceRange>> differing{
      {"start name", range("n", 1, 2, 3, 4)},
      {"start line", range("m", 9, 2, 3, 4)},
      {"end column", range("m", 1, 2, 3, 9)},
      {"end name only", otherEndName},
      {"mark present", range("m", 1, 2, 3, 4, FuncMark{"f", true})},
  };
  for (const auto& [what, other] : differing) {
    SCOPED_TRACE(what);
    EXPECT_FALSE(eqSourceRange(base, other));
    // Checked with the operands swapped as well, because the mark is present on one side only in
    // the last row.
    EXPECT_FALSE(eqSourceRange(other, base));
  }
  EXPECT_TRUE(eqSourceRange(base, range("m", 1, 2, 3, 4)));
  SourceRange markTrue = range("m", 1, 2, 3, 4, FuncMark{"f", true});
  SourceRange markFalse = range("m", 1, 2, 3, 4, FuncMark{"f", false});
  EXPECT_FALSE(eqSourceRange(markTrue, markFalse));
  // The flag takes part in equality but not in the text, so equal text does not show that two
  // ranges are equal.
  EXPECT_EQ(rangeText(markTrue), rangeText(markFalse));
  EXPECT_TRUE(eqSourceRange(markTrue, range("m", 1, 2, 3, 4, FuncMark{"f", true})));
}

// Marks behave as `std::optional<FuncMark>` values do, whichever way they are built and compared.
TEST(SourceRangeTest, FuncMarksCompareAsOptionalPairs) {
  static_assert(std::is_trivially_copyable_v<SourceRange>);
  // A mark takes no more room than a pointer, which fits with the shared storage checked below and
  // keeps ranges cheap to copy.
  static_assert(sizeof(OptionalFuncMark) == sizeof(void*));
  // Chosen to catch shortcuts: one name with both flags, a name that begins another, an empty name
  // that must not count as no mark, and a name with a zero byte inside.
  const std::vector<std::optional<FuncMark>> marks{
      std::nullopt,           FuncMark{"f", true},   FuncMark{"f", false},
      FuncMark{"ff", true},   FuncMark{"g", true},   FuncMark{"", false},
      FuncMark{"", true},     FuncMark{"loop", true}, FuncMark{std::string("f\0x", 3), true},
      FuncMark{"\u00e9", false},
  };
  for (const auto& a : marks) {
    // std::optional is the model here: whatever it answers for a pair of marks, the compact form
    // must answer too.
    OptionalFuncMark x = a;
    SCOPED_TRACE(a ? showFuncMark(*a) : "Nothing");
    EXPECT_EQ(x.has_value(), a.has_value());
    EXPECT_EQ(static_cast<bool>(x), a.has_value());
    EXPECT_EQ(x == std::nullopt, a == std::nullopt);
    EXPECT_EQ(std::nullopt == x, a == std::nullopt);
    // The mark may be read only when it is present.
    if (a) {
      EXPECT_EQ(*x, *a);
      EXPECT_EQ(x->first, a->first);
      EXPECT_EQ(x->second, a->second);
      EXPECT_EQ(OptionalFuncMark(*a), x);
    }
    for (const auto& b : marks) {
      SCOPED_TRACE(b ? showFuncMark(*b) : "Nothing");
      OptionalFuncMark y = b;
      // Compares compact with compact, then with an optional and with a plain mark, in both
      // orders, since callers use all these forms.
      EXPECT_EQ(x == y, a == b);
      EXPECT_EQ(x != y, a != b);
      EXPECT_EQ(x == b, a == b);
      EXPECT_EQ(b == x, a == b);
      if (b) {
        EXPECT_EQ(x == *b, a == *b);
        EXPECT_EQ(*b == x, a == *b);
      }
      if (a && b) {
        // Equal marks lead to the same address and different ones to different addresses, so
        // comparing addresses gives the same answer as comparing values.
        EXPECT_EQ(&*x == &*y, *a == *b);
      }
      // The positions are the same on both sides, so the mark alone decides.
      EXPECT_EQ(eqSourceRange(range("m", 1, 2, 3, 4, a), range("m", 1, 2, 3, 4, b)), a == b);
    }
  }

  // Assigning and building from the forms callers hold.
  SourceRange marked = defaultRange;
  marked.srcFunc = FuncMark{"loop", false};
  EXPECT_EQ(marked.srcFunc, (FuncMark{"loop", false}));
  EXPECT_FALSE(eqSourceRange(marked, defaultRange));
  // Clearing the mark has to bring back full equality with the default range, leaving no trace of
  // the one set before.
  marked.srcFunc = std::nullopt;
  EXPECT_TRUE(eqSourceRange(marked, defaultRange));
  EXPECT_FALSE(OptionalFuncMark().has_value());
  // An empty optional becomes no mark, just like a default-built one.
  EXPECT_FALSE(OptionalFuncMark(std::optional<FuncMark>()).has_value());
}

TEST(SourceRangeTest, ConcurrentMarkInterningGivesOneStoragePerMark) {
  constexpr std::size_t threadCount = 8;
  constexpr std::size_t markCount = 300;
  // Neighbouring marks share a name and differ in the flag.
  auto markOf = [](std::size_t i) { return FuncMark{"fn" + std::to_string(i / 2), i % 2 == 1}; };
  // As in the test for names, each thread fills its own row and the rows are sized before the
  // threads start.
  std::vector<std::vector<const FuncMark*>> seen(threadCount, std::vector<const FuncMark*>(markCount));
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < threadCount; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (std::size_t k = 0; k < markCount; ++k) {
        // Starting points 37 apart, wrapped round, let one thread look up marks while another is
        // storing them for the first time.
        std::size_t i = (k + t * 37) % markCount;
        seen[t][i] = &*OptionalFuncMark(markOf(i));
      }
    });
  }
  go.store(true);
  for (std::thread& thread : threads) thread.join();

  std::vector<const FuncMark*> storages;
  for (std::size_t i = 0; i < markCount; ++i) {
    SCOPED_TRACE(showFuncMark(markOf(i)));
    EXPECT_EQ(*seen[0][i], markOf(i));
    for (std::size_t t = 1; t < threadCount; ++t) EXPECT_EQ(seen[t][i], seen[0][i]);
    storages.push_back(seen[0][i]);
  }
  std::sort(storages.begin(), storages.end());
  // Marks 6 and 7 are fn3 with false and with true; a table keyed by the name alone would give
  // both one address and fail here.
  EXPECT_EQ(std::adjacent_find(storages.begin(), storages.end()), storages.end());
}

TEST(SourceRangeTest, DebugText) {
  const std::string nullPos = "SourcePos {sourceName = \"null\", sourceLine = Pos 1, sourceColumn = Pos 1}";
  const std::string defaultText =
      "SourceRange {srcStart = " + nullPos + ", srcEnd = " + nullPos + ", srcFunc = Nothing}";
  EXPECT_EQ(showSourceRange(defaultRange), defaultText);
  // Precedence 10 leaves the record bare and 11 wraps it, so the limit lies between the two.
  EXPECT_EQ(showsSourceRange(10, defaultRange, "!"), defaultText + "!");
  EXPECT_EQ(showsSourceRange(11, defaultRange, "!"), "(" + defaultText + ")!");
  EXPECT_EQ(showSourceRangeList({}), "[]");
  EXPECT_EQ(showSourceRangeList({defaultRange, defaultRange}),
            "[" + defaultText + "," + defaultText + "]");

  // The name holds a quote and a backslash, so it shows that both positions escape their name in
  // the text.
  SourceRange marked = range("a\"b\\c", 2, 3, 4, 5, FuncMark{"loop", true});
  EXPECT_EQ(showSourceRange(marked),
            "SourceRange {srcStart = SourcePos {sourceName = \"a\\\"b\\\\c\", sourceLine = Pos 2, "
            "sourceColumn = Pos 3}, srcEnd = SourcePos {sourceName = \"a\\\"b\\\\c\", sourceLine = "
            "Pos 4, sourceColumn = Pos 5}, srcFunc = Just (\"loop\",True)}");
  // The mark's name is escaped by the same rules as a source name: the accented letter is written
  // as its decimal code point, 233, and the quote after it gets a backslash.
  EXPECT_EQ(showsSourceRange(11, range("", 1, 1, 1, 2, FuncMark{"\u00e9\"", false}), "!"),
            "(SourceRange {srcStart = SourcePos {sourceName = \"\", sourceLine = Pos 1, sourceColumn = "
            "Pos 1}, srcEnd = SourcePos {sourceName = \"\", sourceLine = Pos 1, sourceColumn = Pos 2}, "
            "srcFunc = Just (\"\\233\\\"\",False)})!");
  EXPECT_EQ(showFuncMark({"f", false}), "(\"f\",False)");
  EXPECT_EQ(showFuncMarkList({{"a", true}, {"b", false}}), "[(\"a\",True),(\"b\",False)]");
  EXPECT_EQ(showFuncMarkList({}), "[]");
}

TEST(SourceRangeTest, QuotedTextEscapes) {
  // An escape must not run into the text after it, so an empty \& is put between where the two
  // would read as something else. Byte 0x0e before H gives \SO\&H, because \SOH is another
  // character, while before X it needs nothing; 233 before the digit 1 gives \233\&1. Bytes above
  // 7f are decoded as UTF-8 first, so four bytes become the single number 128512.
  const std::vector<std::pair<std::string, std::string>> rows{
      {"plain", "\"plain\""},
      {"", "\"\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"'", "\"'\""},
      {std::string("\a\b\t\n\v\f\r", 7), "\"\\a\\b\\t\\n\\v\\f\\r\""},
      {std::string("\0\x06\x0f\x1f", 4), "\"\\NUL\\ACK\\SI\\US\""},
      {"\x0eH", "\"\\SO\\&H\""},
      {"\x0eX", "\"\\SOX\""},
      {"\x7f", "\"\\DEL\""},
      {"\xc3\xa9", "\"\\233\""},
      {"\xc3\xa9" "1", "\"\\233\\&1\""},
      {"\xc3\xa9x", "\"\\233x\""},
      {"\xf0\x9f\x98\x80", "\"\\128512\""},
  };
  for (const auto& [text, quoted] : rows) {
    SCOPED_TRACE(quoted);
    EXPECT_EQ(quotedText(text), quoted);
  }
}

// ---- Name operations ----

TEST(NameTest, QualifyingAndJoining) {
  EXPECT_EQ(qualifiedName("C", "f"), "C.f");
  // Empty parts are not treated specially; the dot is written all the same.
  EXPECT_EQ(qualifiedName("", ""), ".");
  EXPECT_EQ(constructorName("C"), "C.constructor");
  EXPECT_EQ(joinWithSpace("C", "o"), "C o");
  // Only a leading "this." is replaced, with its exact case and its dot, and only once: "thisx",
  // "This.x" and "a.this.x" stay as they are. An empty qualifier still replaces it and leaves
  // ".x".
  const std::vector<std::tuple<std::string, std::string, std::string>> rows{
      {"this.x", "c", "c.x"}, {"this.", "c", "c."},     {"x", "c", "x"},
      {"thisx", "c", "thisx"}, {"this.x", "", ".x"},    {"a.this.x", "c", "a.this.x"},
      {"This.x", "c", "This.x"}, {"this.a.b", "q", "q.a.b"},
  };
  for (const auto& [name, qualifier, result] : rows) {
    SCOPED_TRACE(name + " / " + qualifier);
    EXPECT_EQ(qualifyThis(name, qualifier), result);
  }
}

TEST(NameTest, SplitTwoWords) {
  using Pair = std::pair<std::string, std::string>;
  EXPECT_EQ(splitTwoWords("C o"), (Pair{"C", "o"}));
  // Any run of white space separates the words, and space at either end is dropped.
  EXPECT_EQ(splitTwoWords("  C   o "), (Pair{"C", "o"}));
  EXPECT_EQ(splitTwoWords("\tC\n\r\f\vo"), (Pair{"C", "o"}));
  EXPECT_EQ(splitTwoWords("C\xc2\xa0o"), (Pair{"C", "o"}));      // no-break space
  EXPECT_EQ(splitTwoWords("C\xe3\x80\x80o"), (Pair{"C", "o"}));  // ideographic space
  // Undoes joinWithSpace, which holds as long as neither part has white space of its own.
  EXPECT_EQ(splitTwoWords(joinWithSpace("Ctr", "obj")), (Pair{"Ctr", "obj"}));
  const std::string message = "library\\Utils:91:35-50: Non-exhaustive patterns in [c, o]";
  // Anything but exactly two words stops with the same message, which does not repeat the text
  // given.
  for (std::string text : {"C", "", "   ", "A B C", "A B C D E"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(fatalMessage([&] { splitTwoWords(text); }), message);
  }
}

TEST(NameTest, SplitAtFirstDot) {
  // The first dot splits and later ones stay in the second part, so "A.b.c" gives "A" and "b.c".
  // Without a dot the whole name counts as what comes after and the part before is empty, the same
  // answer as for a name that begins with a dot.
  const std::vector<std::tuple<std::string, std::string, std::string>> rows{
      {"C.m", "C", "m"},   {"C.", "C", ""},         {".m", "", "m"},   {"Cm", "", "Cm"},
      {"", "", ""},        {"A.b.c", "A", "b.c"},   {".", "", ""},
      {"\xf0\x9f\x98\x80\xc3\xa9.x\xf0\x9f\x98\x81", "\xf0\x9f\x98\x80\xc3\xa9", "x\xf0\x9f\x98\x81"},
  };
  for (const auto& [name, before, after] : rows) {
    SCOPED_TRACE(name);
    EXPECT_EQ(nameBeforeDot(name), before);
    EXPECT_EQ(nameAfterDot(name), after);
  }
}

TEST(NameTest, CombinePaths) {
  // An absolute second path replaces the first, and a first path of "." disappears. Repeated
  // slashes and "." steps are dropped, but ".." stays, as the path is not resolved. A slash at the
  // end is kept, so "a" with "b/." gives "a/b/". Backslashes and drive letters are ordinary
  // characters.
  const std::vector<std::tuple<std::string, std::string, std::string>> rows{
      {".", "lib.tarnex", "lib.tarnex"},
      {".", "./lib.tarnex", "lib.tarnex"},
      {"src", "lib.tarnex", "src/lib.tarnex"},
      {"src", "../shared/lib.tarnex", "src/../shared/lib.tarnex"},
      {"src//a", ".//b/./lib.tarnex", "src/a/b/lib.tarnex"},
      {"src", "/opt/lib.tarnex", "/opt/lib.tarnex"},
      {".", "", "."},
      {"/", "x", "/x"},
      {"//a", "b/", "/a/b/"},
      {"a", "b/.", "a/b/"},
      {".", "./", "./"},
      {"src", "C:\\lib\\x.tarnex", "src/C:\\lib\\x.tarnex"},
      {"", "x", "x"},
  };
  for (const auto& [a, b, result] : rows) {
    SCOPED_TRACE(a + " + " + b);
    EXPECT_EQ(combinePaths(a, b), result);
  }
}

// ---- Tagged JSON form ----

TEST(OpCodeJsonTest, ObjectsByVariant) {
  struct Row {
    OpCode op;
    std::string text;
  };
  // A variant without fields has no contents member. One field is written directly and two as an
  // array, so a push with length 2 becomes [2,[10,255]], with its bytes as numbers. Large integers
  // are written out in full and without quotes.
  const std::vector<Row> rows{
      {OP_DUP, R"({"tag":"OP_DUP"})"},
      {OP_0, R"({"tag":"OP_0"})"},
      {OP_FALSE, R"({"tag":"OP_FALSE"})"},
      {OP_1, R"({"tag":"OP_1"})"},
      {OP_TRUE, R"({"tag":"OP_TRUE"})"},
      {OP_N(0), R"({"tag":"OP_N","contents":0})"},
      {OP_N(-1), R"({"tag":"OP_N","contents":-1})"},
      {OP_N(16), R"({"tag":"OP_N","contents":16})"},
      {OP_N(big("123456789012345678901234567890")),
       R"({"tag":"OP_N","contents":123456789012345678901234567890})"},
      {OP_PUSHDATA1(2, {0x0a, 0xff}), R"({"tag":"OP_PUSHDATA1","contents":[2,[10,255]]})"},
      {OP_PUSHDATA0(0, {}), R"({"tag":"OP_PUSHDATA0","contents":[0,[]]})"},
      {OP_PUSHDATA2({0x00, 0x01}, {7}), R"({"tag":"OP_PUSHDATA2","contents":[[0,1],[7]]})"},
      {OP_PUSHDATA4({}, {}), R"({"tag":"OP_PUSHDATA4","contents":[[],[]]})"},
      {OP_PUSH("pubKeyHash"), R"({"tag":"OP_PUSH","contents":"pubKeyHash"})"},
      {OP_PUSH("q\"\\\t\x01\xc3\xa9"), "{\"tag\":\"OP_PUSH\",\"contents\":\"q\\\"\\\\\\t\\u0001\xc3\xa9\"}"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(opCodeJsonText(row.op), row.text);
    // The text is reached in two ways, written directly and rendered from the JSON value; a change
    // to one has to be matched in the other.
    EXPECT_EQ(renderCompactJson(opCodeJson(row.op)), row.text);
  }
  EXPECT_EQ(opCodeJsonText(OP_N(16)).size(), 28u);

  JsonValue value = opCodeJson(OP_N(big("-123456789012345678901234567890")));
  // Asserted because the next line follows the pointer.
  ASSERT_NE(value.member("contents"), nullptr);
  // The number has to come back exactly; passing it through a double would lose its last digits.
  EXPECT_EQ(value.member("contents")->asNumber(), big("-123456789012345678901234567890"));
  EXPECT_EQ(opCodeJson(OP_DUP).asObject().size(), 1u);
  // The variant's name is kept, so the two names for zero stay apart in JSON as well.
  EXPECT_NE(opCodeJson(OP_0), opCodeJson(OP_FALSE));
}

TEST(OpCodeJsonTest, Lists) {
  EXPECT_EQ(opCodeListJsonText({OP_DUP, OP_N(3)}),
            R"([{"tag":"OP_DUP"},{"tag":"OP_N","contents":3}])");
  EXPECT_EQ(opCodeListJsonText({}), "[]");
  JsonValue list = opCodeListJson({OP_DUP, OP_N(3)});
  ASSERT_EQ(list.asArray().size(), 2u);
  EXPECT_EQ(list.asArray()[1], opCodeJson(OP_N(3)));
}

// ---- Opcode reading ----

TEST(OpCodeReaderTest, Readings) {
  // One input with its expected reading and the text left over after it.
  struct Row {
    std::string text;
    std::optional<OpCode> op;  // absent: no reading at all
    std::string rest;
  };
  // A whole word is read before it is matched, so OP_DUPX is not OP_DUP with an X left over, while
  // OP_DUP+1 leaves "+1". White space after the reading is skipped, so the rest begins at the next
  // word. A negative number needs parentheses, as in "OP_N (-5)". An opcode with fields does not
  // read without them, a byte above 255 fails, and so does an open parenthesis left unclosed.
  const std::vector<Row> rows{
      {"OP_DUP", OP_DUP, ""},
      {" OP_DUP ", OP_DUP, ""},
      {"(OP_DUP)", OP_DUP, ""},
      {"( ( OP_DUP ) )", OP_DUP, ""},
      {"((OP_DUP)", std::nullopt, ""},
      {"(OP_DUP))", OP_DUP, ")"},
      {"OP_FALSE", OP_FALSE, ""},
      {"OP_TRUE", OP_TRUE, ""},
      {"OP_0", OP_0, ""},
      {"OP_1NEGATE", OP_1NEGATE, ""},
      {"OP_dup", std::nullopt, ""},
      {"OP_DUPX", std::nullopt, ""},
      {"OP_DUP'", std::nullopt, ""},
      {"OP_DUP\xc3\xa9", std::nullopt, ""},
      {"OP_N", std::nullopt, ""},
      {"OP_PUSH", std::nullopt, ""},
      {"OP_PUSHDATA1", std::nullopt, ""},
      {"", std::nullopt, ""},
      {"dup", std::nullopt, ""},
      {"OP_DUP OP_SWAP", OP_DUP, "OP_SWAP"},
      {"OP_DUP\t\n", OP_DUP, ""},
      {"OP_DUP\xe3\x80\x80", OP_DUP, ""},
      {"OP_DUP+1", OP_DUP, "+1"},
      {"OP_N 5", OP_N(5), ""},
      {"OP_N(5)", OP_N(5), ""},
      {"OP_N (-5)", OP_N(-5), ""},
      {"OP_N ((- 5))", OP_N(-5), ""},
      {"OP_N -5", std::nullopt, ""},
      {"OP_N 123456789012345678901234567890",
       OP_N(big("123456789012345678901234567890")), ""},
      {"OP_N5", std::nullopt, ""},
      {"OP_PUSH \"x\"", OP_PUSH("x"), ""},
      {"OP_PUSH (\"a\\\"b\\\\\\n\\233\\&1\\SOH\")", OP_PUSH("a\"b\\\n\xc3\xa9" "1\x01"), ""},
      {"OP_PUSH \"x", std::nullopt, ""},
      {"OP_PUSHDATA1 2 [10,255]", OP_PUSHDATA1(2, {10, 255}), ""},
      {"OP_PUSHDATA0 0 [ ]", OP_PUSHDATA0(0, {}), ""},
      {"OP_PUSHDATA1 256 [1]", std::nullopt, ""},
      {"OP_PUSHDATA1 2 [1,]", std::nullopt, ""},
      {"OP_PUSHDATA2 [0, 1] ([(7)])", OP_PUSHDATA2({0, 1}, {7}), ""},
      {"(OP_PUSHDATA4 [] []) tail", OP_PUSHDATA4({}, {}), "tail"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    std::vector<OpCodeReading> readings = readsOpCode(row.text);
    // Text that does not match gives an empty list and does not stop the program, unlike
    // readOpCode.
    if (!row.op) {
      EXPECT_TRUE(readings.empty());
      continue;
    }
    // Asserted so that the checks below may use the first reading.
    ASSERT_EQ(readings.size(), 1u);
    EXPECT_EQ(readings[0].opCode, *row.op);
    EXPECT_EQ(readings[0].rest, row.rest);
  }
}

TEST(OpCodeReaderTest, DeepParenthesesNeedNoStack) {
  // A reader that called itself for each parenthesis would need 200000 nested calls here and could
  // run out of stack; the depth has to be kept in data instead.
  const std::size_t depth = 200000;
  std::string text = std::string(depth, '(') + "OP_ADD" + std::string(depth, ')');
  std::vector<OpCodeReading> readings = readsOpCode(text);
  ASSERT_EQ(readings.size(), 1u);
  EXPECT_EQ(readings[0].opCode, OP_ADD);
  EXPECT_TRUE(readings[0].rest.empty());
}

TEST(OpCodeReaderTest, EveryPlainNameReadsBackInAnyCase) {
  for (std::size_t i = 5; i < 98; ++i) {
    // Leaves out OP_PUSH, which does not read without its text; the tags below 5 are skipped for
    // the same reason.
    if (i == 25) continue;
    SCOPED_TRACE(allNames[i]);
    OpCode op(static_cast<OpCodeTag>(i));
    std::vector<OpCodeReading> readings = readsOpCode(allNames[i]);
    ASSERT_EQ(readings.size(), 1u);
    EXPECT_EQ(readings[0].opCode, op);
    std::string lower;
    // Drops the three characters of "OP_" and lowers the rest, so OP_CHECKSIG is asked for as
    // "checksig".
    for (char c : allNames[i].substr(3)) lower += static_cast<char>(std::tolower(c));
    EXPECT_EQ(readOpCode(lower), op);
  }
}

TEST(OpCodeReaderTest, ReadOpCodeByOperatorName) {
  EXPECT_EQ(readOpCode("not"), OP_NOT);
  EXPECT_EQ(readOpCode("Not"), OP_NOT);
  EXPECT_EQ(readOpCode("Negate"), OP_NEGATE);
  // Case is ignored throughout, so an operator name in mixed case finds its opcode.
  EXPECT_EQ(readOpCode("LessThanOrEqual"), OP_LESSTHANOREQUAL);
  EXPECT_EQ(readOpCode("\xc5\xbfwap"), OP_SWAP);  // long s upper-cases to S
  // "N" and "push" name variants that need fields and so cannot be read from the name alone. The
  // space before "dup" counts as part of the name here, although readsOpCode skips one before an
  // opcode.
  for (std::string name : {"Neq", "", "N", "push", "dup x", " dup"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(fatalMessage([&] { readOpCode(name); }), "Prelude.read: no parse");
  }
}

// ---- Field traversal ----

TEST(OpCodeFieldsTest, FieldsRoundTrip) {
  // Takes every variant with fields, some of them holding empty lists, and two plain ones, for
  // which the callback below must not be called.
  const std::vector<OpCode> ops{OP_N(-7),           OP_PUSHDATA0(1, {9}), OP_PUSHDATA1(2, {1, 2}),
                                OP_PUSHDATA2({3}, {}), OP_PUSHDATA4({}, {4}), OP_PUSH("p"),
                                OP_DUP,             OP_FALSE};
  for (const OpCode& op : ops) {
    SCOPED_TRACE(showOpCode(op));
    std::vector<OpCodeField> fields = opCodeFields(op);
    const VariantRecord& record = variantRecordOf(op);
    std::vector<OpCodeFieldKind> kinds = opCodeFieldKinds(record);
    // One field for each kind, so the rebuilding below has an answer for every question.
    ASSERT_EQ(fields.size(), kinds.size());
    std::size_t next = 0;
    std::vector<OpCodeFieldKind> asked;
    // Rebuilds the opcode by asking for its fields one at a time, and the callback hands them back
    // in the order they were taken out. Both fields of OP_PUSHDATA2 are byte lists, so only that
    // order tells its length from its data.
    OpCode rebuilt = unfoldOpCode(record, [&](OpCodeFieldKind kind) {
      asked.push_back(kind);
      // at stops a request for more fields than there are, where plain indexing would read past
      // the end.
      return fields.at(next++);
    });
    EXPECT_EQ(rebuilt, op);
    // The kinds asked for must be the ones listed for the record, in the same order.
    EXPECT_EQ(asked, kinds);
  }
  EXPECT_EQ(std::get<ByteList>(opCodeFields(OP_PUSHDATA2({5}, {6}))[0]), ByteList{5});
  // OP_N wants an integer and the callback gives a text; the mismatch stops with the variant's
  // name before a value is built.
  EXPECT_EQ(fatalMessage([] {
              unfoldOpCode(variantRecordOf(OpCodeTag::OP_N),
                           [](OpCodeFieldKind) { return OpCodeField(std::string("x")); });
            }),
            "A field of the wrong kind for OP_N");
}

}  // namespace
}  // namespace tarnex
