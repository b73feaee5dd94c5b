#pragma once
// An immutable ordered map: adding a key returns a new map and leaves the old one valid and unchanged. It is
// an AVL tree whose additions copy only the path from the root to the changed node (O(log n) small nodes); the
// rest is shared between the versions, and every entry (key and value) is stored once and shared by every node
// that copies it. Look-ups take O(log n) comparisons. Copying a map copies one pointer. The tree is balanced, so
// the recursions below go only O(log n) deep.

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

namespace tarnex {

template <class K, class V, class Less = std::less<>>
class PersistentMap {
 public:
  using Entry = std::pair<const K, V>;

  PersistentMap() = default;

  bool empty() const { return root_ == nullptr; }
  std::size_t size() const { return size_; }

  // The value stored under `key`, or null; valid as long as a map holding the entry lives.
  template <class Q>
  const V* find(const Q& key) const {
    const Node* node = root_.get();
    Less less;
    while (node != nullptr) {
      if (less(key, node->entry->first)) {
        node = node->left.get();
      } else if (less(node->entry->first, key)) {
        node = node->right.get();
      } else {
        return &node->entry->second;
      }
    }
    return nullptr;
  }

  template <class Q>
  bool contains(const Q& key) const {
    return find(key) != nullptr;
  }

  // The map with `key` bound to `value`, replacing an earlier binding of `key`.
  PersistentMap insertOrAssign(K key, V value) const {
    auto entry = std::make_shared<const Entry>(std::move(key), std::move(value));
    bool added = false;
    NodePtr root = insert(root_, entry, added);
    return PersistentMap(std::move(root), size_ + (added ? 1 : 0));
  }

  // Calls `visit(key, value)` for every entry in key order.
  template <class Visit>
  void forEach(Visit&& visit) const {
    walk(root_.get(), visit);
  }

 private:
  struct Node;
  using NodePtr = std::shared_ptr<const Node>;
  struct Node {
    std::shared_ptr<const Entry> entry;
    NodePtr left;
    NodePtr right;
    std::int8_t height;
  };

  PersistentMap(NodePtr root, std::size_t size) : root_(std::move(root)), size_(size) {}

  static int height(const NodePtr& node) { return node ? node->height : 0; }

  static NodePtr make(std::shared_ptr<const Entry> entry, NodePtr left, NodePtr right) {
    int h = 1 + std::max(height(left), height(right));
    return std::make_shared<const Node>(Node{std::move(entry), std::move(left), std::move(right),
                                             static_cast<std::int8_t>(h)});
  }

  // The node with these parts, rotated once or twice when the two sides differ in height by two.
  static NodePtr balance(const std::shared_ptr<const Entry>& entry, NodePtr left, NodePtr right) {
    int hl = height(left);
    int hr = height(right);
    if (hl > hr + 1) {
      if (height(left->left) >= height(left->right)) {
        return make(left->entry, left->left, make(entry, left->right, right));
      }
      const NodePtr& mid = left->right;
      return make(mid->entry, make(left->entry, left->left, mid->left), make(entry, mid->right, right));
    }
    if (hr > hl + 1) {
      if (height(right->right) >= height(right->left)) {
        return make(right->entry, make(entry, left, right->left), right->right);
      }
      const NodePtr& mid = right->left;
      return make(mid->entry, make(entry, left, mid->left), make(right->entry, mid->right, right->right));
    }
    return make(entry, std::move(left), std::move(right));
  }

  static NodePtr insert(const NodePtr& node, const std::shared_ptr<const Entry>& entry, bool& added) {
    if (!node) {
      added = true;
      return make(entry, nullptr, nullptr);
    }
    Less less;
    if (less(entry->first, node->entry->first)) {
      return balance(node->entry, insert(node->left, entry, added), node->right);
    }
    if (less(node->entry->first, entry->first)) {
      return balance(node->entry, node->left, insert(node->right, entry, added));
    }
    return make(entry, node->left, node->right);
  }

  template <class Visit>
  static void walk(const Node* node, Visit& visit) {
    while (node != nullptr) {
      walk(node->left.get(), visit);
      visit(node->entry->first, node->entry->second);
      node = node->right.get();
    }
  }

  NodePtr root_;
  std::size_t size_ = 0;
};

}  // namespace tarnex
