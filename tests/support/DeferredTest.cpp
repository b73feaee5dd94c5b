/*
 * Checks a value computed on demand from a function pointer and an untyped context pointer: when
 * it runs, how often, how deep such values may nest and what a failure leaves behind. Each context
 * is a local declared before the Deferred that points at it, so it outlives it.
 */
#include "support/Deferred.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "helpers/FatalMessage.hpp"
#include "helpers/SmallStack.hpp"

namespace tarnex {
namespace {

using testutil::fatalMessage;
using testutil::onSmallStack;

// A count of how often the value was computed, and the value to give.
struct Counted {
  int computed = 0;
  std::string value;
  static std::string compute(void* raw) {
    auto* counted = static_cast<Counted*>(raw);
    ++counted->computed;
    return counted->value;
  }
};

TEST(Deferred, ComputedOnFirstUseAndOnlyOnce) {
  Counted counted{0, "v"};
  {
    // Destroyed without get(), so the count must still be 0 afterwards.
    Deferred<std::string> unused(&Counted::compute, &counted);
  }
  EXPECT_EQ(counted.computed, 0);
  Deferred<std::string> deferred(&Counted::compute, &counted);
  EXPECT_EQ(deferred.get(), "v");
  EXPECT_EQ(std::as_const(deferred).get(), "v");
  EXPECT_EQ(counted.computed, 1);
}

// The chain of values each asking for the next, `left` links long.
struct Chain {
  std::int64_t left;
  static std::int64_t compute(void* raw) {
    auto* chain = static_cast<Chain*>(raw);
    if (chain->left == 0) return 0;
    Chain next{chain->left - 1};
    // get() re-enters compute with `next` held in this frame, so the calls truly nest; each link
    // adds 1 on return, and left = 2 gives 2.
    Deferred<std::int64_t> rest(&Chain::compute, &next);
    return rest.get() + 1;
  }
};

TEST(Deferred, AChainOfAMillionFinishesOnASmallStack) {
  onSmallStack([] {
    Chain chain{1000000};
    Deferred<std::int64_t> deferred(&Chain::compute, &chain);
    EXPECT_EQ(deferred.get(), 1000000);
  });
}

TEST(Deferred, AFailedComputationIsNotRunAgain) {
  int runs = 0;
  const auto failing = [](void* raw) -> int {
    // Counted before the failure, so a second run would show.
    ++*static_cast<int*>(raw);
    fatal("failed");
  };
  Deferred<int> deferred(failing, &runs);
  EXPECT_EQ(fatalMessage([&] { deferred.get(); }), "failed");
  EXPECT_EQ(fatalMessage([&] { deferred.get(); }), "a deferred value was asked for again after its computation failed");
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace tarnex
