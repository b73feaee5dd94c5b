#pragma once
// The allocation operators of a program that runs one compile (tarnexc, and the compile benchmark,
// which measures what it does): requests up to `smallBlockBytes` go to the small blocks
// (support/SmallBlocks.hpp), those from `largeBlockBytes` up to the large blocks
// (support/LargeBlocks.hpp), the rest, and what either cannot serve, to malloc. The blocks that one
// stage frees are so reused by the next instead of being faulted in afresh. GMP's numbers take their
// limbs the same way. Under the address sanitizer the program keeps the system's operators and GMP's
// own functions, and `allocate` serves every request from malloc: the sanitizer watches only the
// blocks of its own allocator, and checks each delete against its new.
//
// Include in exactly one source of the program.

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include <gmp.h>

#include "support/LargeBlocks.hpp"
#include "support/Sanitizers.hpp"
#include "support/SmallBlocks.hpp"

namespace tarnex {

namespace programAllocator {

// Whether the program's operators and GMP's functions are these.
inline constexpr bool isInstalled = !addressSanitized;

inline void* allocate(std::size_t size, std::size_t alignment) {
  if (isInstalled && size <= smallBlockBytes && alignment <= alignof(std::max_align_t)) {
    if (void* block = allocateSmallBlock(size)) return block;
  } else if (isInstalled && size >= largeBlockBytes) {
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
  if (releaseSmallBlock(block) || block == nullptr) return;
  if (isLargeBlock(block)) {
    releaseLargeBlock(block);
  } else {
    std::free(block);
  }
}

// GMP's allocation functions. GMP cannot recover from a failed request, so one ends the program.
inline void* gmpAllocate(std::size_t size) noexcept { return allocate(size, alignof(std::max_align_t)); }

inline void* gmpReallocate(void* block, std::size_t oldSize, std::size_t newSize) noexcept {
  if (isSmallBlock(block) && newSize <= smallBlockSize(block)) return block;
  void* moved = allocate(newSize, alignof(std::max_align_t));
  std::memcpy(moved, block, oldSize < newSize ? oldSize : newSize);
  release(block);
  return moved;
}

inline void gmpRelease(void* block, std::size_t) noexcept { release(block); }

#if !defined(TARNEX_ADDRESS_SANITIZER)
// Set before main; limbs taken earlier from malloc go back to it, as release tells them apart.
[[maybe_unused]] inline const bool gmpUsesProgramAllocator =
    (mp_set_memory_functions(gmpAllocate, gmpReallocate, gmpRelease), true);
#endif

}  // namespace programAllocator

}  // namespace tarnex

#if !defined(TARNEX_ADDRESS_SANITIZER)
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
// The forms that return null instead of throwing; the library's own forms would do the same through
// the ones above, but a sanitizer's runtime replaces them with its own.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return tarnex::programAllocator::allocate(size, alignof(std::max_align_t));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  try {
    return tarnex::programAllocator::allocate(size, static_cast<std::size_t>(alignment));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t& tag) noexcept {
  return operator new(size, alignment, tag);
}
void operator delete(void* block, const std::nothrow_t&) noexcept { tarnex::programAllocator::release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { tarnex::programAllocator::release(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  tarnex::programAllocator::release(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  tarnex::programAllocator::release(block);
}
#endif
