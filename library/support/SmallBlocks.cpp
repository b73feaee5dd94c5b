// The range of small blocks: one part per class, each cut into regions from its start on; the
// lists and the unused region that a thread leaves when it ends wait here for the next thread.

#include "support/SmallBlocks.hpp"

#include <mutex>

#include "support/HugePages.hpp"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tarnex::smallBlocks {

constinit thread_local ThreadCache threadCache{};

namespace {

constexpr std::size_t classPartBytes = std::size_t{1} << classShift;
constexpr std::size_t regionBytes = std::size_t{64} << 10;  // what a thread takes at a time
constexpr std::size_t commitStep = hugePageBytes;             // what a class's part is made usable by
// A class's first 4 MiB are on small pages, as a huge page there would be mostly unused (at 2 MiB
// the peak memory of a mid-size compile grows by one page more than the faults it saves); the rest
// is on huge pages.
constexpr std::size_t smallPagesBytes = 2 * hugePageBytes;

struct LeftRegion {
  char* bump;
  char* end;
};

struct Shared {
  std::mutex mutex;
  std::atomic<bool> failed{false};
  char* start = nullptr;
  std::size_t top[classCount] = {};        // each part is cut up to here
  std::size_t committed[classCount] = {};  // and usable up to here
  FreeBlock* leftLists[classCount] = {};   // chained through their first blocks
  LeftRegion leftRegions[classCount] = {};
};

constinit Shared shared;

// Hands the lists of the ending thread on to the threads that go on.
void handOn() noexcept {
  ThreadCache& cache = threadCache;
  std::lock_guard<std::mutex> lock(shared.mutex);
  for (unsigned index = 0; index < classCount; ++index) {
    ClassCache& own = cache.classes[index];
    if (own.free != nullptr) {
      own.free->nextList = shared.leftLists[index];
      shared.leftLists[index] = own.free;
    }
    LeftRegion& left = shared.leftRegions[index];
    if (own.bump < own.end && left.end - left.bump < own.end - own.bump) left = {own.bump, own.end};
    own = {};
  }
  cache.ended = true;
}

struct ThreadEnd {
  bool armed = false;
  ~ThreadEnd() {
    if (armed) handOn();
  }
};

thread_local ThreadEnd threadEnd;

// Reserves the address space once; the parts are made usable as their regions reach them.
bool reserve() noexcept {
#if defined(__linux__)
  // Room to align the range to a huge page.
  const std::size_t bytes = rangeBytes + hugePageBytes;
  void* mapped = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapped == MAP_FAILED) {
    shared.failed.store(true, std::memory_order_relaxed);
    return false;
  }
  char* const first = static_cast<char*>(mapped);
  char* const start = first + (-reinterpret_cast<std::uintptr_t>(first) & (hugePageBytes - 1));
  if (start > first) munmap(first, static_cast<std::size_t>(start - first));
  if (first + bytes > start + rangeBytes) munmap(start + rangeBytes, static_cast<std::size_t>(first + bytes - start - rangeBytes));
  shared.start = start;
  rangeStart.store(reinterpret_cast<std::uintptr_t>(start), std::memory_order_release);
  return true;
#else
  shared.failed.store(true, std::memory_order_relaxed);
  return false;
#endif
}

// A new region of class `index` for the calling thread, or false when its part is used up.
bool cutRegion(unsigned index, ClassCache& own) noexcept {
  const std::size_t size = classBytes[index];
  const std::size_t at = shared.top[index];
  std::size_t bytes = regionBytes / size * size;
  if (at + bytes > classPartBytes) bytes = (classPartBytes - at) / size * size;
  if (bytes == 0) return false;
  char* part = shared.start + (std::size_t{index} << classShift);
  if (at + bytes > shared.committed[index]) {
    std::size_t target = (at + bytes + commitStep - 1) / commitStep * commitStep;
    if (target > classPartBytes) target = classPartBytes;
    const std::size_t from = shared.committed[index];
#if defined(__linux__)
    if (mprotect(part + from, target - from, PROT_READ | PROT_WRITE) != 0) return false;
#endif
    if (from >= smallPagesBytes) adviseHugePages(part + from, target - from);
    shared.committed[index] = target;
  }
  shared.top[index] = at + bytes;
  own.bump = part + at;
  own.end = part + at + bytes;
  return true;
}

}  // namespace

void* refill(unsigned index) noexcept {
  if (shared.failed.load(std::memory_order_relaxed)) return nullptr;
  ThreadCache& cache = threadCache;
  if (!cache.watched && !cache.ended) {
    cache.watched = true;
    threadEnd.armed = true;
  }
  std::lock_guard<std::mutex> lock(shared.mutex);
  if (shared.start == nullptr && !reserve()) return nullptr;
  ClassCache& own = cache.classes[index];
  if (FreeBlock* list = shared.leftLists[index]) {
    shared.leftLists[index] = list->nextList;
    own.free = list->next;
    return list;
  }
  LeftRegion& left = shared.leftRegions[index];
  if (left.bump < left.end) {
    own.bump = left.bump;
    own.end = left.end;
    left = {};
  } else if (!cutRegion(index, own)) {
    return nullptr;
  }
  char* block = own.bump;
  own.bump += classBytes[index];
  return block;
}

}  // namespace tarnex::smallBlocks
