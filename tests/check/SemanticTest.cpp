// The checker as a whole: the standard library checks clean, alone and in front of a user contract; errors come in
// fold order; the state threads through the contracts in load order; deep trees check or end cleanly.

#include <gtest/gtest.h>

#include "check/SemanticChecker.hpp"
#include "helpers/FatalMessage.hpp"
#include "helpers/SemanticTestSupport.hpp"
#include "support/LargeStack.hpp"

namespace tarnex {
namespace {

TEST(Semantic, StandardLibraryChecksClean) {
  EXPECT_EQ(errorLines("", true).size(), 0u);
  ParsedContracts std = parsedContracts("std", stdlibSource);
  auto [contracts, state] = checkProgram(std, initialCheckerState(std));
  EXPECT_EQ(contracts.size(), std.size());
  EXPECT_TRUE(checkErrors(contracts).empty());
  EXPECT_EQ(state.scopes.depth(), 1u);
}

// One state threads through the contracts: a contract sees the contract-level symbols of those before it, and the
// property table of a contract is gone after it.
TEST(Semantic, StateThreadsThroughContracts) {
  ParsedContracts contracts = programContracts("contract A { int x; static int s = 1; }\ncontract B { }\n", false);
  auto [checkedContracts, state] = checkProgram(contracts, initialCheckerState(contracts));
  EXPECT_EQ(state.scopes.depth(), 1u);
  EXPECT_FALSE(state.inStatic);
  for (const char* name : {"A", "A.constructor", "A.s", "B", "B.constructor", "sha256"}) {
    EXPECT_TRUE(isSymbolDefined(state.scopes, name)) << name;
  }
  EXPECT_FALSE(isSymbolDefined(state.scopes, "this.x"));
  EXPECT_EQ(showType(lookupSymbol(state.scopes, "A.constructor")->symbolType), "(int)");
  // The checked tree carries the rewritten names.
  EXPECT_EQ(checkedContracts[0]->contractParams[0]->paramName, "this.x");
  EXPECT_EQ(checkedContracts[0]->contractStatics[0]->staticName, "A.s");
  EXPECT_TRUE(checkErrors(checkedContracts).empty());
  auto [program, after] = checkProgramTree(*parsedProgram("contract C { static int t = A.s; }\n"), state);
  EXPECT_EQ(program->programContracts.size(), 1u);
  EXPECT_TRUE(checkErrors(program->programContracts).empty());
  EXPECT_EQ(after.contracts->size(), 3u);
}

// The state counts the errors of every check it goes through, so that a clean compile can skip reading them out.
TEST(Semantic, StateCountsErrors) {
  ParsedContracts contracts = programContracts(
      "contract A { public function f(int x) { int y = u; bool z = x; require(true); } }\n", false);
  auto [checkedContracts, state] = checkProgram(contracts, initialCheckerState(contracts));
  EXPECT_EQ(state.errorCount, checkErrors(checkedContracts).size());
  EXPECT_GT(state.errorCount, 0u);
  const std::size_t first = state.errorCount;
  auto [clean, same] = checkProgramTree(*parsedProgram("contract B { static int t = 1; }\n"), state);
  EXPECT_EQ(same.errorCount, first);
  auto [program, after] =
      checkProgramTree(*parsedProgram("contract C { function g(): int { return v; } }\n"), same);
  EXPECT_EQ(after.errorCount, first + checkErrors(program->programContracts).size());
  EXPECT_GT(after.errorCount, first);
}

// Opcode names are upper-cased character by character (Unicode 7.0.0 simple mapping) and must then name one of the
// opcodes without fields exactly.
TEST(Semantic, AsmOpCodeNames) {
  for (const char* valid : {"OP_DUP", "op_dup", "Op_Dup", "op_\u0131f", "op_\u017fwap", "op_checkmultisigverify"}) {
    EXPECT_TRUE(asmOpCode(valid).has_value()) << valid;
  }
  for (const char* invalid : {"OP_NOP1", "OP_CHECKLOCKTIMEVERIFY", "OP_DEPTH", "OP_IFDUP", "OP_N", "OP_PUSHDATA1",
                              "OP_PUSH", "OP_DUP OP_DUP", "op_\u00dfwap"}) {
    EXPECT_FALSE(asmOpCode(invalid).has_value()) << invalid;
  }
  EXPECT_TRUE(*asmOpCode("op_\u0131f") == OP_IF);
}

// A check that gives up on a tree deeper than its stack ends with "too deeply nested", never a crash.
std::string nestedSource(std::size_t depth, const std::string& open, const std::string& inner,
                         const std::string& close) {
  std::string text = "contract Deep {\n  public function f(int x) {\n    bool y = ";
  std::string body;
  body.reserve(depth * (open.size() + close.size()) + inner.size());
  for (std::size_t i = 0; i < depth; ++i) body += open;
  body += inner;
  for (std::size_t i = 0; i < depth; ++i) body += close;
  return text + body + ";\n    require(true);\n  }\n}\n";
}

TEST(Semantic, DeepTreesCheck) {
  const std::size_t depth = 150000;
  // Brackets: an array literal nested 150,000 deep, whose type is as deep.
  // The check recurses on the caller's stack: the compile's large one.
  auto deepErrors = [](const std::string& text) { return runOnLargeStack([&] { return errorLines(text, false); }); };
  std::vector<std::string> brackets = deepErrors(nestedSource(depth, "[", "1", "]"));
  ASSERT_EQ(brackets.size(), 1u);
  EXPECT_NE(brackets[0].find("Couldn't match expected type 'bool' with actual type 'int[1][1]"), std::string::npos);
  EXPECT_EQ(deepErrors(nestedSource(depth, "(", "x", ")")).size(), 1u);
  EXPECT_EQ(deepErrors(nestedSource(depth, "!(", "true", ")")).size(), 0u);

  std::string ifs = "contract Deep {\n  public function f(int x) {\n";
  for (std::size_t i = 0; i < depth; ++i) ifs += "if (x) {";
  ifs += "int z = x + u;";
  for (std::size_t i = 0; i < depth; ++i) ifs += "}";
  ifs += "\n    require(true);\n  }\n}\n";
  EXPECT_EQ(deepErrors(ifs), (std::vector<std::string>{
      "t:3:" + std::to_string(8 * depth + 13) + ":3:" + std::to_string(8 * depth + 14) + " Variable not in scope: u",
      "t:3:" + std::to_string(8 * depth + 11) + ":3:" + std::to_string(8 * depth + 13) +
          " Variable not in scope: u"}));
}

TEST(Semantic, TooDeepTreesEndCleanly) {
  const std::size_t depth = 150000;
  ParsedContracts contracts =
      runOnLargeStack([&] { return programContracts(nestedSource(depth, "[", "1", "]"), false); });
  ASSERT_EQ(contracts.size(), 1u);
  // On a thread with a small stack the check cannot go that deep.
  std::string message;
  runOnLargeStack(
      [&] {
        try {
          Checker checker(nullptr);
          CheckerState state = initialCheckerState(contracts);
          checker.contract(*contracts[0], state);
        } catch (const FatalError& error) {
          message = error.what();
        }
      },
      std::size_t{4} << 20);
  // The stop names the start of the node it was entering: one of the literals on line 3, from column 14 on.
  std::optional<testutil::StopPlace> place = testutil::stopPlace(message, "t", "too deeply nested");
  ASSERT_TRUE(place) << message;
  EXPECT_EQ(place->line, 3u);
  EXPECT_GT(place->column, 14u);
  EXPECT_LT(place->column, 14u + depth);
}

}  // namespace
}  // namespace tarnex
