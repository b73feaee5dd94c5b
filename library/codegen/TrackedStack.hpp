#pragma once
// The tracked stack: the lowering's model of the script stack, one entry name per value, top
// first. Its names are interned, each text once, and the stack is kept twice: as a `StackIndex`
// of the interned names' numbers, which answers the depth of a name and takes rolls deep down in
// logarithmic time, and, when the pass keeps snapshots, as one shared list of the names, which
// each generated item takes as its snapshot. Without snapshots the list stays empty: a roll remakes
// every node above the entry that it moves, which the plain script, showing no stacks, would pay
// for in time and memory with the square of a large array's size.
//
// While tracking is suspended (the collecting pass), the stack changes no names and only counts
// the entries that it would hold, so that the collecting pass passes over as many drops and nips
// as the emitting pass makes; every depth is then 1.
//
// An operation that finds too few entries stops the program with "Invalid stack", a lookup of a
// name that no entry holds with "Name not on the stack: " + the name (its "this." qualified).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codegen/IR.hpp"
#include "support/NodeArena.hpp"
#include "support/StackIndex.hpp"

namespace tarnex {

// The entry names that most pushes make: known by where their text is, so pass these very views.
inline constexpr std::string_view constEntry = "$const";
inline constexpr std::string_view tmpEntry = "$tmp";

inline constexpr std::string_view notOnStackMessage = "Name not on the stack: ";

class TrackedStack {
  struct KeptName;

 public:
  // An empty stack, tracking unless `suspended`; with `snapshots`, the list of names is kept too.
  TrackedStack(bool suspended, bool snapshots);

  bool tracking() const { return !suspended_; }
  // The entries on the stack; while tracking is suspended, the entries that it would hold.
  std::size_t size() const { return tracking() ? index_.size() : suspendedEntries_; }
  // The names, top first, as the items' snapshot; empty without snapshots.
  const StackNames& snapshot() const { return list_; }

  [[gnu::always_inline]] void push(std::string_view name) {
    if (!tracking()) {
      ++suspendedEntries_;
    } else if (name.data() == constEntry.data()) {
      pushKept(constName_);
    } else if (name.data() == tmpEntry.data()) {
      pushKept(tmpName_);
    } else {
      pushTracked(name);
    }
  }
  void push(std::string&& name) {
    if (tracking()) {
      pushTracked(name);
    } else {
      ++suspendedEntries_;
    }
  }
  // Puts `names` below the deepest entry, in order, so the last one ends deepest.
  void pushAtBottom(const std::vector<std::string>& names);
  void pop() {
    if (tracking()) {
      popTracked();
    } else if (suspendedEntries_ > 0) {
      --suspendedEntries_;
    }
  }
  void pop(std::int64_t count);
  // Replaces the top entry by `name`.
  void renameTop(std::string_view name) {
    pop();
    push(name);
  }
  // Replaces the top two entries by `name`.
  [[gnu::always_inline]] void foldTopTwo(std::string_view name) {
    if (!tracking()) {
      suspendedEntries_ = suspendedEntries_ > 2 ? suspendedEntries_ - 1 : 1;
    } else if (name.data() == tmpEntry.data() && index_.size() >= 2) {
      // What most operators do; the list's nodes are replaced in place.
      index_.replaceTop(2, tmpName_->id);
      if (snapshots_) [[unlikely]] replaceListTop(2, tmpName_);
    } else {
      foldTracked(name);
    }
  }
  // Takes out the entry below the top.
  void nip();
  // Moves the entry at `depth` (0 for the top) to the top.
  void roll(std::int64_t depth);

  // The uppermost entry named `name`, a leading "this." read as `qualifier` + ".": its depth, and
  // its interned name for `replaceTopByLoad`. Only while tracking.
  struct Found {
    std::int64_t depth;
    KeptName* name;
  };
  Found find(std::string_view name, const std::string& qualifier) const;
  // The depth of the uppermost entry named `name`, as `find` gives it; 1 while tracking is suspended.
  std::int64_t depthOf(std::string_view name, const std::string& qualifier) const {
    return tracking() ? find(name, qualifier).depth : 1;
  }
  // Replaces the top entry, the depth of a pick of the entry `found` of the name `name`, by the
  // entry of the value picked: "$" + `name`. Only while tracking.
  [[gnu::always_inline]] void replaceTopByLoad(const Found& found, std::string_view name) {
    // An entry's kept name leads straight to the kept "$" + name once that is made. A "this." load
    // spells the name otherwise (its entry is qualifier + "." + the rest of the name, so the rest is
    // the entry's end): its kept "$" + name is kept apart, with the length of the rest.
    KeptName& entry = *found.name;
    const KeptName** cached = nullptr;
    constexpr std::string_view self = "this.";
    if (!name.starts_with(self)) {
      cached = &entry.loaded;
    } else if (entry.loadedThis == nullptr || entry.thisRest == name.size() - self.size()) {
      entry.thisRest = name.size() - self.size();
      cached = &entry.loadedThis;
    }
    const KeptName* loaded = cached ? *cached : nullptr;
    if (loaded == nullptr) {
      scratch_.assign(1, '$');
      scratch_ += name;
      loaded = kept(scratch_);
      if (cached != nullptr) *cached = loaded;
    }
    replaceTop(loaded);
  }
  // Stops the program for `name`, which no entry holds, looked up with `qualifier`.
  [[noreturn]] static void notOnStack(std::string_view name, std::string_view qualifier);

  // The stack as it stands, to be put back by `restore`.
  struct Saved {
    std::vector<StackIndex::Name> names;  // bottom first
    StackNames list;
    std::size_t suspendedEntries;
  };
  Saved save() const { return Saved{index_.names(), list_, suspendedEntries_}; }
  void restore(const Saved& saved) {
    if (tracking()) {
      index_.assign(saved.names);
      list_ = saved.list;
    } else {
      suspendedEntries_ = saved.suspendedEntries;
    }
  }

 private:
  // An entry name interned: its text, the kept "$" + it once a load has made it, the kept "$this." +
  // the last `thisRest` characters of it once a load through "this." has made that, and its number
  // in the index. A text that fits in the string itself is kept in the stack arena, where it needs no
  // destruction and outlives the pass, and snapshots share it; a longer one is kept for the pass.
  struct KeptName {
    std::string text;
    const KeptName* loaded = nullptr;
    const KeptName* loadedThis = nullptr;
    std::size_t thisRest = 0;
    StackIndex::Name id = 0;
    bool inArena = false;
  };
  void pushTracked(std::string_view name);
  // Pushes the entry of `name`, which `kept` returned.
  [[gnu::always_inline]] void pushKept(const KeptName* name) {
    index_.push(name->id);
    if (snapshots_) [[unlikely]] pushListed(name);
  }
  // The same for the list.
  [[gnu::noinline]] void pushListed(const KeptName* name);
  // Replaces the top entry by one of `name`, which `kept` returned.
  [[gnu::always_inline]] void replaceTop(const KeptName* name) {
    index_.replaceTop(1, name->id);
    if (snapshots_) [[unlikely]] replaceListTop(1, name);
  }
  // Replaces the top `count` entries of the list by one of `name`.
  [[gnu::noinline]] void replaceListTop(std::size_t count, const KeptName* name);
  // `list` with `name` in front, its node in the stack arena, sharing the text that the arena keeps.
  StackNames pushedOnto(StackNames&& list, const KeptName* name) {
    if (name->inArena) return std::move(list).pushSharedIn(arena_.get(), &name->text);
    return std::move(list).pushIn(arena_.get(), name->text);
  }
  // `list` with the entry at `at` in front, its node in the stack arena.
  StackNames pushedOnto(StackNames&& list, StackNames::Iterator at) {
    return std::move(list).pushCopyIn(arena_.get(), at);
  }
  // `foldTopTwo` while tracking, for a name other than `tmpEntry` or a stack of fewer than two entries.
  void foldTracked(std::string_view name);
  void popTracked() {
    if (index_.empty()) invalidStack();
    index_.pop();
    if (snapshots_) list_.popFront();
  }
  // Ends the pass: the lowering lost step with the stack.
  [[noreturn]] static void invalidStack();
  // The one kept name of the text `name`, made at its first use (`constEntry`'s and `tmpEntry`'s
  // when the stack is made).
  KeptName* kept(std::string_view name);
  // The kept name whose text has the hash `hash` and passes `same`, or null.
  template <class Same>
  KeptName* findKept(std::size_t hash, const Same& same) const;
  // The kept names, an open-addressed table of a power of two slots at most half full, hashed by
  // FNV-1a.
  struct NameSlot {
    std::size_t hash;
    KeptName* name;  // null for a free slot
  };
  std::vector<NameSlot> names_;
  std::size_t nameCount_ = 0;
  // The kept names too long to be kept in the arena.
  std::deque<KeptName> longNames_;
  // The kept `constEntry` and `tmpEntry`.
  const KeptName* constName_;
  const KeptName* tmpName_;
  // The stack by the numbers of its names.
  StackIndex index_;
  // The stack by its names when `snapshots_`, else empty.
  StackNames list_;
  bool suspended_;
  bool snapshots_;
  std::size_t suspendedEntries_ = 0;
  // The entries above the one that a roll moves, kept between rolls.
  std::vector<StackNames::Iterator> rolled_;
  // A text that a loaded value's name is put together in, kept between uses.
  std::string scratch_;
  // The arena of the list's nodes, held for the pass; the nodes that items keep hold it on. Like
  // the lists, it belongs to one thread at a time.
  struct ArenaRelease {
    void operator()(NodeArena* arena) const noexcept { arena->release(); }
  };
  std::unique_ptr<NodeArena, ArenaRelease> arena_{NodeArena::create(NodeArena::Holders::oneThread)};
};

}  // namespace tarnex
