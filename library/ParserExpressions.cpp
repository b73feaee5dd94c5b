// The expression grammar: the operator table over the terms, the postfix index and slice, calls,
// array literals and method calls. The terms and postfix operators read nested expressions through
// `expressionRef`, which looks `expressionEntry` up when it runs, so the parsers can be built before
// the expression parser exists.

#include "ParserExpressions.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/Utf8.hpp"

namespace tarnex {

namespace {

using E = Expr<SourceRange>;

// `expressionEntry`, looked up each time it runs.
const ParserOf<ParsedExpr>& expressionRef() {
  static const ParserOf<ParsedExpr> parser =
      deferred([]() -> const ParserOf<ParsedExpr>& { return expressionEntry(); });
  return parser;
}

// ---- Operator table entries ----

// An operator text with the parser of its plain or strict form. Every operator token begins with
// the first byte of its text, which lets the expression builder pass over a row at once.
struct Symbol {
  std::string first;
  ParserOf<std::string> parser;
};
Symbol plain(const std::string& text) { return {text.substr(0, 1), operatorSymbol(text)}; }
Symbol strict(const std::string& text) { return {text.substr(0, 1), operatorSymbolStrict(text)}; }

using ExprOperator = Operator<ParserState, ParsedExpr>;

ExprOperator prefixEntry(UnaryOp op, Symbol symbol) {
  return ExprOperator::prefix(unaryOperator(op, std::move(symbol.parser))).startingWith(symbol.first);
}

ExprOperator leftEntry(BinaryOp op, Symbol symbol) {
  return ExprOperator::infixLeft(binaryOperator(op, std::move(symbol.parser))).startingWith(symbol.first);
}

// The function operand -> `Slice` with the bounds read and `range`.
UnaryNodeFunction<ParsedExpr> sliceNode(std::optional<ParsedExpr> start, std::optional<ParsedExpr> end,
                                        SourceRange range) {
  return [start = start.value_or(nullptr), end = end.value_or(nullptr), range = std::move(range)](ParsedExpr operand) {
    return share<E>(E::Slice{std::move(operand), start, end, range});
  };
}

// The function operand -> `ArrayIndex` with the index read and `range`.
UnaryNodeFunction<ParsedExpr> indexNode(ParsedExpr index, SourceRange range) {
  return [index = std::move(index), range = std::move(range)](ParsedExpr operand) {
    return share<E>(E::ArrayIndex{std::move(operand), index, range});
  };
}

}  // namespace

// ---- Narrowed choices ----

std::string_view leadingName(std::string_view rest) {
  std::size_t end = 0;
  while (end < rest.size()) {
    auto byte = static_cast<unsigned char>(rest[end]);
    if (byte < 0x80) {
      // ASCII letters are exactly 'A'-'Z' and 'a'-'z', and its only other alphanumerics the digits.
      bool letter = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
      bool digit = byte >= '0' && byte <= '9';
      if (!(byte == '_' || letter || (end > 0 && digit))) break;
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
  LineColumn at = ctx.lineColumn(in);
  return SourcePos{sourceNameOf(ctx), static_cast<decltype(SourcePos::sourceLine)>(at.line),
                   static_cast<decltype(SourcePos::sourceColumn)>(at.column)};
}

// ---- Operator builders ----

// negation = "-", not followed by a decimal integer
const ParserOf<std::string>& negationSymbol() {
  // "-" before a number belongs to the integer literal, so the whole attempt is given back.
  static const ParserOf<std::string> parser =
      attempt(keepLeft(operatorSymbol("-"), notFollowedBy(lexeme(decimalInteger()))));
  return parser;
}

// conditional = "?" ... ":" ...; the node takes the range of the "?"
const ParserOf<ParserOf<TernaryNodeFunction<ParsedExpr>>>& ternaryOperator() {
  static const ParserOf<std::string> colonSymbol = operatorSymbol(":");
  static const ParserOf<ParserOf<TernaryNodeFunction<ParsedExpr>>> parser =
      withOperatorRange(operatorSymbol("?"), [](SourceRange range) {
        return as(
            colonSymbol,
            TernaryNodeFunction<ParsedExpr>([range = std::move(range)](ParsedExpr condition, ParsedExpr whenTrue,
                                                                       ParsedExpr whenFalse) {
              return share<E>(E::TernaryExpr{std::move(condition), std::move(whenTrue), std::move(whenFalse), range});
            }));
      });
  return parser;
}

// ---- Postfix index and slice ----

// slice = "[" [ expression ] ":" [ expression ] "]", committed after the ":"
const ParserOf<UnaryNodeFunction<ParsedExpr>>& slicePostfix() {
  static const ParserOf<std::optional<ParsedExpr>> start =
      attempt(keepRight(lbracket(), keepLeft(optionalExpression(), colon())));
  static const ParserOf<UnaryNodeFunction<ParsedExpr>> parser = fromSteps<ParserState, UnaryNodeFunction<ParsedExpr>>(
      [](Steps<ParserState>& s) -> std::optional<UnaryNodeFunction<ParsedExpr>> {
        SourcePos from = currentSourcePos(s);
        std::optional<std::optional<ParsedExpr>> low = s(start);
        if (!low) return std::nullopt;
        std::optional<std::optional<ParsedExpr>> high = s(optionalExpression());
        if (!high || !s(rbracket())) return std::nullopt;
        return sliceNode(std::move(*low), std::move(*high),
                         SourceRange{std::move(from), currentSourcePos(s), std::nullopt});
      });
  return parser;
}

// index = "[" expression "]", committed after the "["
const ParserOf<UnaryNodeFunction<ParsedExpr>>& indexPostfix() {
  static const ParserOf<UnaryNodeFunction<ParsedExpr>> parser = fromSteps<ParserState, UnaryNodeFunction<ParsedExpr>>(
      [](Steps<ParserState>& s) -> std::optional<UnaryNodeFunction<ParsedExpr>> {
        SourcePos from = currentSourcePos(s);
        if (!s(lbracket())) return std::nullopt;
        std::optional<ParsedExpr> index = s(expressionRef());
        if (!index || !s(rbracket())) return std::nullopt;
        return indexNode(std::move(*index), SourceRange{std::move(from), currentSourcePos(s), std::nullopt});
      });
  return parser;
}

// postfix = slice | index
//
// The slice undoes itself when no ":" follows its start bound, and the index then reads the same
// expression again; nested indexes would double the work per level. This parser reads the "[" and
// the expression after it once and decides afterwards, with the outcome the two would give:
// - the expression succeeds: ":" makes a slice, else "]" an index; a failure of both merges their
//   reports, each with the expression's hints;
// - the expression fails (report R): the start bound is absent, leaving R's expected items as hints
//   when R lies right after the "["; ":" makes a slice, else the failure is the index's, R, merged
//   with that of the ":".
const ParserOf<UnaryNodeFunction<ParsedExpr>>& bracketPostfix() {
  static const ParserOf<bool> colonOrClose = choice(as(colon(), true), as(rbracket(), false));
  static const ParserOf<UnaryNodeFunction<ParsedExpr>> parser = makeParser<
      ParserState, UnaryNodeFunction<ParsedExpr>>([](ParseContext& ctx, const InputState& in, const ParserState& user) {
    using Value = UnaryNodeFunction<ParsedExpr>;
    Steps<ParserState> seq(ctx, in, user);
    InputState beginning = in;
    SourcePos from = positionAt(ctx, beginning);
    auto position = [&ctx, &seq]() {
      InputState here = seq.input();
      return positionAt(ctx, here);
    };
    if (!seq(lbracket())) return seq.finish<Value>(std::nullopt);
    Outcome<ParserState, ParsedExpr> bound = expressionEntry().run(ctx, seq.input(), seq.user());
    std::optional<ParsedExpr> start;
    std::optional<bool> isSlice;
    if (bound.ok()) {
      start = seq.add(std::move(bound));
      isSlice = seq(colonOrClose);
    } else {
      seq.addHints(hintsOfFailure(bound.report, seq.input().offset));
      ParserOf<bool> indexFailure = makeParser<ParserState, bool>(
          [report = bound.report, where = bound.input](ParseContext&, const InputState&, const ParserState&) {
            return Outcome<ParserState, bool>::failure(false, report, where);
          });
      isSlice = seq(choice(as(colon(), true), indexFailure));
    }
    if (!isSlice) return seq.finish<Value>(std::nullopt);
    if (!*isSlice) return seq.finish<Value>(indexNode(std::move(*start), SourceRange{from, position(), std::nullopt}));
    std::optional<std::optional<ParsedExpr>> end = seq(optionalExpression());
    if (!end || !seq(rbracket())) return seq.finish<Value>(std::nullopt);
    return seq.finish<Value>(sliceNode(std::move(start), std::move(*end), SourceRange{from, position(), std::nullopt}));
  });
  return parser;
}

// ---- Operator table ----

const std::vector<OperatorRow<ParserState, ParsedExpr>>& operatorTable() {
  static const std::vector<OperatorRow<ParserState, ParsedExpr>> table = {
      {ExprOperator::postfix(bracketPostfix()).startingWith("[")},
      {prefixEntry(UnaryOp::Negate, Symbol{"-", negationSymbol()}), prefixEntry(UnaryOp::Not, plain("!")),
       prefixEntry(UnaryOp::Invert, plain("~"))},
      {leftEntry(BinaryOp::Mul, plain("*")), leftEntry(BinaryOp::Div, plain("/")),
       leftEntry(BinaryOp::Mod, plain("%"))},
      {leftEntry(BinaryOp::Add, strict("+")), leftEntry(BinaryOp::Sub, plain("-"))},
      {leftEntry(BinaryOp::LShift, plain("<<")), leftEntry(BinaryOp::RShift, plain(">>"))},
      {leftEntry(BinaryOp::LessThan, strict("<")), leftEntry(BinaryOp::LessThanOrEqual, plain("<=")),
       leftEntry(BinaryOp::GreaterThan, strict(">")), leftEntry(BinaryOp::GreaterThanOrEqual, plain(">="))},
      {leftEntry(BinaryOp::Equal, plain("==")), leftEntry(BinaryOp::Neq, plain("!="))},
      {leftEntry(BinaryOp::And, strict("&"))},
      {leftEntry(BinaryOp::Xor, plain("^"))},
      {leftEntry(BinaryOp::Or, strict("|"))},
      {leftEntry(BinaryOp::BoolAnd, plain("&&"))},
      {leftEntry(BinaryOp::BoolOr, plain("||"))},
      {ExprOperator::ternaryRight(ternaryOperator()).startingWith("?")},
  };
  return table;
}

// ---- Expression entries ----

const ParserOf<ParsedExpr>& expressionParser() {
  static const ParserOf<ParsedExpr> parser = makeExprParser(termParser(), operatorTable());
  return parser;
}

const ParserOf<ParsedExpr>& expressionEntry() {
  static const ParserOf<ParsedExpr> parser = labelled("expression", expressionParser());
  return parser;
}

const ParserOf<std::optional<ParsedExpr>>& optionalExpression() {
  static const ParserOf<std::optional<ParsedExpr>> parser = optionally(attempt(expressionRef()));
  return parser;
}

// ---- Calls and array literals ----

// expressionList = [ expression { "," expression } ]
const ParserOf<std::vector<ParsedExpr>>& expressionList() {
  static const ParserOf<std::vector<ParsedExpr>> parser = sepBy(expressionRef(), comma());
  return parser;
}

// argumentList = "(" expressionList ")"
const ParserOf<std::vector<ParsedExpr>>& argumentList() {
  static const ParserOf<std::vector<ParsedExpr>> parser =
      between(lexeme(strLParen()), lexeme(strRParen()), expressionList());
  return parser;
}

// call = name argumentList, given back whole on failure
const NodeParser<ParsedExpr>& callParser() {
  static const ParserOf<std::string> name = lexeme(identifier());
  static const NodeParser<ParsedExpr> parser = attempt(fromSteps<ParserState, AwaitingRange<ParsedExpr>>(
      [](Steps<ParserState>& s) -> std::optional<AwaitingRange<ParsedExpr>> {
        std::optional<std::string> function = s(name);
        if (!function) return std::nullopt;
        std::optional<std::vector<ParsedExpr>> arguments = s(argumentList());
        if (!arguments) return std::nullopt;
        return AwaitingRange<ParsedExpr>(
            [function = std::move(*function), arguments = std::move(*arguments)](SourceRange range) {
              return share<E>(E::Call{function, arguments, std::move(range)});
            });
      }));
  return parser;
}

// arrayLiteral = "[" expressionList "]", given back whole on failure
const NodeParser<ParsedExpr>& arrayLiteralParser() {
  static const NodeParser<ParsedExpr> parser = attempt(map(
      between(lexeme(strLBracket()), lexeme(strRBracket()), expressionList()), [](std::vector<ParsedExpr> elements) {
        return AwaitingRange<ParsedExpr>([elements = std::move(elements)](SourceRange range) {
          return share<E>(E::ArrayConst{elements, std::move(range)});
        });
      }));
  return parser;
}

// methodCall = ( "this" | name ) "." name argumentList, given back whole on failure
const NodeParser<ParsedExpr>& dispatchParser() {
  // "this" is matched as plain text: "thisValue" takes its first four letters and then lacks the ".".
  static const ParserOf<std::string> receiver = choice(lexeme(thisWord()), lexeme(identifier()));
  static const ParserOf<std::string> name = lexeme(identifier());
  static const NodeParser<ParsedExpr> parser = attempt(fromSteps<ParserState, AwaitingRange<ParsedExpr>>(
      [](Steps<ParserState>& s) -> std::optional<AwaitingRange<ParsedExpr>> {
        const std::string contractName = s.user().stateText;
        std::optional<std::string> object = s(receiver);
        if (!object || !s(dot())) return std::nullopt;
        std::optional<std::string> method = s(name);
        if (!method) return std::nullopt;
        std::optional<std::vector<ParsedExpr>> arguments = s(argumentList());
        if (!arguments) return std::nullopt;
        if (*object == "this") {
          return AwaitingRange<ParsedExpr>(
              [function = qualifiedName(contractName, *method), arguments = std::move(*arguments)](SourceRange range) {
                return share<E>(E::Call{function, arguments, std::move(range)});
              });
        }
        return AwaitingRange<ParsedExpr>([object = std::move(*object), method = std::move(*method),
                                          arguments = std::move(*arguments)](SourceRange range) {
          return share<E>(E::Dispatch{object, method, arguments, std::move(range)});
        });
      }));
  return parser;
}

// ---- Terms ----

namespace {

enum TermForm : std::uint32_t {
  ParenForm, ArrayForm, BoolForm, BytesForm, IntForm, CallForm, DispatchForm, VariableForm
};

constexpr std::uint32_t formBit(TermForm form) { return std::uint32_t{1} << form; }

// The terms that can begin at the start of `rest`. A term outside the set is sure to fail there
// without consuming input; the set may hold terms that fail too.
std::uint32_t possibleTerms(std::string_view rest) {
  if (rest.empty()) return 0;
  char first = rest.front();
  std::uint32_t forms = 0;
  if (first == '(') forms |= formBit(ParenForm);
  if (first == '[') forms |= formBit(ArrayForm);
  if (rest.starts_with("true") || rest.starts_with("false")) forms |= formBit(BoolForm);
  if (rest.starts_with("b'")) forms |= formBit(BytesForm);
  if (first == '+' || first == '-' || (first >= '0' && first <= '9')) forms |= formBit(IntForm);
  std::string_view name = leadingName(rest);
  if (!name.empty()) {
    forms |= formBit(VariableForm);
    if (mayContinueWith(rest, name.size(), '(')) forms |= formBit(CallForm);
    if (mayBeMethodCall(rest, name.size())) forms |= formBit(DispatchForm);
  }
  // The receiver "this" is read as plain text, also at the start of a longer name.
  if (rest.starts_with("this") && mayBeMethodCall(rest, 4)) forms |= formBit(DispatchForm);
  return forms;
}

}  // namespace

// term = "(" expression ")" | arrayLiteral | boolConst | bytesConst | intConst | call | methodCall
//      | variable
const ParserOf<ParsedExpr>& termParser() {
  // The parenthesised expression keeps the inner node and its range.
  static const ParserOf<ParsedExpr> parenthesised = between(lexeme(strLParen()), lexeme(strRParen()), expressionRef());
  static const ParserOf<ParsedExpr> parser = narrowedChoice<ParsedExpr>(
      "term",
      {
          parenthesised,
          withSourceRange(arrayLiteralParser()),
          annotatedBoolConst(),
          annotatedBytesConst(),
          annotatedIntConst(),
          withSourceRange(callParser()),
          withSourceRange(dispatchParser()),
          annotatedVariable(),
      },
      possibleTerms);
  return parser;
}

}  // namespace tarnex
