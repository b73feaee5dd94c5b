#include "support/SharedEither.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarnex {
namespace {

// Values that count how many of their kind are alive.
template <int Kind>
struct Probe {
  static inline int alive = 0;
  explicit Probe(int value) : n(value) { ++alive; }
  Probe(const Probe& other) : n(other.n) { ++alive; }
  Probe(Probe&& other) noexcept : n(other.n) { ++alive; }
  ~Probe() { --alive; }
  int n;
};
using Left = Probe<0>;
using Right = Probe<1>;
using Shared = SharedEither<Left, Right>;

const Right lastingRight(7);

// Each way of making one: which side it holds and the value there; copies and moves read the same.
TEST(SharedEither, BothSidesHowEverMade) {
  auto keptLeft = std::make_shared<const Left>(3);
  auto keptRight = std::make_shared<const Right>(4);
  struct Row {
    const char* made;
    std::function<Shared()> make;
    bool isLeft;
    int n;
  };
  const std::vector<Row> rows = {
      {"own left", [] { return Shared::ofLeft(Left(1)); }, true, 1},
      {"own right", [] { return Shared::ofRight(Right(2)); }, false, 2},
      {"kept left", [&] { return Shared::ofLeft(keptLeft); }, true, 3},
      {"kept right", [&] { return Shared::ofRight(keptRight); }, false, 4},
      {"lasting right", [] { return Shared::ofLasting(lastingRight); }, false, 7},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.made);
    Shared value = row.make();
    Shared copy = value;
    Shared assigned = Shared::ofRight(Right(0));
    assigned = copy;
    for (const Shared* each : {&value, &copy, &assigned}) {
      EXPECT_EQ(each->isLeft(), row.isLeft);
      if (row.isLeft) {
        ASSERT_NE(each->left(), nullptr);
        EXPECT_EQ(each->left()->n, row.n);
        EXPECT_EQ(each->right(), nullptr);
        EXPECT_EQ(each->left(), value.left());  // one value, shared
      } else {
        ASSERT_NE(each->right(), nullptr);
        EXPECT_EQ(each->right()->n, row.n);
        EXPECT_EQ(each->left(), nullptr);
        EXPECT_EQ(each->right(), value.right());
      }
    }
    const void* held = row.isLeft ? static_cast<const void*>(value.left()) : value.right();
    Shared moved = std::move(value);
    EXPECT_EQ(row.isLeft ? static_cast<const void*>(moved.left()) : moved.right(), held);
    EXPECT_FALSE(value.isLeft());  // a moved-from one holds neither side
    EXPECT_EQ(value.left(), nullptr);
    EXPECT_EQ(value.right(), nullptr);
  }
  EXPECT_EQ(Shared::ofLasting(lastingRight).right(), &lastingRight);
  EXPECT_EQ(Shared::ofLeft(keptLeft).left(), keptLeft.get());
  EXPECT_EQ(Shared::ofRight(keptRight).right(), keptRight.get());
}

// A counted value lives until its last holder goes, whichever that is; a lasting one is never copied or freed.
TEST(SharedEither, CountedValuesLiveAsLongAsTheirLastHolder) {
  ASSERT_EQ(Left::alive, 0);
  ASSERT_EQ(Right::alive, 1);  // `lastingRight`
  {
    std::vector<Shared> kept;
    {
      Shared left = Shared::ofLeft(Left(5));
      Shared right = Shared::ofRight(Right(6));
      Shared lasting = Shared::ofLasting(lastingRight);
      EXPECT_EQ(Left::alive, 1);
      EXPECT_EQ(Right::alive, 2);
      kept.push_back(left);
      kept.push_back(std::move(right));
      kept.push_back(lasting);
      Shared self = left;
      const Shared& sameObject = self;  // a self-assignment that the compiler does not take for a slip
      self = sameObject;
      kept.push_back(self);
      // A move assignment lets go of what its target held and takes over the source's count.
      Shared target = Shared::ofRight(Right(8));
      target = std::move(lasting);
      kept.push_back(std::move(target));
      EXPECT_EQ(Right::alive, 2);
    }
    EXPECT_EQ(Left::alive, 1);
    EXPECT_EQ(Right::alive, 2);
    EXPECT_EQ(kept[0].left(), kept[3].left());
    EXPECT_EQ(kept[1].right()->n, 6);
    EXPECT_EQ(kept[4].right(), &lastingRight);
    std::shared_ptr<const Left> left = kept[0].sharedLeft();
    EXPECT_EQ(left.get(), kept[0].left());
    kept.clear();
    EXPECT_EQ(Left::alive, 1);  // the shared pointer keeps a copy
    EXPECT_EQ(left->n, 5);
    EXPECT_EQ(Right::alive, 1);
  }
  EXPECT_EQ(Left::alive, 0);
  // A kept value is let go of once, by the last copy.
  auto keptRight = std::make_shared<const Right>(9);
  {
    Shared first = Shared::ofRight(keptRight);
    Shared second = first;
    EXPECT_EQ(keptRight.use_count(), 2);
  }
  EXPECT_EQ(keptRight.use_count(), 1);
}

}  // namespace
}  // namespace tarnex
