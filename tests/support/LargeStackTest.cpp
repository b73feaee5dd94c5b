#include "support/LargeStack.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/Fatal.hpp"

namespace tarnex {
namespace {

// Recurses until `limit` says stop and returns the depth reached.
std::size_t descend(const StackLimit& limit, std::size_t depth) {
  if (limit.reached()) return depth;
  volatile char frame[256] = {};
  return descend(limit, depth + 1) + frame[0];
}

// The stack used between `top` and the caller's frame.
std::size_t stackBelow(std::uintptr_t top) {
  char here = 0;
  return top - reinterpret_cast<std::uintptr_t>(&here);
}

// Stops as a pass nested too deeply once more than `bytes` of stack below `top` are used; else says
// it did not. Its caller then has a way out that returns, which a recursion needs so as not to read as
// endless to the compiler.
bool stopsBelow(std::uintptr_t top, std::size_t bytes) {
  if (stackBelow(top) > bytes) stopNestingTooDeep();
  return false;
}

// Recurses until `bytes` of stack below `top` are used, then stops as a pass nested too deeply.
int throwBelow(std::uintptr_t top, std::size_t bytes) {
  volatile char frame[256] = {};
  if (stopsBelow(top, bytes)) return 0;
  return throwBelow(top, bytes) + frame[0];
}

// Writes `count` bytes at `bytes` through a pointer, as a callee writes into its caller's frame.
[[gnu::noinline]] void fill(char* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(i);
}

// Recurses over the same stack with frames of another size, writing each one whole.
int writeBelow(std::uintptr_t top, std::size_t bytes) {
  char frame[200];
  fill(frame, sizeof frame);
  if (stackBelow(top) > bytes) return 0;
  return writeBelow(top, bytes) + frame[0];
}

// Takes a text by value, as the passes' helpers take their texts.
[[gnu::noinline]] std::size_t lengthOf(std::string text) { return text.size(); }

// Recurses over the same stack with a temporary text in each frame, the kind of local whose marks a
// throw that the sanitizer does not clean up after leaves behind as out of scope.
std::size_t textsBelow(std::uintptr_t top, std::size_t bytes) {
  const std::string text(40, 'x');
  if (stackBelow(top) > bytes) return lengthOf(text);
  return textsBelow(top, bytes) + lengthOf(text);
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

TEST(LargeStackTest, AnExceptionFromFarDownLeavesTheStackFitForTheNextPass) {
  // Thrown from 200 MiB down and caught by a pass run in place, so the next pass reuses those addresses.
  runOnLargeStack([] {
    const std::uintptr_t top = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    const std::size_t bytes = std::size_t{200} << 20;
    EXPECT_THROW(runOnLargeStack([&] { return throwBelow(top, bytes); }), FatalError);
    EXPECT_EQ(runOnLargeStack([&] { return writeBelow(top, bytes); }), 0);
    EXPECT_GT(runOnLargeStack([&] { return textsBelow(top, bytes); }), bytes / 1024);
  });
}

}  // namespace
}  // namespace tarnex
