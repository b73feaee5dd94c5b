#pragma once
// Large blocks (node arena chunks, long item and record lists, document texts) for a program that
// runs one compile: they are cut from one reserved address range, and the pages of a freed block
// stay with the process, so the next stage reuses them instead of having the kernel fault in and
// clear fresh ones. A block goes where it fits most tightly among the freed ranges, neighbouring
// freed ranges merge, and the range grows only when nothing fits: what the process holds is the
// largest extent that its live blocks ever needed.
//
// A program opts in by including support/ProgramAllocator.hpp in one of its sources.

#include <cstddef>

namespace tarnex {

// Requests from this size up go to the large blocks.
inline constexpr std::size_t largeBlockBytes = std::size_t{256} << 10;

// `bytes` aligned to `alignment` (a power of two), or null when the range cannot serve them.
void* allocateLargeBlock(std::size_t bytes, std::size_t alignment) noexcept;

// Whether `block` lies in the range; then `releaseLargeBlock` takes it back.
bool isLargeBlock(const void* block) noexcept;

// Frees a block from `allocateLargeBlock`; its pages stay for later blocks.
void releaseLargeBlock(void* block) noexcept;

// Gives the pages of the freed ranges back to the system, so that a process forked next starts
// with none of them (a benchmark's rounds).
void returnFreeLargeBlockPages() noexcept;

}  // namespace tarnex
