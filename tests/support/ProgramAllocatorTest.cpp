// The allocation operators of this test program are the programs' own (under the address sanitizer,
// the system's).
#include "support/ProgramAllocator.hpp"

#include <gmpxx.h>
#include <gtest/gtest.h>

#if defined(TARNEX_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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
      EXPECT_EQ(isSmallBlock(block), each.small && programAllocator::isInstalled);
      EXPECT_EQ(isLargeBlock(block), each.large && programAllocator::isInstalled);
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

// Under the address sanitizer every block, small or large, and GMP's limbs are the sanitizer's own: it
// guards the end of each of them.
TEST(ProgramAllocatorTest, TheAddressSanitizerGuardsEveryBlock) {
#if defined(TARNEX_ADDRESS_SANITIZER)
  for (std::size_t bytes : {std::size_t{16}, largeBlockBytes}) {
    SCOPED_TRACE(bytes);
    auto* block = static_cast<char*>(::operator new(bytes));
    EXPECT_EQ(__asan_address_is_poisoned(block + bytes - 1), 0);
    EXPECT_EQ(__asan_address_is_poisoned(block + bytes), 1);
    ::operator delete(block);
  }
  mpz_class five = 5;
  const auto* limb = five.get_mpz_t()->_mp_d;
  EXPECT_EQ(__asan_address_is_poisoned(limb + five.get_mpz_t()->_mp_alloc), 1);
#else
  GTEST_SKIP() << "built without the address sanitizer";
#endif
}

// A block freed without its size serves the next request of its class.
TEST(ProgramAllocatorTest, UnsizedDeleteFindsTheClassFromTheAddress) {
  if (!programAllocator::isInstalled) GTEST_SKIP();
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
  const bool small = programAllocator::isInstalled;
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

// Limbs made by malloc before GMP was set to the program's functions move with their value, and
// their memory goes back to free.
TEST(ProgramAllocatorTest, LimbsFromMallocMoveAndGoBackToFree) {
  struct Step {
    std::size_t bytes;
    bool small;
  };
  const Step steps[] = {{40, true}, {48, true}, {4000, false}, {16, true}, {600, false}};
  auto* limbs = static_cast<unsigned char*>(std::malloc(24));
  ASSERT_NE(limbs, nullptr);
  for (unsigned at = 0; at < 24; ++at) limbs[at] = static_cast<unsigned char>(at + 1);
  std::size_t bytes = 24;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.bytes);
    void* before = limbs;
    limbs = static_cast<unsigned char*>(programAllocator::gmpReallocate(limbs, bytes, step.bytes));
    EXPECT_EQ(isSmallBlock(limbs), step.small && programAllocator::isInstalled);
    if (step.bytes == 48 && programAllocator::isInstalled) {
      EXPECT_EQ(limbs, before);
    }
    for (unsigned at = 0; at < 16; ++at) ASSERT_EQ(limbs[at], at + 1);
    for (std::size_t at = 16; at < step.bytes; ++at) limbs[at] = static_cast<unsigned char>(at + 1);
    bytes = step.bytes;
  }
  programAllocator::gmpRelease(limbs, bytes);
}

// Texts of 40 characters, all `letter`.
using Texts = std::vector<std::unique_ptr<std::string>>;

void addTexts(Texts& texts, char letter) {
  for (int count = 0; count < 200; ++count) texts.push_back(std::make_unique<std::string>(40, letter));
}

bool allAre(const Texts& texts, char letter) {
  for (const auto& text : texts) {
    if (*text != std::string(40, letter)) return false;
  }
  return true;
}

// What a thread frees and makes after it handed its lists on, at its own end or at the program's,
// is its own: no other thread is served those blocks, and the program ends normally.
TEST(ProgramAllocatorTest, BlocksOfAThreadThatHandedItsListsOnAreItsOwn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Late {
    Texts* kept = nullptr;
    Texts own;
    mpz_class number;
    ~Late() {
      addTexts(*kept, 'x');
      number = 1;
      for (int count = 0; count < 100; ++count) number *= 7;
    }
  };
  auto run = [] {
    static Texts kept;
    static Late atExit;
    std::thread([] {
      static thread_local Late late;  // made before the thread's first block, so ended after its lists go
      late.kept = &kept;
      addTexts(late.own, 'y');
      late.number = mpz_class(1) << 300;
      Texts dropped;
      addTexts(dropped, 'z');
    }).join();
    Texts other;
    std::thread([&] { addTexts(other, 'v'); }).join();
    atExit.kept = &kept;
    addTexts(atExit.own, 'w');
    std::exit(allAre(kept, 'x') && allAre(other, 'v') && allAre(atExit.own, 'w') ? 0 : 1);
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tarnex
