#pragma once
// An immutable singly linked list whose lists share their tails. Putting a value in front of a list
// allocates one node and leaves the list itself unchanged; the tail of a list is the list that it
// was built on, so taking it allocates nothing; copying a list costs one reference count. Each node
// knows the length of the list it heads (below 2^31), so `size` is constant-time. Destroying a long list walks
// its nodes in a loop, never recursing on the C++ stack.
//
// Reference counts are plain counts, not atomic ones: a list and every list that shares nodes with it
// belong to one thread at a time. Handing them to another thread takes a step that orders memory (a
// join, as at the end of a large-stack run, or a lock); two threads must never copy or drop lists
// sharing nodes at once. The code generator's lists pass through millions of counts, each of which
// an atomic operation made several times dearer.
//
// `pushIn` places the new node in a `NodeArena` instead of on the heap: a bump of the arena's current
// chunk rather than a call of the allocator, with the nodes of one maker side by side in memory. The
// node holds the arena until it is released; the thread that holds the arena makes its nodes.
// `pushSharedIn` makes a node that refers to a value kept elsewhere, as long as the arena at least
// (names interned by the list's maker), so that a node is 32 bytes whatever the value's size.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <new>
#include <utility>
#include <vector>

#include "support/NodeArena.hpp"

namespace tarnex {

template <class T>
class PersistentList {
  // A node refers to its value: its own (`owns`, in the `OwnNode` that it begins) or one that it
  // shares with other nodes and that outlives them.
  struct Node {
    Node(const T* value, const Node* next, NodeArena* arena, bool owns) noexcept
        : value(value), next(next), arena(arena), length(next ? next->length + 1 : 1), owns(owns) {}

    const T* value;
    const Node* next;
    NodeArena* arena;  // null for a node on the heap
    std::uint32_t length : 31;
    std::uint32_t owns : 1;
    mutable std::uint32_t references = 1;
  };
  struct OwnNode : Node {
    template <class... Args>
    OwnNode(const Node* next, NodeArena* arena, Args&&... args)
        : Node(nullptr, next, arena, true), storage(std::forward<Args>(args)...) {
      this->value = &storage;
    }
    T storage;
  };

 public:
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;

    Iterator() = default;
    const T& operator*() const { return *node_->value; }
    const T* operator->() const { return node_->value; }
    Iterator& operator++() {
      node_ = node_->next;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      node_ = node_->next;
      return before;
    }
    friend bool operator==(Iterator a, Iterator b) { return a.node_ == b.node_; }
    // Whether the node is in `arena` and refers to a value kept elsewhere (made by `pushSharedIn`).
    bool sharesValueIn(const NodeArena* arena) const { return !node_->owns && node_->arena == arena; }

   private:
    friend class PersistentList;
    explicit Iterator(const Node* node) : node_(node) {}
    const Node* node_ = nullptr;
  };

  // The empty list.
  PersistentList() noexcept = default;

  // The list of `values`, the first value at the front.
  PersistentList(std::initializer_list<T> values) {
    for (auto it = std::rbegin(values); it != std::rend(values); ++it) *this = push(*it);
  }

  PersistentList(const PersistentList& other) noexcept : head_(retain(other.head_)) {}
  PersistentList(PersistentList&& other) noexcept : head_(std::exchange(other.head_, nullptr)) {}
  PersistentList& operator=(const PersistentList& other) noexcept {
    const Node* kept = retain(other.head_);
    release(head_);
    head_ = kept;
    return *this;
  }
  PersistentList& operator=(PersistentList&& other) noexcept {
    if (this != &other) {
      release(head_);
      head_ = std::exchange(other.head_, nullptr);
    }
    return *this;
  }
  ~PersistentList() { release(head_); }

  // The list of the values of `values` in order, the first at the front.
  template <class Range>
  static PersistentList fromRange(const Range& values) {
    std::vector<const T*> order;
    for (const T& value : values) order.push_back(&value);
    PersistentList list;
    for (auto it = order.rbegin(); it != order.rend(); ++it) list = list.push(**it);
    return list;
  }

  bool empty() const noexcept { return head_ == nullptr; }
  std::size_t size() const noexcept { return head_ ? head_->length : 0; }

  // The first value; requires a non-empty list.
  const T& front() const { return *head_->value; }

  // The list without its first value, sharing its nodes; the empty list stays empty.
  PersistentList tail() const { return head_ ? PersistentList(retain(head_->next)) : PersistentList(); }

  // The list without its first `count` values (empty when it has no more), sharing its nodes; walks
  // them and takes one count.
  PersistentList drop(std::size_t count) const {
    const Node* node = head_;
    for (; node != nullptr && count > 0; --count) node = node->next;
    return PersistentList(retain(node));
  }

  // `value` in front of this list.
  template <class... Args>
  PersistentList push(Args&&... args) const {
    return PersistentList(new OwnNode(retain(head_), nullptr, std::forward<Args>(args)...));
  }

  // Drops the first value in place, as `*this = tail()` does; requires a non-empty list.
  void popFront() noexcept {
    const Node* first = head_;
    head_ = retain(first->next);
    release(first);
  }

  // Puts `*value` in front in place, as `*this = std::move(*this).pushSharedIn(arena, value)` does.
  void pushSharedFrontIn(NodeArena* arena, const T* value) {
    void* storage = arena->allocate(sizeof(Node), alignof(Node));
    head_ = new (storage) Node(value, head_, arena, false);
  }

  // Puts `*value` in place of the first `count` values, as `count` times `popFront` and then
  // `pushSharedFrontIn` do; requires at least `count` values.
  void replaceFrontSharedIn(NodeArena* arena, std::size_t count, const T* value) {
    void* storage = arena->allocate(sizeof(Node), alignof(Node));
    const Node* first = head_;
    const Node* rest = first;
    for (; count > 0; --count) rest = rest->next;
    head_ = new (storage) Node(value, retain(rest), arena, false);
    release(first);
  }

  // `value` in front of this list, its node in `arena`.
  template <class... Args>
  PersistentList pushIn(NodeArena* arena, Args&&... args) const& {
    return PersistentList(*this).pushIn(arena, std::forward<Args>(args)...);
  }

  // The same, the new node taking over this list's hold on its nodes, so no count changes; this
  // list is left empty (or, when the value cannot be made, unchanged).
  template <class... Args>
  PersistentList pushIn(NodeArena* arena, Args&&... args) && {
    void* storage = arena->allocate(sizeof(OwnNode), alignof(OwnNode));
    try {
      const Node* node = new (storage) OwnNode(head_, arena, std::forward<Args>(args)...);
      head_ = nullptr;
      return PersistentList(node);
    } catch (...) {
      arena->release();
      throw;
    }
  }

  // `*value` in front of this list, its node in `arena`, referring to `*value`, which must stay
  // unchanged for as long as the arena lives; the new node takes over this list's hold on its nodes.
  PersistentList pushSharedIn(NodeArena* arena, const T* value) && {
    void* storage = arena->allocate(sizeof(Node), alignof(Node));
    const Node* node = new (storage) Node(value, head_, arena, false);
    head_ = nullptr;
    return PersistentList(node);
  }

  // The value at `at` (in any list) in front of this list, its node in `arena`: a node that refers
  // to the same kept value when `at`'s node does so in this arena, else one with its own copy.
  PersistentList pushCopyIn(NodeArena* arena, Iterator at) && {
    if (at.sharesValueIn(arena)) return std::move(*this).pushSharedIn(arena, at.node_->value);
    return std::move(*this).pushIn(arena, *at.node_->value);
  }

  // Whether both lists are the very same nodes (then they are equal without a look at the values).
  bool sharesNodesWith(const PersistentList& other) const noexcept { return head_ == other.head_; }

  Iterator begin() const { return Iterator(head_); }
  Iterator end() const { return Iterator(nullptr); }

  // Element by element equality; shared tails compare in constant time.
  friend bool operator==(const PersistentList& a, const PersistentList& b) {
    if (a.size() != b.size()) return false;
    for (const Node *x = a.head_, *y = b.head_; x != y; x = x->next, y = y->next) {
      if (x->value != y->value && !(*x->value == *y->value)) return false;
    }
    return true;
  }

 private:
  explicit PersistentList(const Node* head) noexcept : head_(head) {}

  static const Node* retain(const Node* node) noexcept {
    if (node) ++node->references;
    return node;
  }

  // Drops one reference to `node` and frees every node that no list holds any more.
  static void release(const Node* node) noexcept {
    if (node && --node->references == 0) [[unlikely]] destroyFrom(node);
  }

  // Frees `node`, which no list holds any more, and each next node that only it held, in a loop.
  [[gnu::noinline]] static void destroyFrom(const Node* node) noexcept {
    do {
      const Node* next = node->next;
      NodeArena* arena = node->arena;
      if (node->owns) {
        const auto* own = static_cast<const OwnNode*>(node);
        if (arena) {
          own->~OwnNode();
        } else {
          delete own;
        }
      }
      // A node that shares its value is only ever in an arena and has nothing to destroy.
      if (arena) arena->release();
      node = next;
    } while (node && --node->references == 0);
  }

  const Node* head_ = nullptr;
};

}  // namespace tarnex
