#pragma once
// General categories of Unicode 7.0.0 for every code point. The answer comes from a generated
// table of category runs (UnicodeTables.inc, made by scripts/generate-unicode-tables.mjs), never
// from the locale or the C library, so it is the same on every machine and pinned to one version
// of the character database: code points assigned in later versions are unassigned here.

#include <cstdint>

namespace tarnex {

// The thirty general category values, by their short names.
enum class GeneralCategory : std::uint8_t {
  Lu, Ll, Lt, Lm, Lo,                  // letters
  Mn, Mc, Me,                          // marks
  Nd, Nl, No,                          // numbers
  Pc, Pd, Ps, Pe, Pi, Pf, Po,          // punctuation
  Sm, Sc, Sk, So,                      // symbols
  Zs, Zl, Zp,                          // separators
  Cc, Cf, Cs, Co, Cn,                  // control, format, surrogate, private use, unassigned
};

// The Unicode 7.0.0 general category of `cp`: Cn for code points unassigned in that version and
// for values above U+10FFFF. A binary search over the category runs.
GeneralCategory generalCategory(char32_t cp);

// The simple upper-case mapping of `cp` in Unicode 7.0.0 (one code point for one, from a generated
// table); `cp` itself when it has none.
char32_t simpleUpperCase(char32_t cp);

// ---- Character classes ----

// Letters: categories Lu Ll Lt Lm Lo.
bool isLetter(char32_t cp);
// Alphanumeric characters: the letters, marks (Mn Mc Me) and numbers (Nd Nl No).
bool isAlphaNum(char32_t cp);
// The letters and numbers, without the marks.
bool isLetterOrNumber(char32_t cp);
// The 22 white-space characters: U+0009-U+000D, U+0020, U+00A0 and the space separators above U+0377.
bool isWhiteSpace(char32_t cp);
// Punctuation and symbols (categories Pc Pd Ps Pe Pi Pf Po Sm Sc Sk So).
bool isOperatorChar(char32_t cp);

// The ASCII letters "A"-"Z" and "a"-"z".
constexpr bool isAsciiLetter(char32_t cp) { return (cp >= U'a' && cp <= U'z') || (cp >= U'A' && cp <= U'Z'); }
// The ASCII digits "0"-"9".
constexpr bool isDecimalDigit(char32_t cp) { return cp >= U'0' && cp <= U'9'; }
// `isOperatorChar` below U+0080: the printable ASCII characters other than letters and digits.
constexpr bool isAsciiOperatorChar(char32_t cp) {
  return cp > U' ' && cp < 0x7F && !isAsciiLetter(cp) && !isDecimalDigit(cp);
}
// The ASCII hexadecimal digits, in either case.
constexpr bool isHexDigit(char32_t cp) {
  return isDecimalDigit(cp) || (cp >= U'a' && cp <= U'f') || (cp >= U'A' && cp <= U'F');
}
// The value of the hexadecimal digit `cp`.
constexpr unsigned hexDigitValue(char32_t cp) {
  if (isDecimalDigit(cp)) return cp - U'0';
  return (cp | 0x20) - U'a' + 10;
}

}  // namespace tarnex
