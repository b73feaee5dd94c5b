#pragma once
// The parser module's pieces below statements: keywords, literals, types with their array size,
// variable names, parameters and contract properties, inline script items, import declarations,
// the operator builders, the expression parser with its terms, calls, index and slice, the
// source-range annotation of nodes, and the line recovery of statement and import lists. The
// statement, declaration and program parsers are built from these entries.
//
// A node parser yields its node awaiting its annotation (`AwaitingRange`); `withSourceRange`
// completes it with the range from the node's first character to the end of its last token. The
// operator, index and slice nodes get their ranges from their builders instead: the operator's or
// the bracketed suffix's own text up to where the next token begins.
//
// Parsers of a fixed form are functions returning a parser built once, so they may be used from
// other static initialisers; parsers that take an argument build a new parser per call.

#include <gmpxx.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "Lexer.hpp"
#include "Syntax.hpp"
#include "Utils.hpp"
#include "support/Combinators.hpp"
#include "support/ExprBuilder.hpp"

namespace tarnex {

// ---- Parsed nodes ----

using ParsedExpr = ExprPtr<SourceRange>;
using ParsedStatement = StatementPtr<SourceRange>;
using ParsedParam = ParamPtr<SourceRange>;
using ParsedAsm = AsmPtr<SourceRange>;
using ParsedBody = FuncBodyPtr<SourceRange>;

// A node without its annotation: the node's constructor applied to every other field.
template <class N>
using AwaitingRange = std::function<N(SourceRange)>;

// A parser of a node awaiting its annotation.
template <class N>
using NodeParser = ParserOf<AwaitingRange<N>>;

// ---- Source ranges ----

// The source position of `in`; advances the position cache of `in`.
SourcePos positionAt(ParseContext& ctx, InputState& in);

// `p`, whose node is completed with the range from the position where `p` started to the end of
// its last token (the `tokenEnds` entry of the position where `p` stopped, or that position itself
// when there is none). Failures, consumption and hints pass unchanged.
template <class N>
ParserOf<N> withSourceRange(NodeParser<N> p) {
  return fromSteps<ParserState, N>([p = std::move(p)](Steps<ParserState>& s) -> std::optional<N> {
    SourcePos start = currentSourcePos(s);
    std::optional<AwaitingRange<N>> node = s(p);
    if (!node) return std::nullopt;
    SourcePos reached = currentSourcePos(s);
    std::optional<SourcePos> end = s.user().tokenEnds.find(reached);
    return (*node)(SourceRange{std::move(start), end ? std::move(*end) : std::move(reached), std::nullopt});
  });
}

// ---- Narrowed choices ----

// The name at the start of `rest`, as `identifier` would read it; empty when no name begins there.
std::string_view leadingName(std::string_view rest);

// Whether the token after byte `at` of `rest` may begin with `c`: white space is passed over, and a
// comment or a character outside ASCII leaves it open.
bool mayContinueWith(std::string_view rest, std::size_t at, char c);
// The same for a name: whether the token after byte `at` of `rest` may be one.
bool mayContinueWithName(std::string_view rest, std::size_t at);
// Whether the tokens after byte `at` of `rest` may be "." name "(", as in a method call.
bool mayBeMethodCall(std::string_view rest, std::size_t at);

// `label(*name, choiceOf(alternatives))`, or the bare choice without `name`, where
// `possible(rest)`, for the text `rest` from the input on, gives the alternatives (bit i for
// alternative i) that can begin there: one outside the set must fail without consuming input.
// Only those run at first. When one of them succeeds after consuming, the full choice would yield
// exactly its outcome: the alternatives before it fail without consuming, and a consuming success
// drops their reports and passes the label unchanged. Otherwise the full choice decides, reusing
// what already ran, so that no alternative runs twice.
template <class T, class F>
ParserOf<T> narrowedChoice(std::optional<std::string> name, std::vector<ParserOf<T>> alternatives, F possible) {
  return makeParser<ParserState, T>([name = std::move(name), alternatives = std::move(alternatives),
                                     possible = std::move(possible)](ParseContext& ctx, const InputState& in,
                                                                     const ParserState& user) {
    using Out = Outcome<ParserState, T>;
    std::uint32_t admitted = possible(ctx.text().substr(in.byteIndex));
    std::vector<std::optional<Out>> ran;  // filled only once an outcome must be kept
    for (std::size_t i = 0; i < alternatives.size(); ++i) {
      if ((admitted >> i & 1U) == 0) continue;
      Out out = alternatives[i].run(ctx, in, user);
      if (out.status == Status::ConsumedOk) return out;
      if (ran.empty()) ran.resize(alternatives.size());
      bool goesOn = out.status == Status::EmptyError;
      ran[i] = std::move(out);
      if (!goesOn) break;
    }
    if (ran.empty()) ran.resize(alternatives.size());
    std::vector<ParserOf<T>> full;
    for (std::size_t i = 0; i < alternatives.size(); ++i) {
      if (!ran[i]) {
        full.push_back(alternatives[i]);
        continue;
      }
      full.push_back(makeParser<ParserState, T>(
          [out = std::move(*ran[i])](ParseContext&, const InputState&, const ParserState&) { return out; }));
    }
    if (!name) return choiceOf(std::move(full)).run(ctx, in, user);
    return label(*name, choiceOf(std::move(full))).run(ctx, in, user);
  });
}

// ---- Keywords ----

// One keyword token per keyword of the language, each built once.
const ParserOf<Unit>& reservedContract();
const ParserOf<Unit>& reservedConstructor();
const ParserOf<Unit>& reservedStatic();
const ParserOf<Unit>& reservedPublic();
const ParserOf<Unit>& reservedFunction();
const ParserOf<Unit>& reservedIf();
const ParserOf<Unit>& reservedElse();
const ParserOf<Unit>& reservedLoop();
const ParserOf<Unit>& reservedRequire();
const ParserOf<Unit>& reservedExit();
const ParserOf<Unit>& reservedReturn();
const ParserOf<Unit>& reservedAuto();
const ParserOf<Unit>& reservedNew();
const ParserOf<Unit>& reservedAsm();
const ParserOf<Unit>& reservedImport();
const ParserOf<Unit>& reservedThis();
const ParserOf<Unit>& reservedTrue();
const ParserOf<Unit>& reservedFalse();
const ParserOf<Unit>& reservedBool();
const ParserOf<Unit>& reservedInt();
const ParserOf<Unit>& reservedBytes();
const ParserOf<Unit>& reservedPrivKey();
const ParserOf<Unit>& reservedPubKey();
const ParserOf<Unit>& reservedRipemd160();
const ParserOf<Unit>& reservedSha1();
const ParserOf<Unit>& reservedSha256();
const ParserOf<Unit>& reservedSig();
const ParserOf<Unit>& reservedSigHashType();
const ParserOf<Unit>& reservedOpCodeType();
const ParserOf<Unit>& reservedSigHashPreimage();

// The four characters "this" as plain text: no keyword test, no white space skipped.
const ParserOf<std::string>& thisWord();

// `p` under the label `name`: an empty failure expects `name` alone, an empty success has its
// first hint group replaced by it; a message failure and consumed outcomes pass unchanged.
template <class T>
ParserOf<T> labelled(std::string name, ParserOf<T> p) {
  return label(std::move(name), std::move(p));
}

// ";" after the parenthesised expression of an exit or require statement, giving the statement.
NodeParser<ParsedStatement> exitStatementEnd(ParsedExpr statusExpr);
NodeParser<ParsedStatement> requireStatementEnd(ParsedExpr verifyExpr);

// The code-separator statement "***".
const NodeParser<ParsedStatement>& codeSeparatorStatement();

// ---- Literals ----

// "true" or "false".
const NodeParser<ParsedExpr>& boolConstParser();
// An integer literal with its own sign, decimal or after "0x" hexadecimal.
const NodeParser<ParsedExpr>& intConstParser();
// A bytes literal b'...'.
const NodeParser<ParsedExpr>& bytesConstParser();

// ---- Types, names and parameters ----

// One of the twelve type names.
const ParserOf<Type>& typeParser();
// `typeParser` under the label "type".
const ParserOf<Type>& labelledTypeParser();
// A type name followed by one size in brackets, giving `Array`.
const ParserOf<Type>& arrayTypeParser();
// The type in front of a declared name: the array form, else a plain type name.
const ParserOf<Type>& declTypeParser();

// A variable name: "this." name, name "." name, or a plain name, joined into one text.
const ParserOf<std::string>& variableNameParser();
// A variable used as a term.
const NodeParser<ParsedExpr>& variableParser();
const NodeParser<ParsedExpr>& varParser();  // the same parser

// A declared type and a name.
const NodeParser<ParsedParam>& paramParser();
const NodeParser<ParsedParam>& parameterParser();  // the same parser

// The annotated leaf parsers.
const ParserOf<ParsedExpr>& annotatedBoolConst();
const ParserOf<ParsedExpr>& annotatedIntConst();
const ParserOf<ParsedExpr>& annotatedBytesConst();
const ParserOf<ParsedExpr>& annotatedVariable();
const ParserOf<ParsedParam>& annotatedParam();
const ParserOf<ParsedStatement>& annotatedCodeSeparator();

// Zero or one `annotatedParam`; absent when it fails without consuming.
const ParserOf<std::optional<ParsedParam>>& optionalParam();

// A contract property: a parameter and ";".
const ParserOf<ParsedParam>& propertyParser();
// A run of properties, ending at the first that does not begin.
const ParserOf<std::vector<ParsedParam>>& propertyList();

// ---- Inline script items ----

// "$" directly followed by a name.
const NodeParser<ParsedAsm>& ctorVarItem();
// Pairs of hexadecimal digits.
const NodeParser<ParsedAsm>& operandItem();
// "op_" in any letter case directly followed by letters and digits, kept as written.
const NodeParser<ParsedAsm>& opcodeItem();
// The "}" that closes an inline-script function body after the block's own "}".
ParserOf<ParsedBody> asmBodyEnd(std::vector<ParsedAsm> items);

// ---- Imports and list ends ----

// "import" string ";", giving the path.
const ParserOf<std::string>& importParser();
// Tests, consuming nothing, that the keyword "contract" comes next.
const ParserOf<Unit>& importListEnd();
// Import items up to the keyword "contract"; an absent entry is an item that failed and was skipped.
const ParserOf<std::vector<std::optional<std::string>>>& importList();
// "}" when it stands next, else absent.
const ParserOf<std::optional<Unit>>& blockListEnd();

// ---- Error recovery ----

// The rest of the current line with its line end, then white space and comments, as one token.
// Fails at the end of the input when no line end follows.
const ParserOf<Unit>& skipLine();

// The recovery of one list element after its failure `error`: records the error and skips the
// rest of the line.
template <class T>
ParserOf<std::optional<T>> recoveryAfter(const Report& error) {
  return keepRight(recordError<ParserState>(error), as(skipLine(), std::optional<T>()));
}

// One element `p`, present when it parses. When it fails, its error is recorded, the rest of the
// line from the failure on is skipped and the element is absent; when no line end follows, the
// failure stands unrecorded.
template <class T>
ParserOf<std::optional<T>> recoverLine(ParserOf<T> p) {
  return withRecovery(map(std::move(p), [](T&& value) { return std::optional<T>(std::move(value)); }),
                      [](const Report& error) { return recoveryAfter<T>(error); });
}

// The same as `recoverLine`.
template <class T>
ParserOf<std::optional<T>> withLineRecovery(ParserOf<T> p) {
  return recoverLine(std::move(p));
}

// ---- Operator builders ----

// A prefix entry: `symbol`, yielding the function operand -> `UnaryExpr` with the range of the
// symbol and the white space after it.
template <class S>
ParserOf<UnaryNodeFunction<ParsedExpr>> unaryOperator(UnaryOp op, ParserOf<S> symbol);
// A binary entry: `symbol`, yielding the function (left, right) -> `BinaryExpr`.
template <class S>
ParserOf<BinaryNodeFunction<ParsedExpr>> binaryOperator(BinaryOp op, ParserOf<S> symbol);
// The same as `unaryOperator`.
template <class S>
ParserOf<UnaryNodeFunction<ParsedExpr>> prefixOperator(UnaryOp op, ParserOf<S> symbol) {
  return unaryOperator(op, std::move(symbol));
}
// "?", yielding the parser of ":", which yields the function (condition, true, false) ->
// `TernaryExpr` with the range of the "?".
const ParserOf<ParserOf<TernaryNodeFunction<ParsedExpr>>>& ternaryOperator();
// The "-" of negation: refused before a decimal digit, consuming nothing then.
const ParserOf<std::string>& negationSymbol();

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
template <class S, class F>
auto withOperatorRange(ParserOf<S> symbol, F makeNode) {
  using R = std::invoke_result_t<F&, SourceRange>;
  return makeParser<ParserState, R>([symbol = std::move(symbol), makeNode = std::move(makeNode)](
                                        ParseContext& ctx, const InputState& in, const ParserState& user) {
    Outcome<ParserState, S> out = symbol.run(ctx, in, user);
    if (!out.ok()) return out.template failureAs<R>();
    InputState from = in;
    SourceRange range{positionAt(ctx, from), positionAt(ctx, out.input), std::nullopt};
    return Outcome<ParserState, R>::success(out.consumed(), makeNode(std::move(range)), out.input, std::move(out.hints),
                                            std::move(out.user));
  });
}

// The range of the symbol that `symbol` reads, from before it to where the next token begins.
template <class S>
ParserOf<SourceRange> operatorRange(ParserOf<S> symbol) {
  return withOperatorRange(std::move(symbol), [](SourceRange range) { return range; });
}

template <class S>
ParserOf<UnaryNodeFunction<ParsedExpr>> unaryOperator(UnaryOp op, ParserOf<S> symbol) {
  return withOperatorRange(std::move(symbol), [op](SourceRange range) {
    return UnaryNodeFunction<ParsedExpr>([op, range = std::move(range)](ParsedExpr operand) {
      return share<Expr<SourceRange>>(Expr<SourceRange>::UnaryExpr{op, std::move(operand), range});
    });
  });
}

template <class S>
ParserOf<BinaryNodeFunction<ParsedExpr>> binaryOperator(BinaryOp op, ParserOf<S> symbol) {
  return withOperatorRange(std::move(symbol), [op](SourceRange range) {
    return BinaryNodeFunction<ParsedExpr>([op, range = std::move(range)](ParsedExpr left, ParsedExpr right) {
      return share<Expr<SourceRange>>(Expr<SourceRange>::BinaryExpr{op, std::move(left), std::move(right), range});
    });
  });
}

}  // namespace tarnex
