#pragma once
// The statement, body, declaration and program parsers: every statement form, inline script and
// regular function bodies, constructor bodies, parameter lists, functions with their modifiers,
// static properties, constructors, contracts and the whole source file. They are built from the
// token parsers of the Lexer and the expression, type, name and recovery parsers of
// ParserExpressions.hpp; `parseProgram` (Parser.hpp) runs `programParser` over one file.
//
// Statement lists (blocks, function and constructor bodies) read one statement slot per entry: a
// statement that fails is recorded, the rest of its line is skipped and the entry is a null
// pointer; a parse that recorded anything fails as a whole, so a returned tree holds no null entry.
// While a contract's members are read, `stateText` holds the contract's name, and every function is
// named contract name + "." + its own name.

#include <string>
#include <utility>
#include <vector>

#include "Lexer.hpp"
#include "ParserExpressions.hpp"
#include "Syntax.hpp"
#include "Utils.hpp"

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

// ---- Declarations of a contract ----

// Zero or more parameters separated by ",", without the parentheses.
const ParserOf<std::vector<ParsedParam>>& parameterList();
// "{" and the constructor body, giving the `Constructor` of `params`.
NodeParser<ParsedConstructor> constructorTail(std::vector<ParsedParam> params);
// "constructor" "(" parameters ")" and the tail, with its range.
const ParserOf<ParsedConstructor>& constructorParser();
// "function" onwards, for a function of `visibility` and `isStatic`, with its range.
const ParserOf<ParsedFunction>& functionDeclaration(Visibility visibility, bool isStatic);
// A function with at most one modifier, "public" or "static".
const ParserOf<ParsedFunction>& functionParser();
// Zero or more functions.
const ParserOf<std::vector<ParsedFunction>>& functionListParser();
// Zero or more static properties, each with its range.
const ParserOf<std::vector<ParsedStatic>>& staticPropertyList();
// One contract with its range; `stateText` holds its name while its members are read.
const ParserOf<ParsedContract>& contractParser();
// A whole source file: leading white space and comments, imports, contracts, end of input.
const ParserOf<ParsedProgram>& programParser();

}  // namespace tarnex
