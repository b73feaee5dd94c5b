#pragma once
// Shared by the checker tests: parse sources, check them behind the standard library (or alone), and list the
// errors in fold order as "range text: message" lines.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/Semantic.hpp"
#include "driver/Stdlib.hpp"
#include "parse/Lexer.hpp"
#include "parse/Parser.hpp"

namespace tarnex {

// The contracts of `text` parsed under `name`; fails the test when the parse fails.
inline ParsedContracts parsedContracts(const std::string& name, std::string_view text) {
  ProgramParse parse = parseProgram(name, text);
  EXPECT_TRUE(parse.ok()) << syntaxErrorText(name, std::string(text), parse.errors);
  if (!parse.ok()) return {};
  return parse.program->programContracts;
}

inline ProgramPtr<SourceRange> parsedProgram(std::string_view text) {
  ProgramParse parse = parseProgram("t", text);
  EXPECT_TRUE(parse.ok());
  return parse.program;
}

// The standard library's contracts followed by those of `source` (named "t"), or those of `source` alone.
inline ParsedContracts programContracts(const std::string& source, bool withStdlib) {
  ParsedContracts all = withStdlib ? parsedContracts("std", stdlibSource) : ParsedContracts();
  ParsedContracts own = source.empty() ? ParsedContracts() : parsedContracts("t", source);
  all.insert(all.end(), own.begin(), own.end());
  return all;
}

inline CheckedContracts checked(const std::string& source, bool withStdlib = true) {
  ParsedContracts contracts = programContracts(source, withStdlib);
  return checkProgram(contracts, initialCheckerState(contracts)).first;
}

// Every error of the check of `source` in fold order, as range text + " " + message; the state's count of errors
// must agree with them.
inline std::vector<std::string> errorLines(const std::string& source, bool withStdlib = true) {
  ParsedContracts contracts = programContracts(source, withStdlib);
  auto [checkedContracts, state] = checkProgram(contracts, initialCheckerState(contracts));
  std::vector<CheckError> errors = checkErrors(checkedContracts);
  EXPECT_EQ(state.errorCount, errors.size());
  std::vector<std::string> lines;
  for (const CheckError& error : errors) {
    lines.push_back(rangeText(error.range) + " " + errorMessage(*error.error));
  }
  return lines;
}

struct ErrorCase {
  std::string source;
  std::vector<std::string> errors;
};

inline void expectErrors(const std::vector<ErrorCase>& cases) {
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.source);
    std::vector<std::string> actual = errorLines(c.source);
    std::string listed;
    for (const std::string& line : actual) listed += "\n    \"" + line + "\",";
    EXPECT_EQ(actual, c.errors) << "actual:" << listed;
  }
}

}  // namespace tarnex
