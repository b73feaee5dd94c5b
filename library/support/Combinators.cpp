// Reports, hints, the input state and the parse context of the combinators.

#include "support/Combinators.hpp"

#include <algorithm>

#include "support/Fatal.hpp"
#include "support/Utf8.hpp"

namespace tarnex {

// Holds the part of the combinators that needs no template parameters. Failing parsers describe
// themselves as reports, which are merged by offset; expected items of attempts that stopped
// without consuming travel on as hints and rejoin a later report. The parse context decodes the
// text on demand and moves copies of an input state, so going back to an older copy is all that
// backtracking takes. At the end of a run the surviving reports are turned into plain values and
// sorted by offset.
LineColumn advanceLineColumn(LineColumn at, char32_t cp, std::size_t tabWidth) {
  if (cp == U'\n') return {at.line + 1, 1};
  // Moves to the next tab stop: with width 8, columns 1 and 4 both go to 9, and column 9 goes to
  // 17. Width 0 would divide by zero here, so a tab then counts as one column.
  if (cp == U'\t' && tabWidth > 0) return {at.line, at.column + tabWidth - (at.column - 1) % tabWidth};
  return {at.line, at.column + 1};
}

std::size_t reportOffset(const FailureReport& report) {
  return std::visit([](const auto& r) { return r.offset; }, report);
}

// ---- Reports and hints ----

Report Report::items(std::size_t offset, Unexpected unexpected, ItemSet expected) {
  Report report;
  report.offset_ = offset;
  report.unexpected_ = unexpected;
  report.expected_ = std::move(expected);
  return report;
}

Report Report::message(std::size_t offset, std::string message) {
  Report report;
  report.offset_ = offset;
  report.isMessage_ = true;
  report.messages_ = MessageSet::of(std::move(message));
  return report;
}

Report Report::withExpected(ItemSet expected) const {
  if (isMessage_) return *this;
  Report report = *this;
  report.expected_ = std::move(expected);
  return report;
}

Hints Hints::group(ItemSet items) {
  Hints hints;
  hints.root_ = std::make_shared<const Node>(Node{std::move(items), nullptr, nullptr});
  return hints;
}

// Null stands for no hints and is never stored as a child, so an inner node has both children and
// a leaf has neither. An inner node keeps the union of its children's items, which lets `all` read
// the root alone.
Hints::NodePtr Hints::join(NodePtr first, NodePtr rest) {
  if (!first) return rest;
  if (!rest) return first;
  ItemSet items = ItemSet::unite(first->items, rest->items);
  return std::make_shared<const Node>(Node{std::move(items), std::move(first), std::move(rest)});
}

Hints Hints::then(const Hints& later) const {
  Hints hints;
  hints.root_ = join(root_, later.root_);
  return hints;
}

// Needs a non-null root. Nodes may be shared with other hints, so the path to the first leaf is
// rebuilt and the right-hand subtrees are reused. A null `leaf` removes the group: in ((A B) C),
// joining null with B gives B, and joining that with C gives (B C).
Hints Hints::replaceFirst(NodePtr leaf) const {
  std::vector<const Node*> path;  // the inner nodes down to the first leaf
  for (const Node* node = root_.get(); node->first; node = node->first.get()) path.push_back(node);
  NodePtr out = std::move(leaf);
  for (auto it = path.rbegin(); it != path.rend(); ++it) out = join(std::move(out), (*it)->rest);
  Hints hints;
  hints.root_ = std::move(out);
  return hints;
}

Hints Hints::withFirstGroup(ItemSet items) const {
  if (!root_) return *this;
  return replaceFirst(std::make_shared<const Node>(Node{std::move(items), nullptr, nullptr}));
}

Hints Hints::withoutFirstGroup() const {
  if (!root_) return *this;
  return replaceFirst(nullptr);
}

ItemSet Hints::all() const { return root_ ? root_->items : ItemSet{}; }

std::vector<std::set<ReportItem>> Hints::groups() const {
  std::vector<std::set<ReportItem>> out;
  std::vector<const Node*> pending;
  if (root_) pending.push_back(root_.get());
  while (!pending.empty()) {
    const Node* node = pending.back();
    pending.pop_back();
    if (!node->first) {
      out.push_back(node->items.elements());
      continue;
    }
    // `rest` goes on the stack below `first`, so the leaves come out from left to right.
    pending.push_back(node->rest.get());
    pending.push_back(node->first.get());
  }
  return out;
}

namespace {

// Compares two runs of the text by code point, a proper prefix first.
int compareRuns(std::string_view text, const Unexpected& a, const Unexpected& b) {
  std::size_t i = a.byteBegin;
  std::size_t j = b.byteBegin;
  while (i < a.byteEnd && j < b.byteEnd) {
    char32_t x = decodeUtf8(text, i);
    char32_t y = decodeUtf8(text, j);
    if (x != y) return x < y ? -1 : 1;
  }
  // One run ended without a difference, so the longer one is greater: "abc" ranks above "ab".
  if (i < a.byteEnd) return 1;
  if (j < b.byteEnd) return -1;
  return 0;
}

// The greater of two unexpected items: none < input runs < end of input.
const Unexpected& greaterUnexpected(std::string_view text, const Unexpected& a, const Unexpected& b) {
  // The ranking rests on the numeric order of the `Kind` enumerators.
  if (a.kind != b.kind) return a.kind > b.kind ? a : b;
  if (a.kind == Unexpected::Kind::Input) return compareRuns(text, a, b) >= 0 ? a : b;
  return a;
}

}  // namespace

Report mergeReports(std::string_view text, const Report& a, const Report& b) {
  // The farther failure wins outright: of reports at offsets 4 and 7, only the one at 7 is kept,
  // with none of the other's items.
  if (a.offset_ != b.offset_) return a.offset_ > b.offset_ ? a : b;
  if (a.isMessage_ && b.isMessage_) {
    Report report = a;
    report.messages_ = MessageSet::unite(a.messages_, b.messages_);
    return report;
  }
  // At the same offset a message displaces an item report, whose expected items are dropped.
  if (a.isMessage_) return a;
  if (b.isMessage_) return b;
  return Report::items(a.offset_, greaterUnexpected(text, a.unexpected_, b.unexpected_),
                       ItemSet::unite(a.expected_, b.expected_));
}

// Hints carry no offset, so they are added wherever the report lies.
Report addHintsToError(const Hints& hints, const Report& report) {
  if (report.isMessage() || hints.empty()) return report;
  return report.withExpected(ItemSet::unite(report.expected(), hints.all()));
}

Hints hintsOfFailure(const Report& report, std::size_t offset) {
  // Items expected elsewhere say nothing about this position: an attempt begun at offset 5 that
  // failed at 9 leaves no hints at 5. An empty set gives no group, since an empty group could
  // become the first one, which `label` replaces.
  if (report.isMessage() || report.offset() != offset || report.expected().empty()) return {};
  return Hints::group(report.expected());
}

ItemSet expectedCharacter(char32_t c) { return ItemSet::of(ReportItem::tokens(utf8Of(c))); }

// ---- Failures of the grammar itself ----

void throwUnbuiltParser() { fatal("a parser was run before it was built"); }

void throwMissingStepValue() { fatal("a sequence of parsers ended without a value and without a failure"); }

void throwEmptyRepetition() { fatal("a repeated parser succeeded without consuming input"); }

// ---- Parse context ----

ParseContext::ParseContext(std::string_view sourceName, std::string_view text, std::size_t tabWidth)
    : sourceName_(sourceName), text_(text), tabWidth_(tabWidth) {}

void ParseContext::throwNestingTooDeep(const InputState& in) {
  prepareDeepThrow();
  throw NestingTooDeep{in.offset};
}

char32_t ParseContext::peek(const InputState& in) const {
  // `decodeUtf8` moves the index it is given, so it gets a copy.
  std::size_t pos = in.byteIndex;
  return decodeUtf8(text_, pos);
}

InputState ParseContext::advance(const InputState& in, std::size_t count) const {
  InputState out = in;
  for (std::size_t i = 0; i < count && out.byteIndex < text_.size(); ++i) {
    decodeUtf8(text_, out.byteIndex);
    // The two counters differ in unit: a two-byte character adds 2 to `byteIndex` and 1 to
    // `offset`.
    ++out.offset;
  }
  return out;
}

Unexpected ParseContext::unexpectedAt(const InputState& in, std::size_t count) const {
  if (atEnd(in)) return Unexpected::endOfInput();
  return Unexpected::input(in.byteIndex, advance(in, count).byteIndex);
}

std::string_view ParseContext::lookAheadText(const InputState& in, std::size_t count) const {
  return text_.substr(in.byteIndex, advance(in, count).byteIndex - in.byteIndex);
}

LineColumn ParseContext::lineColumn(InputState& in) const {
  // A cache beyond the wanted position cannot be run backwards, so counting restarts at the
  // beginning of the text. Otherwise only the bytes between are decoded: 40 of them for byte 140
  // with the cache at 100.
  if (in.cacheByte > in.byteIndex) {
    in.cacheByte = 0;
    in.cachePosition = {};
  }
  std::size_t pos = in.cacheByte;
  LineColumn at = in.cachePosition;
  while (pos < in.byteIndex) at = advanceLineColumn(at, decodeUtf8(text_, pos), tabWidth_);
  in.cacheByte = in.byteIndex;
  in.cachePosition = at;
  return at;
}

// Entries are only appended. If errors 1 and 2 are recorded in a row and the parse returns to the
// state after 1, the next error becomes entry 3 with `earlier` 1, and entry 2 is no longer reached
// from there.
InputState ParseContext::record(const InputState& in, Report report) {
  recorded_.push_back(Recorded{std::move(report), in.lastRecorded});
  InputState out = in;
  out.lastRecorded = recorded_.size();
  return out;
}

std::vector<FailureReport> ParseContext::recordedErrors(const InputState& in) const {
  std::vector<FailureReport> out;
  for (std::size_t at = in.lastRecorded; at > 0; at = recorded_[at - 1].earlier) {
    out.push_back(materialize(recorded_[at - 1].report));
  }
  return out;
}

FailureReport ParseContext::materialize(const Report& report) const {
  if (report.isMessage()) return MessageReport{report.offset(), report.messages().elements()};
  ItemReport out{report.offset(), std::nullopt, report.expected().elements()};
  const Unexpected& unexpected = report.unexpected();
  if (unexpected.kind == Unexpected::Kind::EndOfInput) {
    out.unexpected = ReportItem::endOfInput();
  } else if (unexpected.kind == Unexpected::Kind::Input) {
    std::string_view run = text_.substr(unexpected.byteBegin, unexpected.byteEnd - unexpected.byteBegin);
    out.unexpected = ReportItem::tokens(fromCodePoints(toCodePoints(run)));
  }
  return out;
}

FixedStringMatch matchFixedString(const ParseContext& ctx, const InputState& in, std::u32string_view text,
                                  bool ignoreCase) {
  FixedStringMatch match;
  if (ctx.atEnd(in)) {
    match.unexpected = Unexpected::endOfInput();
    return match;
  }
  std::string_view input = ctx.text();
  std::size_t pos = in.byteIndex;
  std::size_t taken = 0;
  bool equal = true;
  while (taken < text.size() && pos < input.size()) {
    char32_t cp = decodeUtf8(input, pos);
    // After a mismatch the loop keeps decoding, so that the unexpected run is as long as `text`:
    // "lambda" read against "let" reports "lam".
    if (equal) equal = ignoreCase ? foldCase(cp) == foldCase(text[taken]) : cp == text[taken];
    ++taken;
  }
  if (equal && taken == text.size()) {
    match.matched = true;
    match.after = in;
    match.after.byteIndex = pos;
    match.after.offset += taken;
    return match;
  }
  match.unexpected = Unexpected::input(in.byteIndex, pos);
  return match;
}

void sortFailureReports(std::vector<FailureReport>& errors) {
  // The sort must be stable: `runParser` appends the final failure first and then the recorded
  // errors from the latest back, and that order has to survive at equal offsets.
  std::stable_sort(errors.begin(), errors.end(), [](const FailureReport& a, const FailureReport& b) {
    return reportOffset(a) < reportOffset(b);
  });
}

}  // namespace tarnex
