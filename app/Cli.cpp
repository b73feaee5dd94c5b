/*
 * Describes the command line to the generic parser as data and turns the parser's answer into an
 * Options value. parseOptions hands the description from optionsInfo to parseCommandLine, passes a
 * help or usage exit straight back, and otherwise reads the parsed command by position. The
 * enumerators are those positions, so they and the description must change together.
 */
#include "Cli.hpp"

namespace tarnex {

namespace {

// The commands and the options of `compile`, in the order `optionsInfo` declares them.
enum CommandIndex : std::size_t { CompileCommand, VersionCommand };
// These values index parsed.options: Std is 5 because "std" is the sixth entry, and an option
// inserted before it moves it to 6.
enum CompileOption : std::size_t { OutputDir, Asm, Ast, Debug, Recursive, Std };

}  // namespace

const ProgramSpec& optionsInfo() {
  static const ProgramSpec spec{
      "Tarnex compiler",
      {
          {"compile",
           "Compile FILE to script",
           {
               {"output-dir", 'o', "OUTPUTDIR", "Output directory if given, default to current directory"},
               {"asm", '\0', "", "Whether to output script in ASM format"},
               {"ast", '\0', "", "Whether to output abstract syntax tree"},
               {"debug", 'd', "",
                "No optimization is applied and no debugging info is in output in debug mode, only apply to "
                "option --asm"},
               {"recursive", 'r', "",
                "Whether to output abstract syntax tree of dependencies recursively, only apply to option --ast"},
               {"std", 's', "", "Whether to output standard library AST, only apply to option --ast and --recursive"},
           },
           ArgumentSpec{"FILE", "Source file path. Take source file content from stdin if none given"}},
          {"version", "Show version", {}, std::nullopt},
      },
      1};
  return spec;
}

std::variant<Options, CommandLineExit> parseOptions(std::string_view programName, const std::vector<std::string>& args) {
  CommandLineResult result = parseCommandLine(optionsInfo(), programName, args);
  if (auto* exit = std::get_if<CommandLineExit>(&result)) return *exit;
  const ParsedCommand& parsed = std::get<ParsedCommand>(result);
  if (parsed.command == VersionCommand) return Options{Version{}};
  Compile compile;
  // Tested before the dereference, since an option that was not given has no value to read; cDest
  // then keeps its default, the current directory.
  if (parsed.has(OutputDir)) compile.cDest = *parsed.options[OutputDir];
  compile.cAsm = parsed.has(Asm);
  compile.cAst = parsed.has(Ast);
  compile.cDebug = parsed.has(Debug);
  compile.cRecurse = parsed.has(Recursive);
  compile.cStd = parsed.has(Std);
  compile.cSource = parsed.argument;
  return Options{std::move(compile)};
}

}  // namespace tarnex
