#pragma once
// The expression parser: the operator builders, the operator table with its binary operators, the
// terms, calls, index and slice. The operator, index and slice nodes get their ranges from their
// builders: the operator's or the bracketed suffix's own text up to where the next token begins.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "parse/ParserItems.hpp"
#include "support/ExprBuilder.hpp"

namespace tarnex {

// ---- Operator builders ----

// A prefix entry: `symbol`, yielding the function operand -> `UnaryExpr` with the range of the
// symbol and the white space after it.
template <class Token>
ParserOf<UnaryNodeFunction<ParsedExpr>> unaryOperator(UnaryOp op, ParserOf<Token> symbol);
// A binary entry: `symbol`, yielding the function (left, right) -> `BinaryExpr`.
template <class Token>
ParserOf<BinaryNodeFunction<ParsedExpr>> binaryOperator(BinaryOp op, ParserOf<Token> symbol);
// "?", yielding the parser of ":", which yields the function (condition, true, false) ->
// `TernaryExpr` with the range of the "?".
const ParserOf<ParserOf<TernaryNodeFunction<ParsedExpr>>>& ternaryOperator();
// The "-" of negation: refused before a decimal digit, consuming nothing then.
const ParserOf<std::string>& negationSymbol();

// ---- Binary operators ----

// A binary operator: its text, its row of `operatorTable` (a lower row binds tighter) and whether
// it is strict, refused where an operator character follows it directly.
struct BinaryOperator {
  BinaryOp op;
  std::string_view text;
  std::uint8_t row;
  bool strict;
};

// The binary operators, tightest row first, in the order each row tries them. No two of them
// read the same text, so the row being read never changes which operator a text is.
inline constexpr std::array<BinaryOperator, 18> binaryOperators = {{
    {BinaryOp::Mul, "*", 2, false},
    {BinaryOp::Div, "/", 2, false},
    {BinaryOp::Mod, "%", 2, false},
    {BinaryOp::Add, "+", 3, true},
    {BinaryOp::Sub, "-", 3, false},
    {BinaryOp::LShift, "<<", 4, false},
    {BinaryOp::RShift, ">>", 4, false},
    {BinaryOp::LessThan, "<", 5, true},
    {BinaryOp::LessThanOrEqual, "<=", 5, false},
    {BinaryOp::GreaterThan, ">", 5, true},
    {BinaryOp::GreaterThanOrEqual, ">=", 5, false},
    {BinaryOp::Equal, "==", 6, false},
    {BinaryOp::Neq, "!=", 6, false},
    {BinaryOp::And, "&", 7, true},
    {BinaryOp::Xor, "^", 8, false},
    {BinaryOp::Or, "|", 9, true},
    {BinaryOp::BoolAnd, "&&", 10, false},
    {BinaryOp::BoolOr, "||", 11, false},
}};

// The rows of `operatorTable` around the binary ones: postfix, prefix, and the conditional.
inline constexpr std::size_t postfixRow = 0;
inline constexpr std::size_t prefixRow = 1;
inline constexpr std::size_t loosestBinaryRow = 11;
inline constexpr std::size_t conditionalRow = 12;

// ---- Expressions ----

// The thirteen precedence levels, tightest first.
const std::vector<OperatorRow<ParserState, ParsedExpr>>& operatorTable();
// The two postfix entries of the tightest level, each yielding operand -> node; the table reads
// both through `bracketPostfix`.
const ParserOf<UnaryNodeFunction<ParsedExpr>>& slicePostfix();
const ParserOf<UnaryNodeFunction<ParsedExpr>>& indexPostfix();
// `slicePostfix` or else `indexPostfix`, with the same results and reports, reading the text after
// "[" once.
const ParserOf<UnaryNodeFunction<ParsedExpr>>& bracketPostfix();

// The operator table over `termParser`.
const ParserOf<ParsedExpr>& expressionParser();
// `expressionParser` under the label "expression": the entry of every expression.
const ParserOf<ParsedExpr>& expressionEntry();
// An expression, or absent (consuming nothing) when it fails.
const ParserOf<std::optional<ParsedExpr>>& optionalExpression();

// Zero or more expressions separated by ",".
const ParserOf<std::vector<ParsedExpr>>& expressionList();
// "(" expressionList ")".
const ParserOf<std::vector<ParsedExpr>>& argumentList();
// name argumentList, giving `Call`; gives back its input on any failure.
const NodeParser<ParsedExpr>& callParser();
// "[" expressionList "]", giving `ArrayConst`; gives back its input on any failure.
const NodeParser<ParsedExpr>& arrayLiteralParser();
// receiver "." name argumentList: `Call` of the contract's own function for the receiver "this",
// `Dispatch` otherwise; gives back its input on any failure.
const NodeParser<ParsedExpr>& dispatchParser();
// One term: parenthesised expression, array literal, literal, call, method call or variable.
const ParserOf<ParsedExpr>& termParser();

// ---- Operator builders, definitions ----

// `symbol`, whose value is replaced by `makeNode` applied to the range of the symbol: from before
// it to where the next token begins. Failures pass unchanged.
template <class Token, class F>
auto withOperatorRange(ParserOf<Token> symbol, F makeNode) {
  using R = std::invoke_result_t<F&, SourceRange>;
  return makeParser<ParserState, R>([symbol = std::move(symbol), makeNode = std::move(makeNode)](
                                        ParseContext& ctx, const InputState& in, const ParserState& user) {
    Outcome<ParserState, Token> out = symbol.run(ctx, in, user);
    if (!out.ok()) return out.template failureAs<R>();
    InputState from = in;
    SourceRange range{positionAt(ctx, from), positionAt(ctx, out.input), std::nullopt};
    return Outcome<ParserState, R>::success(out.consumed(), makeNode(std::move(range)), out.input, std::move(out.hints),
                                            std::move(out.user));
  });
}

template <class Token>
ParserOf<UnaryNodeFunction<ParsedExpr>> unaryOperator(UnaryOp op, ParserOf<Token> symbol) {
  return withOperatorRange(std::move(symbol), [op](SourceRange range) {
    return UnaryNodeFunction<ParsedExpr>([op, range = std::move(range)](ParsedExpr operand) {
      return share<Expr<SourceRange>>(Expr<SourceRange>::UnaryExpr{op, std::move(operand), range});
    });
  });
}

template <class Token>
ParserOf<BinaryNodeFunction<ParsedExpr>> binaryOperator(BinaryOp op, ParserOf<Token> symbol) {
  return withOperatorRange(std::move(symbol), [op](SourceRange range) {
    return BinaryNodeFunction<ParsedExpr>([op, range = std::move(range)](ParsedExpr left, ParsedExpr right) {
      return share<Expr<SourceRange>>(Expr<SourceRange>::BinaryExpr{op, std::move(left), std::move(right), range});
    });
  });
}

}  // namespace tarnex
