/*
 * Converts GMP numbers and digit texts into the word or the owned form, and reads and compares
 * both. The code that builds a value allocates only once the word is ruled out; sign, text and
 * comparison then choose their branch by `big_` alone and depend on that.
 */
#include "support/CompactInteger.hpp"

#include "support/Unicode.hpp"

namespace tarnex {

static_assert(GMP_NUMB_BITS == 64 && GMP_NAIL_BITS == 0 && sizeof(long) == 8, "a word is one GMP limb and a long");

namespace {

// Unsigned, so that `wordMax + 1`, the magnitude 2^63 of the smallest word, can be formed without
// overflow.
constexpr std::uint64_t wordMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

}  // namespace

CompactInteger::CompactInteger(const mpz_class& value) {
  // The sign of `_mp_size` is the number's sign and its absolute value the count of limbs; zero
  // has size 0 and keeps the default word.
  const __mpz_struct& n = *value.get_mpz_t();
  // One limb of at most 2^63 - 1, or 2^63 when negative, is a machine word.
  if (n._mp_size == 0) return;
  if (n._mp_size == 1 && n._mp_d[0] <= wordMax) {
    word_ = static_cast<std::int64_t>(n._mp_d[0]);
  } else if (n._mp_size == -1 && n._mp_d[0] <= wordMax + 1) {
    // Unsigned subtraction wraps modulo 2^64: a limb of 5 gives 2^64 - 5, which converts to -5,
    // and 2^63 gives the smallest word.
    word_ = static_cast<std::int64_t>(mp_limb_t{0} - n._mp_d[0]);
  } else {
    big_ = new mpz_class(value);
  }
}

CompactInteger CompactInteger::fromDigits(std::string_view digits, int base, bool negative) {
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  // 19 decimal or 16 hexadecimal digits always fit 64 bits unsigned; more (without leading zeros) never
  // fit a word.
  const std::size_t wide = base == 16 ? 16 : 19;
  CompactInteger out;
  if (digits.size() > wide) {
    out.big_ = new mpz_class(std::string(digits), base);
    if (negative) mpz_neg(out.big_->get_mpz_t(), out.big_->get_mpz_t());
    return out;
  }
  std::uint64_t magnitude = 0;
  // The length test above keeps this from overflowing. "7f" in base 16 gives 7 * 16 + 15 = 127.
  for (char c : digits) magnitude = magnitude * static_cast<unsigned>(base) + hexDigitValue(static_cast<unsigned char>(c));
  if (magnitude <= wordMax) {
    out.word_ = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  } else if (negative && magnitude == wordMax + 1) {
    // 2^63 has no positive signed word to negate, so this one value is set directly.
    out.word_ = std::numeric_limits<std::int64_t>::min();
  } else {
    out.big_ = new mpz_class(static_cast<unsigned long>(magnitude));
    if (negative) mpz_neg(out.big_->get_mpz_t(), out.big_->get_mpz_t());
  }
  return out;
}

mpz_class* CompactInteger::copyOf(const mpz_class& big) { return new mpz_class(big); }

void CompactInteger::release(mpz_class* big) noexcept { delete big; }

mpz_class CompactInteger::toMpz() const { return big_ ? *big_ : mpz_class(static_cast<long>(word_)); }

int CompactInteger::sign() const noexcept {
  if (big_) return sgn(*big_);
  return (word_ > 0) - (word_ < 0);
}

std::string CompactInteger::decimalText() const { return big_ ? big_->get_str(10) : std::to_string(word_); }

bool operator==(const CompactInteger& a, const CompactInteger& b) {
  // One number in each form means unequal; the null tests come first, so neither pointer is
  // followed when null.
  if (a.big_ || b.big_) return a.big_ && b.big_ && *a.big_ == *b.big_;
  return a.word_ == b.word_;
}

std::strong_ordering operator<=>(const CompactInteger& a, std::int64_t b) noexcept {
  // A number beyond a word lies beyond every word, on the side of its sign.
  if (a.big_) return sgn(*a.big_) < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.word_ <=> b;
}

}  // namespace tarnex
