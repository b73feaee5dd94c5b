// The small parsers below expressions: keywords, literals, types, variable names, parameters and
// properties, inline script items, imports, the ends of a few statements, and line recovery.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parse/ParserItems.hpp"

#include "support/Utf8.hpp"

namespace tarnex {

namespace {

using E = Expr<SourceRange>;
using St = Statement<SourceRange>;

}  // namespace

// ---- Narrowed choices ----

std::string_view leadingName(std::string_view rest) {
  std::size_t end = 0;
  while (end < rest.size()) {
    auto byte = static_cast<unsigned char>(rest[end]);
    if (byte < 0x80) {
      if (!(byte == '_' || isAsciiLetter(byte) || (end > 0 && isDecimalDigit(byte)))) break;
      ++end;
      continue;
    }
    std::size_t next = end;
    char32_t cp = decodeUtf8(rest, next);
    bool fits = cp == U'_' || (end == 0 ? isLetter(cp) : isAlphaNum(cp));
    if (!fits) break;
    end = next;
  }
  return rest.substr(0, end);
}

namespace {

// The first byte of the token after byte `at` of `rest`, past ASCII white space; none at the end.
std::optional<unsigned char> nextTokenByte(std::string_view rest, std::size_t at) {
  while (at < rest.size() && (rest[at] == ' ' || (rest[at] >= '\t' && rest[at] <= '\r'))) ++at;
  if (at == rest.size()) return std::nullopt;
  return static_cast<unsigned char>(rest[at]);
}

// Whether `byte` leaves the next token open: a comment or white space outside ASCII may come first.
bool isOpenByte(unsigned char byte) { return byte == '/' || byte >= 0x80; }

}  // namespace

bool mayContinueWith(std::string_view rest, std::size_t at, char c) {
  std::optional<unsigned char> next = nextTokenByte(rest, at);
  return next && (*next == static_cast<unsigned char>(c) || isOpenByte(*next));
}

bool mayBeMethodCall(std::string_view rest, std::size_t at) {
  std::optional<unsigned char> dot = nextTokenByte(rest, at);
  if (!dot || *dot != '.') return dot && isOpenByte(*dot);
  at = rest.find('.', at) + 1;
  std::optional<unsigned char> name = nextTokenByte(rest, at);
  if (!name || isOpenByte(*name)) return name.has_value();
  while (rest[at] == ' ' || (rest[at] >= '\t' && rest[at] <= '\r')) ++at;
  std::string_view method = leadingName(rest.substr(at));
  return !method.empty() && mayContinueWith(rest, at + method.size(), '(');
}

bool mayContinueWithName(std::string_view rest, std::size_t at) {
  std::optional<unsigned char> next = nextTokenByte(rest, at);
  if (!next) return false;
  unsigned char byte = *next;
  return byte == '_' || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || isOpenByte(byte);
}

SourcePos positionAt(ParseContext& ctx, InputState& in) {
  return sourcePosAt(ctx.sourceName(), ctx.lineColumn(in));
}

// ---- Keywords ----

const ParserOf<Unit>& keyword(Keyword word) {
  static const std::vector<ParserOf<Unit>> parsers = [] {
    std::vector<ParserOf<Unit>> out;
    for (std::string_view text : keywordWords) out.push_back(reserved(std::string(text)));
    return out;
  }();
  return parsers[static_cast<std::size_t>(word)];
}

const ParserOf<Unit>& typeKeyword(std::size_t index) {
  static const std::vector<ParserOf<Unit>> parsers = [] {
    std::vector<ParserOf<Unit>> out;
    for (const TypeKeyword& entry : typeKeywords()) out.push_back(reserved(std::string(entry.word)));
    return out;
  }();
  return parsers[index];
}

const ParserOf<std::string>& thisWord() {
  static const ParserOf<std::string> parser = matchString(std::string(wordOf(Keyword::This)));
  return parser;
}

// ---- Statement ends ----

// exitEnd = ";"
NodeParser<ParsedStatement> exitStatementEnd(ParsedExpr statusExpr) {
  return as(punct(Punct::Semi), AwaitingRange<ParsedStatement>([statusExpr = std::move(statusExpr)](SourceRange range) {
              return share<St>(St::Exit{statusExpr, std::move(range)});
            }));
}

// requireEnd = ";"
NodeParser<ParsedStatement> requireStatementEnd(ParsedExpr verifyExpr) {
  return as(punct(Punct::Semi), AwaitingRange<ParsedStatement>([verifyExpr = std::move(verifyExpr)](SourceRange range) {
              return share<St>(St::Require{verifyExpr, std::move(range)});
            }));
}

// codeSeparator = "***"
const NodeParser<ParsedStatement>& codeSeparatorStatement() {
  static const NodeParser<ParsedStatement> parser = as(
      codeSeparatorToken(),
      AwaitingRange<ParsedStatement>([](SourceRange range) { return share<St>(St::CodeSeparator{std::move(range)}); }));
  return parser;
}

// ---- Literals ----

namespace {

AwaitingRange<ParsedExpr> awaitingBool(bool value) {
  return [value](SourceRange range) { return share<E>(E::BoolConst{value, std::move(range)}); };
}

}  // namespace

// boolConst = "true" | "false"
const NodeParser<ParsedExpr>& boolConstParser() {
  static const NodeParser<ParsedExpr> parser =
      choice(as(keyword(Keyword::True), awaitingBool(true)), as(keyword(Keyword::False), awaitingBool(false)));
  return parser;
}

// intConst = numberLiteral
const NodeParser<ParsedExpr>& intConstParser() {
  static const NodeParser<ParsedExpr> parser = map(numberLiteral(), [](const mpz_class& number) {
    return AwaitingRange<ParsedExpr>([value = CompactInteger(number)](SourceRange range) {
      return share<E>(E::IntConst{value, std::move(range)});
    });
  });
  return parser;
}

// bytesConst = bytesLiteral
const NodeParser<ParsedExpr>& bytesConstParser() {
  static const NodeParser<ParsedExpr> parser = map(bytesLiteral(), [](ByteList bytes) {
    return AwaitingRange<ParsedExpr>([bytes = std::move(bytes)](SourceRange range) {
      return share<E>(E::BytesConst{bytes, std::move(range)});
    });
  });
  return parser;
}

// ---- Types ----

// type = "bool" | "int" | "bytes" | "PrivKey" | "PubKey" | "Ripemd160" | "Sha1" | "Sha256" | "Sig"
//      | "SigHashType" | "OpCodeType" | "SigHashPreimage"
const ParserOf<Type>& typeParser() {
  // The word test of each keyword makes the order harmless where one name begins another. Only
  // the keywords the text begins with are tried at first.
  static const ParserOf<Type> parser = narrowedChoice<Type>(
      std::nullopt,
      [] {
        std::vector<ParserOf<Type>> alternatives;
        for (std::size_t i = 0; i < typeKeywords().size(); ++i) {
          alternatives.push_back(as(typeKeyword(i), typeKeywords()[i].type));
        }
        return alternatives;
      }(),
      [](std::string_view rest) {
        std::uint32_t forms = 0;
        for (std::size_t i = 0; i < typeKeywords().size(); ++i) {
          if (rest.starts_with(typeKeywords()[i].word)) forms |= 1U << i;
        }
        return forms;
      });
  return parser;
}

const ParserOf<Type>& labelledTypeParser() {
  static const ParserOf<Type> parser = label("type", typeParser());
  return parser;
}

// arrayType = type "[" integerLiteral "]", committed after the "["
const ParserOf<Type>& arrayTypeParser() {
  static const ParserOf<Type> typeAndBracket = attempt(keepLeft(labelledTypeParser(), punct(Punct::LBracket)));
  static const ParserOf<Type> parser = fromSteps<ParserState, Type>([](Steps<ParserState>& s) -> std::optional<Type> {
    std::optional<Type> element = s(typeAndBracket);
    if (!element) return std::nullopt;
    std::optional<mpz_class> size = s(integerLiteral());
    if (!size || !s(punct(Punct::RBracket))) return std::nullopt;
    return arrayType(std::move(*element), std::move(*size));
  });
  return parser;
}

// declType = arrayType | type
const ParserOf<Type>& declTypeParser() {
  // The array form gives back its input unless "[" follows the type's word.
  static const ParserOf<Type> parser =
      narrowedChoice<Type>(std::nullopt, {arrayTypeParser(), labelledTypeParser()}, [](std::string_view rest) {
        std::string_view word = leadingName(rest);
        bool array = !word.empty() && mayContinueWith(rest, word.size(), '[');
        return array ? 3U : 2U;
      });
  return parser;
}

// ---- Variable names and parameters ----

// variableName = "this" "." name | name "." name | name
const ParserOf<std::string>& variableNameParser() {
  static const ParserOf<std::string> name = lexeme(identifier());
  // Each dotted form gives back its input until its "." is read, and is committed after it.
  static const ParserOf<Unit> thisDot = attempt(keepLeft(keyword(Keyword::This), punct(Punct::Dot)));
  static const ParserOf<std::string> nameDot = attempt(keepLeft(name, punct(Punct::Dot)));
  static const ParserOf<std::string> thisForm =
      fromSteps<ParserState, std::string>([](Steps<ParserState>& s) -> std::optional<std::string> {
        if (!s(thisDot)) return std::nullopt;
        std::optional<std::string> member = s(name);
        if (!member) return std::nullopt;
        return "this." + *member;
      });
  static const ParserOf<std::string> qualifiedForm =
      fromSteps<ParserState, std::string>([](Steps<ParserState>& s) -> std::optional<std::string> {
        std::optional<std::string> qualifier = s(nameDot);
        if (!qualifier) return std::nullopt;
        std::optional<std::string> member = s(name);
        if (!member) return std::nullopt;
        return *qualifier + "." + *member;
      });
  // Only the forms that can begin here are run at first: bit 0 the "this" form, bit 1 the
  // qualified form, bit 2 the plain name.
  static const ParserOf<std::string> parser =
      narrowedChoice<std::string>(std::nullopt, {thisForm, qualifiedForm, name}, [](std::string_view rest) {
        std::string_view word = leadingName(rest);
        std::uint32_t forms = 0;
        if (rest.starts_with(wordOf(Keyword::This))) forms |= 1U << 0;
        if (!word.empty() && mayContinueWith(rest, word.size(), '.')) forms |= 1U << 1;
        if (!word.empty()) forms |= 1U << 2;
        return forms;
      });
  return parser;
}

// variable = variableName
const NodeParser<ParsedExpr>& variableParser() {
  static const NodeParser<ParsedExpr> parser = map(variableNameParser(), [](std::string name) {
    return AwaitingRange<ParsedExpr>([name = std::move(name)](SourceRange range) {
      return share<E>(E::Var{name, std::move(range)});
    });
  });
  return parser;
}

// param = declType name
const NodeParser<ParsedParam>& paramParser() {
  static const ParserOf<std::string> name = lexeme(identifier());
  static const NodeParser<ParsedParam> parser = fromSteps<ParserState, AwaitingRange<ParsedParam>>(
      [](Steps<ParserState>& s) -> std::optional<AwaitingRange<ParsedParam>> {
        std::optional<Type> type = s(declTypeParser());
        if (!type) return std::nullopt;
        std::optional<std::string> paramName = s(name);
        if (!paramName) return std::nullopt;
        return AwaitingRange<ParsedParam>(
            [type = std::move(*type), paramName = std::move(*paramName)](SourceRange range) {
              return share<Param<SourceRange>>(Param<SourceRange>{type, paramName, std::move(range)});
            });
      });
  return parser;
}

// ---- Annotated leaves ----

const ParserOf<ParsedExpr>& annotatedBoolConst() {
  static const ParserOf<ParsedExpr> parser = withSourceRange(boolConstParser());
  return parser;
}
const ParserOf<ParsedExpr>& annotatedIntConst() {
  static const ParserOf<ParsedExpr> parser = withSourceRange(intConstParser());
  return parser;
}
const ParserOf<ParsedExpr>& annotatedBytesConst() {
  static const ParserOf<ParsedExpr> parser = withSourceRange(bytesConstParser());
  return parser;
}
const ParserOf<ParsedExpr>& annotatedVariable() {
  static const ParserOf<ParsedExpr> parser = withSourceRange(variableParser());
  return parser;
}
const ParserOf<ParsedParam>& annotatedParam() {
  static const ParserOf<ParsedParam> parser = withSourceRange(paramParser());
  return parser;
}

// ---- Contract properties ----

// property = param ";"
const ParserOf<ParsedParam>& propertyParser() {
  static const ParserOf<ParsedParam> parser = keepLeft(annotatedParam(), punct(Punct::Semi));
  return parser;
}

// properties = { property }
const ParserOf<std::vector<ParsedParam>>& propertyList() {
  static const ParserOf<std::vector<ParsedParam>> parser = many(propertyParser());
  return parser;
}

// ---- Inline script items ----

// ctorVar = "$" name, with nothing between them
const NodeParser<ParsedAsm>& ctorVarItem() {
  static const ParserOf<char32_t> dollar = character<ParserState>(U'$');
  static const ParserOf<std::string> name = lexeme(identifier());
  static const NodeParser<ParsedAsm> parser = fromSteps<ParserState, AwaitingRange<ParsedAsm>>(
      [](Steps<ParserState>& s) -> std::optional<AwaitingRange<ParsedAsm>> {
        if (!s(dollar)) return std::nullopt;
        std::optional<std::string> varName = s(name);
        if (!varName) return std::nullopt;
        return AwaitingRange<ParsedAsm>([varName = std::move(*varName)](SourceRange range) {
          return share<Asm<SourceRange>>(Asm<SourceRange>::CtorVar{varName, std::move(range)});
        });
      });
  return parser;
}

// operand = hexDigits
const NodeParser<ParsedAsm>& operandItem() {
  static const NodeParser<ParsedAsm> parser = map(lexeme(hexDigits()), [](ByteList bytes) {
    return AwaitingRange<ParsedAsm>([bytes = std::move(bytes)](SourceRange range) {
      return share<Asm<SourceRange>>(Asm<SourceRange>::Operand{bytes, std::move(range)});
    });
  });
  return parser;
}

// opcode = "op_" (any letter case) alphaNumWord, with nothing between them
const NodeParser<ParsedAsm>& opcodeItem() {
  static const ParserOf<std::string> prefix = fixedStringIgnoringCase<ParserState>("op_");
  static const ParserOf<std::string> word = lexeme(alphaNumWord());
  static const NodeParser<ParsedAsm> parser = fromSteps<ParserState, AwaitingRange<ParsedAsm>>(
      [](Steps<ParserState>& s) -> std::optional<AwaitingRange<ParsedAsm>> {
        std::optional<std::string> written = s(prefix);
        if (!written) return std::nullopt;
        std::optional<std::string> name = s(word);
        if (!name) return std::nullopt;
        return AwaitingRange<ParsedAsm>([opName = *written + *name](SourceRange range) {
          return share<Asm<SourceRange>>(Asm<SourceRange>::Operator{opName, std::move(range)});
        });
      });
  return parser;
}

// asmBodyEnd = "}"
ParserOf<ParsedBody> asmBodyEnd(std::vector<ParsedAsm> items) {
  return as(punct(Punct::RBrace), share<FuncBody<SourceRange>>(FuncBody<SourceRange>::AsmBody{std::move(items)}));
}

// ---- Error recovery ----

// skipLine = { character } lineEnd, up to the first line end, then white space and comments
const ParserOf<Unit>& skipLine() {
  static const ParserOf<std::string> lineEnd = label("end of line", choice(matchString("\n"), matchString("\r\n")));
  static const ParserOf<Unit> parser = skip(lexeme(skipManyTill(anyCharacter<ParserState>(), lineEnd)));
  return parser;
}

// ---- Imports ----

// import = "import" stringLiteral ";"
const ParserOf<std::string>& importParser() {
  static const ParserOf<std::string> path = lexeme(stringLiteral());
  static const ParserOf<std::string> parser =
      fromSteps<ParserState, std::string>([](Steps<ParserState>& s) -> std::optional<std::string> {
        if (!s(keyword(Keyword::Import))) return std::nullopt;
        std::optional<std::string> text = s(path);
        if (!text || !s(punct(Punct::Semi))) return std::nullopt;
        return text;
      });
  return parser;
}

// importListEnd = &"contract"
const ParserOf<Unit>& importListEnd() {
  static const ParserOf<Unit> parser = lookAhead(keyword(Keyword::Contract));
  return parser;
}

// imports = { import } &"contract", each import recovered to the end of its line. The end test only
// decides whether an import comes next: when no line end is left to recover to, the import's own
// error ends the list, not the test's (after "contracts", say, the test fails farther in).
const ParserOf<std::vector<std::optional<std::string>>>& importList() {
  static const ParserOf<std::vector<std::optional<std::string>>> parser =
      manyBefore(recoverLine(importParser()), importListEnd());
  return parser;
}

// blockListEnd = [ "}" ]
const ParserOf<std::optional<Unit>>& blockListEnd() {
  static const ParserOf<std::optional<Unit>> parser = optionally(punct(Punct::RBrace));
  return parser;
}

}  // namespace tarnex
