#include "support/LargeStack.hpp"

#include <pthread.h>

#include <algorithm>
#include <string>

#include "support/Fatal.hpp"
#include "support/Sanitizers.hpp"

#if defined(TARNEX_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

namespace tarnex {

namespace {

// The lowest address and the size of the calling thread's stack, where the system tells them.
bool threadStack(std::uintptr_t& lowest, std::size_t& size) {
#if defined(__linux__)
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return false;
  void* base = nullptr;
  bool found = pthread_attr_getstack(&attributes, &base, &size) == 0 && base != nullptr;
  pthread_attr_destroy(&attributes);
  lowest = reinterpret_cast<std::uintptr_t>(base);
  return found;
#else
  (void)lowest;
  (void)size;
  return false;
#endif
}

}  // namespace

std::uintptr_t lowestSafeStackAddress() {
  thread_local std::uintptr_t known = 0;
  if (known != 0) return known;
  std::uintptr_t lowest = 0;
  std::size_t size = 0;
  if (threadStack(lowest, size)) {
    known = lowest + std::min<std::size_t>(size / 4, 256 * 1024);
    return known;
  }
  char here = 0;
  auto address = reinterpret_cast<std::uintptr_t>(&here);
  constexpr std::uintptr_t fallback = 512 * 1024;
  return address > fallback ? address - fallback : 0;
}

void prepareDeepThrow() {
#if defined(TARNEX_ADDRESS_SANITIZER)
  std::uintptr_t lowest = 0;
  std::size_t size = 0;
  if (!threadStack(lowest, size)) return;
  // The frame address lies on the real stack even where the sanitizer keeps locals elsewhere.
  auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (here > lowest && here < lowest + size) {
    ASAN_UNPOISON_MEMORY_REGION(reinterpret_cast<void*>(here), lowest + size - here);
  }
#endif
}

void stopNestingTooDeep() {
  prepareDeepThrow();
  fatal(std::string(nestingTooDeepMessage));
}

namespace {

struct ThreadStart {
  void (*run)(void*);
  void* argument;
};

void* startThread(void* raw) {
  auto* start = static_cast<ThreadStart*>(raw);
  start->run(start->argument);
  return nullptr;
}

// Whether the calling thread has about `stackBytes` of stack left, within a sixteenth: a pass
// started from the top of a large-stack thread, whose own thread would give it no more room.
bool hasAboutThatMuchStackLeft(std::size_t stackBytes) {
  char here = 0;
  auto at = reinterpret_cast<std::uintptr_t>(&here);
  std::uintptr_t lowest = lowestSafeStackAddress();
  if (at <= lowest) return false;
  std::size_t left = at - lowest;
  std::size_t slack = stackBytes / 16;
  return left + slack >= stackBytes && left <= stackBytes + slack;
}

}  // namespace

void runOnThreadWithStack(void (*run)(void*), void* argument, std::size_t stackBytes) {
  // Each stage of a compile asks for its own large stack; starting a thread for each costs more
  // than a small compile does, so a stage that already stands on such a stack runs in place.
  if (hasAboutThatMuchStackLeft(stackBytes)) {
    run(argument);
    return;
  }
  ThreadStart start{run, argument};
  pthread_attr_t attributes;
  bool started = false;
  pthread_t thread;
  if (pthread_attr_init(&attributes) == 0) {
    started = pthread_attr_setstacksize(&attributes, stackBytes) == 0 &&
              pthread_create(&thread, &attributes, startThread, &start) == 0;
    pthread_attr_destroy(&attributes);
  }
  if (started) {
    pthread_join(thread, nullptr);
  } else {
    run(argument);
  }
}

}  // namespace tarnex
