/*
 * Checks the debug text and equality of IR values and of the records that hold them. Table rows
 * give a value and the text expected from the show functions. A second group pushes integers at
 * the word limits through text, conversion and comparison, so that a value held in a word and one
 * held as a big number cannot drift apart. The last test checks that an item keeps its stack when
 * the variable it came from is reassigned.
 */
#include "codegen/IR.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace tarnex {
namespace {

struct ShowCase {
  IR ir;
  // Binding strength of the surrounding context: at 11 a row's text is wrapped in parentheses, at
  // 0 it stands bare.
  int precedence;
  std::string text;
};

TEST(IRTest, DebugTextOfEachVariant) {
  const std::vector<ShowCase> cases{
      {IRBool{true}, 0, "IRBool True"},
      {IRBool{false}, 11, "(IRBool False)"},
      {IRInt{0}, 0, "IRInt 0"},
      {IRInt{-1}, 0, "IRInt (-1)"},
      {IRInt{-1}, 11, "(IRInt (-1))"},
      {IRInt{mpz_class("123456789012345678901234567890")}, 0, "IRInt 123456789012345678901234567890"},
      {IRBytes{}, 0, "IRBytes []"},
      {IRBytes{{1, 255}}, 0, "IRBytes [1,255]"},
      {IRName{""}, 0, "IRName \"\""},
      {IRName{"a\"b\\c"}, 11, "(IRName \"a\\\"b\\\\c\")"},
      {IRName{"tab\there"}, 0, "IRName \"tab\\there\""},
      {IROpCode{OP_ADD}, 11, "(IROpCode OP_ADD)"},
      {IROpCode{OP_3}, 0, "IROpCode OP_3"},
      {IROpCode{OP_N(-5)}, 11, "(IROpCode OP_-5)"},
      {IROpCode{OP_PUSHDATA0(2, {0xab, 0x01})}, 0, "IROpCode ab01"},
      {IROpCode{OP_PUSH("owner")}, 0, "IROpCode $owner"},
      {IRCall{"sha256"}, 0, "IRCall \"sha256\""},
  };
  for (const ShowCase& c : cases) {
    SCOPED_TRACE(c.text);
    // The "!" stands for whatever text follows. It must come after the closing parenthesis, so -1
    // at precedence 11 gives "(IRInt (-1))!".
    EXPECT_EQ(showsIR(c.precedence, c.ir, "!"), c.text + "!");
  }
  EXPECT_EQ(showIR(IRInt{7}), "IRInt 7");
  EXPECT_EQ(showIRList({}), "[]");
  EXPECT_EQ(showIRList({IRInt{-2}, IRCall{"len"}}), "[IRInt (-2),IRCall \"len\"]");
}

TEST(IRTest, EqualityIsStructural) {
  EXPECT_TRUE(eqIR(IRInt{5}, IRInt{5}));
  EXPECT_TRUE(eqIR(IROpCode{OP_N(2)}, IROpCode{OP_N(2)}));
  EXPECT_TRUE(eqIR(IRBytes{{1, 2}}, IRBytes{{1, 2}}));
  // Several pairs look alike but differ in variant. OP_N(1) and OP_1 both print as OP_1, so
  // equality cannot be decided from the debug text.
  const std::vector<std::pair<IR, IR>> unequal{
      {IRBool{true}, IRInt{1}},
      {IRBytes{{1, 2}}, IRBytes{{1, 2, 3}}},
      {IRName{"x"}, IRCall{"x"}},
      {IROpCode{OP_N(1)}, IROpCode{OP_1}},
      {IROpCode{OP_1}, IROpCode{OP_TRUE}},
      {IRInt{1}, IRInt{-1}},
  };
  for (const auto& [a, b] : unequal) {
    SCOPED_TRACE(showIR(a) + " vs " + showIR(b));
    EXPECT_FALSE(eqIR(a, b));
    EXPECT_TRUE(a != b);
  }
}

// The values at the limits of a machine word, written out so that none is built from a word.
std::vector<std::string> wordLimitDigits() {
  // No number may appear twice, because the test below expects equality only where both positions
  // are the same.
  return {"0", "-1", "1", "16", "17", "-2", "2147483647", "2147483648", "-2147483648", "-2147483649",
          "9223372036854775807", "-9223372036854775808", "9223372036854775808", "-9223372036854775809",
          "18446744073709551615", "18446744073709551616", "-18446744073709551616"};
}

TEST(IRTest, IntegersAtTheWordLimitsKeepTextAndEquality) {
  const std::vector<std::string> digits = wordLimitDigits();
  for (std::size_t i = 0; i < digits.size(); ++i) {
    SCOPED_TRACE(digits[i]);
    const mpz_class n(digits[i]);
    const IRInt value{n};
    const std::string text = n < 0 ? "IRInt (" + digits[i] + ")" : "IRInt " + digits[i];
    EXPECT_EQ(showIR(value), text);
    EXPECT_EQ(value.value.toMpz(), n);
    // With a 64-bit long, 9223372036854775807 fits and 9223372036854775808 does not; the value's
    // own answer must match GMP's.
    EXPECT_EQ(value.value.fitsWord(), n.fits_slong_p());
    IRInt copied = value;
    EXPECT_TRUE(copied == value);
    // Compares with every number in the list, so two neighbours such as 2^63-1 and 2^63 must not
    // be merged by rounding or wrapping.
    for (std::size_t j = 0; j < digits.size(); ++j) EXPECT_EQ(value == IRInt{mpz_class(digits[j])}, i == j) << digits[j];
  }
  // Built from machine integers of every width, the same values.
  EXPECT_TRUE((IRInt{std::numeric_limits<std::int64_t>::min()} == IRInt{mpz_class("-9223372036854775808")}));
  // All 64 bits are set here, so a conversion through a signed word would give -1 instead.
  EXPECT_TRUE((IRInt{std::numeric_limits<std::uint64_t>::max()} == IRInt{mpz_class("18446744073709551615")}));
  EXPECT_TRUE((IRInt{std::uint64_t{1} << 63} == IRInt{mpz_class("9223372036854775808")}));
  // 200 has its top bit set in one byte; it must widen to 200, not to -56.
  EXPECT_TRUE((IRInt{static_cast<unsigned char>(200)} == IRInt{200}));
  EXPECT_EQ(showIR(IRInt{std::numeric_limits<std::uint64_t>::max()}), "IRInt 18446744073709551615");
}

TEST(IRTest, OpCodePosDebugTextAndEquality) {
  // Only the mark differs from defaultRange, so the unequal pair below that uses defaultRange
  // tests the mark alone.
  SourceRange marked = defaultRange;
  marked.srcFunc = FuncMark{"f", true};
  OpCodePos record{OP_DUP, marked, StackNames{"$tmp", "x"}};
  std::string text = "OpCodePos {opcode = OP_DUP, pos = " + showSourceRange(marked) + ", stack = [\"$tmp\",\"x\"]}";
  EXPECT_EQ(showOpCodePos(record), text);
  EXPECT_EQ(showsOpCodePos(11, record, "."), "(" + text + ").");
  EXPECT_EQ(showOpCodePos(OpCodePos{OP_N(1), defaultRange, {}}),
            "OpCodePos {opcode = OP_1, pos = " + showSourceRange(defaultRange) + ", stack = []}");

  EXPECT_EQ(record, (OpCodePos{OP_DUP, marked, StackNames{"$tmp", "x"}}));
  // Each unequal record changes one part: the range, a name, the number of names, then the opcode.
  EXPECT_NE(record, (OpCodePos{OP_DUP, defaultRange, StackNames{"$tmp", "x"}}));
  EXPECT_NE(record, (OpCodePos{OP_DUP, marked, StackNames{"$tmp", "y"}}));
  EXPECT_NE(record, (OpCodePos{OP_DUP, marked, StackNames{"$tmp"}}));
  EXPECT_NE(record, (OpCodePos{OP_OVER, marked, StackNames{"$tmp", "x"}}));
}

// An item keeps the stack it was given, whatever the stack becomes later, and shares its nodes.
TEST(IRTest, SnapshotsShareTheTrackedStack) {
  StackNames stack = StackNames().push("a");
  IRItem item{IRBool{true}, defaultRange, stack};
  // push returns a new stack and leaves the old one as it was, so the result has to be assigned.
  stack = stack.push("$const");
  EXPECT_EQ(item.stack, StackNames{"a"});
  // Below the new top lies the very list the item holds, not a copy with equal names.
  EXPECT_TRUE(stack.tail().sharesNodesWith(item.stack));
}

}  // namespace
}  // namespace tarnex
