// The chunks of the node arena.

#include "support/NodeArena.hpp"

#include <algorithm>

#include "support/HugePages.hpp"

namespace tarnex {

namespace {

constexpr std::size_t firstChunkBytes = std::size_t{64} << 10;
constexpr std::size_t largestChunkBytes = hugePageBytes;

// Chunks of a huge page's size or more start on a huge page's boundary.
std::size_t chunkAlignment(std::size_t size) {
  return size >= largestChunkBytes ? largestChunkBytes : alignof(std::max_align_t);
}

}  // namespace

NodeArena::~NodeArena() {
  for (const Chunk& chunk : chunks_) ::operator delete(chunk.data, std::align_val_t{chunkAlignment(chunk.size)});
}

void NodeArena::newChunk(std::size_t atLeast) {
  std::size_t size = chunks_.empty() ? firstChunkBytes : std::min(size_ * 2, largestChunkBytes);
  size = std::max(size, atLeast);
  chunks_.reserve(chunks_.size() + 1);  // so that recording the chunk cannot fail after it is made
  auto* data = static_cast<char*>(::operator new(size, std::align_val_t{chunkAlignment(size)}));
  adviseHugePages(data, size);
  chunks_.push_back(Chunk{data, size});
  chunk_ = data;
  size_ = size;
  used_ = 0;
}

}  // namespace tarnex
