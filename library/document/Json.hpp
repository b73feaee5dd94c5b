#pragma once
// The documents the compiler writes, as JSON values for the printer of support/JsonValue.hpp.
//
// The script document has two forms: the plain one, the array of the opcode texts of the optimised
// script, and the debug one, an object with "sources" (the source names of the records' start
// positions, in order of first use, without "null") and "output" (one entry per record of the
// unoptimised script: opcode text, source-range text and stack names).
//
// The syntax-tree document shows the checked tree of every selected source file: one member per file, named by
// its source name, whose value is the file's Program object. Every node becomes one object with "nodeType" (the
// node's kind) and, except the two function-body objects and the inline script items, "src" (its range text);
// absent parts are null, never left out. Names are written as the checked tree holds them, so properties read
// "this.x" and static properties "C.N"; the "type" of a static property and of a variable declaration is the
// type that the checker recorded, that of a property or parameter the declared one.
//
// The encoders recurse once per level of nesting, on the caller's stack (the compile runs them on its large stack,
// Compiler.hpp), and throw a `FatalError` with the message "too deeply nested", after the start of the node they
// were entering, on a tree deeper than that stack allows; the printer and the JSON values themselves never
// recurse. Call `astMapJson` for a document: it encodes all its files with one encoder.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check/Semantic.hpp"
#include "codegen/IR.hpp"
#include "common/SourceRange.hpp"
#include "support/JsonValue.hpp"
#include "syntax/Syntax.hpp"

namespace tarnex {

// ---- Source-range texts ----

// ":" + start line + ":" + start column + ":" + end line + ":" + end column, then "#" + function
// name + ":" + "0" (flag true) or "1" (flag false) when the range carries a function mark.
std::string srcText(const SourceRange& range);

// The index of the range's source in `sources` (-1 for the placeholder position "null" 1:1, -2 for
// a name not in the list), followed by `srcText`.
std::string asmSrcText(const std::vector<std::string>& sources, const SourceRange& range);

// The JSON string of `srcText`.
JsonValue rangeJson(const SourceRange& range);

// ---- Script document ----

// The plain document: the opcode texts of `records` in order.
JsonValue plainAsmJson(const std::vector<OpCodePos>& records);

// The debug document of `records`: "sources" and "output".
JsonValue asmJson(const std::vector<OpCodePos>& records);

// The entry of one record: "opcode", "src" (against `sources`) and "stack".
JsonValue opCodePosJson(const std::vector<std::string>& sources, const OpCodePos& record);

// ---- Syntax-tree document ----

using CheckedExpr = Expr<CheckedAnnotation>;
using CheckedStatement = Statement<CheckedAnnotation>;
using CheckedProgram = Program<CheckedAnnotation>;

// The object of an expression, by its variant: "BoolConst", "IntConst", "BytesConst", "Variable", "Array",
// "ArrayIndex", "Slice", "UnaryExpr", "BinaryExpr", "TernaryExpr", "FunctionCall" or "MethodCall".
JsonValue exprJson(const CheckedExpr& expr);

// The "Parameter" object of a function or constructor parameter: "name", "type" (the declared type's text), "src".
JsonValue paramJson(const Param<CheckedAnnotation>& param);

// The "Property" object of a contract property; like a parameter's but for "nodeType".
JsonValue propertyJson(const Param<CheckedAnnotation>& property);

// The "StaticProperty" object: `declarationJson` of the static's name, initialiser and annotation.
JsonValue staticJson(const Static<CheckedAnnotation>& property);

// An object with "nodeType" `nodeType`, "name" `name`, "expr" (the initialiser's object), "src" and "type": the
// text of the type in the check result of `annot`, the empty text when that result is an error.
JsonValue declarationJson(std::string_view nodeType, std::string_view name, const CheckedExpr& init,
                          const CheckedAnnotation& annot);

// The object of a statement, by its variant: "VariableDeclaration", "NewContract", "Assignment", "Requirement",
// "Exit", "If", "Block", "Loop" or "CodeSeparator".
JsonValue statementJson(const CheckedStatement& stmt);

// An entry of a statement list: null when absent, else the statement's object.
JsonValue statementSlotJson(const StatementPtr<CheckedAnnotation>& stmt);

// The "Constructor" object: "params", "src" and "body", which holds only "nodeType" "FunctionBodyRegular" and
// "stmts".
JsonValue constructorJson(const Constructor<CheckedAnnotation>& ctor);

// A function body: "FunctionBodyRegular" with "stmts" and "return", or "FunctionBodyAsm" with "asm"; no "src".
JsonValue funcBodyJson(const FuncBody<CheckedAnnotation>& body);

// The two-entry array that stands for an annotation inside an inline script item: {"Right": type text} or
// {"Left": error message}, then the range text.
JsonValue annotationJson(const CheckedAnnotation& annot);

// The "FunctionDefinition" object; its "name" is the function's own name, without its contract's.
JsonValue functionJson(const Function<CheckedAnnotation>& func);

// The "Contract" object: "name", "src", "constructor" (null when there is none), "statics", "functions",
// "properties".
JsonValue contractJson(const Contract<CheckedAnnotation>& contract);

// The "Program" object of one file: "imports" (null for an absent entry), "contracts", "src".
JsonValue programJson(const CheckedProgram& program);

// The document's top object of `files`, each a source name and its checked tree: one member per file, named by
// its source name with every surrogate code point (and every byte that is not UTF-8) replaced by U+FFFD, whose
// value is the file's Program object. Members are added from the greatest source name down, which orders names of
// equal hash when printed; of two names that the replacement makes equal, the smaller one's tree stays, at the
// member's first place. Of two files with the same source name, the later one in `files` stays.
JsonValue astMapJson(const std::vector<std::pair<std::string, ProgramPtr<CheckedAnnotation>>>& files);

// The text of the syntax-tree document of `files`.
std::string astJsonText(const std::vector<std::pair<std::string, ProgramPtr<CheckedAnnotation>>>& files);

}  // namespace tarnex
