#pragma once
// A value computed when it is first asked for, at most once, and never when nobody asks: a lazy fold hands one to
// its step for the part of the fold that the step may not need. A `Deferred` is a plain function and the context
// it reads, both owned by the frame that made it, so making one allocates nothing; it is used by reference and
// lives as long as that frame.
//
// Values that each ask for the next nest one computation in another, as deep as the chain is long. Where the
// thread's stack is nearly used up, the computation goes on on a thread with a large stack while this one waits,
// so a chain of any length finishes.

#include <optional>
#include <utility>

#include "support/Fatal.hpp"
#include "support/LargeStack.hpp"

namespace tarnex {

template <class T>
class Deferred {
 public:
  using Compute = T (*)(void* context);

  Deferred(Compute compute, void* context) : compute_(compute), context_(context) {}
  Deferred(const Deferred&) = delete;
  Deferred& operator=(const Deferred&) = delete;

  // The value, computed on the first call. It may be moved from: nothing asks for it again but its owner.
  T& get() {
    if (!value_) compute();
    return *value_;
  }
  const T& get() const {
    if (!value_) compute();
    return *value_;
  }

 private:
  // A computation that failed is not run again: asking once more, or asking while it runs, stops the program.
  void compute() const {
    if (started_) fatal("a deferred value was asked for again after its computation failed");
    started_ = true;
    if (StackLimit().reached()) {
      value_.emplace(runOnLargeStack([this] { return compute_(context_); }));
    } else {
      value_.emplace(compute_(context_));
    }
  }

  Compute compute_;
  void* context_;
  mutable std::optional<T> value_;
  mutable bool started_ = false;
};

}  // namespace tarnex
