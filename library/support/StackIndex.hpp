#pragma once
// A stack of names, top first, that answers by name: the depth of the uppermost entry of a name.
// A name is a small number that the caller gives each distinct name (numbered densely from 0).
// Pushing and popping take constant time, and so does a look-up while no entry has been taken
// from inside the stack far below its top; taking out or rolling up the entry at a depth costs that
// depth near the top and logarithmic time deeper, after which look-ups take logarithmic time too
// until the entries taken out are cleared away. A copy is a value of its own.
//
// Each entry has a slot, bottom first. An entry taken out near the top gives up its slot at once;
// one deeper leaves its slot dead, so that no slot moves, and a count of the live slots answers for
// depths. The dead slots go when they come to the top or, once they outnumber the live ones, all
// at once. The entries of one name are chained from the uppermost down, so that the entry below
// takes its place when the uppermost goes.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnex {

class StackIndex {
 public:
  using Name = std::uint32_t;

  // The depth that `depthOf` gives for a name that no entry has.
  static constexpr std::size_t absent = static_cast<std::size_t>(-1);

  std::size_t size() const noexcept { return live_; }
  bool empty() const noexcept { return live_ == 0; }

  // Puts an entry of `name` on top.
  void push(Name name);
  // Takes the top entry off; requires an entry.
  void pop();
  // Takes out the entry at `depth` (0 for the top); requires `depth` < `size()`.
  void remove(std::size_t depth);
  // Moves the entry at `depth` to the top; requires `depth` < `size()`.
  void roll(std::size_t depth);
  // Puts `names` below the deepest entry, in order, so that the last one ends deepest.
  void pushAtBottom(const std::vector<Name>& names);
  // Replaces every entry by those of `names`, bottom first.
  void assign(const std::vector<Name>& names);

  // The depth of the uppermost entry of `name`, or `absent`.
  std::size_t depthOf(Name name) const;
  // The names of the entries, bottom first.
  std::vector<Name> names() const;

 private:
  static constexpr std::int32_t none = -1;
  // Entries taken out up to this depth give up their slot at once, moving the slots above it.
  static constexpr std::size_t nearTop = 16;

  struct Slot {
    Name name;
    std::int32_t below;  // the slot of the next entry of the name down, or `none`
    std::int32_t above;  // the slot of the next entry of the name up, or `none`
    bool live;
  };

  // The slot of the entry at `depth`.
  std::size_t slotAt(std::size_t depth) const;
  // Takes out the entry of slot `at`, which is not the top one.
  void take(std::size_t at);
  // Takes the entry of slot `at` out of its name's chain.
  void unlink(std::size_t at);
  // Removes slot `at`, whose entry is unlinked, moving the slots above it down by one.
  void erase(std::size_t at);
  // Drops the dead slots at the top.
  void trimDead();
  // Drops every dead slot.
  void compact();

  // The live slots among the first `count`.
  std::size_t liveBelow(std::size_t count) const;
  // Counts slot `at` (the last) in the tree of live counts.
  void countAppended(std::size_t at);

  std::vector<Slot> slots_;  // bottom first; the last one, if any, is live
  // By name: the slot of the uppermost entry, or `none`.
  std::vector<std::int32_t> uppermost_;
  // A binary indexed tree of the live slots, one count per slot: `counts_[i - 1]` counts the live
  // slots from i - lowbit(i) to i - 1, lowbit(i) being the lowest bit set in i.
  std::vector<std::int32_t> counts_;
  std::size_t live_ = 0;
  std::size_t dead_ = 0;
};

}  // namespace tarnex
