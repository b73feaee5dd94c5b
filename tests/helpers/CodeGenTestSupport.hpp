#pragma once
// Shared by the code-generator tests: compile a source behind the standard library and read the
// script as opcode texts, or the unoptimised items and records.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codegen/CodeGen.hpp"
#include "driver/Backend.hpp"
#include "helpers/SemanticTestSupport.hpp"

namespace tarnex {

// The checked contracts of `source` behind the standard library; fails the test on a check error.
inline CheckedContracts checkedClean(const std::string& source) {
  CheckedContracts contracts = checked(source);
  for (const CheckError& error : checkErrors(contracts)) {
    ADD_FAILURE() << rangeText(error.range) << " " << errorMessage(*error.error);
  }
  return contracts;
}

inline std::vector<std::string> opcodeTexts(const std::vector<OpCodePos>& records) {
  std::vector<std::string> texts;
  for (const OpCodePos& record : records) texts.push_back(showOpCode(record.opcode));
  return texts;
}

// The optimised script of `source` as opcode texts.
inline std::vector<std::string> scriptOf(const std::string& source) {
  return opcodeTexts(generateCode(checkedClean(source), false));
}

// The unoptimised script of `source` as opcode texts.
inline std::vector<std::string> debugScriptOf(const std::string& source) {
  return opcodeTexts(generateCode(checkedClean(source), true));
}

// The opcode texts joined by single blanks, for compact expectations.
inline std::string joined(const std::vector<std::string>& texts) {
  std::string line;
  for (const std::string& text : texts) {
    if (!line.empty()) line += ' ';
    line += text;
  }
  return line;
}

inline std::string script(const std::string& source) { return joined(scriptOf(source)); }
inline std::string debugScript(const std::string& source) { return joined(debugScriptOf(source)); }

// The stack names of a record, top first, joined by ",".
inline std::string stackText(const StackNames& stack) {
  std::string text;
  for (const std::string& name : stack) {
    if (!text.empty()) text += ',';
    text += name;
  }
  return text;
}

}  // namespace tarnex
