#pragma once
// The vocabulary of parse failures: positions, report items, the materialized reports that the
// renderer takes, and the lazy reports and hints that parsers build while they run (shared nodes,
// united only when a report is materialized). Part of the parser combinators (Combinators.hpp).

#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

namespace tarnex {

// ---- Positions ----

// A line and column in the text being parsed, both counted from 1.
struct LineColumn {
  std::size_t line = 1;
  std::size_t column = 1;

  friend bool operator==(const LineColumn&, const LineColumn&) = default;
  friend std::strong_ordering operator<=>(const LineColumn&, const LineColumn&) = default;
};

// The position after `cp`, read at `at`: a line feed starts the next line, a tab moves to the next
// tab stop of width `tabWidth`, every other character moves one column.
LineColumn advanceLineColumn(LineColumn at, char32_t cp, std::size_t tabWidth);

// The line and column of the code point at `offset` in `text` (the end of the text past it), as a
// report at `offset` shows them.
LineColumn lineColumnAt(std::string_view text, std::size_t offset, std::size_t tabWidth);

// ---- Report items and final reports ----

enum class ItemKind : std::uint8_t { Tokens, Label, EndOfInput };

// One item of a report: a token sequence (input as found, or text expected literally), a label
// naming a class of input, or the end of input. Ordered tokens < labels < end of input, texts by
// code point with a proper prefix first.
struct ReportItem {
  ItemKind kind = ItemKind::EndOfInput;
  std::string text;

  static ReportItem tokens(std::string text) { return {ItemKind::Tokens, std::move(text)}; }
  static ReportItem label(std::string text) { return {ItemKind::Label, std::move(text)}; }
  static ReportItem endOfInput() { return {ItemKind::EndOfInput, {}}; }

  friend bool operator==(const ReportItem&, const ReportItem&) = default;
  friend std::strong_ordering operator<=>(const ReportItem&, const ReportItem&) = default;
};

// A failure of expected items at `offset` (code points from the start of the input).
struct ItemReport {
  std::size_t offset = 0;
  std::optional<ReportItem> unexpected;
  std::set<ReportItem> expected;

  friend bool operator==(const ItemReport&, const ItemReport&) = default;
};

// A failure of messages at `offset`.
struct MessageReport {
  std::size_t offset = 0;
  std::set<std::string> messages;

  friend bool operator==(const MessageReport&, const MessageReport&) = default;
};

// A materialized failure report, as the renderer takes it.
using FailureReport = std::variant<ItemReport, MessageReport>;

// The offset of either kind of report.
std::size_t reportOffset(const FailureReport& report);

// ---- Lazy sets, reports and hints ----

// A persistent set built by uniting shared nodes; `elements` materializes it. Emptiness is known
// at once, since a union of empty sets is the empty set itself.
template <class T>
class LazySet {
 public:
  LazySet() = default;

  static LazySet of(T element) {
    LazySet set;
    set.node_ = std::make_shared<const Node>(Node{std::move(element), nullptr, nullptr});
    return set;
  }

  static LazySet unite(const LazySet& a, const LazySet& b) {
    if (!a.node_) return b;
    if (!b.node_ || a.node_ == b.node_) return a;
    LazySet set;
    set.node_ = std::make_shared<const Node>(Node{std::nullopt, a.node_, b.node_});
    return set;
  }

  bool empty() const { return !node_; }

  // The elements, collected without recursion. A node shared by several unions is visited once,
  // so the cost stays linear in the number of nodes however the unions overlap.
  std::set<T> elements() const {
    std::set<T> out;
    std::vector<const Node*> pending;
    std::unordered_set<const Node*> seen;
    if (node_) pending.push_back(node_.get());
    while (!pending.empty()) {
      const Node* node = pending.back();
      pending.pop_back();
      if (!seen.insert(node).second) continue;
      if (node->leaf) out.insert(*node->leaf);
      if (node->left) pending.push_back(node->left.get());
      if (node->right) pending.push_back(node->right.get());
    }
    return out;
  }

 private:
  struct Node {
    std::optional<T> leaf;
    std::shared_ptr<const Node> left;
    std::shared_ptr<const Node> right;
  };
  std::shared_ptr<const Node> node_;
};

using ItemSet = LazySet<ReportItem>;
using MessageSet = LazySet<std::string>;

// The unexpected item of a report, eager: none, a run of input characters, or end of input.
struct Unexpected {
  enum class Kind : std::uint8_t { None, Input, EndOfInput };
  Kind kind = Kind::None;
  std::size_t byteBegin = 0;  // the input run, as bytes of the text
  std::size_t byteEnd = 0;

  static Unexpected none() { return {}; }
  static Unexpected endOfInput() { return {Kind::EndOfInput, 0, 0}; }
  static Unexpected input(std::size_t begin, std::size_t end) { return {Kind::Input, begin, end}; }
};

// A failure report under construction: an item report (unexpected item and expected set) or a
// message report, at an offset. Cheap to copy.
class Report {
 public:
  Report() = default;
  static Report items(std::size_t offset, Unexpected unexpected, ItemSet expected);
  static Report message(std::size_t offset, std::string message);

  std::size_t offset() const { return offset_; }
  bool isMessage() const { return isMessage_; }
  const Unexpected& unexpected() const { return unexpected_; }
  const ItemSet& expected() const { return expected_; }
  const MessageSet& messages() const { return messages_; }

  // The same item report with `expected` as its expected set; a message report unchanged.
  Report withExpected(ItemSet expected) const;

 private:
  friend Report mergeReports(std::string_view text, const Report& a, const Report& b);
  std::size_t offset_ = 0;
  bool isMessage_ = false;
  Unexpected unexpected_;
  ItemSet expected_;
  MessageSet messages_;
};

// Expected items that a success could still have accepted where it stopped: an ordered list of
// groups. Labels act on the first group; a report takes the union of all. Joining two lists and
// taking the union cost constant time, so a choice over many alternatives stays linear.
class Hints {
 public:
  Hints() = default;
  static Hints group(ItemSet items);

  bool empty() const { return !root_; }
  // These hints followed by `later`.
  Hints then(const Hints& later) const;
  // The first group replaced by `items`; no hints stay no hints.
  Hints withFirstGroup(ItemSet items) const;
  Hints withoutFirstGroup() const;
  // The union of all groups.
  ItemSet all() const;
  // The groups in order, materialized (for inspection and tests).
  std::vector<std::set<ReportItem>> groups() const;

 private:
  // A tree whose leaves are the groups in order: a leaf has no children, an inner node's groups
  // are those of `first`, then those of `rest`. `items` is a leaf's group or the union of an inner
  // node's groups.
  struct Node {
    ItemSet items;
    std::shared_ptr<const Node> first;
    std::shared_ptr<const Node> rest;
  };
  using NodePtr = std::shared_ptr<const Node>;
  static NodePtr join(NodePtr first, NodePtr rest);
  // These hints with the first group replaced by `leaf`, or removed when `leaf` is null.
  Hints replaceFirst(NodePtr leaf) const;
  NodePtr root_;
};

// Merges the reports of two alternatives: the greater offset wins whole; at equal offsets a
// message report beats an item report, two message reports unite their messages, and two item
// reports keep the greater unexpected item and unite their expected sets. `text` is the input.
Report mergeReports(std::string_view text, const Report& a, const Report& b);

// An item report with every group of `hints` added to its expected set; a message report as it is.
Report addHintsToError(const Hints& hints, const Report& report);

// The hints that a failure leaves when the parse goes on at `offset` without having consumed:
// its expected set as one group, if it is an item report at that offset with a non-empty set.
Hints hintsOfFailure(const Report& report, std::size_t offset);

// Sorts `errors` stably by offset.
void sortFailureReports(std::vector<FailureReport>& errors);

// ---- Rendering ----

// The text of an item in a report: a label as it is, "end of input", a single character by its
// name ("space", "newline", ...) or between apostrophes, several characters between double quotes
// with named characters as "<name>" ("crlf newline" for exactly CR LF).
std::string itemText(const ReportItem& item);

// The report of a failed parse of `text`: one block per error in increasing offset (errors with
// equal offsets keep their order), each with the source name, line and column, the line with carets
// under the error, and the unexpected and expected items or the messages. Tabs count to the next
// tab stop of `tabWidth` for columns and show as `tabWidth` spaces.
std::string renderFailureReports(std::string_view sourceName, std::string_view text,
                                 const std::vector<FailureReport>& errors, std::size_t tabWidth);

}  // namespace tarnex
