#pragma once
// Heap accounting for the benchmarks: every allocation of the process goes through the operators below, which
// keep the live byte count and its peak. Include it in exactly one source of a benchmark program.

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <new>

namespace {

// Every allocation of the process goes through the operators below, which keep the live byte count and its peak.
// A block counts its usable size; an over-aligned block (the node arena's chunks) counts the size asked for, since
// the rest of the mapping that aligns it is never touched.

std::atomic<long long> liveBytes{0};
std::atomic<long long> peakBytes{0};

void noteAllocated(long long bytes) {
  long long now = liveBytes.fetch_add(bytes) + bytes;
  long long peak = peakBytes.load();
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
  }
}

void* allocate(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  noteAllocated(static_cast<long long>(malloc_usable_size(block)));
  return block;
}

void release(void* block) noexcept {
  if (block == nullptr) return;
  liveBytes.fetch_sub(static_cast<long long>(malloc_usable_size(block)));
  std::free(block);
}

// The sizes of the live over-aligned blocks; there are few of them.
std::mutex alignedMutex;
std::map<void*, std::size_t>* alignedSizes = nullptr;

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
  auto align = static_cast<std::size_t>(alignment);
  std::size_t rounded = (size + align - 1) & ~(align - 1);
  void* block = std::aligned_alloc(align, rounded == 0 ? align : rounded);
  if (block == nullptr) throw std::bad_alloc();
  {
    std::lock_guard<std::mutex> lock(alignedMutex);
    if (alignedSizes == nullptr) alignedSizes = new std::map<void*, std::size_t>();  // counted; never freed
    (*alignedSizes)[block] = rounded;
  }
  noteAllocated(static_cast<long long>(rounded));
  return block;
}

void releaseAligned(void* block) noexcept {
  if (block == nullptr) return;
  std::size_t size = 0;
  {
    std::lock_guard<std::mutex> lock(alignedMutex);
    auto found = alignedSizes->find(block);
    size = found->second;
    alignedSizes->erase(found);
  }
  liveBytes.fetch_sub(static_cast<long long>(size));
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size, std::align_val_t alignment) { return allocateAligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return allocateAligned(size, alignment); }
void operator delete(void* block, std::align_val_t) noexcept { releaseAligned(block); }
void operator delete[](void* block, std::align_val_t) noexcept { releaseAligned(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { releaseAligned(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { releaseAligned(block); }
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
// The non-throwing forms (std::stable_sort's buffer) too: the library's own would go through the ones above,
// but a sanitizer's would allocate a block that these never counted and that `release` would free.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  try {
    return allocateAligned(size, alignment);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t& tag) noexcept {
  return operator new(size, alignment, tag);
}
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { releaseAligned(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { releaseAligned(block); }

