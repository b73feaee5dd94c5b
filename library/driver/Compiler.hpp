#pragma once
// The compile pipeline: one source name in, the compile errors or the checked program out. Loading
// reads the main source (a file, or standard input for the name "stdin"), parses it, adds the
// built-in standard library under the name "std" and loads the imports, each resolved against the
// directory of the file that imports it; the checker sees the contracts of all loaded files as one
// merged program. Loading stops at the first failure, which is the compile's only error; the
// checker's errors come out in tree order with neighbouring equal messages dropped. The code
// generator and the two documents run only when the driver asks for them. This is the only library
// module that reads files; it prints nothing and writes no file.
//
// Unlike a plain depth-first load, a file imported along several paths is read once per compile,
// and an import cycle ends the load with one error naming the files of the cycle. Files are told
// apart by the file system's identity (device and node), so every spelling of one file, through
// `..`, a symbolic link or a linked folder, is that file; it keeps the first name met.

#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "check/Semantic.hpp"
#include "codegen/IR.hpp"
#include "common/SourceRange.hpp"
#include "support/JsonValue.hpp"
#include "support/LargeStack.hpp"
#include "syntax/Syntax.hpp"

namespace tarnex {

// ---- Stack ----

// Runs `body()`, which runs stages of the compile, on a thread with a large stack (about 1 GiB) and
// returns its value or rethrows what it threw. Every stage (loading and parsing, the checker, the
// code generator, the syntax-tree encoder) recurses once per level of nesting on the stack of its
// caller, whose end its depth check meets with "too deeply nested"; none starts a thread of its
// own, so this is where the stages get their stack.
template <class Body>
auto runStages(Body&& body) {
  return runOnLargeStack(std::forward<Body>(body));
}

// ---- Loading ----

// One parsed file under its source name: the main source's name as given, "stdin", "std", or an
// import's resolved path.
struct LoadedFile {
  std::string sourceName;
  ProgramPtr<SourceRange> program;
};

// The standard library first, the imported files depth-first (each after its own imports), the
// main file last; every source name once.
using LoadedFiles = std::vector<LoadedFile>;

// A failed load: the text of its syntax error ("File not found: " + a name, an import cycle, or a
// syntax-error report).
struct LoadFailure {
  std::string text;
};

using LoadResult = std::variant<LoadedFiles, LoadFailure>;

// Loads `mainName` with the standard library and every import; the name "stdin" reads `standardInput`.
// A source that exists but cannot be read, or is not UTF-8, stops the program (a `FatalError`).
LoadResult loadProgram(std::string_view mainName, std::istream& standardInput);

// The source name of the import `entry` written in the file `importer`.
std::string resolveImport(std::string_view importer, std::string_view entry);

// ---- Pipeline ----

// One compile error as reported: its message and its context, which is empty for a load error and
// the failing node's range text for a semantic error.
struct ReportedError {
  std::string message;
  std::string context;

  friend bool operator==(const ReportedError&, const ReportedError&) = default;
};

using ErrorList = std::vector<ReportedError>;

// A checked file or merged program: every node annotated with its check result and range.
using CheckedTree = ProgramPtr<CheckedAnnotation>;

// One loaded file checked: its source name and its checked tree.
using CheckedFile = std::pair<std::string, CheckedTree>;

// The trees the syntax-tree document shows, by source name.
using TreeMap = std::map<std::string, CheckedTree>;

// What the driver asks for.
struct CompileFlags {
  bool recurse = false;  // every loaded file's tree, not only the main file's
  bool withStd = false;  // with `recurse`: the standard library's tree too
};

// The outcome of one compile: errors, or the checked merged program and the selected trees.
struct CompileResult {
  ErrorList errors;      // non-empty exactly when the compile failed
  CheckedTree merged;  // null after errors
  TreeMap trees;         // empty after errors

  bool ok() const { return errors.empty(); }
};

// Loads and checks `sourceName`; no code is generated here.
CompileResult compileSource(std::string_view sourceName, const CompileFlags& flags, std::istream& standardInput);

// The pipeline's steps, in the order it runs them.

// The errors, or the checked merged program with the checked file trees in load order.
struct CheckOutcome {
  ErrorList errors;
  CheckedTree merged;
  std::vector<CheckedFile> trees;
};

CheckOutcome loadAndCheck(std::string_view sourceName, std::istream& standardInput);

// The contracts of every loaded file, in load order.
ParsedContracts collectContracts(const LoadedFiles& files);

// The errors on the annotations of `merged`, in fold order, each with its range text.
ErrorList annotationErrors(const Program<CheckedAnnotation>& merged);

// `errors` without each element whose message equals that of the element kept just before it.
ErrorList dropRepeatedErrors(const ErrorList& errors);

// Each loaded file with its contracts replaced by the checked ones of the same name.
std::vector<CheckedFile> attachCheckedContracts(const CheckedContracts& checked,
                                                                          const LoadedFiles& files);

// The trees the syntax-tree document shows: the main file's alone, or with `recurse` every file but
// the standard library, which `withStd` adds.
TreeMap selectAsts(bool recurse, bool withStd, const std::vector<CheckedFile>& trees);

// ---- Documents ----
// Each document is built whole as a JSON value, so every failure of its making comes before its
// file is touched; the driver then prints it into its file (`renderJson`).

// The opcodes of the script of `contracts` (those of a successful compile, the compiled one last):
// the code generator's records, optimised unless `debug`. The compiled contract must have a public
// function, else the program stops with "Contract " + name + " has no public function: its script
// could be spent by anyone"; the code generator's own stops end it too (a `FatalError`).
std::vector<OpCodePos> scriptRecords(CheckedContracts contracts, bool debug);

// The script document of a successful compile: runs the code generator (and the optimiser unless
// `debug`), whose stops end the program (a `FatalError`), and makes the plain or, with `debug`, the
// debug document. The compiled contract (the last of the main file) must have a public function,
// else the program stops with "Contract " + name + " has no public function: its script could be
// spent by anyone".
JsonValue scriptDocument(const CompileResult& result, bool debug);

// The script document of a result that is needed no further: its trees are let go once lowered.
JsonValue takeScriptDocument(CompileResult&& result, bool debug);

// The syntax-tree document of the selected trees; a tree nested deeper than the encoder's stack
// allows stops the program with "too deeply nested" (a `FatalError`).
JsonValue syntaxTreeDocument(const TreeMap& trees);

// ---- Output files ----

// The base name of an output file: the last "/" component of `sourceName` without its last "." and
// what follows.
std::string outputBaseName(std::string_view sourceName);

// `directory` joined with the file name `baseName` + `suffix` and normalised ("/" the only
// separator). The file name is joined whole, so the file always lands inside `directory`, also for
// an empty base name.
std::string outputPath(std::string_view directory, std::string_view baseName, std::string_view suffix);

}  // namespace tarnex
