#pragma once
// UTF-8 text helpers. Text is held as UTF-8 in std::string everywhere; these
// functions step through it by code point. Decoding is lenient: a byte that does
// not start a well-formed sequence decodes as U+FFFD and is consumed alone.
// Surrogate code points (U+D800..U+DFFF) are encoded and decoded like any other
// three-byte sequence, so text that holds a lone surrogate survives a round trip.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarnex {

inline constexpr char32_t replacementChar = 0xFFFD;

// Decodes the code point that starts at `pos` in `text` and advances `pos` past it.
// `pos` must be below `text.size()`.
char32_t decodeUtf8(std::string_view text, std::size_t& pos);

// Appends the UTF-8 encoding of `cp` to `out`; values above U+10FFFF become U+FFFD.
void appendUtf8(std::string& out, char32_t cp);

// The UTF-8 text of one code point.
std::string utf8Of(char32_t cp);

// All code points of `text`, in order.
std::u32string toCodePoints(std::string_view text);

// The UTF-8 text of a sequence of code points.
std::string fromCodePoints(std::u32string_view cps);

// The number of code points in `text`.
std::size_t codePointCount(std::string_view text);

// The offset of the first byte of `text` that is not part of well-formed UTF-8 (a surrogate code
// point counts as ill-formed here), or `text.size()` when there is none.
std::size_t firstInvalidUtf8(std::string_view text);

// `text` with every surrogate code point, and every byte that starts no well-formed sequence, replaced by U+FFFD.
std::string withoutSurrogates(std::string_view text);

// The UTF-16 code units of `text`; code points above U+FFFF become surrogate pairs.
std::u16string toUtf16(std::string_view text);

}  // namespace tarnex
