#pragma once
// Deep recursion made safe: a pass that recurses once per level of nesting runs on a thread with a
// large stack (`runOnLargeStack`) and asks a `StackLimit` before each level, ending with the
// message "too deeply nested" instead of overflowing. Pages of the large stack are only committed
// as they are touched.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tarnex {

// The message of every pass that gives up on a tree nested deeper than its stack allows.
inline constexpr std::string_view nestingTooDeepMessage = "too deeply nested";

// The stack of the thread that `runOnLargeStack` starts.
inline constexpr std::size_t largeStackBytes = std::size_t{1} << 30;

// The lowest stack address that code on this thread may reach: a margin above the end of the
// thread's stack, or, where the stack cannot be asked for, 512 KiB below the current frame.
std::uintptr_t lowestSafeStackAddress();

// Answers whether the calling thread's stack is nearly used up. Taken once per pass, asked per level.
class StackLimit {
 public:
  StackLimit() : limit_(lowestSafeStackAddress()) {}
  explicit StackLimit(std::uintptr_t limit) : limit_(limit) {}

  bool reached() const {
    char here = 0;
    return reinterpret_cast<std::uintptr_t>(&here) < limit_;
  }
  std::uintptr_t address() const { return limit_; }

 private:
  std::uintptr_t limit_;
};

// Readies the stack for a throw from far down it; a no-op but under the address sanitizer. The
// sanitizer clears what it knows of the frames a throw unwinds only where they span less than
// 64 MiB; else their stale marks make later frames at those addresses read as overflows. This
// clears the marks of every frame above the caller's instead, as the sanitizer would.
void prepareDeepThrow();

// Stops a pass whose `StackLimit` is reached: throws a `FatalError` with `nestingTooDeepMessage`.
[[noreturn]] void stopNestingTooDeep();

// Runs `run(argument)` on a new thread with a stack of `stackBytes` and waits for it; on the calling
// thread when that has about `stackBytes` left already (within a sixteenth), or when no such thread
// can be made. `run` must not throw.
void runOnThreadWithStack(void (*run)(void*), void* argument, std::size_t stackBytes);

// Runs `body()` on a thread with a large stack, waits, and returns its value or rethrows what it threw.
template <class Body>
auto runOnLargeStack(Body&& body, std::size_t stackBytes = largeStackBytes) -> std::invoke_result_t<Body&> {
  using Result = std::invoke_result_t<Body&>;
  struct Job {
    Body* body;
    std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> result{};
    std::exception_ptr failure;
  } job{&body, {}, nullptr};
  auto run = [](void* raw) {
    Job& j = *static_cast<Job*>(raw);
    try {
      if constexpr (std::is_void_v<Result>) {
        (*j.body)();
      } else {
        j.result.emplace((*j.body)());
      }
    } catch (...) {
      j.failure = std::current_exception();
    }
  };
  runOnThreadWithStack(run, &job, stackBytes);
  if (job.failure) std::rethrow_exception(job.failure);
  if constexpr (!std::is_void_v<Result>) return std::move(*job.result);
}

}  // namespace tarnex
