#pragma once
// The scanner of the fast reader, included by ParserFastPath.cpp alone, which holds the grammar:
// characters and positions, the skip of white space and comments, tokens (symbols, keywords, names,
// types) and literals. It lies in an unnamed namespace, as the grammar does, and so has no source
// file of its own: every reader stays local to the grammar's file, where the compiler inlines the
// hot ones (the scanner's calls are most of a parse's time) as freely as its own functions.
//
// Positions: every token is followed by the skip of white space and comments; `at_` is where the
// next token begins and `lastEnd_` where the last token ended, which is where a node's range ends.
// Lines and columns are kept as the reader moves, counting code points, tabs to stops two apart.

#include <gmpxx.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/Utils.hpp"
#include "parse/Lexer.hpp"
#include "parse/ParserItems.hpp"
#include "support/CompactInteger.hpp"
#include "support/LargeStack.hpp"
#include "support/Unicode.hpp"
#include "support/Utf8.hpp"
#include "syntax/Keywords.hpp"
#include "syntax/Syntax.hpp"

namespace tarnex {
namespace {

// Thrown where the reader cannot vouch for the outcome.
struct GiveUp {};

[[noreturn]] void giveUp() {
  prepareDeepThrow();
  throw GiveUp{};
}

// A place in the text: byte index, line and column. Line and column have the width of the
// positions they become, so a mark fits in two registers.
struct Mark {
  std::size_t byte = 0;
  decltype(SourcePos::sourceLine) line = 1;
  decltype(SourcePos::sourceColumn) column = 1;
};
static_assert(sizeof(Mark) == 16);

// The ASCII bytes a name goes on with: letters, digits and "_".
constexpr std::array<bool, 256> asciiNameBytes = [] {
  std::array<bool, 256> table{};
  for (char32_t c = 0; c < 0x80; ++c) table[c] = isAsciiLetter(c) || isDecimalDigit(c) || c == U'_';
  return table;
}();

// The ASCII bytes that are operator characters.
constexpr std::array<bool, 0x80> asciiOperatorBytes = [] {
  std::array<bool, 0x80> table{};
  for (char32_t c = 0; c < 0x80; ++c) table[c] = isAsciiOperatorChar(c);
  return table;
}();

// A quick test that passes every word of `words`: the bytes they begin with.
struct WordFilter {
  template <class Words>
  constexpr explicit WordFilter(const Words& words) {
    for (std::string_view word : words) initials[static_cast<unsigned char>(word.front())] = true;
  }
  std::array<bool, 256> initials{};
};

// The bytes that type words begin with.
constexpr WordFilter typeWordInitials{wordsWhere<typeWordCount>(isTypeWordRow)};

// Whether the text at `text` begins with `word`.
constexpr bool beginsWith(const char* text, std::string_view word) {
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (text[i] != word[i]) return false;
  }
  return true;
}

// What the reading of names relies on: no reserved word holds "_", so a keyword ends exactly where
// the name read there ends; and "this" is reserved and begins no other reserved word, so a reserved
// name that begins with it is "this" itself, and a name that only begins with it is not reserved.
static_assert(reservedRowOf(Keyword::This) != notReserved);
static_assert(std::none_of(reservedWords.begin(), reservedWords.end(), [](std::string_view word) {
  constexpr std::string_view self = wordOf(Keyword::This);
  return word.find('_') != std::string_view::npos || (word != self && word.starts_with(self));
}));

// The reader's place in one source text and the tokens read there. It gives up (throws `GiveUp`)
// wherever the combinator parser would fail or decide otherwise.
class FastScanner {
 public:
  FastScanner(const std::string& sourceName, std::string_view text) : sourceName_(sourceName), text_(text) {}

 protected:
  // ---- Characters and positions ----

  unsigned char byteAt(std::size_t index) const {
    return index < text_.size() ? static_cast<unsigned char>(text_[index]) : 0;
  }
  unsigned char next() const { return byteAt(at_.byte); }

  // The code point at `index` (0 at the end) and the index after it.
  char32_t codePointAt(std::size_t index, std::size_t& after) const {
    if (index >= text_.size()) {
      after = index;
      return 0;
    }
    auto byte = static_cast<unsigned char>(text_[index]);
    if (byte < 0x80) {
      after = index + 1;
      return byte;
    }
    after = index;
    return decodeUtf8(text_, after);
  }

  // `mark` moved past one code point.
  void step(Mark& mark) const {
    std::size_t after = 0;
    char32_t cp = codePointAt(mark.byte, after);
    mark.byte = after;
    if (cp == U'\n') {
      ++mark.line;
      mark.column = 1;
    } else if (cp == U'\t') {
      mark.column += static_cast<decltype(Mark::column)>(parserTabWidth - (mark.column - 1) % parserTabWidth);
    } else {
      ++mark.column;
    }
  }

  // `mark` moved past `count` bytes of ASCII text without line ends or tabs.
  static Mark plus(Mark mark, std::size_t count) {
    mark.byte += count;
    mark.column += static_cast<decltype(Mark::column)>(count);
    return mark;
  }

  bool isAlphaNumAt(std::size_t index) const {
    unsigned char byte = byteAt(index);
    if (byte < 0x80) return isAsciiLetter(byte) || isDecimalDigit(byte);
    std::size_t after = 0;
    return isAlphaNum(codePointAt(index, after));
  }

  bool isOperatorCharAt(std::size_t index) const {
    if (index >= text_.size()) return false;
    auto byte = static_cast<unsigned char>(text_[index]);
    if (byte < 0x80) return asciiOperatorBytes[byte];
    std::size_t after = 0;
    return isOperatorChar(codePointAt(index, after));
  }

  SourcePos position(const Mark& mark) const {
    return SourcePos{sourceName_, static_cast<decltype(SourcePos::sourceLine)>(mark.line),
                     static_cast<decltype(SourcePos::sourceColumn)>(mark.column)};
  }

  // The range from `start` to the end of the last token.
  SourceRange range(const Mark& start) const { return SourceRange{position(start), position(lastEnd_), std::nullopt}; }

  // ---- White space, comments and tokens ----

  // skip = { white-space | "//" ... | "/*" ... "*/" }; an unterminated block comment gives up.
  void skip(Mark& mark) const { mark = skipped(mark); }

  // `mark` after the skip. Most tokens are followed by the next at once or after one space: those
  // are stepped over here.
  [[gnu::always_inline]] Mark skipped(Mark mark) const {
    unsigned char byte = byteAt(mark.byte);
    if (startsNoSkip(byte)) return mark;
    return byte == ' ' && startsNoSkip(byteAt(mark.byte + 1)) ? plus(mark, 1) : skippedFully(mark);
  }

  // The same, step by step.
  Mark skippedFully(Mark mark) const {
    const std::size_t size = text_.size();
    while (mark.byte < size) {
      auto byte = static_cast<unsigned char>(text_[mark.byte]);
      if (byte == ' ') {
        ++mark.byte;
        ++mark.column;
        continue;
      }
      if (byte == '\n') {
        ++mark.byte;
        ++mark.line;
        mark.column = 1;
        continue;
      }
      if (byte >= '\t' && byte <= '\r') {
        step(mark);
        continue;
      }
      if (byte >= 0x80) {
        std::size_t after = 0;
        if (!isWhiteSpace(codePointAt(mark.byte, after))) break;
        step(mark);
        continue;
      }
      if (byte != '/') break;
      unsigned char second = byteAt(mark.byte + 1);
      if (second == '/') {
        mark = plus(mark, 2);
        while (mark.byte < text_.size() && byteAt(mark.byte) != '\n') step(mark);
        continue;
      }
      if (second != '*') break;
      mark = plus(mark, 2);
      while (true) {
        if (mark.byte >= text_.size()) giveUp();
        if (byteAt(mark.byte) == '*' && byteAt(mark.byte + 1) == '/') {
          mark = plus(mark, 2);
          break;
        }
        step(mark);
      }
    }
    return mark;
  }

  // Ends a token at `end` and skips what follows it.
  [[gnu::always_inline]] void endToken(Mark end) {
    lastEnd_ = end;
    at_ = skipped(end);
  }

  // Ends a token at `end`, with the skip after it ending at `after`.
  void endTokenBefore(const Mark& end, const Mark& after) {
    lastEnd_ = end;
    at_ = after;
  }

  // Whether `skip` stops at once before `byte`: a printable ASCII character other than "/".
  static bool startsNoSkip(unsigned char byte) { return byte > ' ' && byte < 0x80 && byte != '/'; }

  // The one-character token `c`, if it is next.
  [[gnu::always_inline]] bool accept(char c) {
    if (next() != static_cast<unsigned char>(c)) return false;
    endToken(plus(at_, 1));
    return true;
  }

  void expect(char c) {
    if (!accept(c)) giveUp();
  }

  // Whether the keyword `word` begins at `mark`: the word, not followed by an alphanumeric character.
  bool keywordAt(const Mark& mark, Keyword word) const { return keywordAt(mark, wordOf(word)); }
  bool keywordAt(const Mark& mark, std::string_view word) const {
    if (byteAt(mark.byte) != static_cast<unsigned char>(word.front())) return false;
    return textAt(mark.byte, word) && !isAlphaNumAt(mark.byte + word.size());
  }

  bool acceptKeyword(Keyword word) {
    if (!keywordAt(at_, word)) return false;
    endToken(plus(at_, wordOf(word).size()));
    return true;
  }

  void expectKeyword(Keyword word) {
    if (!acceptKeyword(word)) giveUp();
  }

  // Moves `mark` past a name (a letter or "_", then alphanumeric characters and "_"), if one begins
  // there, reserved or not.
  bool scanName(Mark& mark) const {
    unsigned char first = byteAt(mark.byte);
    if (first < 0x80) {
      if (!(isAsciiLetter(first) || first == '_')) return false;
      mark = plus(mark, 1);
    } else {
      std::size_t after = 0;
      if (!isLetter(codePointAt(mark.byte, after))) return false;
      step(mark);
    }
    const std::size_t size = text_.size();
    while (true) {
      std::size_t index = mark.byte;
      while (index < size && asciiNameBytes[static_cast<unsigned char>(text_[index])]) ++index;
      mark.column += static_cast<decltype(Mark::column)>(index - mark.byte);
      mark.byte = index;
      if (byteAt(index) < 0x80 || !isAlphaNumAt(index)) break;
      step(mark);
    }
    return true;
  }

  std::string_view textBetween(const Mark& from, const Mark& to) const {
    return std::string_view(text_.data() + from.byte, to.byte - from.byte);
  }

  // Whether `word` is written at `index`.
  bool textAt(std::size_t index, std::string_view word) const {
    return index <= text_.size() && text_.size() - index >= word.size() && beginsWith(text_.data() + index, word);
  }

  static bool isReserved(std::string_view word) { return reservedRow(word) != notReserved; }

  // The name beginning at `mark`, reserved or not, with `end` after it; empty if none.
  std::string_view nameAt(const Mark& mark, Mark& end) const {
    end = mark;
    if (!scanName(end)) return {};
    return textBetween(mark, end);
  }

  // The name that is not a reserved word beginning at `mark`, with `end` after it; empty if none.
  std::string_view identifierAt(const Mark& mark, Mark& end) const {
    std::string_view word = nameAt(mark, end);
    return word.empty() || isReserved(word) ? std::string_view() : word;
  }

  // name = identifier, as a token
  std::string expectName() {
    Mark end;
    std::string_view word = identifierAt(at_, end);
    if (word.empty()) giveUp();
    std::string name(word);
    endToken(end);
    return name;
  }

  // The type name that begins at `at_`, if one does.
  const TypeKeyword* typeAt() const {
    if (!typeWordInitials.initials[next()]) return nullptr;
    for (const TypeKeyword& entry : typeKeywords()) {
      if (keywordAt(at_, entry.word)) return &entry;
    }
    return nullptr;
  }

  // type = "bool" | "int" | ... | "SigHashPreimage"
  Type expectType() {
    const TypeKeyword* entry = typeAt();
    if (entry == nullptr) giveUp();
    endToken(plus(at_, entry->word.size()));
    return entry->type;
  }

  // ---- Literals ----

  // hex-byte = hex-digit hex-digit, raw; `mark` moves past it. Gives up on a lone digit.
  std::uint8_t hexByte(Mark& mark) const {
    unsigned char high = byteAt(mark.byte);
    unsigned char low = byteAt(mark.byte + 1);
    if (!isHexDigit(low)) giveUp();
    mark = plus(mark, 2);
    return static_cast<std::uint8_t>(hexDigitValue(high) * 16 + hexDigitValue(low));
  }

  // integer-literal = "0x" hex-digits | digits
  mpz_class integerLiteral() {
    if (hexPrefixNext()) {
      endToken(plus(at_, 2));
      return digitsToken(true).toMpz();
    }
    return digitsToken(false).toMpz();
  }

  // number-literal = "0x" hex-digits | [ ( "+" | "-" ) skip ] digits
  CompactInteger numberLiteral() {
    if (hexPrefixNext()) {
      endToken(plus(at_, 2));
      return digitsToken(true);
    }
    unsigned char sign = next();
    if (sign == '+' || sign == '-') {
      at_ = plus(at_, 1);
      skip(at_);
    }
    return digitsToken(false, sign == '-');
  }

  // string-literal = '"' { character } '"', as a token. Characters outside ASCII are decoded and
  // encoded again, as the full parser does, so that invalid bytes read alike.
  std::string stringLiteral() {
    if (next() != '"') giveUp();
    Mark mark = plus(at_, 1);
    std::string text;
    while (true) {
      if (mark.byte >= text_.size()) giveUp();
      unsigned char byte = byteAt(mark.byte);
      if (byte == '"') break;
      std::size_t after = 0;
      char32_t cp = codePointAt(mark.byte, after);
      // Empty escapes after a character belong to it.
      if (byte == '\\' || (byteAt(after) == '\\' && byteAt(after + 1) == '&')) {
        decodedCharacter(mark, text);
        continue;
      }
      appendUtf8(text, cp);
      step(mark);
    }
    endToken(plus(mark, 1));
    return text;
  }

  SourceName sourceName_;  // interned once per file
  std::string_view text_;
  Mark at_;
  Mark lastEnd_;

 private:
  bool hexPrefixNext() const { return next() == '0' && byteAt(at_.byte + 1) == 'x'; }

  // digits = digit { digit }, as a token, negated when `negative`; gives up when none is next.
  CompactInteger digitsToken(bool hexadecimal, bool negative = false) {
    if (!hexadecimal) {
      // Up to 18 decimal digits, nearly every literal, are read into a word as they are scanned.
      const std::size_t begin = at_.byte;
      const std::size_t stop = std::min(text_.size(), begin + 18);
      std::size_t index = begin;
      std::int64_t value = 0;
      while (index < stop && isDecimalDigit(byteAt(index))) value = value * 10 + (text_[index++] - '0');
      if (index != begin && !isDecimalDigit(byteAt(index))) {
        endToken(plus(at_, index - begin));
        return negative ? -value : value;
      }
    }
    Mark end = at_;
    while (hexadecimal ? isHexDigit(byteAt(end.byte)) : isDecimalDigit(byteAt(end.byte))) end = plus(end, 1);
    if (end.byte == at_.byte) giveUp();
    std::string_view digits = textBetween(at_, end);
    endToken(end);
    return CompactInteger::fromDigits(digits, hexadecimal ? 16 : 10, negative);
  }

  // The string character at `mark`, an escape or one with empty escapes "\\&" after it, decoded by
  // the lexer's own decoder from the same window of characters and appended to `text`.
  void decodedCharacter(Mark& mark, std::string& text) {
    std::u32string window;
    for (std::size_t index = mark.byte; window.size() < literalWindow && index < text_.size();) {
      std::size_t after = 0;
      window += codePointAt(index, after);
      index = after;
    }
    std::optional<LiteralChar> decoded = decodeLiteralChar(window);
    if (!decoded) giveUp();
    appendUtf8(text, decoded->character);
    for (std::size_t i = 0; i < decoded->length; ++i) step(mark);
  }
};

}  // namespace
}  // namespace tarnex
