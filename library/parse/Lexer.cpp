// The token parsers of Tarnex and the syntax-error report.

#include "parse/Lexer.hpp"

#include <cstdint>

#include "support/Escapes.hpp"
#include "support/Unicode.hpp"
#include "support/Utf8.hpp"
#include "syntax/Keywords.hpp"

namespace tarnex {

// ---- Positions and the token wrapper ----

SourcePos currentSourcePos(Steps<ParserState>& steps) {
  return sourcePosAt(steps.context().sourceName(), steps.lineColumn());
}

// The given state stays as it was: the insert is made on a const map and its result goes into the
// copy. A caller that still holds the old state can go back to it, and the end recorded here is
// then dropped with the copy.
ParserState recordTokenEnd(const ParserState& state, const SourcePos& key, const SourcePos& end) {
  ParserState out = state;
  out.tokenEnds = state.tokenEnds.insert(key, end);
  return out;
}

ParserState recordTokenEnd(const ParserState& state, SourceName sourceName, LineColumn key, LineColumn end) {
  ParserState out = state;
  out.tokenEnds = state.tokenEnds.insert(sourceName, key, end);
  return out;
}

// ---- White space and comments ----

// spaceConsumer = { whiteSpace | lineComment | blockComment }, each alternative hidden, where
//   whiteSpace = white-space character { white-space character }
//   lineComment = "//" { character other than line feed }
//   blockComment = "/*" { character } "*/", ended by the first "*/"
// Scanned in one pass: every alternative is hidden, so the skip leaves no hints and adds no expected
// item, and its only failure is an unterminated block comment, which fails after consuming at the
// end of the text expecting "*/".
const ParserOf<Unit>& spaceConsumer() {
  static const ItemSet closing = ItemSet::of(ReportItem::tokens("*/"));
  static const ParserOf<Unit> parser =
      makeParser<ParserState, Unit>([](ParseContext& ctx, const InputState& in, const ParserState&) {
        using Out = Outcome<ParserState, Unit>;
        std::string_view text = ctx.text();
        InputState at = in;
        while (!ctx.atEnd(at)) {
          char32_t cp = ctx.peek(at);
          if (isWhiteSpace(cp)) {
            at = ctx.advance(at);
            continue;
          }
          // A '/' in the last byte of the text cannot open a comment, and the bound keeps the read
          // of the next byte inside the text. Looking at one byte is enough, because '/' and '*'
          // are single bytes in UTF-8 and never occur inside a longer character. A slash that
          // opens no comment is left for the next token.
          if (cp != U'/' || at.byteIndex + 1 >= text.size()) break;
          char next = text[at.byteIndex + 1];
          if (next == '/') {
            // Stops in front of the line feed, which the next round of the outer loop examines. A
            // comment on the last line may end with the text instead.
            at = ctx.advance(at, 2);
            while (!ctx.atEnd(at) && ctx.peek(at) != U'\n') at = ctx.advance(at);
            continue;
          }
          if (next != '*') break;
          at = ctx.advance(at, 2);
          while (true) {
            if (ctx.atEnd(at)) return Out::failure(true, Report::items(at.offset, Unexpected::endOfInput(), closing), at);
            if (ctx.lookAheadText(at, 2) == "*/") {
              at = ctx.advance(at, 2);
              break;
            }
            at = ctx.advance(at);
          }
        }
        // A skip over nothing must be reported as not consuming, because the hints of the token
        // before it survive in `lexeme` only in that case.
        return Out::success(at.offset != in.offset, Unit{}, at);
      });
  return parser;
}

// ---- Fixed texts ----

ParserOf<std::string> matchString(std::string text) { return fixedString<ParserState>(std::move(text)); }

// The enumerator's value is the index into the texts, so `Punct` and `punctTexts` must keep the
// same order: `Punct::HexPrefix` is 11 and entry 11 is "0x". The index is not checked.
const ParserOf<std::string>& rawPunct(Punct p) {
  static const std::vector<ParserOf<std::string>> parsers = [] {
    std::vector<ParserOf<std::string>> out;
    for (std::string_view text : punctTexts) out.push_back(matchString(std::string(text)));
    return out;
  }();
  return parsers[static_cast<std::size_t>(p)];
}

const ParserOf<Unit>& punct(Punct p) {
  static const std::vector<ParserOf<Unit>> parsers = [] {
    std::vector<ParserOf<Unit>> out;
    for (std::size_t i = 0; i < punctTexts.size(); ++i) out.push_back(skip(lexeme(rawPunct(static_cast<Punct>(i)))));
    return out;
  }();
  return parsers[static_cast<std::size_t>(p)];
}

// The run of stars is taken greedily, so "*****" is one separator and not a separator with two
// stars left over. White space ends the run.
const ParserOf<Unit>& codeSeparatorToken() {
  // codeSeparator = "***" { "*" }
  static const ParserOf<Unit> parser =
      skip(lexeme(keepLeft(matchString("***"), skipMany(character<ParserState>(U'*')))));
  return parser;
}

// ---- Operators ----

const ParserOf<Unit>& operatorChar() {
  static const ParserOf<Unit> parser = notFollowedBy(satisfy<ParserState>(isOperatorChar));
  return parser;
}

// What follows the text is not looked at: `operatorSymbol("<")` matches the start of "<=" and
// leaves the "=". Where a longer operator begins with the same text, try the longer one first or
// use `operatorSymbolStrict`.
ParserOf<std::string> operatorSymbol(std::string text) {
  return label("operator", lexeme(matchString(std::move(text))));
}

// The backtracking covers the text and the guard but not the skip after them, so an unclosed block
// comment behind the operator still fails after consuming.
ParserOf<std::string> operatorSymbolStrict(std::string text) {
  // The guard's failure lies after the text and is given back whole, outside the label.
  return lexeme(attempt(label("operator", keepLeft(matchString(std::move(text)), operatorChar()))));
}

// ---- Names and keywords ----

const ParserOf<char32_t>& singleLetter() {
  static const ParserOf<char32_t> parser = label("letter", satisfy<ParserState>(isLetter));
  return parser;
}

const ParserOf<char32_t>& singleAlphaNum() {
  static const ParserOf<char32_t> parser = label("alphanumeric character", satisfy<ParserState>(isAlphaNum));
  return parser;
}

const ParserOf<std::string>& alphaNumWord() {
  static const ParserOf<std::string> parser =
      map(some(singleAlphaNum()), [](std::vector<char32_t>&& cps) { return fromCodePoints(std::u32string(cps.begin(), cps.end())); });
  return parser;
}

// identifier = ( letter | "_" ) { alphanumeric | "_" }, not a reserved word
// Scanned directly with the reports of that rule: the first character expects "_" and "letter", and
// the run leaves the hint group {"_", "alphanumeric character"} where it stops. A reserved word
// fails with its message after the word, without consuming.
const ParserOf<std::string>& identifier() {
  static const ItemSet firstExpected =
      ItemSet::unite(ItemSet::of(ReportItem::label("letter")), ItemSet::of(ReportItem::tokens("_")));
  static const Hints restHints = Hints::group(
      ItemSet::unite(ItemSet::of(ReportItem::label("alphanumeric character")), ItemSet::of(ReportItem::tokens("_"))));
  static const ParserOf<std::string> parser =
      makeParser<ParserState, std::string>([](ParseContext& ctx, const InputState& in, const ParserState&) {
        using Out = Outcome<ParserState, std::string>;
        if (ctx.atEnd(in)) return Out::failure(false, Report::items(in.offset, Unexpected::endOfInput(), firstExpected), in);
        char32_t first = ctx.peek(in);
        if (first != U'_' && !isLetter(first)) {
          return Out::failure(false, Report::items(in.offset, ctx.unexpectedAt(in), firstExpected), in);
        }
        InputState at = ctx.advance(in);
        while (!ctx.atEnd(at)) {
          char32_t cp = ctx.peek(at);
          if (cp != U'_' && !isAlphaNum(cp)) break;
          at = ctx.advance(at);
        }
        // Cut out by byte index, not by character offset, since a letter may take several bytes.
        std::string word(ctx.text().substr(in.byteIndex, at.byteIndex - in.byteIndex));
        // The test sees the whole word, so a longer name that merely starts with a reserved word
        // is not refused for that.
        if (isReservedWord(word)) {
          return Out::failure(false, Report::message(at.offset, "keyword \"" + word + "\" cannot be an identifier"), in);
        }
        // The hints name what could still have continued the word. With "foo;" they reach the
        // report of whatever fails at the semicolon; with "foo ;" `lexeme` drops them, because the
        // skip consumed the blank.
        return Out::success(true, std::move(word), at, restHints);
      });
  return parser;
}

// The guard makes `reserved("contract")` fail on "contracts" with nothing consumed, so another
// alternative can still read that text as a name.
ParserOf<Unit> reserved(std::string word) {
  // keyword = word, not followed by an alphanumeric character
  return skip(lexeme(attempt(keepLeft(matchString(std::move(word)), notFollowedBy(singleAlphaNum())))));
}

// ---- Integer literals ----

namespace {

// The base is passed explicitly because GMP's base 0 would read a leading zero as octal: "010"
// must give 10 here. The callers hand over runs of at least one digit that fit the base; GMP
// throws on other text.
mpz_class integerOf(const std::string& digits, int base) { return mpz_class(digits, base); }

// hexForm = "0x" hexadecimalInteger, both tokens
const ParserOf<mpz_class>& hexadecimalForm() {
  // As "0x" is a token of its own, white space or a comment may follow it: "0x ff" is 255. Once
  // "0x" is read there is no way back to the decimal form, so "0x" without digits is an error and
  // not the number 0.
  static const ParserOf<mpz_class> parser = keepRight(lexeme(rawPunct(Punct::HexPrefix)), lexeme(hexadecimalInteger()));
  return parser;
}

}  // namespace

const ParserOf<mpz_class>& decimalInteger() {
  static const ParserOf<mpz_class> parser =
      label("integer", map(takeWhile1<ParserState>(isDecimalDigit, "digit"),
                           [](std::string&& digits) { return integerOf(digits, 10); }));
  return parser;
}

const ParserOf<mpz_class>& hexadecimalInteger() {
  static const ParserOf<mpz_class> parser =
      label("hexadecimal integer",
            map(takeWhile1<ParserState>(isHexDigit), [](std::string&& digits) { return integerOf(digits, 16); }));
  return parser;
}

// The hexadecimal form has to come first: the decimal form would read the 0 of "0x1f" and stop at
// the x. For "07" the fixed text "0x" does not match and consumes nothing, so the decimal form
// reads 7.
const ParserOf<mpz_class>& integerLiteral() {
  // integerLiteral = "0x" hexadecimalInteger | decimalInteger
  static const ParserOf<mpz_class> parser = choice(hexadecimalForm(), lexeme(decimalInteger()));
  return parser;
}

const ParserOf<mpz_class>& signedDecimal() {
  // signedDecimal = [ ( "+" | "-" ) skip ] decimalInteger
  static const ParserOf<bool> sign =
      choice(keepLeft(as(character<ParserState>(U'+'), false), spaceConsumer()),
             keepLeft(as(character<ParserState>(U'-'), true), spaceConsumer()));
  // The sign parser yields true for a minus, and a missing sign counts as a plus: "- 12" gives
  // -12, "+12" and "12" give 12. The skip after the sign is the bare `spaceConsumer`, so no token
  // end is recorded for the sign itself.
  static const ParserOf<mpz_class> parser = mapTuple(
      sequence(optionally(sign), lexeme(decimalInteger())),
      [](std::optional<bool> negative, mpz_class value) -> mpz_class { return negative.value_or(false) ? -value : value; });
  return parser;
}

const ParserOf<mpz_class>& numberLiteral() {
  // numberLiteral = "0x" hexadecimalInteger | signedDecimal
  static const ParserOf<mpz_class> parser = choice(hexadecimalForm(), signedDecimal());
  return parser;
}

// ---- Bytes literals ----

const ParserOf<Byte>& hexByte() {
  static const ParserOf<char32_t> digit = label("hexadecimal digit", satisfy<ParserState>(isHexDigit));
  // The first digit is the high half: "4f" gives 4 * 16 + 15 = 79, and "ff" the largest value,
  // 255. A lone digit fails after consuming, so the repetitions built on this parser fail on an
  // odd number of digits instead of stopping before the last one.
  static const ParserOf<Byte> parser = mapTuple(sequence(digit, digit), [](char32_t high, char32_t low) {
    return static_cast<Byte>(hexDigitValue(high) * 16 + hexDigitValue(low));
  });
  return parser;
}

const ParserOf<ByteList>& hexDigits() {
  static const ParserOf<ByteList> parser = some(hexByte());
  return parser;
}

// The empty literal b'' yields an empty list. White space may follow the opening "b'", which is a
// token, but not a digit pair: b' 0a' is read, b'0a ' is not.
const ParserOf<ByteList>& bytesLiteral() {
  // bytesLiteral = "b'" { hexByte } "'"
  static const ParserOf<ByteList> parser =
      keepRight(lexeme(rawPunct(Punct::BytesOpen)), keepLeft(many(hexByte()), lexeme(rawPunct(Punct::Quote))));
  return parser;
}

// ---- String literal ----

std::optional<LiteralChar> decodeLiteralChar(std::u32string_view window) {
  if (window.empty()) return std::nullopt;
  LiteralChar out;
  if (window[0] != U'\\') {
    out = {window[0], 1};
  } else {
    auto decoded = decodeEscape(window.substr(1), true);
    if (!decoded) return std::nullopt;
    // The escape decoder gets the window without the backslash, so its length is one short of what
    // the source character takes.
    out = {decoded->character, decoded->length + 1};
  }
  // Empty escapes are taken with the character before them, since they stand for no character of
  // their own. For the window a\&b the length grows from 1 to 3 and the result is still a.
  while (out.length + 2 <= window.size() && window[out.length] == U'\\' && window[out.length + 1] == U'&') {
    out.length += 2;
  }
  return out;
}

const ParserOf<char32_t>& stringCharacter() {
  static const ParserOf<char32_t> raw =
      makeParser<ParserState, char32_t>([](ParseContext& ctx, const InputState& in, const ParserState&) {
        using Out = Outcome<ParserState, char32_t>;
        if (ctx.atEnd(in)) return Out::failure(false, Report::items(in.offset, Unexpected::endOfInput(), {}), in);
        // The window is converted to code points so that the decoded length counts characters, the
        // unit in which `advance` moves. It is not empty here, as the end of the text was handled
        // above.
        std::u32string window = toCodePoints(ctx.lookAheadText(in, literalWindow));
        std::optional<LiteralChar> decoded = decodeLiteralChar(window);
        if (!decoded) return Out::failure(false, Report::items(in.offset, ctx.unexpectedAt(in), {}), in);
        return Out::success(true, decoded->character, ctx.advance(in, decoded->length));
      });
  static const ParserOf<char32_t> parser = label("literal character", raw);
  return parser;
}

const ParserOf<std::string>& stringLiteral() {
  // stringLiteral = '"' { stringCharacter } '"', the closing quote tried first
  static const ParserOf<char32_t> quote = character<ParserState>(U'"');
  // The quote must be tried before each character, because `stringCharacter` would accept a plain
  // '"' as well. An escaped quote starts with its backslash, so it does not end the string. The
  // parts are raw, so blanks and "//" between the quotes belong to the text.
  static const ParserOf<std::string> parser =
      keepRight(quote, map(manyTill(stringCharacter(), quote),
                           [](std::vector<char32_t>&& cps) { return fromCodePoints(std::u32string(cps.begin(), cps.end())); }));
  return parser;
}

}  // namespace tarnex
