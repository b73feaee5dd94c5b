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

}  // namespace tarnex
