#pragma once
// The declaration level of the parser: parameter lists, functions with their modifiers, static
// property lists, constructors, contracts and the whole source file; `parseProgram` (Parser.hpp)
// runs `programParser` over one file. While a contract's members are read, `stateText` holds the
// contract's name, and every function is named contract name + "." + its own name.

#include <vector>

#include "parse/ParserStatements.hpp"

namespace tarnex {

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
