#include "support/CompactInteger.hpp"

#include <gtest/gtest.h>

#include <compare>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace tarnex {
namespace {

constexpr std::int64_t wordMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t wordMax = std::numeric_limits<std::int64_t>::max();

// Every digit text read straight into a number must give GMP's value, in the one form that value has: a word
// exactly when it fits one.
TEST(CompactIntegerTest, DigitsReadAsGmpReadsThem) {
  struct Case {
    std::string digits;
    int base;
  };
  const std::vector<Case> cases = {
      {"0", 10},
      {"000", 10},
      {"7", 10},
      {"999999999999999999", 10},
      {"1000000000000000000", 10},
      {"9223372036854775807", 10},
      {"9223372036854775808", 10},
      {"9223372036854775809", 10},
      {"9999999999999999999", 10},
      {"18446744073709551615", 10},
      {"18446744073709551616", 10},
      {"123456789012345678901234567890", 10},
      {"00000000000000000000000000042", 10},
      {"000000000000000000009223372036854775808", 10},
      {"0", 16},
      {"1f", 16},
      {"1F", 16},
      {"abcdef0123456789", 16},
      {"7fffffffffffffff", 16},
      {"8000000000000000", 16},
      {"FFFFFFFFFFFFFFFF", 16},
      {"10000000000000000", 16},
      {"0000000000000000000001", 16},
      {std::string(100, 'f'), 16},
      {std::string(100, '9'), 10},
  };
  for (const Case& c : cases) {
    for (bool negative : {false, true}) {
      SCOPED_TRACE(std::string(negative ? "-" : "") + c.digits + " base " + std::to_string(c.base));
      const mpz_class magnitude(c.digits, c.base);
      const mpz_class expected = negative ? mpz_class(-magnitude) : magnitude;
      const CompactInteger read = CompactInteger::fromDigits(c.digits, c.base, negative);
      EXPECT_EQ(read.toMpz(), expected);
      EXPECT_EQ(read.fitsWord(), expected.fits_slong_p());
      if (read.fitsWord()) {
        EXPECT_EQ(read.word(), expected.get_si());
      }
      EXPECT_EQ(read.decimalText(), expected.get_str());
      EXPECT_EQ(read.sign(), sgn(expected));
      EXPECT_TRUE(read == CompactInteger(expected));
    }
  }
}

// A number beyond a word orders beyond every word on the side of its sign; words order as words.
TEST(CompactIntegerTest, OrdersAgainstWords) {
  struct Case {
    CompactInteger value;
    std::int64_t word;
    std::strong_ordering expected;
  };
  const mpz_class two64 = mpz_class(1) << 64;
  const std::vector<Case> cases = {
      {5, 5, std::strong_ordering::equal},
      {4, 5, std::strong_ordering::less},
      {-4, -5, std::strong_ordering::greater},
      {wordMin, wordMin, std::strong_ordering::equal},
      {wordMax, wordMax, std::strong_ordering::equal},
      {mpz_class(wordMax) + 1, wordMax, std::strong_ordering::greater},
      {mpz_class(wordMin) - 1, wordMin, std::strong_ordering::less},
      {two64, wordMax, std::strong_ordering::greater},
      {two64, 0, std::strong_ordering::greater},
      {-two64, wordMin, std::strong_ordering::less},
      {-two64, 0, std::strong_ordering::less},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.decimalText() + " vs " + std::to_string(c.word));
    EXPECT_EQ(c.value <=> c.word, c.expected);
    EXPECT_EQ(c.value > c.word, c.expected == std::strong_ordering::greater);
  }
}

// Copies of a number beyond a word are its own: each stays whole when the other is reassigned or destroyed.
TEST(CompactIntegerTest, CopiesOfABigNumberAreIndependent) {
  const mpz_class big = (mpz_class(1) << 80) + 3;
  CompactInteger original(big);
  CompactInteger copy = original;
  {
    CompactInteger another = copy;
    another = CompactInteger(1);
    EXPECT_TRUE(another == CompactInteger(1));
  }
  original = CompactInteger(-2);
  EXPECT_EQ(copy.toMpz(), big);
  EXPECT_TRUE(original == CompactInteger(-2));
  CompactInteger moved = std::move(copy);
  EXPECT_EQ(moved.toMpz(), big);
  // An expression of GMP numbers builds the same value as its result.
  EXPECT_TRUE(CompactInteger((mpz_class(1) << 80) + 3) == moved);
}

}  // namespace
}  // namespace tarnex
