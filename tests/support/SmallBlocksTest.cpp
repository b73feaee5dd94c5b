#include "support/SmallBlocks.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

namespace tarnex {
namespace {

struct Taken {
  unsigned char* block;
  std::size_t bytes;
};

unsigned char patternOf(const Taken& taken, std::size_t at) {
  return static_cast<unsigned char>(reinterpret_cast<std::uintptr_t>(taken.block) / 16 + at);
}

// Every size up to the largest, zero included, gets a block of its own with room for it, aligned
// for any type and wasting less than one step of its class; written whole, no block overlaps another.
TEST(SmallBlocksTest, EverySizeGetsAnAlignedBlockOfItsOwnThatFitsItTightly) {
  std::vector<Taken> taken;
  for (std::size_t bytes = 0; bytes <= smallBlockBytes; ++bytes) {
    SCOPED_TRACE(bytes);
    for (int copy = 0; copy < 3; ++copy) {
      auto* block = static_cast<unsigned char*>(allocateSmallBlock(bytes));
      ASSERT_NE(block, nullptr);
      ASSERT_TRUE(isSmallBlock(block));
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u);
      const std::size_t room = smallBlockSize(block);
      const std::size_t step = bytes <= 128 ? 16 : bytes <= 256 ? 32 : 64;
      EXPECT_GE(room, bytes);
      EXPECT_LT(room, (bytes == 0 ? 1 : bytes) + step);
      taken.push_back({block, room});
      for (std::size_t at = 0; at < room; ++at) block[at] = patternOf(taken.back(), at);
    }
  }
  for (const Taken& each : taken) {
    for (std::size_t at = 0; at < each.bytes; ++at) ASSERT_EQ(each.block[at], patternOf(each, at));
  }
  for (const Taken& each : taken) EXPECT_TRUE(releaseSmallBlock(each.block));
}

// A freed block serves the next request of its class, the last freed first, and no other class.
TEST(SmallBlocksTest, FreedBlocksServeTheirClassLastFirst) {
  void* first = allocateSmallBlock(100);
  void* second = allocateSmallBlock(100);
  ASSERT_TRUE(releaseSmallBlock(first));
  ASSERT_TRUE(releaseSmallBlock(second));
  void* other = allocateSmallBlock(200);
  EXPECT_NE(other, first);
  EXPECT_NE(other, second);
  EXPECT_EQ(allocateSmallBlock(97), second);
  EXPECT_EQ(allocateSmallBlock(112), first);
  for (void* block : {first, second, other}) releaseSmallBlock(block);
}

// A block joins the list of the thread that frees it; the lists of a thread that ended serve the
// next thread that runs short.
TEST(SmallBlocksTest, BlocksFreedOnOtherThreadsAreReused) {
  void* made = allocateSmallBlock(380);
  void* reused = nullptr;
  std::thread([&] {
    releaseSmallBlock(made);
    reused = allocateSmallBlock(380);
  }).join();
  EXPECT_EQ(reused, made);
  releaseSmallBlock(made);

  void* left = nullptr;
  std::thread([&] {
    left = allocateSmallBlock(440);
    static_cast<char*>(left)[439] = 1;
    releaseSmallBlock(left);
  }).join();
  void* taken = nullptr;
  std::thread([&] { taken = allocateSmallBlock(440); }).join();
  EXPECT_EQ(taken, left);
  releaseSmallBlock(taken);
}

// Threads that come and go make blocks of every class, hand some to the others and free those
// handed to them; no block is served twice while it is live, and none is written over.
TEST(SmallBlocksTest, ThreadsThatComeAndGoNeverShareABlock) {
  std::mutex mutex;
  std::unordered_set<void*> live;
  std::vector<Taken> handed;
  std::atomic<int> faults{0};
  auto fill = [](const Taken& each) {
    for (std::size_t at = 0; at < each.bytes; ++at) each.block[at] = patternOf(each, at);
  };
  auto intact = [](const Taken& each) {
    for (std::size_t at = 0; at < each.bytes; ++at) {
      if (each.block[at] != patternOf(each, at)) return false;
    }
    return true;
  };
  auto work = [&](unsigned seed) {
    std::vector<Taken> own;
    for (int step = 0; step < 4000; ++step) {
      seed = seed * 1103515245 + 12345;
      const std::size_t bytes = (seed >> 8) % (smallBlockBytes + 1);
      const Taken made{static_cast<unsigned char*>(allocateSmallBlock(bytes)), bytes};
      if (made.block == nullptr) {
        ++faults;
        continue;
      }
      fill(made);
      own.push_back(made);
      Taken freed{nullptr, 0};
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (!live.insert(made.block).second) ++faults;
        if ((seed >> 20) % 3 == 0) {
          handed.push_back(own.back());
          own.pop_back();
        }
        if ((seed >> 23) % 2 == 0 && !handed.empty()) {
          freed = handed.back();
          handed.pop_back();
          live.erase(freed.block);
        }
      }
      if (freed.block == nullptr) continue;
      if (!intact(freed)) ++faults;
      releaseSmallBlock(freed.block);
    }
    std::lock_guard<std::mutex> lock(mutex);
    for (const Taken& each : own) {
      if (!intact(each)) ++faults;
      handed.push_back(each);
    }
  };
  for (unsigned round = 0; round < 6; ++round) {
    std::vector<std::thread> threads;
    for (unsigned thread = 0; thread < 4; ++thread) threads.emplace_back(work, round * 4 + thread + 1);
    for (std::thread& each : threads) each.join();
  }
  for (const Taken& each : handed) {
    if (!intact(each)) ++faults;
    releaseSmallBlock(each.block);
  }
  EXPECT_EQ(faults.load(), 0);
}

TEST(SmallBlocksTest, OtherMemoryIsNoSmallBlock) {
  void* heap = std::malloc(64);
  int local = 0;
  for (void* block : {heap, static_cast<void*>(&local), static_cast<void*>(nullptr)}) {
    EXPECT_FALSE(isSmallBlock(block));
    EXPECT_FALSE(releaseSmallBlock(block));
  }
  std::free(heap);
}

// In a process whose address space is nearly used up: 0 when no small block is served, 1 when one
// is, 2 when the limit cannot be set.
int smallBlocksWithoutAddressSpace() {
  unsigned long pages = 0;
  if (std::FILE* status = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(status, "%lu", &pages) != 1) pages = 0;
    std::fclose(status);
  }
  const rlim_t room = static_cast<rlim_t>(pages) * 4096 + (rlim_t{256} << 20);
  const struct rlimit limit = {room, room};
  if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) return 2;
  const bool none = allocateSmallBlock(64) == nullptr && allocateSmallBlock(16) == nullptr;
  return none ? 0 : 1;
}

// Where the address space cannot be reserved, no request is served, and the caller takes another way.
TEST(SmallBlocksTest, WithoutAddressSpaceNothingIsServed) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(smallBlocksWithoutAddressSpace()), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tarnex
