/*
 * Checks the two starting states of code generation and the set of loaded names they carry, where
 * an insert returns a new set and leaves the old one unchanged.
 */
#include "codegen/CodeGenState.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnex {
namespace {

TEST(CodeGenStateTest, InitialStatesDifferOnlyInTheSuspendedFlag) {
  for (const CompilerState& state : {emittingState(), collectingState()}) {
    EXPECT_TRUE(state.stateStack.empty());
    EXPECT_EQ(state.stateQualifier, "");
    EXPECT_EQ(state.stateLoadedNames.size(), 0u);
  }
  EXPECT_FALSE(emittingState().stateSuspended);
  EXPECT_TRUE(collectingState().stateSuspended);
}

TEST(CodeGenStateTest, LoadedNamesAreAnOrderedSetSharedBetweenStates) {
  LoadedNames empty;
  LoadedNames one = empty.insert("B.x");
  LoadedNames two = one.insert("A.y");
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_TRUE(one.contains("B.x"));
  EXPECT_FALSE(one.contains("A.y"));
  // "B.x" went in first, yet "A.y" is read first: iteration follows name order, not insertion
  // order.
  EXPECT_EQ(std::vector<std::string>(two.names().begin(), two.names().end()),
            (std::vector<std::string>{"A.y", "B.x"}));
  EXPECT_EQ(two.insert("B.x"), two);
  // Inserted in the opposite order to `two`, so equality must not depend on insertion history.
  EXPECT_EQ(LoadedNames().insert("A.y").insert("B.x"), two);
  EXPECT_FALSE(one == two);
}

}  // namespace
}  // namespace tarnex
