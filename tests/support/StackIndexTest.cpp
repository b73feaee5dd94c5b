#include "support/StackIndex.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace tarnex {
namespace {

// Runs `ops` on `index`, names being single letters ('a' is name 0): "+x" pushes x, "pop", "nip",
// "rollN" and "takeN" (the entry at depth N up to the top, or out), "fold:x" (the top two replaced by
// x) and "bottom:xy" (x then y put below the deepest entry).
void run(StackIndex& index, const std::string& ops) {
  std::istringstream words(ops);
  for (std::string op; words >> op;) {
    SCOPED_TRACE(op);
    if (op[0] == '+') {
      index.push(static_cast<StackIndex::Name>(op[1] - 'a'));
    } else if (op == "pop") {
      index.pop();
    } else if (op == "nip") {
      index.nip();
    } else if (op.starts_with("roll")) {
      index.roll(std::stoul(op.substr(4)));
    } else if (op.starts_with("take")) {
      index.remove(std::stoul(op.substr(4)));
    } else if (op.starts_with("fold:")) {
      index.pop();
      index.pop();
      index.push(static_cast<StackIndex::Name>(op[5] - 'a'));
    } else if (op.starts_with("bottom:")) {
      std::vector<StackIndex::Name> names;
      for (char c : op.substr(7)) names.push_back(static_cast<StackIndex::Name>(c - 'a'));
      index.pushAtBottom(names);
    } else {
      FAIL() << "unknown op";
    }
  }
}

// The entries top first, as letters.
std::string entries(const StackIndex& index) {
  std::vector<StackIndex::Name> names = index.names();
  std::string text;
  for (auto it = names.rbegin(); it != names.rend(); ++it) text += static_cast<char>('a' + *it);
  return text;
}

// The depth of each name from 'a' to 'h', "-" for none: "a0 b1 c- ...".
std::string depths(const StackIndex& index) {
  std::string text;
  for (StackIndex::Name name = 0; name < 8; ++name) {
    if (!text.empty()) text += ' ';
    text += static_cast<char>('a' + name);
    const std::size_t depth = index.depthOf(name);
    text += depth == StackIndex::absent ? "-" : std::to_string(depth);
  }
  return text;
}

TEST(StackIndexTest, TracksEveryChangeOfTheStack) {
  struct Row {
    const char* ops;
    const char* entries;  // top first
    const char* depths;
  };
  const Row rows[] = {
      {"", "", "a- b- c- d- e- f- g- h-"},
      {"+a +b +c", "cba", "a2 b1 c0 d- e- f- g- h-"},
      {"+a +b +c pop", "ba", "a1 b0 c- d- e- f- g- h-"},
      // The uppermost entry of a name wins; the one below takes its place when it goes.
      {"+a +b +a", "aba", "a0 b1 c- d- e- f- g- h-"},
      {"+a +b +a pop", "ba", "a1 b0 c- d- e- f- g- h-"},
      {"+a +b +a nip", "aa", "a0 b- c- d- e- f- g- h-"},
      {"+a +b +a take1", "aa", "a0 b- c- d- e- f- g- h-"},
      {"+a +a +b nip", "ba", "a1 b0 c- d- e- f- g- h-"},
      {"+a +b +a take2", "ab", "a0 b1 c- d- e- f- g- h-"},
      {"+a +b +a take2 pop", "b", "a- b0 c- d- e- f- g- h-"},
      {"+a +b +c nip", "ca", "a1 b- c0 d- e- f- g- h-"},
      {"+a +b +c roll2", "acb", "a0 b2 c1 d- e- f- g- h-"},
      {"+a +b +c roll1", "bca", "a2 b0 c1 d- e- f- g- h-"},
      {"+a +b +c roll0", "cba", "a2 b1 c0 d- e- f- g- h-"},
      // A rolled entry of a name that occurs above it too stays below that one.
      {"+a +b +a +c roll3", "acab", "a0 b3 c1 d- e- f- g- h-"},
      {"+a +b +a +c roll3 pop", "cab", "a1 b2 c0 d- e- f- g- h-"},
      {"+a +b +c fold:d", "da", "a1 b- c- d0 e- f- g- h-"},
      {"+a +b +c fold:a", "aa", "a0 b- c- d- e- f- g- h-"},
      {"+a +b bottom:cd", "bacd", "a1 b0 c2 d3 e- f- g- h-"},
      {"+a bottom:a", "aa", "a0 b- c- d- e- f- g- h-"},
      {"+a +b pop pop", "", "a- b- c- d- e- f- g- h-"},
      {"+a +b pop pop +b", "b", "a- b0 c- d- e- f- g- h-"},
      // Deep down (beyond the slots that move at once): entries taken out leave dead slots.
      {"+a +b +c +d +e +f +g +h +a +b +c +d +e +f +g +h +a +b +c +d roll19",
       "adcbahgfedcbahgfedcb", "a0 b3 c2 d1 e8 f7 g6 h5"},
      {"+a +b +c +d +e +f +g +h +a +b +c +d +e +f +g +h +a +b +c +d take18 take18 roll17 pop",
       "dcbahgfedcbahgfed", "a3 b2 c1 d0 e7 f6 g5 h4"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ops);
    StackIndex index;
    run(index, row.ops);
    EXPECT_EQ(entries(index), row.entries);
    EXPECT_EQ(depths(index), row.depths);
    EXPECT_EQ(index.size(), std::string(row.entries).size());
  }
}

TEST(StackIndexTest, CopiesAreValuesOfTheirOwn) {
  StackIndex original;
  run(original, "+a +b +c +a");
  StackIndex copy = original;
  run(original, "roll3 pop nip +d");
  EXPECT_EQ(entries(original), "dab");
  EXPECT_EQ(depths(original), "a1 b2 c- d0 e- f- g- h-");
  EXPECT_EQ(entries(copy), "acba");
  EXPECT_EQ(depths(copy), "a0 b2 c1 d- e- f- g- h-");
  run(copy, "pop");
  EXPECT_EQ(depths(copy), "a2 b1 c0 d- e- f- g- h-");
  EXPECT_EQ(entries(original), "dab");
  // Assigning a list of names starts the chains anew.
  original.assign(copy.names());
  EXPECT_EQ(depths(original), "a2 b1 c0 d- e- f- g- h-");
  run(original, "pop pop");
  EXPECT_EQ(depths(original), "a0 b- c- d- e- f- g- h-");
}

// Random changes of large stacks against a plain vector: deep rolls and removals leave dead slots,
// which pops clear from the top and a compaction all at once.
TEST(StackIndexTest, AgreesWithAPlainStackOverRandomChanges) {
  std::mt19937 random(7);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    const StackIndex::Name nameCount = round % 2 == 0 ? 5 : 400;
    StackIndex index;
    std::vector<StackIndex::Name> plain;  // bottom first
    for (int step = 0; step < 3000; ++step) {
      // The stack grows in the first half and shrinks in the second.
      const unsigned op = random() % 10;
      if (plain.empty() || op < (step < 1500 ? 5u : 3u)) {
        const auto name = static_cast<StackIndex::Name>(random() % nameCount);
        index.push(name);
        plain.push_back(name);
      } else if (op < 6) {
        index.pop();
        plain.pop_back();
      } else {
        // Near the top half the time, anywhere otherwise.
        const std::size_t depth = random() % (op % 2 == 0 ? std::min<std::size_t>(plain.size(), 20) : plain.size());
        const auto at = plain.end() - 1 - static_cast<std::ptrdiff_t>(depth);
        const StackIndex::Name name = *at;
        plain.erase(at);
        if (op < 8) {
          index.roll(depth);
          plain.push_back(name);
        } else if (depth == 1 && step % 2 == 0) {
          index.nip();
        } else {
          index.remove(depth);
        }
      }
      ASSERT_EQ(index.size(), plain.size());
      if (step % 97 == 0) {
        ASSERT_EQ(index.names(), plain);
      }
      const auto name = static_cast<StackIndex::Name>(random() % nameCount);
      const auto found = std::find(plain.rbegin(), plain.rend(), name);
      const std::size_t expected =
          found == plain.rend() ? StackIndex::absent : static_cast<std::size_t>(found - plain.rbegin());
      ASSERT_EQ(index.depthOf(name), expected) << "name " << name << " at step " << step;
    }
    ASSERT_EQ(index.names(), plain);
  }
}

}  // namespace
}  // namespace tarnex
