#pragma once
// The token-end map of the parser state: a persistent ordered map from `SourcePos` to `SourcePos`.

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "common/SourceRange.hpp"
#include "support/CombinatorsReports.hpp"

namespace tarnex {

// The source position of line and column `at` in the source named `sourceName`.
SourcePos sourcePosAt(SourceName sourceName, LineColumn at);

// The node types of the map, defined with its implementation.
namespace tokenends {
struct Position;
struct Node;
struct Cell;
}  // namespace tokenends

// A persistent ordered map from `SourcePos` to `SourcePos`: inserting returns a new map that shares
// structure with the old one, so older values stay valid. Insert and lookup take logarithmic time;
// an insert at or after the greatest key (every token end of a parse) allocates a constant amount.
class TokenEnds {
 public:
  TokenEnds() = default;

  // The map with `key` bound to `value`, replacing an entry of an equal key.
  TokenEnds insert(const SourcePos& key, const SourcePos& value) const;
  // The same for two positions in the source named `sourceName`.
  TokenEnds insert(SourceName sourceName, LineColumn key, LineColumn value) const;
  // The value bound to `key`, if any.
  std::optional<SourcePos> find(const SourcePos& key) const;
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // All entries in key order.
  std::vector<std::pair<SourcePos, SourcePos>> entries() const;

  friend bool operator==(const TokenEnds& a, const TokenEnds& b);

 private:
  TokenEnds insertEntry(const tokenends::Position& key, const tokenends::Position& value) const;
  std::shared_ptr<const tokenends::Cell> appended_;  // entries in key order, as a list of trees, newest first
  std::shared_ptr<const tokenends::Node> others_;    // entries inserted before the greatest key, which win
  std::size_t size_ = 0;
};

}  // namespace tarnex
