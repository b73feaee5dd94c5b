#include "support/StackIndex.hpp"

#include <bit>
#include <limits>
#include <stdexcept>
#include <utility>

namespace tarnex {

namespace {

std::size_t lowestBit(std::size_t i) { return i & (~i + 1); }

}  // namespace

void StackIndex::push(Name name) {
  if (slots_.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw std::length_error("StackIndex: too many entries");
  }
  if (name >= uppermost_.size()) uppermost_.resize(std::size_t{name} + 1, none);
  const auto at = static_cast<std::int32_t>(slots_.size());
  const std::int32_t below = uppermost_[name];
  slots_.push_back(Slot{name, below, none, true});
  if (below != none) slots_[below].above = at;
  uppermost_[name] = at;
  ++live_;
  countAppended(slots_.size() - 1);
}

void StackIndex::pop() {
  unlink(slots_.size() - 1);
  slots_.pop_back();
  counts_.pop_back();
  --live_;
  trimDead();
}

void StackIndex::remove(std::size_t depth) {
  if (depth == 0) {
    pop();
  } else {
    take(slotAt(depth));
  }
}

void StackIndex::roll(std::size_t depth) {
  if (depth == 0) return;
  const std::size_t at = slotAt(depth);
  const Name name = slots_[at].name;
  take(at);
  push(name);
}

void StackIndex::pushAtBottom(const std::vector<Name>& names) {
  if (names.empty()) return;
  std::vector<Name> order(names.rbegin(), names.rend());
  for (const Slot& slot : slots_) {
    if (slot.live) order.push_back(slot.name);
  }
  assign(order);
}

void StackIndex::assign(const std::vector<Name>& names) {
  for (const Slot& slot : slots_) {
    if (slot.live) uppermost_[slot.name] = none;
  }
  slots_.clear();
  counts_.clear();
  live_ = 0;
  dead_ = 0;
  slots_.reserve(names.size());
  counts_.reserve(names.size());
  for (Name name : names) push(name);
}

std::size_t StackIndex::depthOf(Name name) const {
  if (name >= uppermost_.size() || uppermost_[name] == none) return absent;
  const auto at = static_cast<std::size_t>(uppermost_[name]);
  if (dead_ == 0) return slots_.size() - 1 - at;
  return live_ - liveBelow(at + 1);
}

std::vector<StackIndex::Name> StackIndex::names() const {
  std::vector<Name> names;
  names.reserve(live_);
  for (const Slot& slot : slots_) {
    if (slot.live) names.push_back(slot.name);
  }
  return names;
}

std::size_t StackIndex::slotAt(std::size_t depth) const {
  if (dead_ == 0) return slots_.size() - 1 - depth;
  // The live slot that has `rank` live slots up to it and itself, found from the widest counts down.
  std::size_t rank = live_ - depth;
  std::size_t at = 0;
  for (std::size_t step = std::bit_floor(counts_.size()); step > 0; step >>= 1) {
    if (at + step <= counts_.size() && static_cast<std::size_t>(counts_[at + step - 1]) < rank) {
      at += step;
      rank -= static_cast<std::size_t>(counts_[at - 1]);
    }
  }
  return at;
}

void StackIndex::take(std::size_t at) {
  unlink(at);
  --live_;
  if (slots_.size() - 1 - at <= nearTop) {
    erase(at);
    return;
  }
  slots_[at].live = false;
  ++dead_;
  for (std::size_t i = at + 1; i <= counts_.size(); i += lowestBit(i)) --counts_[i - 1];
  if (dead_ > live_ && dead_ > nearTop) compact();
}

void StackIndex::unlink(std::size_t at) {
  const Slot& slot = slots_[at];
  if (slot.above != none) {
    slots_[slot.above].below = slot.below;
  } else {
    uppermost_[slot.name] = slot.below;
  }
  if (slot.below != none) slots_[slot.below].above = slot.above;
}

void StackIndex::erase(std::size_t at) {
  const auto gone = static_cast<std::int32_t>(at);
  for (std::size_t from = at + 1; from < slots_.size(); ++from) {
    Slot slot = slots_[from];
    const auto to = static_cast<std::int32_t>(from - 1);
    if (slot.live) {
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
  slots_.pop_back();
  counts_.resize(at);
  for (std::size_t i = at; i < slots_.size(); ++i) countAppended(i);
}

void StackIndex::trimDead() {
  while (!slots_.empty() && !slots_.back().live) {
    slots_.pop_back();
    counts_.pop_back();
    --dead_;
  }
}

void StackIndex::compact() {
  std::vector<std::int32_t> moved(slots_.size(), none);
  std::int32_t next = 0;
  for (std::size_t at = 0; at < slots_.size(); ++at) {
    if (slots_[at].live) moved[at] = next++;
  }
  std::vector<Slot> kept;
  kept.reserve(live_);
  for (const Slot& slot : slots_) {
    if (!slot.live) continue;
    // The neighbours of a live slot are live.
    const std::int32_t below = slot.below == none ? none : moved[slot.below];
    const std::int32_t above = slot.above == none ? none : moved[slot.above];
    if (above == none) uppermost_[slot.name] = static_cast<std::int32_t>(kept.size());
    kept.push_back(Slot{slot.name, below, above, true});
  }
  slots_ = std::move(kept);
  dead_ = 0;
  counts_.clear();
  for (std::size_t i = 0; i < slots_.size(); ++i) countAppended(i);
}

std::size_t StackIndex::liveBelow(std::size_t count) const {
  std::size_t live = 0;
  for (std::size_t i = count; i > 0; i -= lowestBit(i)) live += static_cast<std::size_t>(counts_[i - 1]);
  return live;
}

void StackIndex::countAppended(std::size_t at) {
  // Node at + 1 counts its own slot and the nodes that tile the rest of its span.
  const std::size_t node = at + 1;
  std::int32_t count = slots_[at].live ? 1 : 0;
  for (std::size_t i = node - 1, start = node - lowestBit(node); i > start; i -= lowestBit(i)) count += counts_[i - 1];
  counts_.push_back(count);
}

}  // namespace tarnex
