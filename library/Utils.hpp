#pragma once
// The vocabulary every stage shares: the opcodes of the script language (OpCode.hpp, included
// here) with their assembly text, reader, reflection records and tagged JSON form; the number encoding of integers
// as script bytes; source positions and ranges with their texts; and small operations on names.
// Everything here is a pure function of its arguments. Text is UTF-8; wherever characters are
// counted or compared, they are code points.

#include <gmpxx.h>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "OpCode.hpp"
#include "support/InternedText.hpp"
#include "support/JsonValue.hpp"

namespace tarnex {

// ---- Number encoding ----

// The script-number bytes of `n`: the magnitude little-endian, the sign in bit 0x80 of the last
// byte (an extra byte when the top magnitude byte has that bit set). Zero gives the one byte 00.
ByteList integerToBytes(const mpz_class& n);
ByteList integerToBytes(std::int64_t n);

// `integerToBytes` as its first byte and the remaining bytes.
std::pair<Byte, ByteList> integerToBytesSplit(const mpz_class& n);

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

// ---- Name operations ----

// The separator of qualified names.
inline constexpr std::string_view nameSeparator = ".";

// `contract` + "." + `member`.
std::string qualifiedName(std::string_view contract, std::string_view member);

// `contract` + "." + "constructor".
std::string constructorName(std::string_view contract);

// `name` with a leading "this." replaced by `qualifier` + "."; other names unchanged.
std::string qualifyThis(std::string_view name, std::string_view qualifier);

// `a` + " " + `b`.
std::string joinWithSpace(std::string_view a, std::string_view b);

// The two white-space separated words of `text`; any other number of words stops the program.
std::pair<std::string, std::string> splitTwoWords(std::string_view text);

// The characters before the first "." of `name`; empty when it holds none.
std::string nameBeforeDot(std::string_view name);

// The characters after the first "." of `name`; the whole name when it holds none.
std::string nameAfterDot(std::string_view name);

// `b` joined to the directory `a` (`b` alone where it is absolute or `a` is empty, `a` alone where
// `b` is empty), normalised, with "/" as the only separator.
std::string combinePaths(std::string_view a, std::string_view b);

}  // namespace tarnex
