// The expression grammar: the operator table over the terms, the postfix index and slice, calls,
// array literals and method calls. The terms and postfix operators read nested expressions through
// `expressionRef`, which looks `expressionEntry` up when it runs, so the parsers can be built before
// the expression parser exists.

#include "ParserExpressions.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// The plain and the strict form of an operator text.
ParserOf<std::string> plain(const std::string& text) { return operatorSymbol(text); }
ParserOf<std::string> strict(const std::string& text) { return operatorSymbolStrict(text); }

using ExprOperator = Operator<ParserState, ParsedExpr>;

ExprOperator prefixEntry(UnaryOp op, ParserOf<std::string> symbol) {
  return ExprOperator::prefix(unaryOperator(op, std::move(symbol)));
}

ExprOperator leftEntry(BinaryOp op, ParserOf<std::string> symbol) {
  return ExprOperator::infixLeft(binaryOperator(op, std::move(symbol)));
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

SourcePos positionAt(ParseContext& ctx, InputState& in) {
  LineColumn at = ctx.lineColumn(in);
  return SourcePos{ctx.sourceName(), static_cast<decltype(SourcePos::sourceLine)>(at.line),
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
    OutcomeChain<ParserState> seq(in, user);
    InputState beginning = in;
    SourcePos from = positionAt(ctx, beginning);
    auto position = [&ctx, &seq]() {
      InputState here = seq.input();
      return positionAt(ctx, here);
    };
    if (!seq.run(ctx, lbracket())) return seq.finish<Value>(std::nullopt);
    Outcome<ParserState, ParsedExpr> bound = expressionEntry().run(ctx, seq.input(), seq.user());
    std::optional<ParsedExpr> start;
    std::optional<bool> isSlice;
    if (bound.ok()) {
      start = seq.add(std::move(bound));
      isSlice = seq.run(ctx, colonOrClose);
    } else {
      seq.addHints(hintsOfFailure(bound.report, seq.input().offset));
      ParserOf<bool> indexFailure = makeParser<ParserState, bool>(
          [report = bound.report, where = bound.input](ParseContext&, const InputState&, const ParserState&) {
            return Outcome<ParserState, bool>::failure(false, report, where);
          });
      isSlice = seq.run(ctx, choice(as(colon(), true), indexFailure));
    }
    if (!isSlice) return seq.finish<Value>(std::nullopt);
    if (!*isSlice) return seq.finish<Value>(indexNode(std::move(*start), SourceRange{from, position(), std::nullopt}));
    std::optional<std::optional<ParsedExpr>> end = seq.run(ctx, optionalExpression());
    if (!end || !seq.run(ctx, rbracket())) return seq.finish<Value>(std::nullopt);
    return seq.finish<Value>(sliceNode(std::move(start), std::move(*end), SourceRange{from, position(), std::nullopt}));
  });
  return parser;
}

// ---- Operator table ----

const std::vector<OperatorRow<ParserState, ParsedExpr>>& operatorTable() {
  static const std::vector<OperatorRow<ParserState, ParsedExpr>> table = {
      {ExprOperator::postfix(bracketPostfix())},
      {prefixEntry(UnaryOp::Negate, negationSymbol()), prefixEntry(UnaryOp::Not, plain("!")),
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
      {ExprOperator::ternaryRight(ternaryOperator())},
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

// term = "(" expression ")" | arrayLiteral | boolConst | bytesConst | intConst | call | methodCall
//      | variable
const ParserOf<ParsedExpr>& termParser() {
  // The parenthesised expression keeps the inner node and its range.
  static const ParserOf<ParsedExpr> parenthesised = between(lexeme(strLParen()), lexeme(strRParen()), expressionRef());
  static const ParserOf<ParsedExpr> parser = labelled("term", choiceOf<ParserState, ParsedExpr>({
                                                                  parenthesised,
                                                                  withSourceRange(arrayLiteralParser()),
                                                                  annotatedBoolConst(),
                                                                  annotatedBytesConst(),
                                                                  annotatedIntConst(),
                                                                  withSourceRange(callParser()),
                                                                  withSourceRange(dispatchParser()),
                                                                  annotatedVariable(),
                                                              }));
  return parser;
}

}  // namespace tarnex
