#include "support/Unicode.hpp"

#include <algorithm>
#include <iterator>

namespace tarnex {

namespace {

// A run of code points of one category; it lasts up to the next run's `first`.
struct CategoryRun {
  char32_t first;
  GeneralCategory category;
};

using enum GeneralCategory;

constexpr CategoryRun categoryRuns[] = {
#include "support/UnicodeTables.inc"
};

constexpr char32_t lastCodePoint = 0x10FFFF;

// The lookup relies on the runs starting at U+0000, rising strictly and staying in range.
constexpr bool isWellFormed() {
  if (categoryRuns[0].first != 0) return false;
  for (std::size_t i = 1; i < std::size(categoryRuns); ++i) {
    if (categoryRuns[i].first <= categoryRuns[i - 1].first) return false;
  }
  return categoryRuns[std::size(categoryRuns) - 1].first <= lastCodePoint;
}
static_assert(isWellFormed(), "UnicodeTables.inc must be regenerated");

}  // namespace

GeneralCategory generalCategory(char32_t cp) {
  if (cp > lastCodePoint) return Cn;
  auto after = std::upper_bound(std::begin(categoryRuns), std::end(categoryRuns), cp,
                                [](char32_t value, const CategoryRun& run) { return value < run.first; });
  return std::prev(after)->category;
}

// ASCII answers from its ranges: its only letters are A-Z and a-z, its only numbers the digits,
// its white space tab to carriage return and the space, and its other printable characters all
// punctuation or symbols.

bool isLetter(char32_t cp) {
  if (cp < 0x80) return isAsciiLetter(cp);
  return generalCategory(cp) <= Lo;
}

bool isAlphaNum(char32_t cp) {
  if (cp < 0x80) return isAsciiLetter(cp) || isDecimalDigit(cp);
  return generalCategory(cp) <= No;
}

bool isLetterOrNumber(char32_t cp) {
  if (cp < 0x80) return isAsciiLetter(cp) || isDecimalDigit(cp);
  GeneralCategory category = generalCategory(cp);
  return category <= Lo || (category >= Nd && category <= No);
}

bool isWhiteSpace(char32_t cp) {
  if ((cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0xA0) return true;
  return cp > 0x377 && generalCategory(cp) == Zs;
}

bool isOperatorChar(char32_t cp) {
  if (cp < 0x80) return isAsciiOperatorChar(cp);
  GeneralCategory category = generalCategory(cp);
  return category >= Pc && category <= So;
}

}  // namespace tarnex
