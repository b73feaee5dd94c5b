#pragma once
// The token parsers of Tarnex on the parser combinators: the user state `ParserState` that every
// parse threads through, the token wrapper `lexeme` that skips the white space and comments after a
// token and records in `tokenEnds` where the token itself ended, and the tokens: punctuation, the
// code separator, operators, names and keywords, and the integer, number, bytes and string
// literals. Every token skips nothing before itself; raw matchers (`matchString`, `identifier`,
// `decimalInteger`, ...) skip nothing after themselves either and are read through `lexeme`.
// Character classes (support/Unicode.hpp) follow the general categories of Unicode 7.0.0. The failure reports of the
// tokens are part of what users read, so each token's expected items and labels are fixed here.
//
// The constant tokens are functions returning a parser built once (`punct(Punct::Semi)`,
// `identifier()`), so they may be used from other static initialisers.

#include <gmpxx.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/SourceRange.hpp"
#include "common/Utils.hpp"
#include "parse/TokenEnds.hpp"
#include "support/Combinators.hpp"
#include "support/Unicode.hpp"

namespace tarnex {

// ---- Parser state ----

// The parser's user state: `stateText` (the name of the contract being read, empty outside one) and
// `tokenEnds`, which maps the position after a token's trailing white space and comments to the
// position right after the token itself.
struct ParserState {
  std::string stateText;
  TokenEnds tokenEnds;

  friend bool operator==(const ParserState&, const ParserState&) = default;
};

// The state every parse starts from: both fields empty.
inline const ParserState initialParserState{};

// The parser type of every parser of the language.
template <class T>
using ParserOf = Parser<ParserState, T>;

// Tab stops are two columns apart in every position of a parse.
inline constexpr std::size_t parserTabWidth = 2;

// Runs `parser` over `text`, named `sourceName`, from `initialParserState` at line 1, column 1.
template <class T>
ParseResult<ParserState, T> parseText(const ParserOf<T>& parser, std::string sourceName, std::string_view text) {
  return runParser(parser, initialParserState, std::move(sourceName), text, parserTabWidth);
}

// The current source position inside a `fromSteps` body; consumes nothing.
SourcePos currentSourcePos(Steps<ParserState>& steps);

// `state` with the token end `key` -> `end` recorded.
ParserState recordTokenEnd(const ParserState& state, const SourcePos& key, const SourcePos& end);
// The same for two positions in the source named `sourceName`.
ParserState recordTokenEnd(const ParserState& state, SourceName sourceName, LineColumn key, LineColumn end);

// ---- White space and the token wrapper ----

// Skips white space, line comments ("//" to the line feed) and block comments ("/*" to the first
// "*/"), in any number; leaves no hints and adds no expected items. Fails, after consuming, only
// inside a block comment that the text does not close.
const ParserOf<Unit>& spaceConsumer();

// The token `p`: p, then the skip of white space and comments, then the token end recorded in
// `tokenEnds` (position after the skip -> position right after p). A failure of p passes unchanged;
// p's hints pass on only when the skip consumed nothing.
template <class T>
ParserOf<T> lexeme(ParserOf<T> p) {
  return fromSteps<ParserState, T>([p = std::move(p)](Steps<ParserState>& s) -> std::optional<T> {
    std::optional<T> value = s(p);
    if (!value) return std::nullopt;
    LineColumn end = s.lineColumn();
    if (!s(spaceConsumer())) return std::nullopt;
    LineColumn key = s.lineColumn();
    s.setUser(recordTokenEnd(s.user(), s.context().sourceName(), key, end));
    return value;
  });
}

// ---- Fixed texts and operators ----

// The fixed text `text`, compared exactly before anything is consumed; yields the text. A mismatch
// consumes nothing and expects the text as one token sequence.
ParserOf<std::string> matchString(std::string text);

// The punctuation of the language, and the fixed texts that open and close literals.
enum class Punct : std::uint8_t {
  LParen, RParen, LBracket, RBracket, LBrace, RBrace, Semi, Comma, Colon, Dot, Equals, HexPrefix, BytesOpen, Quote,
};

// The texts of the punctuation, in the order of `Punct`.
inline constexpr std::array<std::string_view, 14> punctTexts = {
    "(", ")", "[", "]", "{", "}", ";", ",", ":", ".", "=", "0x", "b'", "'"};

// The raw fixed text of `p` (`matchString`), yielding the text; built once.
const ParserOf<std::string>& rawPunct(Punct p);

// The token of `p`: its raw text through `lexeme`, value dropped; built once.
const ParserOf<Unit>& punct(Punct p);

// The code separator: "***" and any further '*', as one token.
const ParserOf<Unit>& codeSeparatorToken();

// Succeeds without consuming unless an operator character follows, which it reports as unexpected
// with nothing expected.
const ParserOf<Unit>& operatorChar();

// The operator `text` through `lexeme`, under the label "operator"; yields the text.
ParserOf<std::string> operatorSymbol(std::string text);

// Like `operatorSymbol`, but the text must not be followed directly by an operator character; if it
// is, the token fails without consuming, reporting that character after the text.
ParserOf<std::string> operatorSymbolStrict(std::string text);

// ---- Names and keywords ----

// One letter, under the label "letter".
const ParserOf<char32_t>& singleLetter();
// One alphanumeric character, under the label "alphanumeric character".
const ParserOf<char32_t>& singleAlphaNum();
// One or more alphanumeric characters, raw.
const ParserOf<std::string>& alphaNumWord();

// A raw name: a letter or "_", then alphanumeric characters and "_". A reserved word
// (`isReservedWord`, Keywords.hpp) fails, without consuming, with the message
// "keyword \"<word>\" cannot be an identifier" after the word.
const ParserOf<std::string>& identifier();

// The keyword token `word`: the word, not followed by an alphanumeric character, as one
// backtracking unit, through `lexeme`.
ParserOf<Unit> reserved(std::string word);

// ---- Literals ----

// One or more decimal digits "0"-"9", raw; label "integer" (the run carries "digit").
const ParserOf<mpz_class>& decimalInteger();
// One or more hexadecimal digits, raw; label "hexadecimal integer".
const ParserOf<mpz_class>& hexadecimalInteger();
// An unsigned integer token: "0x" and hexadecimal digits (both tokens), or decimal digits.
const ParserOf<mpz_class>& integerLiteral();
// The signed decimal form: an optional "+" or "-" with the skip after it, then decimal digits.
const ParserOf<mpz_class>& signedDecimal();
// An integer token of expressions: the hexadecimal form of `integerLiteral`, or `signedDecimal`.
const ParserOf<mpz_class>& numberLiteral();

// Two hexadecimal digits as one byte, raw; each digit under the label "hexadecimal digit".
const ParserOf<Byte>& hexByte();
// One or more directly following digit pairs, raw.
const ParserOf<ByteList>& hexDigits();
// The bytes literal b'...': "b'" and "'" are tokens, the digit pairs between them are not.
const ParserOf<ByteList>& bytesLiteral();

// A double-quoted string, raw, with backslash escapes decoded; yields the text between the quotes.
const ParserOf<std::string>& stringLiteral();
// One character of a string, under the label "literal character".
const ParserOf<char32_t>& stringCharacter();

// A decoded string character and the number of window characters it takes (escapes and trailing
// empty escapes "\&" included).
struct LiteralChar {
  char32_t character = 0;
  std::size_t length = 0;

  friend bool operator==(const LiteralChar&, const LiteralChar&) = default;
};

// The most characters one string character takes, escape and trailing empty escapes included.
inline constexpr std::size_t literalWindow = 10;

// Decodes the string character at the start of `window` (1 to `literalWindow` characters) using
// only those characters; nothing for an invalid escape.
std::optional<LiteralChar> decodeLiteralChar(std::u32string_view window);

}  // namespace tarnex
