#pragma once
// The parser's entry: one source file's name and text in, the file's `Program` tree out, every node
// annotated with its `SourceRange`, or the errors of a failed parse. A statement or an import
// declaration that fails is recorded and skipped to the end of its line, and the parse goes on, so one
// run reports every such error; any other failure ends the parse. A parse that recorded an error fails
// as a whole, so a returned tree never holds an absent entry. `syntaxErrorText` renders the errors.
// The parse recurses on the caller's stack, which the compile makes about 1 GiB (Compiler.hpp);
// nesting deeper than that allows stops it, as it stops every later pass, with a `FatalError` "too
// deeply nested" after the place where the parser stopped (name:line:column), instead of a crash.
// How deep valid nesting is read depends on the construct (how many calls one level takes) and on the
// build: the stack divided by the frames of one level, which the compiler, the optimisation and the
// sanitizers decide (the address sanitizer's are many times larger). The fast reader's frames are
// smaller, so it reads several times deeper than the combinator parser, which decides where the fast
// reader gives up; both read chained conditionals `c ? a : ...` in a loop. `ParserBench --depths`
// (bench/, built with -DTARNEX_BENCHMARKS=ON) prints today's deepest nesting per construct and reader
// for the build it is part of. Later stages must not rely on a bound. Lines and columns are 32-bit,
// so a source of 2 GiB or more is refused (a `FatalError`).

#include <string>
#include <string_view>
#include <vector>

#include "common/SourceRange.hpp"
#include "support/Combinators.hpp"
#include "syntax/Syntax.hpp"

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
