/*
 * Keeps one shared copy of each distinct function mark and turns source positions and ranges into
 * text. Two styles of text come out: the colon-separated form that prefixes messages, and a
 * Haskell-style `show` form built up from quoted strings through positions and marks to whole
 * ranges. The mark table is the only mutable state here, and a mutex guards it.
 */
#include "common/SourceRange.hpp"

#include <memory>
#include <mutex>
#include <set>

#include "support/Escapes.hpp"
#include "support/Fatal.hpp"
#include "support/LargeStack.hpp"
#include "support/ListText.hpp"
#include "support/Unicode.hpp"
#include "support/Utf8.hpp"

namespace tarnex {

// ---- Function marks ----

namespace {

// Orders by the marks pointed to, not by address, so a lookup with a caller's temporary finds an
// equal stored mark.
struct ByMark {
  bool operator()(const FuncMark* a, const FuncMark* b) const { return *a < *b; }
};

// The interned copy of `mark`, under the same rules as `internText`.
const FuncMark* internMark(const FuncMark& mark) {
  // Both objects are allocated once and never deleted, so interned pointers stay valid even while
  // other statics are being destroyed at exit.
  static auto* const mutex = new std::mutex;
  static auto* const marks = new std::set<const FuncMark*, ByMark>;
  std::lock_guard<std::mutex> lock(*mutex);
  auto found = marks->find(&mark);
  if (found != marks->end()) return *found;
  // The copy stays owned until the insert has succeeded; if the insert throws, it is freed and the
  // set is unchanged.
  auto copy = std::make_unique<const FuncMark>(mark);
  marks->insert(copy.get());
  return copy.release();
}

}  // namespace

OptionalFuncMark::OptionalFuncMark(const FuncMark& mark) : mark_(internMark(mark)) {}

// ---- Source ranges ----

bool eqSourceRange(const SourceRange& a, const SourceRange& b) { return a == b; }

std::string sourcePosText(const SourcePos& pos) {
  std::string text;
  if (!pos.sourceName.empty()) {
    text += pos.sourceName;
    text += ':';
  }
  text += std::to_string(pos.sourceLine);
  text += ':';
  text += std::to_string(pos.sourceColumn);
  return text;
}

std::string messageAt(const SourcePos& pos, std::string_view message) {
  // A position equal to the default range's start counts as no position, so the message goes out
  // without a prefix.
  if (pos == defaultRange.srcStart) return std::string(message);
  std::string text = sourcePosText(pos);
  text += ": ";
  text += message;
  return text;
}

void stopNestingTooDeepAt(const SourcePos& pos) {
  std::string message = messageAt(pos, nestingTooDeepMessage);
  prepareDeepThrow();
  fatal(message);
}

std::string rangeText(const SourceRange& range) {
  std::string text = sourcePosText(range.srcStart);
  text += ':';
  text += std::to_string(range.srcEnd.sourceLine);
  text += ':';
  text += std::to_string(range.srcEnd.sourceColumn);
  return text;
}

std::string quotedText(std::string_view text) {
  std::u32string cps = toCodePoints(text);
  std::string out = "\"";
  for (std::size_t i = 0; i < cps.size(); ++i) {
    char32_t cp = cps[i];
    bool hasNext = i + 1 < cps.size();
    char32_t next = hasNext ? cps[i + 1] : 0;
    if (cp == '"') {
      out += "\\\"";
    } else if (cp == '\\') {
      out += "\\\\";
    } else if (cp == 0x7F) {
      out += "\\DEL";
    } else if (cp > 0x7F) {
      out += '\\';
      out += std::to_string(static_cast<std::uint32_t>(cp));
      // The empty escape `\&` ends the number: code point 233 followed by "5" becomes `\233\&5`,
      // since `\2335` would read as one character.
      if (hasNext && isDecimalDigit(next)) out += "\\&";
    } else if (cp >= 0x20) {
      out += static_cast<char>(cp);
    } else if (cp >= 7 && cp <= 13) {
      // Indexed from code point 7, so a line feed (10) takes `letters[3]`, giving `\n`.
      static constexpr char letters[] = "abtnvfr";
      out += '\\';
      out += letters[cp - 7];
    } else {
      out += '\\';
      out += controlCharacterNames[cp];
      // Code point 14 is written `\SO`; a following "H" would turn it into `\SOH`, which is code
      // point 1.
      if (cp == 14 && hasNext && next == 'H') out += "\\&";
    }
  }
  out += '"';
  return out;
}

std::string showSourcePos(const SourcePos& pos) {
  return "SourcePos {sourceName = " + quotedText(pos.sourceName) +
         ", sourceLine = Pos " + std::to_string(pos.sourceLine) +
         ", sourceColumn = Pos " + std::to_string(pos.sourceColumn) + "}";
}

std::string showFuncMark(const FuncMark& mark) {
  return "(" + quotedText(mark.first) + "," + (mark.second ? "True" : "False") + ")";
}

std::string showFuncMarkList(const std::vector<FuncMark>& marks) {
  return bracketedListText(marks, [](const FuncMark& mark) { return showFuncMark(mark); });
}

std::string showsSourceRange(int precedence, const SourceRange& range, std::string_view following) {
  std::string text;
  // 11 is one above Haskell's function application, so parentheses appear only when the range is
  // shown as an argument.
  if (precedence >= 11) text += '(';
  text += "SourceRange {srcStart = ";
  text += showSourcePos(range.srcStart);
  text += ", srcEnd = ";
  text += showSourcePos(range.srcEnd);
  text += ", srcFunc = ";
  text += range.srcFunc ? "Just " + showFuncMark(*range.srcFunc) : std::string("Nothing");
  text += '}';
  if (precedence >= 11) text += ')';
  text += following;
  return text;
}

std::string showSourceRange(const SourceRange& range) { return showsSourceRange(0, range, ""); }

std::string showSourceRangeList(const std::vector<SourceRange>& ranges) {
  return bracketedListText(ranges, [](const SourceRange& range) { return showSourceRange(range); });
}

}  // namespace tarnex
