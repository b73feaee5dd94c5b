#pragma once
// Small blocks (list cells, tree nodes, short strings, number limbs) for a program that runs one
// compile. One address range is reserved and split into one part per size class, so a block's class
// follows from its address alone, and blocks carry no header. Each thread keeps, per class, a list of
// freed blocks, reused last in first out, and a region it cuts new blocks from; neither takes a lock.
// A block freed on another thread than the one that made it joins the freeing thread's list; the
// lists of a thread that ends go to the next thread that runs short. A class's part of the range is
// made usable as its regions reach it, past its first 4 MiB on huge pages; freed blocks stay with
// their class.
//
// A program opts in by including support/ProgramAllocator.hpp in one of its sources.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tarnex {

// Requests up to this size can be small blocks.
inline constexpr std::size_t smallBlockBytes = 512;

namespace smallBlocks {

inline constexpr unsigned classCount = 16;
inline constexpr unsigned classShift = 30;  // each class has 1 GiB of address space
inline constexpr std::uintptr_t rangeBytes = std::uintptr_t{classCount} << classShift;

// The bytes of each class's blocks: multiples of 16, so every block is aligned for any type.
inline constexpr std::uint16_t classBytes[classCount] = {16,  32,  48,  64,  80,  96,  112, 128,
                                                         160, 192, 224, 256, 320, 384, 448, 512};

// The class of a request of `bytes`, indexed by (`bytes` + 15) / 16.
inline constexpr std::uint8_t classOfSixteenths[smallBlockBytes / 16 + 1] = {
    0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 12, 12, 13, 13, 13, 13, 14, 14, 14, 14, 15, 15, 15, 15};

struct FreeBlock {
  FreeBlock* next;
  FreeBlock* nextList;  // only in the first block of a list left by a thread that ended
};

struct ClassCache {
  FreeBlock* free;
  char* bump;  // the region's next new block
  char* end;
};

struct ThreadCache {
  ClassCache classes[classCount];
  bool watched;  // the thread hands its lists on when it ends
  bool ended;    // they were handed on; what it frees or takes later serves only itself
};

extern constinit thread_local ThreadCache threadCache;

// The start of the range; until it is reserved, an address where no block of the program can lie.
inline constinit std::atomic<std::uintptr_t> rangeStart{~rangeBytes + 1};

// The offset of `block` into the range; `rangeBytes` or more when it lies outside.
inline std::uintptr_t rangeOffset(const void* block) noexcept {
  return reinterpret_cast<std::uintptr_t>(block) - rangeStart.load(std::memory_order_relaxed);
}

// A block of class `index` when the thread's list and region are both used up, or null.
void* refill(unsigned index) noexcept;

}  // namespace smallBlocks

// A block of at least `bytes` (at most `smallBlockBytes`, zero included), aligned to 16; null when
// the range cannot serve it.
inline void* allocateSmallBlock(std::size_t bytes) noexcept {
  using namespace smallBlocks;
  const unsigned index = classOfSixteenths[(bytes + 15) >> 4];
  ClassCache& cache = threadCache.classes[index];
  if (FreeBlock* block = cache.free) {
    cache.free = block->next;
    return block;
  }
  if (cache.bump < cache.end) {
    char* block = cache.bump;
    cache.bump += classBytes[index];
    return block;
  }
  return refill(index);
}

// Whether `block` lies in the range of small blocks.
inline bool isSmallBlock(const void* block) noexcept { return smallBlocks::rangeOffset(block) < smallBlocks::rangeBytes; }

// Takes `block` back when it is a small block; false, doing nothing, when it is not.
inline bool releaseSmallBlock(void* block) noexcept {
  using namespace smallBlocks;
  const std::uintptr_t offset = rangeOffset(block);
  if (offset >= rangeBytes) return false;
  ClassCache& cache = threadCache.classes[offset >> classShift];
  auto* freed = static_cast<FreeBlock*>(block);
  freed->next = cache.free;
  cache.free = freed;
  return true;
}

// The bytes usable in the small block `block`.
inline std::size_t smallBlockSize(const void* block) noexcept {
  using namespace smallBlocks;
  return classBytes[rangeOffset(block) >> classShift];
}

}  // namespace tarnex
