#pragma once
// Where constructs stand in the sources: positions and ranges with the function marks the code
// generator adds, their texts (the compact "name:line:column" forms and the record-style debug
// texts), and the stop of a pass that nests too deep at a place. Every stage annotates with these,
// so they depend on nothing of the script language.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/InternedText.hpp"

namespace tarnex {

// ---- Source positions and ranges ----

// The source name of ranges the compiler makes itself.
inline constexpr std::string_view nullSourceName = "null";

// The name of a source, interned: copies cost a pointer and equal names share one storage. Names
// compare and order by their texts, as strings do; `SourceName::null()` is `nullSourceName`.
using SourceName = InternedText;

// A position in a source: the name it was parsed under, and line and column counted from 1.
// Positions order by name (code point by code point), then line, then column.
struct SourcePos {
  SourceName sourceName;
  std::uint32_t sourceLine = 1;
  std::uint32_t sourceColumn = 1;

  friend bool operator==(const SourcePos&, const SourcePos&) = default;
  friend std::strong_ordering operator<=>(const SourcePos&, const SourcePos&) = default;
};

// The function mark of a range: a function name and a flag.
using FuncMark = std::pair<std::string, bool>;

// An optional function mark, interned: null when absent, otherwise one pointer to a mark held in a
// process-wide table that only grows, so equal marks share one storage and copies cost a pointer.
// Building a present one takes the table's lock; copying one does not. It reads like
// `std::optional<FuncMark>`.
class OptionalFuncMark {
 public:
  constexpr OptionalFuncMark() noexcept = default;
  constexpr OptionalFuncMark(std::nullopt_t) noexcept {}
  OptionalFuncMark(const FuncMark& mark);
  OptionalFuncMark(const std::optional<FuncMark>& mark)
      : OptionalFuncMark(mark ? OptionalFuncMark(*mark) : OptionalFuncMark()) {}

  bool has_value() const noexcept { return mark_ != nullptr; }
  explicit operator bool() const noexcept { return mark_ != nullptr; }
  // The mark; requires one to be present.
  const FuncMark& operator*() const noexcept { return *mark_; }
  const FuncMark* operator->() const noexcept { return mark_; }

  // Equal marks are one storage, so presence, name and flag all compare by pointer.
  friend bool operator==(OptionalFuncMark a, OptionalFuncMark b) noexcept { return a.mark_ == b.mark_; }
  friend bool operator==(OptionalFuncMark a, std::nullopt_t) noexcept { return a.mark_ == nullptr; }
  // Against plain marks, which intern nothing.
  friend bool operator==(OptionalFuncMark a, const FuncMark& b) { return a.mark_ && *a.mark_ == b; }
  friend bool operator==(OptionalFuncMark a, const std::optional<FuncMark>& b) {
    return b ? a == *b : a.mark_ == nullptr;
  }

 private:
  const FuncMark* mark_ = nullptr;
};

// Where a construct stands: from `srcStart` to just after its last token, with an optional
// function mark that only the code generator sets.
struct SourceRange {
  SourcePos srcStart;
  SourcePos srcEnd;
  OptionalFuncMark srcFunc;

  friend bool operator==(const SourceRange&, const SourceRange&) = default;
};

// Every tree node carries a range, so its size bounds the tree's memory and the parser's speed.
static_assert(sizeof(SourceRange) == 40);

// The range of nodes and opcodes that no source construct stands behind: "null", line 1, column 1.
inline constinit const SourceRange defaultRange{
    {SourceName::null(), 1, 1}, {SourceName::null(), 1, 1}, std::nullopt};

// Field-by-field equality of two ranges.
bool eqSourceRange(const SourceRange& a, const SourceRange& b);

// The position text: name ":" line ":" column, without the name and its ":" when it is empty.
std::string sourcePosText(const SourcePos& pos);

// The compact text: the start position's text, then ":" end line ":" end column.
std::string rangeText(const SourceRange& range);

// `message` after the text of `pos` and ": " ("demo.tarnex:7:16: ..."), the one-line form of a stop
// that says where; `message` alone at the position of `defaultRange`, which stands for no place.
std::string messageAt(const SourcePos& pos, std::string_view message);

// Stops a pass whose stack limit is reached as it enters the construct at `pos`: throws a
// `FatalError` with "too deeply nested" after the place (`messageAt`). Kept out of line, so the
// depth checks on hot paths stay small.
[[noreturn]] void stopNestingTooDeepAt(const SourcePos& pos);

// The record-style debug text of `range` (in parentheses from precedence 11), then `following`.
std::string showsSourceRange(int precedence, const SourceRange& range, std::string_view following);

// The debug text of `range` at precedence 0.
std::string showSourceRange(const SourceRange& range);

// "[" + the debug texts joined by "," + "]".
std::string showSourceRangeList(const std::vector<SourceRange>& ranges);

// The debug text of a source position: "SourcePos {sourceName = ..., ...}".
std::string showSourcePos(const SourcePos& pos);

// The debug text of a function mark: "(" + quoted name + "," + "True"/"False" + ")".
std::string showFuncMark(const FuncMark& mark);

// "[" + the function marks' debug texts joined by "," + "]".
std::string showFuncMarkList(const std::vector<FuncMark>& marks);

// A text in double quotes with the escapes of the debug texts ("\\", "\"", "\n", "\DEL", "\200" ...).
std::string quotedText(std::string_view text);

}  // namespace tarnex
