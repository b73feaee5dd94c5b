#pragma once
// Asks the processor to fetch a whole node into the cache ahead of its use. A tree's nodes lie in
// its arena in the order they were made (children before their parent), which the top-down passes
// do not follow, so each node they reach would otherwise cost one wait for memory per cache line;
// fetching a node's children together, before descending into the first, overlaps those waits.

#include <cstddef>

namespace tarnex {

inline constexpr std::size_t cacheLineBytes = 64;

template <class T>
inline void prefetchNode(const T* node) {
  if (node == nullptr) return;
  const char* bytes = reinterpret_cast<const char*>(node);
  for (std::size_t at = 0; at < sizeof(T); at += cacheLineBytes) __builtin_prefetch(bytes + at);
}

}  // namespace tarnex
