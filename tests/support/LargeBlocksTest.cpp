#include "support/LargeBlocks.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace tarnex {
namespace {

constexpr std::size_t KiB = 1024;
constexpr std::size_t MiB = 1024 * KiB;

// A block that must come from the range; each test uses sizes of its own, so that ranges left by
// another test in the same process fit none of them more tightly.
char* take(std::size_t bytes, std::size_t alignment = 16) {
  auto* block = static_cast<char*>(allocateLargeBlock(bytes, alignment));
  EXPECT_NE(block, nullptr);
  return block;
}

TEST(LargeBlocksTest, AFreedRangeServesTheNextBlockThatFitsItMostTightly) {
  char* small = take(1 * MiB + 64 * KiB);
  char* guard1 = take(300 * KiB);
  char* large = take(3 * MiB + 64 * KiB);
  char* guard2 = take(300 * KiB);
  EXPECT_TRUE(isLargeBlock(small) && isLargeBlock(large + 3 * MiB));
  std::memset(small, 0x5a, 1 * MiB + 64 * KiB);
  releaseLargeBlock(large);
  releaseLargeBlock(small);
  // Both ranges hold a 1 MiB block; the smaller one is taken, the larger stays whole.
  EXPECT_EQ(take(1 * MiB), small);
  EXPECT_EQ(take(3 * MiB), large);
  for (char* block : {small, large, guard1, guard2}) releaseLargeBlock(block);
}

TEST(LargeBlocksTest, NeighbouringFreedRangesAndAlignmentPaddingJoin) {
  char* first = take(320 * KiB);
  char* aligned = take(2 * MiB, 2 * MiB);
  char* guard = take(448 * KiB);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(aligned) % (2 * MiB), 0u);
  EXPECT_GE(aligned, first + 320 * KiB);
  releaseLargeBlock(first);
  releaseLargeBlock(aligned);
  // The two blocks and the padding between them are one range again.
  char* whole = take(static_cast<std::size_t>(aligned - first) + 2 * MiB);
  EXPECT_EQ(whole, first);
  whole[0] = 1;
  whole[aligned - first + 2 * MiB - 1] = 2;
  releaseLargeBlock(whole);
  releaseLargeBlock(guard);
}

TEST(LargeBlocksTest, ReturnedPagesReadAsZero) {
  char* block = take(5 * MiB + 128 * KiB);
  char* guard = take(576 * KiB);
  std::memset(block, 0x33, 5 * MiB + 128 * KiB);
  releaseLargeBlock(block);
  returnFreeLargeBlockPages();
  char* again = take(5 * MiB + 128 * KiB);
  ASSERT_EQ(again, block);
  EXPECT_EQ(again[0], 0);
  EXPECT_EQ(again[5 * MiB + 128 * KiB - 1], 0);
  releaseLargeBlock(again);
  releaseLargeBlock(guard);
}

TEST(LargeBlocksTest, OtherMemoryIsNoLargeBlock) {
  auto* heap = static_cast<char*>(std::calloc(1, 1 * MiB));
  int local = 0;
  EXPECT_FALSE(isLargeBlock(heap));
  EXPECT_FALSE(isLargeBlock(&local));
  EXPECT_FALSE(isLargeBlock(nullptr));
  std::free(heap);
}

}  // namespace
}  // namespace tarnex
