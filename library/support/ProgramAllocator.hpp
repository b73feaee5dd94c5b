#pragma once
// The allocation operators of a program that runs one compile (tarnexc, and the compile benchmark,
// which measures what it does): requests from `largeBlockBytes` up go to the large blocks
// (support/LargeBlocks.hpp), the rest to malloc. The large blocks that one stage frees are so
// reused by the next instead of being faulted in afresh; malloc keeps most small ones anyway.
//
// Include in exactly one source of the program.

#include <cstddef>
#include <cstdlib>
#include <new>

#include "support/LargeBlocks.hpp"

namespace tarnex {

namespace programAllocator {

inline void* allocate(std::size_t size, std::size_t alignment) {
  if (size >= largeBlockBytes) {
    if (void* block = allocateLargeBlock(size, alignment)) return block;
  }
  // aligned_alloc wants a multiple of the alignment, and a zero-size request still needs its own block.
  const std::size_t rounded = size == 0 ? alignment : (size + alignment - 1) / alignment * alignment;
  void* block = alignment <= alignof(std::max_align_t) ? std::malloc(size == 0 ? 1 : size)
                                                       : std::aligned_alloc(alignment, rounded);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

inline void release(void* block) noexcept {
  if (block == nullptr) return;
  if (isLargeBlock(block)) {
    releaseLargeBlock(block);
  } else {
    std::free(block);
  }
}

}  // namespace programAllocator

}  // namespace tarnex

void* operator new(std::size_t size) { return tarnex::programAllocator::allocate(size, alignof(std::max_align_t)); }
void* operator new[](std::size_t size) { return tarnex::programAllocator::allocate(size, alignof(std::max_align_t)); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return tarnex::programAllocator::allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return tarnex::programAllocator::allocate(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* block) noexcept { tarnex::programAllocator::release(block); }
void operator delete[](void* block) noexcept { tarnex::programAllocator::release(block); }
void operator delete(void* block, std::size_t) noexcept { tarnex::programAllocator::release(block); }
void operator delete[](void* block, std::size_t) noexcept { tarnex::programAllocator::release(block); }
void operator delete(void* block, std::align_val_t) noexcept { tarnex::programAllocator::release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { tarnex::programAllocator::release(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { tarnex::programAllocator::release(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { tarnex::programAllocator::release(block); }
