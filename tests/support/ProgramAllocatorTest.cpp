// The allocation operators of this test program are the programs' own.
#include "support/ProgramAllocator.hpp"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace tarnex {
namespace {

bool isAligned(const void* block, std::size_t alignment) {
  return reinterpret_cast<std::uintptr_t>(block) % alignment == 0;
}

// Each request goes where its size and alignment say, and every form of delete takes it back.
TEST(ProgramAllocatorTest, RequestsGoByTheirSizeAndAlignment) {
  struct Case {
    std::size_t bytes;
    std::size_t alignment;
    bool small;
    bool large;
  };
  const Case cases[] = {
      {0, 16, true, false},        {1, 16, true, false},          {512, 16, true, false},
      {513, 16, false, false},     {4096, 16, false, false},      {largeBlockBytes, 16, false, true},
      {64, 64, false, false},      {0, 64, false, false},         {largeBlockBytes, 4096, false, true},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(std::to_string(each.bytes) + " aligned to " + std::to_string(each.alignment));
    const auto alignment = static_cast<std::align_val_t>(each.alignment);
    const bool aligned = each.alignment > alignof(std::max_align_t);
    void* first = aligned ? ::operator new(each.bytes, alignment) : ::operator new(each.bytes);
    void* second = aligned ? ::operator new[](each.bytes, alignment) : ::operator new[](each.bytes);
    EXPECT_NE(first, second);
    for (void* block : {first, second}) {
      EXPECT_TRUE(isAligned(block, each.alignment));
      EXPECT_EQ(isSmallBlock(block), each.small && programAllocator::usesSmallBlocks);
      EXPECT_EQ(isLargeBlock(block), each.large);
      if (each.bytes > 0) static_cast<char*>(block)[each.bytes - 1] = 1;
    }
    if (aligned) {
      ::operator delete(first, alignment);
      ::operator delete[](second, each.bytes, alignment);
    } else {
      ::operator delete(first);
      ::operator delete[](second, each.bytes);
    }
  }
}

// A block freed without its size serves the next request of its class.
TEST(ProgramAllocatorTest, UnsizedDeleteFindsTheClassFromTheAddress) {
  if (!programAllocator::usesSmallBlocks) GTEST_SKIP();
  auto* text = new char[300];
  text[299] = 'x';
  delete[] text;
  auto number = std::make_unique<long>(7);
  long* kept = number.get();
  number.reset();
  EXPECT_EQ(new char[290], text);
  EXPECT_EQ(new long(8), kept);
  ::operator delete(text);
  ::operator delete(kept);
}

// Numbers keep their value while their limbs grow from a small block to memory from elsewhere and
// shrink again.
TEST(ProgramAllocatorTest, NumbersGrowAndShrinkTheirLimbs) {
  const bool small = programAllocator::usesSmallBlocks;
  mpz_class grown = 1;
  for (int step = 0; step < 5000; ++step) grown *= 3;
  mpz_class power;
  mpz_ui_pow_ui(power.get_mpz_t(), 3, 5000);
  EXPECT_EQ(grown, power);
  EXPECT_FALSE(isSmallBlock(grown.get_mpz_t()->_mp_d));
  grown %= 1000003;
  mpz_realloc2(grown.get_mpz_t(), 64);
  EXPECT_EQ(isSmallBlock(grown.get_mpz_t()->_mp_d), small);
  EXPECT_EQ(grown, mpz_class(power % 1000003));
  mpz_class five = 5;
  EXPECT_EQ(isSmallBlock(five.get_mpz_t()->_mp_d), small);
}

}  // namespace
}  // namespace tarnex
