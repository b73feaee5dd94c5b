#pragma once
// The parser module's pieces below expressions: the node-awaiting-range parsers and their
// annotation, the narrowed choices, keywords, literals, types with their array size, variable
// names, parameters and contract properties, inline script items, import declarations, and the
// line recovery of statement and import lists. The expression, statement, declaration and program
// parsers are built from these entries.
//
// A node parser yields its node awaiting its annotation (`AwaitingRange`); `withSourceRange`
// completes it with the range from the node's first character to the end of its last token.
//
// Parsers of a fixed form are functions returning a parser built once, so they may be used from
// other static initialisers; parsers that take an argument build a new parser per call.

#include <gmpxx.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/SourceRange.hpp"
#include "parse/Lexer.hpp"
#include "support/Combinators.hpp"
#include "syntax/Keywords.hpp"
#include "syntax/Syntax.hpp"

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

// The keyword token of `word` (`reserved`), built once.
const ParserOf<Unit>& keyword(Keyword word);
// The keyword token of the type name `typeKeywords()[index]`, built once.
const ParserOf<Unit>& typeKeyword(std::size_t index);

// The four characters "this" as plain text: no keyword test, no white space skipped.
const ParserOf<std::string>& thisWord();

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

// A declared type and a name.
const NodeParser<ParsedParam>& paramParser();

// The annotated leaf parsers.
const ParserOf<ParsedExpr>& annotatedBoolConst();
const ParserOf<ParsedExpr>& annotatedIntConst();
const ParserOf<ParsedExpr>& annotatedBytesConst();
const ParserOf<ParsedExpr>& annotatedVariable();
const ParserOf<ParsedParam>& annotatedParam();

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

}  // namespace tarnex
