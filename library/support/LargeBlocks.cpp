// The range of large blocks: freed ranges by address, merged with their neighbours; a block takes
// the tightest freed range that holds it, else the space above everything used so far.

#include "support/LargeBlocks.hpp"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tarnex {

namespace {

constexpr std::size_t granule = std::size_t{64} << 10;
constexpr std::size_t reservedBytes = std::size_t{64} << 30;  // address space only
constexpr std::size_t commitStep = std::size_t{32} << 20;

constexpr std::size_t roundUp(std::size_t value, std::size_t step) { return (value + step - 1) & ~(step - 1); }

// The maps' own nodes come from malloc: they are made while the range's lock is held.
template <class T>
struct MallocAllocator {
  using value_type = T;
  MallocAllocator() = default;
  template <class U>
  MallocAllocator(const MallocAllocator<U>&) noexcept {}
  T* allocate(std::size_t count) {
    if (void* block = std::malloc(count * sizeof(T))) return static_cast<T*>(block);
    throw std::bad_alloc();
  }
  void deallocate(T* block, std::size_t) noexcept { std::free(block); }
  template <class U>
  friend bool operator==(const MallocAllocator&, const MallocAllocator<U>&) noexcept {
    return true;
  }
};

// Offsets into the range: start -> end.
using Spans = std::map<std::size_t, std::size_t, std::less<>, MallocAllocator<std::pair<const std::size_t, std::size_t>>>;

class Range {
 public:
  void* allocate(std::size_t bytes, std::size_t alignment) noexcept {
    const std::size_t size = roundUp(bytes == 0 ? 1 : bytes, granule);
    const std::size_t align = alignment > granule ? alignment : granule;
    if (size > reservedBytes || align > reservedBytes) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    if (base() == nullptr && !reserve()) return nullptr;
    try {
      auto best = free_.end();
      for (auto span = free_.begin(); span != free_.end(); ++span) {
        const std::size_t at = roundUp(span->first, align);
        if (at + size > span->second) continue;
        if (best == free_.end() || span->second - span->first < best->second - best->first) best = span;
      }
      std::size_t at = 0;
      if (best != free_.end()) {
        const std::size_t start = best->first;
        const std::size_t end = best->second;
        at = roundUp(start, align);
        free_.erase(best);
        if (at > start) free_.emplace(start, at);
        if (at + size < end) free_.emplace(at + size, end);
      } else {
        at = roundUp(top_, align);
        if (at > reservedBytes - size || !commitUpTo(at + size)) return nullptr;
        // Padding for the alignment goes with the block below, so that it joins the ranges freed
        // around it instead of splitting them.
        if (at > top_ && !live_.empty()) std::prev(live_.end())->second = at;
        top_ = at + size;
      }
      live_.emplace(at, at + size);
      return base() + at;
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }

  bool owns(const void* block) const noexcept {
    const char* start = base();
    const auto* at = static_cast<const char*>(block);
    return start != nullptr && at >= start && at < start + reservedBytes;
  }

  void release(void* block) noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = live_.find(static_cast<std::size_t>(static_cast<char*>(block) - base()));
    if (found == live_.end()) return;
    std::size_t start = found->first;
    std::size_t end = found->second;
    live_.erase(found);
    auto next = free_.find(end);
    if (next != free_.end()) {
      end = next->second;
      free_.erase(next);
    }
    auto previous = free_.lower_bound(start);
    if (previous != free_.begin() && std::prev(previous)->second == start) {
      --previous;
      start = previous->first;
      free_.erase(previous);
    }
    if (end == top_) {
      top_ = start;
      return;
    }
    try {
      free_.emplace(start, end);
    } catch (const std::bad_alloc&) {
      // Without room to note it, the span stays unused.
    }
  }

  void returnFreePages() noexcept {
#if defined(__linux__)
    std::lock_guard<std::mutex> lock(mutex_);
    if (base() == nullptr) return;
    for (const auto& [start, end] : free_) madvise(base() + start, end - start, MADV_DONTNEED);
    if (committed_ > top_) madvise(base() + top_, committed_ - top_, MADV_DONTNEED);
#endif
  }

 private:
  char* base() const noexcept { return base_.load(std::memory_order_acquire); }

  // Reserves the address space once; its pages are made usable as the blocks reach them.
  bool reserve() noexcept {
#if defined(__linux__)
    if (failed_) return false;
    void* start = mmap(nullptr, reservedBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (start == MAP_FAILED) {
      failed_ = true;
      return false;
    }
    base_.store(static_cast<char*>(start), std::memory_order_release);
    return true;
#else
    return false;
#endif
  }

  bool commitUpTo(std::size_t end) noexcept {
#if defined(__linux__)
    if (end <= committed_) return true;
    std::size_t target = roundUp(end, commitStep);
    if (target > reservedBytes) target = reservedBytes;
    if (mprotect(base() + committed_, target - committed_, PROT_READ | PROT_WRITE) != 0) return false;
    committed_ = target;
    return true;
#else
    (void)end;
    return false;
#endif
  }

  std::mutex mutex_;
  std::atomic<char*> base_{nullptr};
  bool failed_ = false;
  std::size_t top_ = 0;        // where the space never used, or freed at the end, starts
  std::size_t committed_ = 0;  // the usable pages end here
  Spans free_;
  Spans live_;
};

// Never destroyed: blocks may be freed by the destructors of other static objects.
Range& range() {
  alignas(Range) static unsigned char storage[sizeof(Range)];
  static Range* instance = ::new (storage) Range();
  return *instance;
}

}  // namespace

void* allocateLargeBlock(std::size_t bytes, std::size_t alignment) noexcept { return range().allocate(bytes, alignment); }

bool isLargeBlock(const void* block) noexcept { return range().owns(block); }

void releaseLargeBlock(void* block) noexcept { range().release(block); }

void returnFreeLargeBlockPages() noexcept { range().returnFreePages(); }

}  // namespace tarnex
