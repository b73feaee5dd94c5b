#include "parse/TokenEnds.hpp"

#include <algorithm>
#include <compare>

namespace tarnex {

// Along one parse every token end is recorded at or after the greatest key so far, so the map
// keeps those entries as a skew-binary list of complete trees (newest first, each tree's root its
// newest and greatest entry): an append allocates one tree node and one list cell. Entries put
// before the greatest key go into an AVL tree that shadows the list. An entry holds its source name
// as a `SourceName`, one pointer.

SourcePos sourcePosAt(SourceName sourceName, LineColumn at) {
  return SourcePos{sourceName, static_cast<decltype(SourcePos::sourceLine)>(at.line),
                   static_cast<decltype(SourcePos::sourceColumn)>(at.column)};
}

namespace tokenends {

struct Position {
  SourceName name;
  LineColumn at;
};

}  // namespace tokenends

namespace {

using tokenends::Position;

struct Entry {
  Position key;
  Position value;
};

std::strong_ordering comparePositions(const Position& a, const Position& b) {
  if (auto order = a.name <=> b.name; order != 0) return order;
  return a.at <=> b.at;
}

SourcePos sourcePosOf(const Position& pos) { return sourcePosAt(pos.name, pos.at); }

Position positionOf(const SourcePos& pos) {
  return Position{pos.sourceName,
                  LineColumn{static_cast<std::size_t>(pos.sourceLine), static_cast<std::size_t>(pos.sourceColumn)}};
}

}  // namespace

namespace tokenends {

// A node of the list's trees: its entry is newer and not smaller than every entry below it, and
// every entry of `newer` is newer and not smaller than every entry of `older`.
struct TreeNode {
  Entry entry;
  Position min;
  std::shared_ptr<const TreeNode> newer;
  std::shared_ptr<const TreeNode> older;
};

// One tree of the list with its size.
struct Cell {
  std::size_t size = 0;
  std::shared_ptr<const TreeNode> tree;
  std::shared_ptr<const Cell> next;
};

// A node of the AVL tree of the entries put before the greatest key.
struct Node {
  Entry entry;
  std::shared_ptr<const Node> left;
  std::shared_ptr<const Node> right;
  int height = 1;
};

}  // namespace tokenends

namespace {

using CellPtr = std::shared_ptr<const tokenends::Cell>;
using NodePtr = std::shared_ptr<const tokenends::Node>;

// `cells` with `entry` appended as the newest entry.
CellPtr appendEntry(const CellPtr& cells, const Entry& entry) {
  if (cells && cells->next && cells->size == cells->next->size) {
    auto tree = std::make_shared<const tokenends::TreeNode>(
        tokenends::TreeNode{entry, cells->next->tree->min, cells->tree, cells->next->tree});
    return std::make_shared<const tokenends::Cell>(tokenends::Cell{2 * cells->size + 1, tree, cells->next->next});
  }
  auto tree = std::make_shared<const tokenends::TreeNode>(tokenends::TreeNode{entry, entry.key, nullptr, nullptr});
  return std::make_shared<const tokenends::Cell>(tokenends::Cell{1, tree, cells});
}

// The newest entry of the list under `key`.
const Entry* findAppended(const CellPtr& cells, const Position& key) {
  for (const tokenends::Cell* cell = cells.get(); cell; cell = cell->next.get()) {
    if (comparePositions(key, cell->tree->min) < 0) continue;
    const tokenends::TreeNode* node = cell->tree.get();
    while (node) {
      if (comparePositions(key, node->entry.key) == 0) return &node->entry;
      if (node->newer && comparePositions(key, node->newer->min) >= 0) {
        node = node->newer.get();
      } else if (node->older && comparePositions(key, node->older->min) >= 0) {
        node = node->older.get();
      } else {
        node = nullptr;
      }
    }
    return nullptr;
  }
  return nullptr;
}

int heightOf(const NodePtr& node) { return node ? node->height : 0; }

NodePtr makeNode(const Entry& entry, NodePtr left, NodePtr right) {
  int height = std::max(heightOf(left), heightOf(right)) + 1;
  return std::make_shared<const tokenends::Node>(tokenends::Node{entry, std::move(left), std::move(right), height});
}

// The node of `entry` over `left` and `right`, rotated so the heights differ by at most one
// (the subtrees themselves are balanced and differ by at most two).
NodePtr balance(const Entry& entry, NodePtr left, NodePtr right) {
  int lh = heightOf(left);
  int rh = heightOf(right);
  if (lh > rh + 1) {
    if (heightOf(left->left) >= heightOf(left->right)) {
      return makeNode(left->entry, left->left, makeNode(entry, left->right, std::move(right)));
    }
    const NodePtr& mid = left->right;
    return makeNode(mid->entry, makeNode(left->entry, left->left, mid->left), makeNode(entry, mid->right, std::move(right)));
  }
  if (rh > lh + 1) {
    if (heightOf(right->right) >= heightOf(right->left)) {
      return makeNode(right->entry, makeNode(entry, std::move(left), right->left), right->right);
    }
    const NodePtr& mid = right->left;
    return makeNode(mid->entry, makeNode(entry, std::move(left), mid->left), makeNode(right->entry, mid->right, right->right));
  }
  return makeNode(entry, std::move(left), std::move(right));
}

// `node` with `entry` inserted, replacing the entry of an equal key.
NodePtr insertNode(const NodePtr& node, const Entry& entry) {
  if (!node) return makeNode(entry, nullptr, nullptr);
  auto order = comparePositions(entry.key, node->entry.key);
  if (order < 0) return balance(node->entry, insertNode(node->left, entry), node->right);
  if (order > 0) return balance(node->entry, node->left, insertNode(node->right, entry));
  return makeNode(entry, node->left, node->right);
}

const Entry* findNode(const NodePtr& root, const Position& key) {
  const tokenends::Node* node = root.get();
  while (node) {
    auto order = comparePositions(key, node->entry.key);
    if (order == 0) return &node->entry;
    node = order < 0 ? node->left.get() : node->right.get();
  }
  return nullptr;
}

// The entries of the list in key order, the newest of equal keys only.
std::vector<Entry> appendedEntries(const CellPtr& cells) {
  std::vector<const tokenends::TreeNode*> trees;
  for (const tokenends::Cell* cell = cells.get(); cell; cell = cell->next.get()) trees.push_back(cell->tree.get());
  std::vector<Entry> out;
  // Each tree in order: older subtree, newer subtree, then the root; trees from the oldest.
  struct Visit {
    const tokenends::TreeNode* node;
    bool expanded;
  };
  std::vector<Visit> pending;
  for (auto it = trees.begin(); it != trees.end(); ++it) pending.push_back({*it, false});
  while (!pending.empty()) {
    Visit visit = pending.back();
    pending.pop_back();
    if (visit.expanded) {
      if (!out.empty() && comparePositions(out.back().key, visit.node->entry.key) == 0) out.pop_back();
      out.push_back(visit.node->entry);
      continue;
    }
    pending.push_back({visit.node, true});
    if (visit.node->newer) pending.push_back({visit.node->newer.get(), false});
    if (visit.node->older) pending.push_back({visit.node->older.get(), false});
  }
  return out;
}

// The entries of the AVL tree in key order.
std::vector<Entry> nodeEntries(const NodePtr& root) {
  std::vector<Entry> out;
  std::vector<const tokenends::Node*> pending;
  const tokenends::Node* node = root.get();
  while (node || !pending.empty()) {
    while (node) {
      pending.push_back(node);
      node = node->left.get();
    }
    node = pending.back();
    pending.pop_back();
    out.push_back(node->entry);
    node = node->right.get();
  }
  return out;
}

}  // namespace

TokenEnds TokenEnds::insertEntry(const Position& key, const Position& value) const {
  TokenEnds out = *this;
  Entry entry{key, value};
  const Entry* newest = appended_ ? &appended_->tree->entry : nullptr;
  if (!newest || comparePositions(key, newest->key) >= 0) {
    if (!newest || comparePositions(key, newest->key) > 0) ++out.size_;
    out.appended_ = appendEntry(appended_, entry);
    return out;
  }
  if (!findNode(others_, key) && !findAppended(appended_, key)) ++out.size_;
  out.others_ = insertNode(others_, entry);
  return out;
}

TokenEnds TokenEnds::insert(SourceName sourceName, LineColumn key, LineColumn value) const {
  return insertEntry(Position{sourceName, key}, Position{sourceName, value});
}

TokenEnds TokenEnds::insert(const SourcePos& key, const SourcePos& value) const {
  return insertEntry(positionOf(key), positionOf(value));
}

std::optional<SourcePos> TokenEnds::find(const SourcePos& key) const {
  if (size_ == 0) return std::nullopt;
  Position probe = positionOf(key);
  const Entry* entry = findNode(others_, probe);
  if (!entry) entry = findAppended(appended_, probe);
  if (!entry) return std::nullopt;
  return sourcePosOf(entry->value);
}

std::vector<std::pair<SourcePos, SourcePos>> TokenEnds::entries() const {
  std::vector<Entry> appended = appendedEntries(appended_);
  std::vector<Entry> others = nodeEntries(others_);
  std::vector<std::pair<SourcePos, SourcePos>> out;
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < appended.size() || j < others.size()) {
    if (j == others.size() || (i < appended.size() && comparePositions(appended[i].key, others[j].key) < 0)) {
      out.emplace_back(sourcePosOf(appended[i].key), sourcePosOf(appended[i].value));
      ++i;
      continue;
    }
    if (i < appended.size() && comparePositions(appended[i].key, others[j].key) == 0) ++i;
    out.emplace_back(sourcePosOf(others[j].key), sourcePosOf(others[j].value));
    ++j;
  }
  return out;
}

bool operator==(const TokenEnds& a, const TokenEnds& b) {
  if (a.appended_ == b.appended_ && a.others_ == b.others_) return true;
  return a.size() == b.size() && a.entries() == b.entries();
}

}  // namespace tarnex
