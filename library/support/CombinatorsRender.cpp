// The rendered report of a failed parse: one block per error with its position, the offending
// line, carets under the error, and the unexpected and expected items or the messages.

#include <algorithm>
#include <set>

#include "support/Combinators.hpp"
#include "support/Utf8.hpp"

namespace tarnex {
namespace {

// The name of a control character, or of the other characters a report names; empty for others.
std::string_view characterName(char32_t cp) {
  static constexpr std::string_view controls[] = {
      "null",         "start of heading",  "start of text",  "end of text",
      "end of transmission", "enquiry",    "acknowledge",    "bell",
      "backspace",    "tab",               "newline",        "vertical tab",
      "form feed",    "carriage return",   "shift out",      "shift in",
      "data link escape", "device control one", "device control two", "device control three",
      "device control four", "negative acknowledge", "synchronous idle", "end of transmission block",
      "cancel",       "end of medium",     "substitute",     "escape",
      "file separator", "group separator", "record separator", "unit separator",
  };
  if (cp < 0x20) return controls[cp];
  if (cp == 0x7F) return "delete";
  if (cp == 0xA0) return "non-breaking space";
  return {};
}

// The text of a token sequence in a report.
std::string tokensText(std::string_view text) {
  std::u32string cps = toCodePoints(text);
  if (cps.size() == 1) {
    if (cps[0] == U' ') return "space";
    std::string_view name = characterName(cps[0]);
    if (!name.empty()) return std::string(name);
    return "'" + utf8Of(cps[0]) + "'";
  }
  if (cps == U"\r\n") return "crlf newline";
  std::string out = "\"";
  for (char32_t cp : cps) {
    std::string_view name = characterName(cp);
    if (name.empty()) {
      appendUtf8(out, cp);
    } else {
      out += '<';
      out += name;
      out += '>';
    }
  }
  out += '"';
  return out;
}

// "a", "a or b", "a, b, or c".
std::string joinAlternatives(const std::set<std::string>& texts) {
  std::string out;
  std::size_t index = 0;
  for (const std::string& text : texts) {
    if (index > 0) out += texts.size() == 2 ? " or " : (index + 1 == texts.size() ? ", or " : ", ");
    out += text;
    ++index;
  }
  return out;
}

// The message lines of one error, each ending with a line feed.
std::string messageText(const FailureReport& error) {
  if (const auto* messages = std::get_if<MessageReport>(&error)) {
    std::string out;
    for (const std::string& message : messages->messages) out += message + "\n";
    return out;
  }
  const auto& items = std::get<ItemReport>(error);
  if (!items.unexpected && items.expected.empty()) return "unknown parse error\n";
  std::string out;
  if (items.unexpected) out += "unexpected " + itemText(*items.unexpected) + "\n";
  if (!items.expected.empty()) {
    std::set<std::string> texts;
    for (const ReportItem& item : items.expected) texts.insert(itemText(item));
    out += "expecting " + joinAlternatives(texts) + "\n";
  }
  return out;
}

// The caret width of an error before clipping to the line: the length of an unexpected token run,
// else 1.
std::size_t caretWidth(const FailureReport& error) {
  const auto* items = std::get_if<ItemReport>(&error);
  if (items && items->unexpected && items->unexpected->kind == ItemKind::Tokens) {
    return std::max<std::size_t>(1, codePointCount(items->unexpected->text));
  }
  return 1;
}

// Walks the text forward by offset, keeping the line and column and where the current line begins.
class TextWalker {
 public:
  TextWalker(std::string_view text, std::size_t tabWidth) : text_(text), tabWidth_(tabWidth) {}

  // Moves to `offset` (never backwards; clipped to the end of the text).
  void moveTo(std::size_t offset) {
    while (offset_ < offset && byte_ < text_.size()) {
      char32_t cp = decodeUtf8(text_, byte_);
      at_ = advanceLineColumn(at_, cp, tabWidth_);
      if (cp == U'\n') lineStart_ = byte_;
      ++offset_;
    }
  }

  LineColumn position() const { return at_; }

  // The current line, up to its line feed, with each tab shown as `tabWidth` spaces.
  std::string shownLine() const {
    std::size_t end = text_.find('\n', lineStart_);
    std::string_view line = text_.substr(lineStart_, end == std::string_view::npos ? std::string_view::npos
                                                                                  : end - lineStart_);
    std::string out;
    for (char c : line) {
      if (c == '\t') {
        out.append(tabWidth_, ' ');
      } else {
        out += c;
      }
    }
    return out;
  }

 private:
  std::string_view text_;
  std::size_t tabWidth_;
  std::size_t byte_ = 0;
  std::size_t offset_ = 0;
  std::size_t lineStart_ = 0;
  LineColumn at_;
};

}  // namespace

std::string itemText(const ReportItem& item) {
  switch (item.kind) {
    case ItemKind::Tokens:
      return tokensText(item.text);
    case ItemKind::Label:
      return item.text;
    case ItemKind::EndOfInput:
      break;
  }
  return "end of input";
}

LineColumn lineColumnAt(std::string_view text, std::size_t offset, std::size_t tabWidth) {
  TextWalker walker(text, tabWidth);
  walker.moveTo(offset);
  return walker.position();
}

std::string renderFailureReports(std::string_view sourceName, std::string_view text,
                                 const std::vector<FailureReport>& errors, std::size_t tabWidth) {
  std::vector<FailureReport> sorted = errors;
  sortFailureReports(sorted);
  TextWalker walker(text, tabWidth);
  std::string out;
  for (const FailureReport& error : sorted) {
    walker.moveTo(reportOffset(error));
    LineColumn at = walker.position();
    std::string lineNumber = std::to_string(at.line);
    std::string indent(lineNumber.size() + 1, ' ');
    std::string shown = walker.shownLine();
    if (shown.empty()) shown = "<empty line>";
    std::size_t width = caretWidth(error);
    std::size_t shownLength = codePointCount(shown);
    std::size_t carets = width;
    if (at.column - 1 + width > shownLength) {
      carets = shownLength + 2 > at.column ? shownLength + 2 - at.column : 1;
    }
    out += "\n";
    out += std::string(sourceName) + ":" + lineNumber + ":" + std::to_string(at.column) + ":\n";
    out += indent + "|\n";
    out += lineNumber + " | " + shown + "\n";
    out += indent + "| " + std::string(at.column - 1, ' ') + std::string(carets, '^') + "\n";
    out += messageText(error);
  }
  if (!out.empty()) out.erase(0, 1);
  return out;
}

}  // namespace tarnex
