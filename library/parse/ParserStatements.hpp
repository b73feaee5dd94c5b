#pragma once
// The statement and body parsers: every statement form, statement slots, inline script and regular
// function bodies, and constructor bodies. They are built from the token parsers of the Lexer, the
// items of ParserItems.hpp and the expression parser of ParserExpressions.hpp; the declarations
// (ParserDeclarations.hpp) are built from them.
//
// Statement lists (blocks, function and constructor bodies) read one statement slot per entry: a
// statement that fails is recorded, the rest of its line is skipped and the entry is a null
// pointer; a parse that recorded anything fails as a whole, so a returned tree holds no null entry.

#include <string>
#include <utility>
#include <vector>

#include "common/SourceRange.hpp"
#include "parse/Lexer.hpp"
#include "parse/ParserExpressions.hpp"
#include "syntax/Syntax.hpp"

namespace tarnex {

using ParsedStatic = StaticPtr<SourceRange>;
using ParsedConstructor = ConstructorPtr<SourceRange>;
using ParsedFunction = FunctionPtr<SourceRange>;
using ParsedContract = ContractPtr<SourceRange>;
using ParsedProgram = ProgramPtr<SourceRange>;

// ---- Shared pieces ----

// A name token, and the "(" and ")" tokens.
const ParserOf<std::string>& nameToken();
const ParserOf<std::string>& lparenToken();
const ParserOf<std::string>& rparenToken();

// `node` awaiting only its range, as the node type `N` (a variant of `N`, or `N` itself).
template <class N, class Node>
AwaitingRange<NodePtr<N>> awaitingRange(Node node) {
  // `withSourceRange` calls it once, so the node is moved out rather than copied.
  return [node = std::move(node)](SourceRange range) mutable {
    node.annot = std::move(range);
    return share<N>(std::move(node));
  };
}

// ---- Declarations, assignments and the new statement ----

// The parts of a declaration: the declared type (`Void` for "auto"), the name and the initialiser.
struct DeclarationParts {
  Type type;
  std::string name;
  ParsedExpr init;
};

// "=" and an expression.
const ParserOf<ParsedExpr>& initializer();
// A declared type or "auto", a name, the initialiser and ";"; committed once the type is read.
const ParserOf<DeclarationParts>& declarationCore();
// "static" (not before "function") and a declaration core, giving a `Static`.
const NodeParser<ParsedStatic>& staticProperty();
// A local declaration, giving `Declare`.
const NodeParser<ParsedStatement>& declareParser();
// A target, an optional literal index, the initialiser and ";", giving `Assign`.
const NodeParser<ParsedStatement>& assignParser();
// Contract name, variable name, "=", "new", contract name, arguments and ";", giving `New`.
const NodeParser<ParsedStatement>& newStatementParser();
// "return" and an expression.
const ParserOf<ParsedExpr>& returnExpression();
// The end of a regular body, its "}" included: "}" alone (yielding the shared constant true) for
// `Public`, "return" expression ";" "}" for `Private`.
const ParserOf<ParsedExpr>& returnPart(Visibility visibility);

// ---- Statements ----

const NodeParser<ParsedStatement>& requireStatement();
const NodeParser<ParsedStatement>& exitStatement();
const NodeParser<ParsedStatement>& ifStatement();
// "else" and a statement, giving a one-entry `Block`.
const NodeParser<ParsedStatement>& elseBranch();
const NodeParser<ParsedStatement>& blockStatement();
const NodeParser<ParsedStatement>& loopStatement();
// One statement of any form, with its range; "statement" is expected where none begins.
const ParserOf<ParsedStatement>& statementParser();
// One statement with line recovery: absent after a recorded and skipped failure.
const ParserOf<std::optional<ParsedStatement>>& statementSlot();

// ---- Bodies ----

// One inline script item with its range.
const ParserOf<ParsedAsm>& asmItem();
// "asm" "{" items "}" and the function body's "}", giving `AsmBody`.
const ParserOf<ParsedBody>& asmBody();
// Statements ended by the return part of `visibility`, giving `RegularBody`.
const ParserOf<ParsedBody>& regularBody(Visibility visibility);
// The body after a function's "{": an inline script body, else a regular body.
const ParserOf<ParsedBody>& functionBody(Visibility visibility);
// Statement slots up to and including the closing "}" of a constructor.
const ParserOf<std::vector<ParsedStatement>>& constructorBody();

}  // namespace tarnex
