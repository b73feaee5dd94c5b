// The direct reader of whole source files. Each function reads one rule of the grammar that the
// combinator parser (ParserItems.cpp .. ParserDeclarations.cpp) defines, in the same order, and
// picks an alternative only where every alternative before it would fail without consuming input.
// It never reports: wherever the combinator parser would fail, or could backtrack after consuming,
// the reader gives up (throws `GiveUp`) and the combinator parser reads the file instead. So a tree
// it returns is the tree the combinator parser would return.
//
// Positions: every token is followed by the skip of white space and comments; `at_` is where the
// next token begins and `lastEnd_` where the last token ended, which is where a node's range ends.
// Lines and columns are kept as the reader moves, counting code points, tabs to stops two apart.

#include "ParserFastPath.hpp"

#include <gmpxx.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Keywords.hpp"
#include "Lexer.hpp"
#include "ParserExpressions.hpp"
#include "support/LargeStack.hpp"
#include "support/Combinators.hpp"
#include "support/NodeArena.hpp"
#include "support/Unicode.hpp"
#include "support/Utf8.hpp"

namespace tarnex {

namespace {

using E = Expr<SourceRange>;
using St = Statement<SourceRange>;
using ExprNode = ExprPtr<SourceRange>;
using StmtNode = StatementPtr<SourceRange>;
using ParamNode = ParamPtr<SourceRange>;
using BodyNode = FuncBodyPtr<SourceRange>;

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

// The binary operators of `binaryOperators` by the first byte of their texts: at most three share one.
struct BinaryCandidates {
  std::array<std::uint8_t, 3> entries{};
  std::uint8_t count = 0;
};
constexpr std::array<BinaryCandidates, 256> binaryCandidates = [] {
  std::array<BinaryCandidates, 256> table{};
  for (std::size_t i = 0; i < binaryOperators.size(); ++i) {
    BinaryCandidates& entry = table[static_cast<unsigned char>(binaryOperators[i].text.front())];
    entry.entries[entry.count++] = static_cast<std::uint8_t>(i);
  }
  return table;
}();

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

// A binary operator found after an operand: its node, its row of `binaryOperators` and its length;
// row `noOperatorRow` where none is there.
constexpr std::uint8_t noOperatorRow = UINT8_MAX;
struct BinaryToken {
  BinaryOp op;
  std::uint8_t row;
  std::uint8_t length;
};
static_assert(loosestBinaryRow < noOperatorRow);

class FastReader {
 public:
  FastReader(const std::string& sourceName, std::string_view text)
      : sourceName_(sourceName), text_(text), stackLimit_(), arena_(NodeArena::create()) {}
  ~FastReader() { arena_->release(); }
  FastReader(const FastReader&) = delete;
  FastReader& operator=(const FastReader&) = delete;

  // program = skip { import } contract { contract } end-of-input
  ProgramPtr<SourceRange> program() {
    skip(at_);
    Mark start = at_;
    std::vector<std::optional<std::string>> imports;
    while (!keywordAt(at_, Keyword::Contract)) imports.emplace_back(importDecl());
    std::vector<ContractPtr<SourceRange>> contracts;
    while (keywordAt(at_, Keyword::Contract)) contracts.push_back(contract());
    if (at_.byte < text_.size()) giveUp();
    return make<Program<SourceRange>>(Program<SourceRange>{std::move(imports), std::move(contracts), range(start)});
  }

 private:
  // A node of type `N` built in the arena from `value` (one of its variants or its fields).
  template <class N, class V>
  NodePtr<N> make(V&& value) {
    return allocateShared<N>(arena_, std::forward<V>(value));
  }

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

  // Gives up when the stack is nearly used up.
  void checkStack() const {
    if (stackLimit_.reached()) giveUp();
  }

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

  bool hexPrefixNext() const { return next() == '0' && byteAt(at_.byte + 1) == 'x'; }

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

  // int-const = number-literal
  ExprNode intConst() {
    Mark start = at_;
    CompactInteger value = numberLiteral();
    return make<E>(E::IntConst{std::move(value), range(start)});
  }

  // hex-byte = hex-digit hex-digit, raw; `mark` moves past it. Gives up on a lone digit.
  std::uint8_t hexByte(Mark& mark) const {
    unsigned char high = byteAt(mark.byte);
    unsigned char low = byteAt(mark.byte + 1);
    if (!isHexDigit(low)) giveUp();
    mark = plus(mark, 2);
    return static_cast<std::uint8_t>(hexDigitValue(high) * 16 + hexDigitValue(low));
  }

  // bytes-const = "b'" { hex-byte } "'"
  ExprNode bytesConst() {
    Mark start = at_;
    endToken(plus(at_, 2));
    std::vector<std::uint8_t> bytes;
    Mark mark = at_;
    while (isHexDigit(byteAt(mark.byte))) bytes.push_back(hexByte(mark));
    at_ = mark;
    expect('\'');
    return make<E>(E::BytesConst{std::move(bytes), range(start)});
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

  // ---- Expressions ----

  // expression = conditional
  // conditional = binary [ "?" conditional ":" conditional ]
  ExprNode expression() {
    checkStack();
    ExprNode condition = binary(loosestBinaryRow);
    if (next() != '?') return condition;
    Mark start = at_;
    endToken(plus(at_, 1));
    SourceRange symbol = rangeToNextToken(start);
    ExprNode whenTrue = expression();
    expect(':');
    ExprNode whenFalse = expression();
    return make<E>(E::TernaryExpr{std::move(condition), std::move(whenTrue), std::move(whenFalse), std::move(symbol)});
  }

  // The binary operator at `at_`, if one is there. No two operators read the same text, so the
  // operator does not depend on the row being read.
  BinaryToken binaryAt() const {
    const BinaryCandidates& candidates = binaryCandidates[next()];
    for (std::uint8_t i = 0; i < candidates.count; ++i) {
      const BinaryOperator& entry = binaryOperators[candidates.entries[i]];
      std::size_t length = entry.text.size();
      if (length == 2 && byteAt(at_.byte + 1) != static_cast<unsigned char>(entry.text[1])) continue;
      // A strict operator refuses an operator character next.
      if (entry.strict && isOperatorCharAt(at_.byte + length)) continue;
      return BinaryToken{entry.op, static_cast<std::uint8_t>(entry.row), static_cast<std::uint8_t>(length)};
    }
    return BinaryToken{BinaryOp::Add, noOperatorRow, 0};
  }

  // binary(r) = operand { operator of a row up to r, binary(row - 1) }, left-associative per row
  ExprNode binary(std::size_t maxRow) {
    BinaryToken after;
    return binary(maxRow, after);
  }

  // The same, leaving in `after` the operator that follows it (of a row above `maxRow`, or none),
  // which the caller reads on with.
  ExprNode binary(std::size_t maxRow, BinaryToken& after) {
    ExprNode left = prefixed();
    BinaryToken op = binaryAt();
    while (op.row <= maxRow) {
      Mark start = at_;
      endToken(plus(at_, op.length));
      SourceRange symbol = rangeToNextToken(start);
      BinaryToken following;
      ExprNode right = binary(op.row - 1U, following);
      left = make<E>(E::BinaryExpr{op.op, std::move(left), std::move(right), std::move(symbol)});
      op = following;
    }
    after = op;
    return left;
  }

  // prefixed = [ "-" (not before digits) | "!" | "~" ] postfixed
  ExprNode prefixed() {
    unsigned char first = next();
    UnaryOp op;
    if (first == '-') {
      op = UnaryOp::Negate;
    } else if (first == '!') {
      op = UnaryOp::Not;
    } else if (first == '~') {
      op = UnaryOp::Invert;
    } else {
      return postfixed();
    }
    Mark start = at_;
    Mark afterSymbol = plus(at_, 1);
    Mark operand = afterSymbol;
    skip(operand);
    // "-" before digits is the sign of an integer literal.
    if (op == UnaryOp::Negate && isDecimalDigit(byteAt(operand.byte))) return postfixed();
    endToken(afterSymbol);
    SourceRange symbol = rangeToNextToken(start);
    ExprNode inner = postfixed();
    return make<E>(E::UnaryExpr{op, std::move(inner), std::move(symbol)});
  }

  // postfixed = term [ "[" ... "]" ]
  ExprNode postfixed() {
    ExprNode operand = term();
    if (next() != '[') return operand;
    return bracketSuffix(std::move(operand));
  }

  // suffix = "[" expression "]" | "[" [ expression ] ":" [ expression ] "]"; the range runs from "["
  // to where the token after "]" begins.
  ExprNode bracketSuffix(ExprNode operand) {
    Mark start = at_;
    expect('[');
    ExprNode low;
    if (next() != ':') {
      low = expression();
      if (accept(']')) {
        return make<E>(E::ArrayIndex{std::move(operand), std::move(low), rangeToNextToken(start)});
      }
    }
    expect(':');
    ExprNode high;
    if (next() != ']') high = expression();
    expect(']');
    return make<E>(E::Slice{std::move(operand), std::move(low), std::move(high), rangeToNextToken(start)});
  }

  // The range of an operator or a bracketed suffix: from `start` to where the next token begins, white
  // space and comments after it included (such ranges do not end at the last token).
  SourceRange rangeToNextToken(const Mark& start) const {
    return SourceRange{position(start), position(at_), std::nullopt};
  }

  // expression-list = [ expression { "," expression } ] close
  std::vector<ExprNode> expressionList(char close) {
    std::vector<ExprNode> items;
    if (!accept(close)) {
      items.reserve(1);
      do {
        items.push_back(expression());
      } while (accept(','));
      expect(close);
    }
    return items;
  }

  // Whether `mark`, after the skip, stands at `c`.
  bool followedBy(Mark mark, char c) const {
    skip(mark);
    return byteAt(mark.byte) == static_cast<unsigned char>(c);
  }

  // term = "(" expression ")" | "[" expression-list "]" | "true" | "false" | bytes-const | int-const
  //      | call | method-call | variable
  ExprNode term() {
    checkStack();
    Mark start = at_;
    unsigned char first = next();
    if (first == '(') {
      endToken(plus(at_, 1));
      ExprNode inner = expression();
      expect(')');
      return inner;
    }
    if (first == '[') {
      endToken(plus(at_, 1));
      return make<E>(E::ArrayConst{expressionList(']'), range(start)});
    }
    if (first == 't' && acceptKeyword(Keyword::True)) return make<E>(E::BoolConst{true, range(start)});
    if (first == 'f' && acceptKeyword(Keyword::False)) return make<E>(E::BoolConst{false, range(start)});
    if (first == 'b' && byteAt(at_.byte + 1) == '\'') return bytesConst();
    if (first == '+' || first == '-' || isDecimalDigit(first)) return intConst();
    return namedTerm();
  }

  // call = name "(" expression-list ")"
  // method-call = ( "this" | name ) "." name "(" expression-list ")"
  // variable = "this" "." name | name "." name | name
  ExprNode namedTerm() {
    Mark start = at_;
    Mark nameEnd;
    std::string_view name = identifierAt(at_, nameEnd);
    if (name.empty()) return thisTerm(start);
    // One skip after the name serves every choice below.
    Mark afterName = skipped(nameEnd);
    unsigned char following = byteAt(afterName.byte);
    if (following == '(') {
      // A function is mostly called again and again, so the last one is kept interned.
      if (name != lastCallee_) lastCallee_ = InternedText(name);
      InternedText function = lastCallee_;  // the arguments may call others
      endTokenBefore(nameEnd, afterName);
      return make<E>(E::Call{function, argumentList(), range(start)});
    }
    // The receiver "this" is its four letters as plain text, even at the start of a longer name,
    // where a name character follows it: no method call then.
    if (following == '.' && !textAt(at_.byte, wordOf(Keyword::This)) && isMethodCall(nameEnd)) {
      return methodCall(start, nameEnd, false);
    }
    // A name that is not reserved is no "this", so the variable is the name or the name qualified.
    endTokenBefore(nameEnd, afterName);
    if (following == '.') return make<E>(E::Var{dottedName(start), range(start)});
    return make<E>(E::Var{std::string(name), range(start)});
  }

  // A term that begins with no name that is not reserved: "this" "." name as a variable or a method
  // call; anything else gives up, through the variable name.
  ExprNode thisTerm(const Mark& start) {
    constexpr std::size_t thisSize = wordOf(Keyword::This).size();
    if (!textAt(at_.byte, wordOf(Keyword::This))) return make<E>(E::Var{variableName(), range(start)});
    // A longer name would not be reserved and so have been read: the word here is "this" itself.
    Mark thisEnd = plus(at_, thisSize);
    Mark dot = skipped(thisEnd);
    if (byteAt(dot.byte) != '.') return make<E>(E::Var{variableName(), range(start)});
    Mark member = skipped(plus(dot, 1));
    Mark memberEnd;
    std::string_view memberName = identifierAt(member, memberEnd);
    if (memberName.empty()) giveUp();
    Mark afterMember = skipped(memberEnd);
    if (byteAt(afterMember.byte) == '(') return methodCall(start, thisEnd, true);
    endTokenBefore(memberEnd, afterMember);
    return make<E>(E::Var{joinedName(start, thisEnd, member, memberEnd), range(start)});
  }

  // receiver "." name argument-list, from `start`, the receiver ending at `receiverEnd`.
  ExprNode methodCall(const Mark& start, const Mark& receiverEnd, bool thisReceiver) {
    std::string receiver(textBetween(at_, receiverEnd));
    endToken(receiverEnd);
    expect('.');
    std::string method = expectName();
    std::vector<ExprNode> arguments = argumentList();
    if (thisReceiver) {
      return make<E>(E::Call{qualifiedName(contractName_, method), std::move(arguments), range(start)});
    }
    return make<E>(E::Dispatch{std::move(receiver), std::move(method), std::move(arguments), range(start)});
  }

  // qualifier "." name, read on after the qualifier, which begins at `from`, with the "." next. Its
  // text is the source's where nothing stands between the parts.
  std::string dottedName(const Mark& from) {
    Mark qualifierEnd = lastEnd_;
    endToken(plus(at_, 1));
    Mark nameStart = at_;
    Mark nameEnd;
    if (identifierAt(nameStart, nameEnd).empty()) giveUp();
    endToken(nameEnd);
    return joinedName(from, qualifierEnd, nameStart, nameEnd);
  }

  // The qualified name of the qualifier from `from` to `qualifierEnd` and the name from `nameStart`
  // to `nameEnd`: the source's text where the "." stands between them alone.
  std::string joinedName(const Mark& from, const Mark& qualifierEnd, const Mark& nameStart, const Mark& nameEnd) const {
    if (nameStart.byte == qualifierEnd.byte + 1) return std::string(textBetween(from, nameEnd));
    std::string_view qualifier = textBetween(from, qualifierEnd);
    std::string_view name = textBetween(nameStart, nameEnd);
    std::string dotted;
    dotted.reserve(qualifier.size() + 1 + name.size());
    dotted.append(qualifier).append(1, '.').append(name);
    return dotted;
  }

  // Whether "." name "(" follows `mark`, each after the skip.
  bool isMethodCall(Mark mark) const {
    skip(mark);
    if (byteAt(mark.byte) != '.') return false;
    mark = plus(mark, 1);
    skip(mark);
    Mark end;
    return !identifierAt(mark, end).empty() && followedBy(end, '(');
  }

  // argument-list = "(" expression-list ")"
  std::vector<ExprNode> argumentList() {
    expect('(');
    return expressionList(')');
  }

  // variable-name = "this" "." name | name "." name | name
  std::string variableName() {
    Mark start = at_;
    if (thisDotNext()) {
      endToken(plus(at_, wordOf(Keyword::This).size()));
      return dottedName(start);
    }
    std::string qualifier = expectName();
    if (next() != '.') return qualifier;
    return dottedName(start);
  }

  // ---- Statements ----

  // statement = declaration | new-statement | assignment | require | exit | if | block | loop | "***"
  StmtNode statement() {
    checkStack();
    Mark start = at_;
    if (typeAt() != nullptr || keywordAt(at_, Keyword::Auto)) return declaration(start);
    Mark firstEnd;
    std::string_view first = nameAt(at_, firstEnd);
    std::size_t firstRow = first.empty() ? notReserved : reservedRow(first);
    bool firstIsName = !first.empty() && firstRow == notReserved;
    if (firstIsName) {
      Mark second = firstEnd;
      skip(second);
      Mark secondEnd;
      if (!identifierAt(second, secondEnd).empty()) return newStatement(start);
    }
    // A variable name begins here: "this" "." or a name that is not reserved ("this_" is one).
    if (firstIsName || thisDotNext()) return assignment(start);
    // A name here is a reserved word, which has no "_": a keyword comes next exactly where it is that name.
    static_assert(reservedRowOf(Keyword::Require) != notReserved && reservedRowOf(Keyword::Exit) != notReserved &&
                  reservedRowOf(Keyword::If) != notReserved && reservedRowOf(Keyword::Loop) != notReserved);
    auto acceptWord = [&](Keyword word) {
      if (firstRow != reservedRowOf(word)) return false;
      endToken(firstEnd);
      return true;
    };
    if (acceptWord(Keyword::Require)) {
      ExprNode condition = parenthesised();
      expect(';');
      return make<St>(St::Require{std::move(condition), range(start)});
    }
    if (acceptWord(Keyword::Exit)) {
      ExprNode status = parenthesised();
      expect(';');
      return make<St>(St::Exit{std::move(status), range(start)});
    }
    if (acceptWord(Keyword::If)) return ifStatement(start);
    if (accept('{')) {
      std::vector<StmtNode> statements;
      while (!accept('}')) statements.push_back(statement());
      return make<St>(St::Block{std::move(statements), range(start)});
    }
    if (acceptWord(Keyword::Loop)) {
      expect('(');
      ExprNode count = intConst();
      expect(')');
      StmtNode body = statement();
      return make<St>(St::Loop{std::move(count), std::move(body), range(start)});
    }
    if (textAt(at_.byte, "***")) {
      Mark end = plus(at_, 3);
      while (byteAt(end.byte) == '*') end = plus(end, 1);
      endToken(end);
      return make<St>(St::CodeSeparator{range(start)});
    }
    giveUp();
  }

  // Whether the keyword "this" and "." come next.
  bool thisDotNext() const { return keywordAt(at_, Keyword::This) && followedBy(plus(at_, wordOf(Keyword::This).size()), '.'); }

  // "(" expression ")"
  ExprNode parenthesised() {
    expect('(');
    ExprNode inner = expression();
    expect(')');
    return inner;
  }

  // declared-type = type "[" integer-literal "]" | type
  Type declaredType() {
    Type element = expectType();
    if (!accept('[')) return element;
    mpz_class size = integerLiteral();
    expect(']');
    return arrayType(std::move(element), std::move(size));
  }

  // declaration-core = ( declared-type | "auto" ) name "=" expression ";"
  struct DeclarationCore {
    Type type;
    std::string name;
    ExprNode init;
  };
  DeclarationCore declarationCore() {
    Type type = acceptKeyword(Keyword::Auto) ? Type(Type::Void{}) : declaredType();
    std::string name = expectName();
    expect('=');
    ExprNode init = expression();
    expect(';');
    return DeclarationCore{std::move(type), std::move(name), std::move(init)};
  }

  StmtNode declaration(const Mark& start) {
    DeclarationCore core = declarationCore();
    return make<St>(St::Declare{std::move(core.type), std::move(core.name), std::move(core.init), range(start)});
  }

  // new-statement = name name "=" "new" name argument-list ";"
  StmtNode newStatement(const Mark& start) {
    std::string contract = expectName();
    std::string object = expectName();
    expect('=');
    expectKeyword(Keyword::New);
    std::string created = expectName();
    std::vector<ExprNode> arguments = argumentList();
    expect(';');
    return make<St>(St::New{Type(Type::ContractClass{std::move(contract)}), std::move(object),
                             Type(Type::ContractClass{std::move(created)}), std::move(arguments), range(start)});
  }

  // assignment = variable-name [ "[" integer-literal "]" ] "=" expression ";"
  StmtNode assignment(const Mark& start) {
    std::string target = variableName();
    std::optional<mpz_class> index;
    if (accept('[')) {
      index = integerLiteral();
      expect(']');
    }
    expect('=');
    ExprNode value = expression();
    expect(';');
    return make<St>(St::Assign{std::move(target), std::move(index), std::move(value), range(start)});
  }

  // if-statement = "if" "(" expression ")" statement [ "else" statement ]
  StmtNode ifStatement(const Mark& start) {
    ExprNode condition = parenthesised();
    StmtNode whenTrue = statement();
    StmtNode whenFalse;
    Mark elseStart = at_;
    if (acceptKeyword(Keyword::Else)) {
      StmtNode inner = statement();
      whenFalse = make<St>(St::Block{{std::move(inner)}, range(elseStart)});
    }
    return make<St>(St::If{std::move(condition), std::move(whenTrue), std::move(whenFalse), range(start)});
  }

  // ---- Declarations ----

  // import = "import" string-literal ";"
  std::string importDecl() {
    expectKeyword(Keyword::Import);
    std::string path = stringLiteral();
    expect(';');
    return path;
  }

  // param = declared-type name
  ParamNode param() {
    Mark start = at_;
    Type type = declaredType();
    std::string name = expectName();
    return make<Param<SourceRange>>(Param<SourceRange>{std::move(type), std::move(name), range(start)});
  }

  // parameter-list = [ param { "," param } ] ")"
  std::vector<ParamNode> parameterList() {
    std::vector<ParamNode> params;
    if (typeAt() != nullptr) {
      do {
        params.push_back(param());
      } while (accept(','));
    }
    expect(')');
    return params;
  }

  // contract = "contract" name "{" { param ";" } { static-property } [ constructor ] { function } "}"
  ContractPtr<SourceRange> contract() {
    Mark start = at_;
    expectKeyword(Keyword::Contract);
    std::string name = expectName();
    contractName_ = name;
    expect('{');
    std::vector<ParamNode> properties;
    while (typeAt() != nullptr) {
      properties.push_back(param());
      expect(';');
    }
    std::vector<StaticPtr<SourceRange>> statics;
    while (keywordAt(at_, Keyword::Static)) {
      Mark afterWord = plus(at_, wordOf(Keyword::Static).size());
      skip(afterWord);
      if (keywordAt(afterWord, Keyword::Function)) break;
      Mark staticStart = at_;
      endToken(plus(at_, wordOf(Keyword::Static).size()));
      DeclarationCore core = declarationCore();
      statics.push_back(make<Static<SourceRange>>(Static<SourceRange>{std::move(core.type), std::move(core.name), std::move(core.init),
                                                  range(staticStart)}));
    }
    ConstructorPtr<SourceRange> constructor;
    if (keywordAt(at_, Keyword::Constructor)) constructor = constructorDecl();
    std::vector<FunctionPtr<SourceRange>> functions;
    while (true) {
      if (acceptKeyword(Keyword::Public)) {
        functions.push_back(function(Visibility::Public, false));
      } else if (acceptKeyword(Keyword::Static)) {
        functions.push_back(function(Visibility::Private, true));
      } else if (keywordAt(at_, Keyword::Function)) {
        functions.push_back(function(Visibility::Private, false));
      } else {
        break;
      }
    }
    expect('}');
    contractName_.clear();
    return make<Contract<SourceRange>>(Contract<SourceRange>{std::move(name), std::move(properties), std::move(statics),
                                       std::move(constructor), std::move(functions), range(start)});
  }

  // constructor = "constructor" "(" parameter-list ")" "{" { statement } "}"
  ConstructorPtr<SourceRange> constructorDecl() {
    Mark start = at_;
    expectKeyword(Keyword::Constructor);
    expect('(');
    std::vector<ParamNode> params = parameterList();
    expect('{');
    std::vector<StmtNode> body;
    while (!accept('}')) body.push_back(statement());
    return make<Constructor<SourceRange>>(Constructor<SourceRange>{std::move(params), std::move(body), range(start)});
  }

  // function(V) = "function" name "(" parameter-list ")" [ ":" type ] "{" function-body(V)
  FunctionPtr<SourceRange> function(Visibility visibility, bool isStatic) {
    Mark start = at_;
    expectKeyword(Keyword::Function);
    std::string name = expectName();
    expect('(');
    std::vector<ParamNode> params = parameterList();
    Type returnType = Type::Bool{};
    if (visibility == Visibility::Private) {
      expect(':');
      returnType = expectType();
    }
    expect('{');
    BodyNode body = keywordAt(at_, Keyword::Asm) ? asmBody() : regularBody(visibility);
    return make<Function<SourceRange>>(Function<SourceRange>{contractName_ + "." + name, std::move(params), std::move(returnType),
                                       std::move(body), visibility, isStatic, range(start)});
  }

  // regular-body(Public) = statement { statement } "}"
  // regular-body(Private) = { statement } "return" expression ";" "}"
  BodyNode regularBody(Visibility visibility) {
    // Shared by every public body, so kept out of any one parse's arena.
    static const ExprNode constantTrue = std::make_shared<const E>(E::BoolConst{true, defaultRange});
    using Body = FuncBody<SourceRange>;
    std::vector<StmtNode> statements;
    if (visibility == Visibility::Public) {
      do {
        statements.push_back(statement());
      } while (!accept('}'));
      return make<Body>(Body::RegularBody{std::move(statements), constantTrue});
    }
    while (!acceptKeyword(Keyword::Return)) statements.push_back(statement());
    ExprNode returned = expression();
    expect(';');
    expect('}');
    return make<Body>(Body::RegularBody{std::move(statements), std::move(returned)});
  }

  // asm-body = "asm" "{" { "$" name | hex-byte { hex-byte } | "op_" word } "}" "}"
  BodyNode asmBody() {
    using A = Asm<SourceRange>;
    expectKeyword(Keyword::Asm);
    expect('{');
    std::vector<AsmPtr<SourceRange>> items;
    while (true) {
      Mark start = at_;
      unsigned char first = next();
      if (first == '$') {
        at_ = plus(at_, 1);
        std::string name = expectName();
        items.push_back(make<A>(A::CtorVar{std::move(name), range(start)}));
      } else if (isHexDigit(first)) {
        std::vector<std::uint8_t> bytes;
        Mark mark = at_;
        while (isHexDigit(byteAt(mark.byte))) bytes.push_back(hexByte(mark));
        endToken(mark);
        items.push_back(make<A>(A::Operand{std::move(bytes), range(start)}));
      } else if ((first | 0x20) == 'o' && (byteAt(at_.byte + 1) | 0x20) == 'p' && byteAt(at_.byte + 2) == '_') {
        Mark end = plus(at_, 3);
        while (isAlphaNumAt(end.byte)) step(end);
        if (end.byte == at_.byte + 3) giveUp();
        std::string name(textBetween(at_, end));
        endToken(end);
        items.push_back(make<A>(A::Operator{std::move(name), range(start)}));
      } else if (first >= 0x80) {
        giveUp();  // a character that folds to "o" would begin an opcode
      } else {
        break;
      }
    }
    expect('}');
    expect('}');
    return make<FuncBody<SourceRange>>(FuncBody<SourceRange>::AsmBody{std::move(items)});
  }

  SourceName sourceName_;  // interned once per file
  std::string_view text_;
  StackLimit stackLimit_;
  Mark at_;
  Mark lastEnd_;
  std::string contractName_;
  InternedText lastCallee_;
  NodeArena* arena_;  // where the nodes go; each node holds it
};

}  // namespace

std::optional<ProgramPtr<SourceRange>> parseProgramFast(const std::string& sourceName, std::string_view text) {
  try {
    return FastReader(sourceName, text).program();
  } catch (const GiveUp&) {
    return std::nullopt;
  }
}

}  // namespace tarnex
