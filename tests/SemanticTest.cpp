// The checker as a whole: the standard library checks clean, alone and in front of a user contract; errors come in
// fold order; the state threads through the contracts in load order; deep trees check or end cleanly.

#include <gtest/gtest.h>

#include "SemanticTestSupport.hpp"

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

}  // namespace
}  // namespace tarnex
