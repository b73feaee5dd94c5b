// The persistent ordered map: old versions stay valid, entries come in key order, the tree stays balanced.

#include "support/PersistentMap.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace tarnex {
namespace {

TEST(PersistentMap, VersionsAreIndependent) {
  PersistentMap<std::string, int> empty;
  auto one = empty.insertOrAssign("b", 1);
  auto two = one.insertOrAssign("a", 2);
  auto three = two.insertOrAssign("b", 3);
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(*one.find(std::string_view("b")), 1);
  EXPECT_EQ(one.find(std::string_view("a")), nullptr);
  EXPECT_EQ(*three.find(std::string_view("b")), 3);
  EXPECT_EQ(*two.find(std::string_view("b")), 1);
  EXPECT_EQ(three.size(), 2u);
}

// Against std::map on random additions, every version kept.
TEST(PersistentMap, AgreesWithStdMap) {
  std::mt19937 random(7);
  std::vector<PersistentMap<int, int>> versions(1);
  std::vector<std::map<int, int>> expected(1);
  for (int step = 0; step < 3000; ++step) {
    int key = static_cast<int>(random() % 1000);
    versions.push_back(versions.back().insertOrAssign(key, step));
    expected.push_back(expected.back());
    expected.back()[key] = step;
  }
  for (std::size_t v = 0; v < versions.size(); v += 250) {
    std::vector<std::pair<int, int>> listed;
    versions[v].forEach([&](int key, int value) { listed.emplace_back(key, value); });
    std::vector<std::pair<int, int>> want(expected[v].begin(), expected[v].end());
    EXPECT_EQ(listed, want) << v;
    EXPECT_EQ(versions[v].size(), expected[v].size());
  }
}

// Ascending keys, the worst case of an unbalanced tree: look-ups still succeed and a walk does not overflow.
TEST(PersistentMap, StaysBalanced) {
  PersistentMap<int, int> map;
  for (int key = 0; key < 200000; ++key) map = map.insertOrAssign(key, key * 2);
  EXPECT_EQ(*map.find(123456), 246912);
  EXPECT_EQ(map.find(-1), nullptr);
  long sum = 0;
  map.forEach([&](int, int value) { sum += value; });
  EXPECT_EQ(sum, 199999L * 200000L);
}

}  // namespace
}  // namespace tarnex
