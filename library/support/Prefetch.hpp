#pragma once
// Asks the processor to fetch memory into the cache ahead of its use. A tree's nodes lie in its
// arena in the order they were made (children before their parent), which the top-down passes do
// not follow, so each node they reach would otherwise cost one wait for memory per cache line;
// fetching a node's children together, before descending into the first, overlaps those waits.

#include <cstddef>
#include <cstdint>

namespace tarnex {

inline constexpr std::size_t cacheLineBytes = 64;

// Asks for the `count` bytes from `from`, one fetch per cache line.
inline void prefetchBytes(const void* from, std::size_t count) {
  const char* bytes = static_cast<const char*>(from);
  for (std::size_t at = 0; at < count; at += cacheLineBytes) __builtin_prefetch(bytes + at);
}

// Asks for the bytes from `from` up to `to` when they are at most `limit`; a span that runs
// backwards or is longer is left alone, since a hint is not worth that many fetches.
inline void prefetchSpan(const void* from, const void* to, std::size_t limit) {
  const auto first = reinterpret_cast<std::uintptr_t>(from);
  const auto last = reinterpret_cast<std::uintptr_t>(to);
  if (last <= first || last - first > limit) return;
  prefetchBytes(from, last - first);
}

// Asks for the whole of `node` (nothing for null).
template <class T>
inline void prefetchNode(const T* node) {
  if (node != nullptr) prefetchBytes(node, sizeof(T));
}

}  // namespace tarnex
