// The expression grammar: the operator table over the terms, the postfix index and slice, calls,
// array literals and method calls. The terms and postfix operators read nested expressions through
// `expressionRef`, which looks `expressionEntry` up when it runs, so the parsers can be built before
// the expression parser exists.

#include "parse/ParserExpressions.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/Unicode.hpp"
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
      attempt(keepRight(punct(Punct::LBracket), keepLeft(optionalExpression(), punct(Punct::Colon))));
  static const ParserOf<UnaryNodeFunction<ParsedExpr>> parser = fromSteps<ParserState, UnaryNodeFunction<ParsedExpr>>(
      [](Steps<ParserState>& s) -> std::optional<UnaryNodeFunction<ParsedExpr>> {
        SourcePos from = currentSourcePos(s);
        std::optional<std::optional<ParsedExpr>> low = s(start);
        if (!low) return std::nullopt;
        std::optional<std::optional<ParsedExpr>> high = s(optionalExpression());
        if (!high || !s(punct(Punct::RBracket))) return std::nullopt;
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
        if (!s(punct(Punct::LBracket))) return std::nullopt;
        std::optional<ParsedExpr> index = s(expressionRef());
        if (!index || !s(punct(Punct::RBracket))) return std::nullopt;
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
  static const ParserOf<bool> colonOrClose = choice(as(punct(Punct::Colon), true), as(punct(Punct::RBracket), false));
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
    if (!seq(punct(Punct::LBracket))) return seq.finish<Value>(std::nullopt);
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
      isSlice = seq(choice(as(punct(Punct::Colon), true), indexFailure));
    }
    if (!isSlice) return seq.finish<Value>(std::nullopt);
    if (!*isSlice) return seq.finish<Value>(indexNode(std::move(*start), SourceRange{from, position(), std::nullopt}));
    std::optional<std::optional<ParsedExpr>> end = seq(optionalExpression());
    if (!end || !seq(punct(Punct::RBracket))) return seq.finish<Value>(std::nullopt);
    return seq.finish<Value>(sliceNode(std::move(start), std::move(*end), SourceRange{from, position(), std::nullopt}));
  });
  return parser;
}

// ---- Operator table ----

const std::vector<OperatorRow<ParserState, ParsedExpr>>& operatorTable() {
  static const std::vector<OperatorRow<ParserState, ParsedExpr>> table = [] {
    std::vector<OperatorRow<ParserState, ParsedExpr>> rows(conditionalRow + 1);
    rows[postfixRow] = {ExprOperator::postfix(bracketPostfix()).startingWith("[")};
    rows[prefixRow] = {prefixEntry(UnaryOp::Negate, Symbol{"-", negationSymbol()}),
                       prefixEntry(UnaryOp::Not, plain("!")), prefixEntry(UnaryOp::Invert, plain("~"))};
    for (const BinaryOperator& entry : binaryOperators) {
      std::string text(entry.text);
      rows[entry.row].push_back(leftEntry(entry.op, entry.strict ? strict(text) : plain(text)));
    }
    rows[conditionalRow] = {ExprOperator::ternaryRight(ternaryOperator()).startingWith("?")};
    return rows;
  }();
  return table;
}

// ---- Expression entries ----

const ParserOf<ParsedExpr>& expressionParser() {
  static const ParserOf<ParsedExpr> parser = makeExprParser(termParser(), operatorTable());
  return parser;
}

const ParserOf<ParsedExpr>& expressionEntry() {
  static const ParserOf<ParsedExpr> parser = label("expression", expressionParser());
  return parser;
}

const ParserOf<std::optional<ParsedExpr>>& optionalExpression() {
  static const ParserOf<std::optional<ParsedExpr>> parser = optionally(attempt(expressionRef()));
  return parser;
}

// ---- Calls and array literals ----

// expressionList = [ expression { "," expression } ]
const ParserOf<std::vector<ParsedExpr>>& expressionList() {
  static const ParserOf<std::vector<ParsedExpr>> parser = sepBy(expressionRef(), punct(Punct::Comma));
  return parser;
}

// argumentList = "(" expressionList ")"
const ParserOf<std::vector<ParsedExpr>>& argumentList() {
  static const ParserOf<std::vector<ParsedExpr>> parser =
      between(lexeme(rawPunct(Punct::LParen)), lexeme(rawPunct(Punct::RParen)), expressionList());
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
      between(lexeme(rawPunct(Punct::LBracket)), lexeme(rawPunct(Punct::RBracket)), expressionList()), [](std::vector<ParsedExpr> elements) {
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
        if (!object || !s(punct(Punct::Dot))) return std::nullopt;
        std::optional<std::string> method = s(name);
        if (!method) return std::nullopt;
        std::optional<std::vector<ParsedExpr>> arguments = s(argumentList());
        if (!arguments) return std::nullopt;
        if (*object == wordOf(Keyword::This)) {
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
  if (rest.starts_with(wordOf(Keyword::True)) || rest.starts_with(wordOf(Keyword::False))) forms |= formBit(BoolForm);
  if (rest.starts_with("b'")) forms |= formBit(BytesForm);
  if (first == '+' || first == '-' || isDecimalDigit(static_cast<unsigned char>(first))) forms |= formBit(IntForm);
  std::string_view name = leadingName(rest);
  if (!name.empty()) {
    forms |= formBit(VariableForm);
    if (mayContinueWith(rest, name.size(), '(')) forms |= formBit(CallForm);
    if (mayBeMethodCall(rest, name.size())) forms |= formBit(DispatchForm);
  }
  // The receiver "this" is read as plain text, also at the start of a longer name.
  constexpr std::string_view self = wordOf(Keyword::This);
  if (rest.starts_with(self) && mayBeMethodCall(rest, self.size())) forms |= formBit(DispatchForm);
  return forms;
}

}  // namespace

// term = "(" expression ")" | arrayLiteral | boolConst | bytesConst | intConst | call | methodCall
//      | variable
const ParserOf<ParsedExpr>& termParser() {
  // The parenthesised expression keeps the inner node and its range.
  static const ParserOf<ParsedExpr> parenthesised = between(lexeme(rawPunct(Punct::LParen)), lexeme(rawPunct(Punct::RParen)), expressionRef());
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
