/*
 * Drives a tracked stack through its changes and compares two views of it: the snapshot list of
 * names and the depth found for each name. The stack can run without snapshots, where only depths
 * are kept, or suspended, where only a count is kept. Further tests cover names beginning "this.",
 * saving and restoring, and the messages that stop the program when a step reaches past the bottom
 * or asks for an unknown name.
 */
#include "codegen/TrackedStack.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "helpers/FatalMessage.hpp"

namespace tarnex {
namespace {

using namespace std::string_view_literals;

// Copies the snapshot, top first. The result is empty when snapshots are off or the stack is
// suspended.
std::vector<std::string> listed(const TrackedStack& stack) {
  return std::vector<std::string>(stack.snapshot().begin(), stack.snapshot().end());
}

// Each step's stack, top first, from the list and from the index's depths alike; without
// snapshots the list stays empty and the depths are the same.
TEST(TrackedStackTest, IndexAndListAgreeThroughEveryChange) {
  // Steps run one after another on the same stack, so each expected list builds on the step before
  // it; moving or removing a step changes all later ones.
  struct Step {
    const char* what;
    std::function<void(TrackedStack&)> change;
    std::vector<std::string> expected;
  };
  const std::vector<Step> steps = {
      {"push", [](TrackedStack& s) { s.push("a"sv); }, {"a"}},
      {"push moved", [](TrackedStack& s) { s.push(std::string("b")); }, {"b", "a"}},
      {"push known", [](TrackedStack& s) { s.push(constEntry); }, {"$const", "b", "a"}},
      {"fold to $tmp", [](TrackedStack& s) { s.foldTopTwo(tmpEntry); }, {"$tmp", "a"}},
      {"fold to a name", [](TrackedStack& s) { s.push("a[0]"sv); s.foldTopTwo("a[0]$tmp"); }, {"a[0]$tmp", "a"}},
      {"rename", [](TrackedStack& s) { s.renameTop("c"); }, {"c", "a"}},
      {"push more", [](TrackedStack& s) { s.push("d"sv); s.push("e"sv); }, {"e", "d", "c", "a"}},
      {"roll", [](TrackedStack& s) { s.roll(2); }, {"c", "e", "d", "a"}},
      {"roll top", [](TrackedStack& s) { s.roll(0); }, {"c", "e", "d", "a"}},
      {"nip", [](TrackedStack& s) { s.nip(); }, {"c", "d", "a"}},
      {"below", [](TrackedStack& s) { s.pushAtBottom({"x", "y"}); }, {"c", "d", "a", "x", "y"}},
      {"a name twice", [](TrackedStack& s) { s.push("a"sv); }, {"a", "c", "d", "a", "x", "y"}},
      {"load", [](TrackedStack& s) {
         // The entry is looked up before the placeholder is pushed. Here "d" is at depth 2, and
         // the placeholder on top then becomes the load "$d".
         const TrackedStack::Found found = s.find("d", "");
         s.push(constEntry);
         s.replaceTopByLoad(found, "d");
       },
       {"$d", "a", "c", "d", "a", "x", "y"}},
      {"pop some", [](TrackedStack& s) { s.pop(3); }, {"d", "a", "x", "y"}},
  };
  for (const bool snapshots : {true, false}) {
    SCOPED_TRACE(snapshots ? "snapshots" : "no snapshots");
    // The first argument suspends tracking, the second turns snapshots on.
    TrackedStack stack(false, snapshots);
    for (const Step& step : steps) {
      SCOPED_TRACE(step.what);
      step.change(stack);
      EXPECT_EQ(listed(stack), snapshots ? step.expected : std::vector<std::string>());
      // Stops the test on a wrong size, since the depth checks below only make sense for a stack
      // of the expected length.
      ASSERT_EQ(stack.size(), step.expected.size());
      // The test runs before the decrement, so depth 0 is visited and the unsigned counter does
      // not wrap inside the body.
      for (std::size_t depth = step.expected.size(); depth-- > 0;) {
        const std::string& name = step.expected[depth];
        // A name may be on the stack twice, and the uppermost one counts. In a, c, d, a, x, y the
        // "a" at depth 3 must still be reported at depth 0.
        std::size_t uppermost = 0;
        while (step.expected[uppermost] != name) ++uppermost;
        EXPECT_EQ(stack.depthOf(name, ""), static_cast<std::int64_t>(uppermost)) << name;
      }
    }
  }
}

// A name beginning "this." is found as the qualifier's; its load is named as written.
TEST(TrackedStackTest, ThisReadsAsTheQualifier) {
  TrackedStack stack(false, true);
  stack.push("C.p"sv);
  stack.push("D.p"sv);
  EXPECT_EQ(stack.depthOf("this.p", "C"), 1);
  EXPECT_EQ(stack.depthOf("this.p", "D"), 0);
  for (const char* qualifier : {"C", "D"}) {
    // The first round finds C.p and the second D.p, yet both loads are called "$this.p", because
    // the load takes the name passed in and not the entry found.
    const TrackedStack::Found found = stack.find("this.p", qualifier);
    stack.push(constEntry);
    stack.replaceTopByLoad(found, "this.p");
  }
  // With the full name, the entry at the very bottom is found beneath the two loads.
  const TrackedStack::Found found = stack.find("C.p", "");
  stack.push(constEntry);
  stack.replaceTopByLoad(found, "C.p");
  EXPECT_EQ(listed(stack), (std::vector<std::string>{"$C.p", "$this.p", "$this.p", "D.p", "C.p"}));
}

TEST(TrackedStackTest, RestoreGivesBackTheSavedStack) {
  for (const bool suspended : {false, true}) {
    SCOPED_TRACE(suspended ? "suspended" : "tracking");
    TrackedStack stack(suspended, true);
    stack.push("a"sv);
    stack.push("b"sv);
    const TrackedStack::Saved saved = stack.save();
    // Removes "b", which was there when the stack was saved, so restoring has to bring an entry
    // back as well as drop "c" and "d".
    stack.pop();
    stack.push("c"sv);
    stack.push("d"sv);
    stack.restore(saved);
    EXPECT_EQ(stack.size(), 2u);
    const std::vector<std::string> expected = suspended ? std::vector<std::string>() : std::vector<std::string>{"b", "a"};
    EXPECT_EQ(listed(stack), expected);
    EXPECT_EQ(stack.depthOf("a", ""), 1);
    EXPECT_EQ(stack.depthOf("b", ""), suspended ? 1 : 0);
  }
}

// Suspended, the stack names nothing and only counts, never below zero; every depth is 1.
TEST(TrackedStackTest, SuspendedStackOnlyCounts) {
  TrackedStack stack(true, true);
  stack.push("a"sv);
  stack.push(constEntry);
  stack.push(std::string("b"));
  stack.pushAtBottom({"x", "y"});
  // Three pushes and two entries put at the bottom.
  EXPECT_EQ(stack.size(), 5u);
  stack.foldTopTwo(tmpEntry);
  stack.nip();
  stack.roll(7);
  // The fold takes one off the five and the nip another; the roll moves entries only, so even a
  // depth of 7 leaves the count at 3.
  EXPECT_EQ(stack.size(), 3u);
  stack.pop(5);
  EXPECT_EQ(stack.size(), 0u);
  // On an empty stack the fold has nothing to take but still adds its result, so the count becomes
  // 1.
  stack.foldTopTwo("c");
  EXPECT_EQ(stack.size(), 1u);
  EXPECT_EQ(stack.depthOf("never pushed", ""), 1);
  EXPECT_TRUE(stack.snapshot().empty());
}

TEST(TrackedStackTest, LostStepsStopTheProgram) {
  // Each case starts from a fresh stack holding only "a", which is too short for the pop, nip,
  // fold and roll cases.
  struct Case {
    const char* what;
    std::function<void(TrackedStack&)> change;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"pop", [](TrackedStack& s) { s.pop(2); }, "Invalid stack"},
      {"nip", [](TrackedStack& s) { s.nip(); }, "Invalid stack"},
      {"fold", [](TrackedStack& s) { s.foldTopTwo(tmpEntry); }, "Invalid stack"},
      {"roll", [](TrackedStack& s) { s.roll(1); }, "Invalid stack"},
      {"roll up", [](TrackedStack& s) { s.roll(-1); }, "Invalid stack"},
      {"unknown", [](TrackedStack& s) { s.depthOf("z", "C"); }, "Name not on the stack: z"},
      {"popped", [](TrackedStack& s) { s.push("z"sv); s.pop(); s.depthOf("z", ""); }, "Name not on the stack: z"},
      {"this", [](TrackedStack& s) { s.depthOf("this.a", "C"); }, "Name not on the stack: C.a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TrackedStack stack(false, true);
    stack.push("a"sv);
    // The message names the entry after "this." has been replaced, so "this.a" with qualifier C is
    // reported as C.a.
    EXPECT_EQ(testutil::fatalMessage([&] { c.change(stack); }), c.message);
  }
}

}  // namespace
}  // namespace tarnex
