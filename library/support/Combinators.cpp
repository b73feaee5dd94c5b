// Reports, hints, the input state and the parse context of the combinators.

#include "support/Combinators.hpp"

#include <algorithm>

#include "support/Fatal.hpp"
#include "support/Utf8.hpp"

#if defined(__linux__)
#include <pthread.h>
#endif

namespace tarnex {

LineColumn advanceLineColumn(LineColumn at, char32_t cp, std::size_t tabWidth) {
  if (cp == U'\n') return {at.line + 1, 1};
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

Hints Hints::group(ItemSet items) { return Hints().prepend(std::move(items)); }

Hints Hints::prepend(ItemSet items) const {
  Hints hints;
  hints.head_ = std::make_shared<const Node>(Node{std::move(items), head_});
  return hints;
}

Hints Hints::then(const Hints& later) const {
  if (!head_) return later;
  if (!later.head_) return *this;
  std::vector<const ItemSet*> mine;
  for (const Node* node = head_.get(); node; node = node->next.get()) mine.push_back(&node->items);
  Hints out = later;
  for (auto it = mine.rbegin(); it != mine.rend(); ++it) out = out.prepend(**it);
  return out;
}

Hints Hints::withFirstGroup(ItemSet items) const {
  if (!head_) return *this;
  Hints hints;
  hints.head_ = std::make_shared<const Node>(Node{std::move(items), head_->next});
  return hints;
}

Hints Hints::withoutFirstGroup() const {
  Hints hints;
  if (head_) hints.head_ = head_->next;
  return hints;
}

ItemSet Hints::all() const {
  ItemSet out;
  for (const Node* node = head_.get(); node; node = node->next.get()) out = ItemSet::unite(out, node->items);
  return out;
}

std::vector<std::set<ReportItem>> Hints::groups() const {
  std::vector<std::set<ReportItem>> out;
  for (const Node* node = head_.get(); node; node = node->next.get()) out.push_back(node->items.elements());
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
  if (i < a.byteEnd) return 1;
  if (j < b.byteEnd) return -1;
  return 0;
}

// The greater of two unexpected items: none < input runs < end of input.
const Unexpected& greaterUnexpected(std::string_view text, const Unexpected& a, const Unexpected& b) {
  if (a.kind != b.kind) return a.kind > b.kind ? a : b;
  if (a.kind == Unexpected::Kind::Input) return compareRuns(text, a, b) >= 0 ? a : b;
  return a;
}

}  // namespace

Report mergeReports(std::string_view text, const Report& a, const Report& b) {
  if (a.offset_ != b.offset_) return a.offset_ > b.offset_ ? a : b;
  if (a.isMessage_ && b.isMessage_) {
    Report report = a;
    report.messages_ = MessageSet::unite(a.messages_, b.messages_);
    return report;
  }
  if (a.isMessage_) return a;
  if (b.isMessage_) return b;
  return Report::items(a.offset_, greaterUnexpected(text, a.unexpected_, b.unexpected_),
                       ItemSet::unite(a.expected_, b.expected_));
}

Report addHintsToError(const Hints& hints, const Report& report) {
  if (report.isMessage() || hints.empty()) return report;
  return report.withExpected(ItemSet::unite(report.expected(), hints.all()));
}

Hints hintsOfFailure(const Report& report, std::size_t offset) {
  if (report.isMessage() || report.offset() != offset || report.expected().empty()) return {};
  return Hints::group(report.expected());
}

ItemSet expectedCharacter(char32_t c) { return ItemSet::of(ReportItem::tokens(utf8Of(c))); }

// ---- Failures of the grammar itself ----

void throwUnbuiltParser() { fatal("a parser was run before it was built"); }

void throwMissingStepValue() { fatal("a sequence of parsers ended without a value and without a failure"); }

void throwEmptyRepetition() { fatal("a repeated parser succeeded without consuming input"); }

// ---- Parse context ----

namespace {

// The lowest stack address that parsing may reach: a margin above the end of this thread's stack,
// or, where the stack cannot be asked for, 512 KiB below the current frame.
std::uintptr_t stackLimitHere() {
#if defined(__linux__)
  thread_local std::uintptr_t known = 0;
  if (known != 0) return known;
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
    void* base = nullptr;
    std::size_t size = 0;
    bool found = pthread_attr_getstack(&attributes, &base, &size) == 0 && base != nullptr;
    pthread_attr_destroy(&attributes);
    if (found) {
      std::size_t margin = std::min<std::size_t>(size / 4, 256 * 1024);
      known = reinterpret_cast<std::uintptr_t>(base) + margin;
      return known;
    }
  }
#endif
  char here = 0;
  auto address = reinterpret_cast<std::uintptr_t>(&here);
  constexpr std::uintptr_t fallback = 512 * 1024;
  return address > fallback ? address - fallback : 0;
}

}  // namespace

ParseContext::ParseContext(std::string sourceName, std::string_view text, std::size_t tabWidth)
    : sourceName_(std::move(sourceName)), text_(text), tabWidth_(tabWidth), stackLimit_(stackLimitHere()) {}

void ParseContext::throwNestingTooDeep(const InputState& in) { throw NestingTooDeep{in.offset}; }

char32_t ParseContext::peek(const InputState& in) const {
  std::size_t pos = in.byteIndex;
  return decodeUtf8(text_, pos);
}

InputState ParseContext::advance(const InputState& in, std::size_t count) const {
  InputState out = in;
  for (std::size_t i = 0; i < count && out.byteIndex < text_.size(); ++i) {
    decodeUtf8(text_, out.byteIndex);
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

InputState ParseContext::record(const InputState& in, Report report) {
  // Entries beyond this state's count belong to paths that were abandoned.
  if (recorded_.size() > in.recordedCount) recorded_.resize(in.recordedCount);
  recorded_.push_back(std::move(report));
  InputState out = in;
  out.recordedCount = recorded_.size();
  return out;
}

std::vector<FailureReport> ParseContext::recordedErrors(const InputState& in) const {
  std::vector<FailureReport> out;
  std::size_t count = std::min(in.recordedCount, recorded_.size());
  for (std::size_t i = count; i > 0; --i) out.push_back(materialize(recorded_[i - 1]));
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
  std::stable_sort(errors.begin(), errors.end(), [](const FailureReport& a, const FailureReport& b) {
    return reportOffset(a) < reportOffset(b);
  });
}

}  // namespace tarnex
