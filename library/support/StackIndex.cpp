/*
 * Does the slower work behind the inline push, pop and look-up: growing, taking entries out from
 * inside, clearing dead slots and counting live ones. Removal goes through `take`, which unlinks
 * the entry, then shifts the slots above it or marks its slot dead. While dead slots exist, depths
 * and slots are converted through `counts_`, which `countAll` must first bring up to `used_`.
 */
#include "support/StackIndex.hpp"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <utility>

namespace tarnex {

namespace {

std::size_t lowestBit(std::size_t i) { return i & (~i + 1); }

}  // namespace

void StackIndex::makeRoom(Name name) {
  if (name >= uppermost_.size()) uppermost_.resize(std::max(std::size_t{name} + 1, 2 * uppermost_.size()), none);
  if (used_ == slots_.size()) {
    // Links hold slot numbers as `std::int32_t`, which bounds how many slots there can be.
    if (used_ >= maxSlots) throw std::length_error("StackIndex: too many entries");
    slots_.resize(std::max<std::size_t>(16, 2 * used_));
  }
}

void StackIndex::remove(std::size_t depth) {
  if (depth == 0) {
    // `take` does not trim, so taking the top slot there could leave a dead slot on top.
    pop();
  } else {
    take(slotAt(depth));
  }
}

void StackIndex::roll(std::size_t depth) {
  if (depth == 0) return;
  const std::size_t at = slotAt(depth);
  // Read before `take`, which may move or overwrite the slot.
  const Name name = slots_[at].name;
  take(at);
  push(name);
}

void StackIndex::pushAtBottom(const std::vector<Name>& names) {
  if (names.empty()) return;
  std::vector<Name> order(names.rbegin(), names.rend());
  for (std::size_t at = 0; at < used_; ++at) {
    if (slots_[at].above != dead) order.push_back(slots_[at].name);
  }
  assign(order);
}

void StackIndex::assign(const std::vector<Name>& names) {
  // Must run while `used_` still spans the old entries, or their names would keep stale slots.
  for (std::size_t at = 0; at < used_; ++at) {
    if (slots_[at].above != dead) uppermost_[slots_[at].name] = none;
  }
  used_ = 0;
  dead_ = 0;
  counted_ = 0;
  for (Name name : names) push(name);
}

std::size_t StackIndex::depthAmongDead(std::size_t at) const {
  countAll();
  return size() - liveBelow(at + 1);
}

std::vector<StackIndex::Name> StackIndex::names() const {
  std::vector<Name> names;
  names.reserve(size());
  for (std::size_t at = 0; at < used_; ++at) {
    if (slots_[at].above != dead) names.push_back(slots_[at].name);
  }
  return names;
}

std::size_t StackIndex::slotAt(std::size_t depth) const {
  if (dead_ == 0) return used_ - 1 - depth;
  countAll();
  // The live slot that has `rank` live slots up to it and itself, found from the widest counts down.
  std::size_t rank = size() - depth;
  // With slots 0 to 3 and slot 1 dead, `counts_` is 1, 1, 1, 3. Depth 1 gives rank 2: step 4 fails
  // (3 < 2), step 2 moves `at` to 2 and leaves rank 1, step 1 fails, so slot 2 is the answer.
  std::size_t at = 0;
  for (std::size_t step = std::bit_floor(counted_); step > 0; step >>= 1) {
    if (at + step <= counted_ && static_cast<std::size_t>(counts_[at + step - 1]) < rank) {
      at += step;
      rank -= static_cast<std::size_t>(counts_[at - 1]);
    }
  }
  return at;
}

void StackIndex::take(std::size_t at) {
  unlink(at);
  if (used_ - 1 - at <= nearTop) {
    erase(at);
    return;
  }
  slots_[at].above = dead;
  ++dead_;
  // Slots past `counted_` need no update, since `countAll` will find them dead.
  if (at < counted_) {
    for (std::size_t i = at + 1; i <= counted_; i += lowestBit(i)) --counts_[i - 1];
  }
  if (dead_ > size() && dead_ > nearTop) compact();
}

void StackIndex::erase(std::size_t at) {
  const auto gone = static_cast<std::int32_t>(at);
  for (std::size_t from = at + 1; from < used_; ++from) {
    Slot slot = slots_[from];
    const auto to = static_cast<std::int32_t>(from - 1);
    if (slot.above != dead) {
      // A neighbour above has moved down too; one below only if it was above the slot removed.
      if (slot.below > gone) {
        --slot.below;
      } else if (slot.below != none) {
        slots_[slot.below].above = to;
      }
      if (slot.above != none) {
        --slot.above;
      } else {
        uppermost_[slot.name] = to;
      }
    }
    slots_[from - 1] = slot;
  }
  --used_;
  // Nodes 1 to `at` cover only slots below the removed one, so they still hold.
  if (counted_ > at) counted_ = at;
}

void StackIndex::trimDead() {
  // Restores a live top slot, which `unlinkTop` and `empty` rely on.
  while (used_ > 0 && slots_[used_ - 1].above == dead) {
    --used_;
    --dead_;
  }
  if (counted_ > used_) counted_ = used_;
}

void StackIndex::compact() {
  // New slot numbers are settled first, because an `above` link points to a slot not yet copied.
  std::vector<std::int32_t> moved(used_, none);
  std::int32_t next = 0;
  for (std::size_t at = 0; at < used_; ++at) {
    if (slots_[at].above != dead) moved[at] = next++;
  }
  std::vector<Slot> kept(slots_.size());
  std::size_t count = 0;
  for (std::size_t at = 0; at < used_; ++at) {
    const Slot& slot = slots_[at];
    if (slot.above == dead) continue;
    // The neighbours of a live slot are live.
    const std::int32_t below = slot.below == none ? none : moved[slot.below];
    const std::int32_t above = slot.above == none ? none : moved[slot.above];
    if (above == none) uppermost_[slot.name] = static_cast<std::int32_t>(count);
    kept[count++] = Slot{slot.name, below, above};
  }
  slots_ = std::move(kept);
  used_ = count;
  dead_ = 0;
  counted_ = 0;
}

std::size_t StackIndex::liveBelow(std::size_t count) const {
  std::size_t live = 0;
  // A count of 6 adds node 6 (slots 4 and 5) and node 4 (slots 0 to 3).
  for (std::size_t i = count; i > 0; i -= lowestBit(i)) live += static_cast<std::size_t>(counts_[i - 1]);
  return live;
}

void StackIndex::countAll() const {
  counts_.resize(used_);
  for (; counted_ < used_; ++counted_) {
    // Node i counts its own slot and the nodes that tile the rest of its span.
    const std::size_t node = counted_ + 1;
    std::int32_t count = slots_[counted_].above == dead ? 0 : 1;
    // Node 12 spans slots 8 to 11: its own slot 11, node 11 (slot 10) and node 10 (slots 8 and 9).
    for (std::size_t i = node - 1, start = node - lowestBit(node); i > start; i -= lowestBit(i)) count += counts_[i - 1];
    counts_[counted_] = count;
  }
}

}  // namespace tarnex
