#include "parse/Parser.hpp"

#include <cstdint>
#include <utility>

#include "parse/Lexer.hpp"
#include "parse/ParserDeclarations.hpp"
#include "parse/ParserFastPath.hpp"
#include "support/Fatal.hpp"

namespace tarnex {

namespace {

// Reads `text` by the fast reader, then, where it gives up (or `tryFast` is false), by the program
// parser, which decides.
ProgramParse runParse(std::string sourceName, std::string_view text, bool tryFast) {
  ProgramParse parse;
  if (tryFast) {
    std::optional<ProgramPtr<SourceRange>> program = parseProgramFast(sourceName, text);
    if (program) {
      parse.program = std::move(*program);
      return parse;
    }
  }
  ParseResult<ParserState, ParsedProgram> result = parseText(programParser(), sourceName, text);
  if (result.nestingTooDeep) {
    // Stops like every later pass that runs out of depth, naming where the parser stopped; the
    // source line is not shown, since a line nested that deep is as long.
    const LineColumn at = lineColumnAt(text, result.offset, parserTabWidth);
    stopNestingTooDeepAt(SourcePos{SourceName(sourceName), static_cast<std::uint32_t>(at.line),
                                   static_cast<std::uint32_t>(at.column)});
  }
  if (result.ok()) {
    parse.program = std::move(*result.value);
  } else {
    parse.errors = std::move(result.errors);
  }
  return parse;
}

// The size from which a source is refused: its lines and columns (a tab counts two) must fit 32 bits.
constexpr std::size_t largestSource = (std::size_t{1} << 31) - 1;

// Refuses a source too large for its positions, then parses it.
ProgramParse finish(std::string sourceName, std::string_view text, bool tryFast) {
  if (text.size() > largestSource) fatal("the source \"" + sourceName + "\" is too large: 2 GiB or more");
  return runParse(std::move(sourceName), text, tryFast);
}

}  // namespace

ProgramParse parseProgram(std::string sourceName, std::string_view text) {
  return finish(std::move(sourceName), text, true);
}

ProgramParse parseProgramFull(std::string sourceName, std::string_view text) {
  return finish(std::move(sourceName), text, false);
}

std::string syntaxErrorText(std::string_view sourceName, std::string_view text,
                            const std::vector<FailureReport>& errors) {
  return renderFailureReports(sourceName, text, errors, parserTabWidth);
}

}  // namespace tarnex
