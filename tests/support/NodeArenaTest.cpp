#include "support/NodeArena.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// The arena's chunks are its only over-aligned allocations: counting them shows that every chunk is
// given back once the last node is gone.
namespace {
std::atomic<int> liveAlignedBlocks{0};
}  // namespace

void* operator new(std::size_t size, std::align_val_t alignment) {
  auto align = static_cast<std::size_t>(alignment);
  void* block = std::aligned_alloc(align, (size + align - 1) / align * align);
  if (block == nullptr) throw std::bad_alloc();
  liveAlignedBlocks.fetch_add(1);
  return block;
}
void operator delete(void* block, std::align_val_t) noexcept {
  if (block == nullptr) return;
  liveAlignedBlocks.fetch_sub(1);
  std::free(block);
}
void operator delete(void* block, std::size_t, std::align_val_t alignment) noexcept {
  operator delete(block, alignment);
}

namespace tarnex {
namespace {

// A node of some size that owns heap storage of its own and counts its destructions.
struct Node {
  static inline std::atomic<int> destroyed{0};
  Node(std::uint64_t key, std::string text, std::vector<int> items)
      : key(key), text(std::move(text)), items(std::move(items)) {}
  ~Node() { destroyed.fetch_add(1); }
  std::uint64_t key;
  std::string text;
  std::vector<int> items;
};

struct Small {
  char c;
};

struct alignas(16) Wide {
  long double value;
  char pad[40];
};

void nodesKeepTheirValuesAcrossChunks(NodeArena::Holders holders) {
  Node::destroyed = 0;
  NodeArena* arena = NodeArena::create(holders);
  std::vector<std::shared_ptr<const Node>> nodes;
  std::vector<std::shared_ptr<const Small>> smalls;
  std::vector<std::shared_ptr<const Wide>> wides;
  constexpr int count = 60000;  // some 10 MB of nodes: every chunk size, then several of the largest
  for (int i = 0; i < count; ++i) {
    nodes.push_back(allocateShared<Node>(arena, static_cast<std::uint64_t>(i), std::string(i % 40, 'x'),
                                         std::vector<int>(static_cast<std::size_t>(i % 5), i)));
    smalls.push_back(allocateShared<Small>(arena, Small{static_cast<char>(i)}));
    wides.push_back(allocateShared<Wide>(arena, Wide{static_cast<long double>(i), {}}));
  }
  arena->release();  // the maker lets go; the nodes hold the arena now

  std::mt19937 random(7);
  std::vector<int> order(count);
  for (int i = 0; i < count; ++i) order[static_cast<std::size_t>(i)] = i;
  std::shuffle(order.begin(), order.end(), random);
  for (int i : order) {
    const Node& node = *nodes[static_cast<std::size_t>(i)];
    ASSERT_EQ(node.key, static_cast<std::uint64_t>(i));
    ASSERT_EQ(node.text, std::string(i % 40, 'x'));
    ASSERT_EQ(node.items, std::vector<int>(static_cast<std::size_t>(i % 5), i));
    ASSERT_EQ(smalls[static_cast<std::size_t>(i)]->c, static_cast<char>(i));
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(wides[static_cast<std::size_t>(i)].get()) % alignof(Wide), 0U);
    ASSERT_EQ(wides[static_cast<std::size_t>(i)]->value, static_cast<long double>(i));
    nodes[static_cast<std::size_t>(i)].reset();
  }
  EXPECT_EQ(Node::destroyed.load(), count);
  EXPECT_GT(liveAlignedBlocks.load(), 4);  // the chunks, held by the nodes left
  smalls.clear();
  EXPECT_GT(liveAlignedBlocks.load(), 4);
  wides.clear();
  EXPECT_EQ(liveAlignedBlocks.load(), 0);
}

// Many nodes of mixed sizes and alignments across many chunks keep their values and alignment, whatever
// order they are dropped in; the arena outlives its maker's hold and gives its chunks back with the
// last node; counting holds atomically or not.
TEST(NodeArenaTest, NodesKeepTheirValuesAcrossChunksAndOutliveTheMaker) {
  for (NodeArena::Holders holders : {NodeArena::Holders::anyThread, NodeArena::Holders::oneThread}) {
    SCOPED_TRACE(holders == NodeArena::Holders::oneThread ? "one thread" : "any thread");
    nodesKeepTheirValuesAcrossChunks(holders);
  }
}

// An object larger than any chunk gets one of its own.
TEST(NodeArenaTest, AnObjectLargerThanAChunkFits) {
  struct Big {
    char bytes[3 << 20];
  };
  NodeArena* arena = NodeArena::create();
  auto before = allocateShared<Small>(arena, Small{'a'});
  auto big = std::make_unique<Big>();
  big->bytes[0] = 'b';
  big->bytes[sizeof(Big) - 1] = 'c';
  auto copy = allocateShared<Big>(arena, *big);
  auto after = allocateShared<Small>(arena, Small{'d'});
  arena->release();
  EXPECT_EQ(before->c, 'a');
  EXPECT_EQ(copy->bytes[0], 'b');
  EXPECT_EQ(copy->bytes[sizeof(Big) - 1], 'c');
  EXPECT_EQ(after->c, 'd');
  before.reset();
  copy.reset();
  after.reset();
  EXPECT_EQ(liveAlignedBlocks.load(), 0);
}

// Nodes made on one thread may be dropped on several others at once; the last one frees the arena.
TEST(NodeArenaTest, NodesAreDroppedFromSeveralThreads) {
  Node::destroyed = 0;
  constexpr int threads = 4;
  constexpr int perThread = 20000;
  std::vector<std::vector<std::shared_ptr<const Node>>> parts(threads);
  NodeArena* arena = NodeArena::create();
  for (int t = 0; t < threads; ++t) {
    for (int i = 0; i < perThread; ++i) {
      parts[static_cast<std::size_t>(t)].push_back(
          allocateShared<Node>(arena, static_cast<std::uint64_t>(i), "node", std::vector<int>{}));
    }
  }
  arena->release();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&parts, t] { parts[static_cast<std::size_t>(t)].clear(); });
  }
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(Node::destroyed.load(), threads * perThread);
  EXPECT_EQ(liveAlignedBlocks.load(), 0);
}

}  // namespace
}  // namespace tarnex
