#pragma once
// A stack of names, top first, that answers by name: the depth of the uppermost entry of a name.
// A name is a small number that the caller gives each distinct name (numbered densely from 0).
// Pushing and popping take constant time, and so does a look-up while no entry has been taken
// from inside the stack far below its top; taking out or rolling up the entry at a depth costs that
// depth near the top and logarithmic time deeper, after which look-ups take logarithmic time too
// until the entries taken out are cleared away. A copy is a value of its own.
//
// Each entry has a slot, bottom first. An entry taken out near the top gives up its slot at once;
// one deeper leaves its slot dead, so that no slot moves, and counts of the live slots answer for
// depths while dead slots exist. The dead slots go when they come to the top or, once they
// outnumber the live ones, all at once. The entries of one name are chained from the uppermost
// down, so that the entry below takes its place when the uppermost goes.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnex {

class StackIndex {
 public:
  using Name = std::uint32_t;

  // The depth that `depthOf` gives for a name that no entry has.
  static constexpr std::size_t absent = static_cast<std::size_t>(-1);

  std::size_t size() const noexcept { return used_ - dead_; }
  bool empty() const noexcept { return used_ == 0; }

  // Puts an entry of `name` on top.
  [[gnu::always_inline]] void push(Name name) {
    if (name >= uppermost_.size() || used_ == slots_.size()) [[unlikely]] makeRoom(name);
    place(name);
  }
  // Takes the top entry off; requires an entry.
  [[gnu::always_inline]] void pop() {
    unlinkTop();
    if (dead_ > 0 || counted_ > used_) [[unlikely]] trimDead();
  }
  // Replaces the top `count` entries by one of `name`; requires `count` entries, at least one.
  [[gnu::always_inline]] void replaceTop(std::size_t count, Name name) {
    for (std::size_t i = 0; i < count; ++i) unlinkTop();
    if (dead_ > 0 || counted_ > used_) [[unlikely]] trimDead();
    // The slots given up leave room for the new one.
    if (name >= uppermost_.size()) [[unlikely]] makeRoom(name);
    place(name);
  }
  // Takes out the entry at `depth` (0 for the top); requires `depth` < `size()`.
  void remove(std::size_t depth);
  // Takes out the entry below the top one, as `remove(1)` does; requires two entries.
  [[gnu::always_inline]] void nip() {
    if (dead_ > 0) [[unlikely]] {
      remove(1);
      return;
    }
    const std::size_t at = used_ - 2;
    unlink(at);
    // The top slot moves down into the slot given up.
    const Slot top = slots_[used_ - 1];
    if (top.below != none) slots_[top.below].above = static_cast<std::int32_t>(at);
    uppermost_[top.name] = static_cast<std::int32_t>(at);
    slots_[at] = top;
    --used_;
    if (counted_ > at) [[unlikely]] counted_ = at;
  }
  // Moves the entry at `depth` to the top; requires `depth` < `size()`.
  void roll(std::size_t depth);
  // Puts `names` below the deepest entry, in order, so that the last one ends deepest.
  void pushAtBottom(const std::vector<Name>& names);
  // Replaces every entry by those of `names`, bottom first.
  void assign(const std::vector<Name>& names);

  // The depth of the uppermost entry of `name`, or `absent`.
  std::size_t depthOf(Name name) const {
    if (name >= uppermost_.size() || uppermost_[name] == none) return absent;
    const auto at = static_cast<std::size_t>(uppermost_[name]);
    if (dead_ == 0) return used_ - 1 - at;
    return depthAmongDead(at);
  }
  // The names of the entries, bottom first.
  std::vector<Name> names() const;

 private:
  static constexpr std::int32_t none = -1;
  static constexpr std::int32_t dead = -2;  // the `above` of a dead slot
  static constexpr std::size_t maxSlots = 0x7fffffff;
  // Entries taken out up to this depth give up their slot at once, moving the slots above it.
  static constexpr std::size_t nearTop = 16;

  struct Slot {
    Name name;
    std::int32_t below;  // the slot of the next entry of the name down, or `none`
    std::int32_t above;  // the slot of the next entry of the name up, `none`, or `dead`
  };

  // Puts an entry of `name` in the next slot, for which there is room.
  [[gnu::always_inline]] void place(Name name) {
    const auto at = static_cast<std::int32_t>(used_);
    const std::int32_t below = uppermost_[name];
    slots_[used_++] = Slot{name, below, none};
    if (below != none) slots_[below].above = at;
    uppermost_[name] = at;
  }
  // Gives up the top slot, which is live, its entry being the uppermost of its name.
  [[gnu::always_inline]] void unlinkTop() {
    const Slot& top = slots_[--used_];
    uppermost_[top.name] = top.below;
    if (top.below != none) slots_[top.below].above = none;
  }

  // The slot of the entry at `depth`.
  std::size_t slotAt(std::size_t depth) const;
  // Takes out the entry of slot `at`, which is not the top one.
  void take(std::size_t at);
  // Takes the entry of slot `at` out of its name's chain.
  [[gnu::always_inline]] void unlink(std::size_t at) {
    const Slot& slot = slots_[at];
    if (slot.above != none) {
      slots_[slot.above].below = slot.below;
    } else {
      uppermost_[slot.name] = slot.below;
    }
    if (slot.below != none) slots_[slot.below].above = slot.above;
  }
  // Removes slot `at`, whose entry is unlinked, moving the slots above it down by one.
  void erase(std::size_t at);
  // Drops the dead slots at the top, and the counts of slots gone.
  [[gnu::noinline]] void trimDead();
  // Drops every dead slot.
  void compact();

  // Makes room in `uppermost_` for `name` and in `slots_` for one more slot.
  [[gnu::noinline]] void makeRoom(Name name);
  // `depthOf` for the live slot `at` while dead slots exist.
  std::size_t depthAmongDead(std::size_t at) const;

  // The live slots among the first `count`.
  std::size_t liveBelow(std::size_t count) const;
  // Brings the counts up to every slot.
  void countAll() const;

  // Bottom first: `used_` slots in use, the last of them, if any, live, and room for more.
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
  std::size_t dead_ = 0;
  // By name: the slot of the uppermost entry, or `none`.
  std::vector<std::int32_t> uppermost_;
  // A binary indexed tree of the live slots over the first `counted_` slots, made up to the top
  // only when dead slots need it: `counts_[i - 1]` counts the live slots from i - lowbit(i) to
  // i - 1, lowbit(i) being the lowest bit set in i, which changes in no slot above.
  mutable std::vector<std::int32_t> counts_;
  mutable std::size_t counted_ = 0;
};

}  // namespace tarnex
