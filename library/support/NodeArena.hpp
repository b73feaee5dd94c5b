#pragma once
// A bump allocator for many small, shared, immutable nodes made by one thread in one go (a syntax
// tree): `allocateShared` builds a node in the arena's current chunk and returns an ordinary
// `std::shared_ptr`, so users of the nodes see nothing of the arena. Each node keeps the arena alive;
// the chunks are given back when the last node (and the arena's maker) let go of it, so a node kept
// longer keeps the whole arena. Chunks grow from 64 KiB to 2 MiB; on Linux the 2 MiB chunks ask for
// huge pages, which spares the kernel one page fault per 4 KiB of nodes.
//
// Nodes may be released from any thread; allocating is for the one thread that holds the arena. An
// arena made `oneThread` counts its holds without atomic operations, for nodes that, with the arena,
// belong to one thread at a time (such as a `PersistentList`'s): handing them to another thread then
// takes a step that orders memory, such as a join.

#include <atomic>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace tarnex {

class NodeArena {
 public:
  enum class Holders { anyThread, oneThread };

  // A new arena, held once by the caller (give it back with `release`).
  static NodeArena* create(Holders holders = Holders::anyThread) { return new NodeArena(holders); }

  NodeArena(const NodeArena&) = delete;
  NodeArena& operator=(const NodeArena&) = delete;

  // `bytes` of storage aligned to `alignment` (at most alignof(std::max_align_t)), which holds the
  // arena until `release` is called once for it.
  [[gnu::always_inline]] void* allocate(std::size_t bytes, std::size_t alignment) {
    std::size_t at = (used_ + alignment - 1) & ~(alignment - 1);
    if (at + bytes > size_) {
      newChunk(bytes);
      at = 0;
    }
    used_ = at + bytes;
    if (oneThread_) {
      holders_.store(holders_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    } else {
      holders_.fetch_add(1, std::memory_order_relaxed);
    }
    return chunk_ + at;
  }

  // Lets go of one hold; the last one frees the arena.
  void release() noexcept {
    std::size_t left;
    if (oneThread_) {
      left = holders_.load(std::memory_order_relaxed) - 1;
      holders_.store(left, std::memory_order_relaxed);
    } else {
      left = holders_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    }
    if (left == 0) delete this;
  }

 private:
  explicit NodeArena(Holders holders) : oneThread_(holders == Holders::oneThread) {}
  ~NodeArena();
  void newChunk(std::size_t atLeast);

  struct Chunk {
    char* data;
    std::size_t size;
  };
  std::vector<Chunk> chunks_;
  char* chunk_ = nullptr;
  std::size_t size_ = 0;
  std::size_t used_ = 0;
  bool oneThread_;
  std::atomic<std::size_t> holders_{1};
};

// The allocator through which `std::allocate_shared` places a node and its counts in an arena.
template <class T>
class NodeArenaAllocator {
 public:
  using value_type = T;

  explicit NodeArenaAllocator(NodeArena* arena) noexcept : arena_(arena) {}
  template <class U>
  NodeArenaAllocator(const NodeArenaAllocator<U>& other) noexcept : arena_(other.arena()) {}

  T* allocate(std::size_t count) {
    static_assert(alignof(T) <= alignof(std::max_align_t));
    return static_cast<T*>(arena_->allocate(count * sizeof(T), alignof(T)));
  }
  void deallocate(T*, std::size_t) noexcept { arena_->release(); }

  NodeArena* arena() const noexcept { return arena_; }

  template <class U>
  friend bool operator==(const NodeArenaAllocator& a, const NodeArenaAllocator<U>& b) noexcept {
    return a.arena_ == b.arena();
  }

 private:
  NodeArena* arena_;
};

// A node of type `T` built from `args` in `arena`.
template <class T, class... Args>
std::shared_ptr<const T> allocateShared(NodeArena* arena, Args&&... args) {
  return std::allocate_shared<T>(NodeArenaAllocator<T>(arena), std::forward<Args>(args)...);
}

}  // namespace tarnex
