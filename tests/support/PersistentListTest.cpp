#include "support/PersistentList.hpp"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

namespace tarnex {
namespace {

using Names = PersistentList<std::string>;

std::vector<std::string> values(const Names& list) { return {list.begin(), list.end()}; }

TEST(PersistentListTest, PushLeavesTheOriginalAndSharesItsTail) {
  Names base{"b", "c"};
  Names longer = base.push("a");
  EXPECT_EQ(values(base), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(values(longer), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(longer.size(), 3u);
  EXPECT_EQ(longer.front(), "a");
  EXPECT_TRUE(longer.tail().sharesNodesWith(base));
  EXPECT_TRUE(Names().tail().empty());
  // Dropping several values shares the rest as taking the tail as often does.
  EXPECT_TRUE(longer.drop(0).sharesNodesWith(longer));
  EXPECT_TRUE(longer.drop(1).sharesNodesWith(base));
  EXPECT_EQ(values(longer.drop(2)), (std::vector<std::string>{"c"}));
  EXPECT_TRUE(longer.drop(3).empty());
  EXPECT_TRUE(longer.drop(7).empty());
  EXPECT_EQ(longer.size(), 3u);
}

TEST(PersistentListTest, EqualityIsElementByElement) {
  Names shared{"x", "y"};
  EXPECT_EQ(shared.push("a"), shared.push("a"));
  EXPECT_EQ(Names({"a", "x", "y"}), shared.push("a"));
  EXPECT_NE(shared.push("a"), shared.push("b"));
  EXPECT_NE(shared, shared.tail());
  EXPECT_EQ(Names(), Names());
  EXPECT_EQ(Names::fromRange(std::vector<std::string>{"a", "b"}), Names({"a", "b"}));
}

TEST(PersistentListTest, CopiesAndMovesKeepTheNodesAlive) {
  Names kept;
  {
    Names list{"a", "b"};
    Names copy = list;
    kept = std::move(copy);
    list = list.tail();
    EXPECT_EQ(values(list), std::vector<std::string>{"b"});
  }
  EXPECT_EQ(values(kept), (std::vector<std::string>{"a", "b"}));
  const Names& self = kept;
  kept = self;  // assignment to itself keeps the list
  EXPECT_EQ(kept.size(), 2u);
}

// A list of a million nodes is destroyed in a loop, not by a recursion a node deep.
TEST(PersistentListTest, LongListIsDestroyedWithoutRecursion) {
  PersistentList<int> list;
  for (int i = 0; i < 1000000; ++i) list = list.push(i);
  PersistentList<int> tail = list.tail();
  list = PersistentList<int>();
  EXPECT_EQ(tail.size(), 999999u);
  EXPECT_EQ(tail.front(), 999998);
}

// Nodes in an arena mix with heap nodes, and keep the arena alive after its maker lets go of it;
// a million of them are released in a loop too.
TEST(PersistentListTest, ArenaNodesOutliveTheirMakerAndMixWithHeapNodes) {
  Names kept;
  PersistentList<int> many;
  {
    NodeArena* arena = NodeArena::create();
    Names heap{"c"};
    Names mixed = heap.pushIn(arena, "b").push("a").pushIn(arena, std::string(40, 'z'));
    kept = mixed.tail();
    EXPECT_TRUE(mixed.tail().tail().tail().sharesNodesWith(heap));
    for (int i = 0; i < 1000000; ++i) many = std::move(many).pushIn(arena, i);
    // A push onto a list that is given up takes over its nodes; copies of it keep theirs.
    Names given = heap;
    Names grown = std::move(given).pushIn(arena, "x");
    EXPECT_TRUE(given.empty());
    EXPECT_TRUE(grown.tail().sharesNodesWith(heap));
    EXPECT_EQ(grown, Names({"x", "c"}));
    arena->release();
  }
  EXPECT_EQ(values(kept), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(kept, Names({"a", "b", "c"}));
  EXPECT_EQ(many.size(), 1000000u);
  EXPECT_EQ(many.front(), 999999);
  many = PersistentList<int>();
  kept = Names();
}

// Nodes that refer to one value kept elsewhere read as copies of it, compare with nodes that own
// theirs, and keep the arena (and so a value kept in it) alive after its maker lets go.
TEST(PersistentListTest, SharedValueNodesReadAsOwnValues) {
  Names kept;
  {
    NodeArena* arena = NodeArena::create();
    auto* text = new (arena->allocate(sizeof(std::string), alignof(std::string))) std::string("n");
    arena->release();
    Names shared = Names{"c"}.pushSharedIn(arena, text);
    shared = std::move(shared).pushIn(arena, "m").pushSharedIn(arena, text);
    EXPECT_EQ(values(shared), (std::vector<std::string>{"n", "m", "n", "c"}));
    EXPECT_EQ(shared, Names({"n", "m", "n", "c"}));
    EXPECT_NE(shared, Names({"n", "m", "o", "c"}));
    EXPECT_EQ(&shared.front(), text);
    EXPECT_EQ(&*++++shared.begin(), text);
    kept = shared.tail();
    arena->release();
  }
  EXPECT_EQ(values(kept), (std::vector<std::string>{"m", "n", "c"}));
  EXPECT_EQ(kept.size(), 3u);
}

// A value pushed again from a node of a list refers to the same kept value only within the arena
// that keeps it; anywhere else, and from a node with its own value, it is copied.
TEST(PersistentListTest, PushedCopiesShareKeptValuesOnlyInTheirArena) {
  NodeArena* arena = NodeArena::create();
  NodeArena* other = NodeArena::create();
  auto* text = new (arena->allocate(sizeof(std::string), alignof(std::string))) std::string("k");
  arena->release();
  Names source = Names{"own"}.pushSharedIn(arena, text);
  Names same = Names().pushCopyIn(arena, source.begin());
  Names elsewhere = Names().pushCopyIn(other, source.begin());
  Names owned = Names().pushCopyIn(arena, ++source.begin());
  EXPECT_EQ(&same.front(), text);
  EXPECT_NE(&elsewhere.front(), text);
  EXPECT_EQ(elsewhere.front(), "k");
  EXPECT_NE(&owned.front(), &*++source.begin());
  source = Names();
  EXPECT_EQ(values(owned), (std::vector<std::string>{"own"}));
  EXPECT_EQ(values(same), (std::vector<std::string>{"k"}));
  arena->release();
  other->release();
}

// The in-place steps change only the list they are called on: a copy taken before keeps its
// values and nodes, and the new front shares the old list's remaining nodes.
TEST(PersistentListTest, InPlaceStepsLeaveEarlierCopiesAlone) {
  NodeArena* arena = NodeArena::create();
  auto* text = new (arena->allocate(sizeof(std::string), alignof(std::string))) std::string("t");
  arena->release();
  struct Row {
    std::size_t replaced;
    std::vector<std::string> after;
  };
  const std::vector<Row> rows{{0, {"t", "a", "b", "c"}}, {1, {"t", "b", "c"}}, {2, {"t", "c"}}, {3, {"t"}}};
  for (const Row& row : rows) {
    Names list{"a", "b", "c"};
    const Names before = list;
    list.replaceFrontSharedIn(arena, row.replaced, text);
    EXPECT_EQ(values(list), row.after) << row.replaced;
    EXPECT_EQ(list.size(), row.after.size());
    EXPECT_EQ(&list.front(), text);
    EXPECT_TRUE(list.tail().sharesNodesWith(before.drop(row.replaced)));
    EXPECT_EQ(values(before), (std::vector<std::string>{"a", "b", "c"}));
  }
  Names list{"a", "b"};
  const Names before = list;
  list.pushSharedFrontIn(arena, text);
  EXPECT_TRUE(list.tail().sharesNodesWith(before));
  list.popFront();
  list.popFront();
  EXPECT_EQ(values(list), (std::vector<std::string>{"b"}));
  list.popFront();
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(values(before), (std::vector<std::string>{"a", "b"}));
  arena->release();
}

}  // namespace
}  // namespace tarnex
