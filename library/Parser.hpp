#pragma once
// The parser's entry: one source file's name and text in, the file's `Program` tree out, every node
// annotated with its `SourceRange`, or the errors of a failed parse. A statement or an import
// declaration that fails is recorded and skipped to the end of its line, and the parse goes on, so one
// run reports every such error; any other failure ends the parse. A parse that recorded an error fails
// as a whole, so a returned tree never holds an absent entry. `syntaxErrorText` renders the errors.
// The parse recurses on the caller's stack, which the compile makes about 1 GiB (Compiler.hpp);
// nesting deeper than that allows stops it, as it stops every later pass, with a `FatalError` "too
// deeply nested" after the place where the parser stopped (name:line:column), instead of a crash.
// Measured in a Release build on that stack, valid nesting is read to about 1.5 million levels of
// blocks, of `if` and `loop` bodies without braces and of `else if` chains; 760,000 levels of
// `if (c) { ... }` (two each); 1.2 million of parentheses, calls and unary minus; 1 million of array literals
// and of right operands `a + (...)`; 2 million of indexing; chained conditionals `c ? a : ...` are
// read in a loop, 4 million deep and more. Those figures are the fast reader's; where it gives up, the
// combinator parser decides, which ends between about 80,000 levels (calls, array literals, right
// operands) and 500,000 (`loop` bodies), at 170,000 for `if (c) { ... }`. Later stages must not rely
// on a bound. Lines and columns are 32-bit, so a source of 2 GiB or more is refused (a `FatalError`).

#include <string>
#include <string_view>
#include <vector>

#include "SourceRange.hpp"
#include "Syntax.hpp"
#include "support/Combinators.hpp"

namespace tarnex {

// The result of parsing one file: its tree, or the errors in report order (by position; at equal
// positions the error that ended the parse first, then the recorded ones from the latest on).
struct ProgramParse {
  ProgramPtr<SourceRange> program;    // null when the parse failed
  std::vector<FailureReport> errors;  // empty exactly when the parse succeeded

  bool ok() const { return errors.empty(); }
};

// Parses `text` under the source name `sourceName`, from line 1, column 1, tab stops two apart.
ProgramParse parseProgram(std::string sourceName, std::string_view text);

// The same by the combinator parser alone, which `parseProgram` runs where its fast reader
// (ParserFastPath.hpp) gives up; for tests and benchmarks.
ProgramParse parseProgramFull(std::string sourceName, std::string_view text);

// The report of a failed parse of `text`, named `sourceName`: one block per error in increasing
// offset, positions counted with tab stops two columns apart.
std::string syntaxErrorText(std::string_view sourceName, std::string_view text,
                            const std::vector<FailureReport>& errors);

}  // namespace tarnex
