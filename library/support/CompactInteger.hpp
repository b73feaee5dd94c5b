#pragma once
// An exact integer that needs no allocation while it fits a machine word: a signed 64-bit word then,
// and an owned GMP number only beyond. Each value has exactly one form, so the form alone tells
// whether the value fits, and equal values compare equal by their forms. It builds from the built-in
// integers, from GMP numbers and their expressions, and straight from a text of digits.

#include <gmpxx.h>

#include <compare>
#include <concepts>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tarnex {

class CompactInteger {
 public:
  CompactInteger() noexcept = default;
  template <std::integral T>
    requires(!std::is_same_v<T, bool>)
  CompactInteger(T value) {
    if constexpr (std::is_signed_v<T> || sizeof(T) < sizeof(std::int64_t)) {
      word_ = static_cast<std::int64_t>(value);
    } else if (value <= static_cast<T>(std::numeric_limits<std::int64_t>::max())) {
      word_ = static_cast<std::int64_t>(value);
    } else {
      big_ = new mpz_class(static_cast<unsigned long>(value));
    }
  }
  CompactInteger(const mpz_class& value);
  // A GMP expression such as `mpz_class(1) << 64`, evaluated once.
  template <class U>
  CompactInteger(const __gmp_expr<mpz_t, U>& value) : CompactInteger(mpz_class(value)) {}
  CompactInteger(const CompactInteger& other) : word_(other.word_) {
    if (other.big_) big_ = copyOf(*other.big_);
  }
  CompactInteger(CompactInteger&& other) noexcept : word_(other.word_), big_(std::exchange(other.big_, nullptr)) {}
  CompactInteger& operator=(CompactInteger other) noexcept {
    word_ = other.word_;
    std::swap(big_, other.big_);
    return *this;
  }
  ~CompactInteger() {
    if (big_) release(big_);
  }

  // The value of `digits`, one or more digits of `base` (10, or 16 in either case) and nothing else,
  // negated when `negative`. Reads into the word without GMP whenever the value fits.
  static CompactInteger fromDigits(std::string_view digits, int base, bool negative);

  // Whether the value fits a machine word, and then `word` is the value.
  bool fitsWord() const noexcept { return big_ == nullptr; }
  std::int64_t word() const noexcept { return word_; }
  // The value as a GMP number.
  mpz_class toMpz() const;
  // -1, 0 or 1.
  int sign() const noexcept;
  // The decimal digits, with a leading "-" for a negative value.
  std::string decimalText() const;

  friend bool operator==(const CompactInteger& a, const CompactInteger& b);
  friend std::strong_ordering operator<=>(const CompactInteger& a, std::int64_t b) noexcept;

 private:
  // The out-of-line halves of copying and destroying, so that the word's paths stay small where they are inlined.
  static mpz_class* copyOf(const mpz_class& big);
  static void release(mpz_class* big) noexcept;

  std::int64_t word_ = 0;
  // The value when it does not fit a word, owned; null otherwise.
  mpz_class* big_ = nullptr;
};

}  // namespace tarnex
