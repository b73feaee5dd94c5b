#pragma once
// Runs test code on a thread with a small stack, so that recursion in proportion to a tree's depth would crash.

#include <cstddef>
#include <utility>

#include "support/LargeStack.hpp"

namespace tarnex::testutil {

// The stack of `onSmallStack`: 1 MiB.
inline constexpr std::size_t smallStackBytes = std::size_t{1} << 20;

// Runs `work()` on a thread with a 1 MiB stack and waits for it.
template <class Work>
void onSmallStack(Work&& work) {
  runOnLargeStack(std::forward<Work>(work), smallStackBytes);
}

}  // namespace tarnex::testutil
