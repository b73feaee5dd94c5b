#include "support/LargeStack.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

namespace tarnex {
namespace {

// Recurses until `limit` says stop and returns the depth reached.
std::size_t descend(const StackLimit& limit, std::size_t depth) {
  if (limit.reached()) return depth;
  volatile char frame[256] = {};
  return descend(limit, depth + 1) + frame[0];
}

TEST(LargeStackTest, ReturnsTheBodysValueAndRethrowsItsException) {
  EXPECT_EQ(runOnLargeStack([] { return std::string("done"); }), "done");
  int calls = 0;
  runOnLargeStack([&calls] { ++calls; });
  EXPECT_EQ(calls, 1);
  EXPECT_THROW(runOnLargeStack([]() -> int { throw std::runtime_error("stop"); }), std::runtime_error);
}

TEST(LargeStackTest, TheLimitStopsRecursionWellBeforeTheStackEnds) {
  // On a 1 GiB stack, frames of some 300 bytes reach far past a million levels; on an 8 MiB stack,
  // the same recursion stops at the limit instead of overflowing.
  std::size_t deep = runOnLargeStack([] { return descend(StackLimit(), 0); });
  std::size_t shallow = runOnLargeStack([] { return descend(StackLimit(), 0); }, std::size_t{8} << 20);
  EXPECT_GT(deep, 1'000'000u);
  EXPECT_GT(shallow, 1000u);
  EXPECT_LT(shallow, deep / 50);
}

TEST(LargeStackTest, APassOnALargeStackAlreadyRunsInPlaceAndASmallerStackGetsAThreadOfItsOwn) {
  runOnLargeStack([] {
    const std::thread::id outer = std::this_thread::get_id();
    EXPECT_EQ(runOnLargeStack([] { return std::this_thread::get_id(); }), outer);
    // A much smaller stack is honoured: the recursion stops far earlier than on the outer stack.
    std::size_t small = runOnLargeStack([] { return descend(StackLimit(), 0); }, std::size_t{1} << 20);
    std::size_t inPlace = runOnLargeStack([] { return descend(StackLimit(), 0); });
    EXPECT_NE(runOnLargeStack([] { return std::this_thread::get_id(); }, std::size_t{1} << 20), outer);
    EXPECT_LT(small, inPlace / 100);
  });
}

}  // namespace
}  // namespace tarnex
