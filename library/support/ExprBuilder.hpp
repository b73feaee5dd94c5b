#pragma once
// An operator-precedence expression builder over the parser combinators. `makeExprParser` takes a
// term parser and a table of operator rows, tightest first, and folds them into one expression
// parser: each row reads its operands with the parser of the row before it (the term parser for
// the first row).
//
// One row reads at most one of its prefix operators, its operand, and at most one of its postfix
// operators; then it tries, in this order, its right-associative, left-associative,
// non-associative and ternary entries, and yields the operand alone when none of them applies. A
// kind whose operators all fail without consuming input is passed over; the expected items of
// those failures stay as hints where the row ends. An operand after an operator is mandatory. A
// ternary entry reads its first separator and yields the parser of the second separator, which
// yields the node function; both branches may continue with a further conditional of the same
// row, so conditionals nest to the right.
//
// Chains of binary operators and of conditionals in the false branch are read in loops, so a long
// chain takes no stack; only real nesting (parentheses, a conditional in a true branch) recurses.
// An operator that succeeds without consuming input, followed by an operand that does the same,
// would repeat forever and ends the program.
//
// An entry may declare the bytes its symbol can begin with (`startingWith`). Where the next byte
// begins no entry of a group (a row's prefixes, its postfixes, or its other entries), the group is
// passed over: it would fail without consuming and leave the same hints as every time before.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "support/Combinators.hpp"

namespace tarnex {

template <class T>
using UnaryNodeFunction = std::function<T(T)>;
template <class T>
using BinaryNodeFunction = std::function<T(T, T)>;
template <class T>
using TernaryNodeFunction = std::function<T(T, T, T)>;

enum class OperatorKind : std::uint8_t { Prefix, Postfix, InfixLeft, InfixRight, InfixNone, TernaryRight };

// One entry of an operator row: its kind and the parser of its symbol, which yields the function
// that builds the node from the operands.
template <class U, class T>
class Operator {
 public:
  using Unary = Parser<U, UnaryNodeFunction<T>>;
  using Binary = Parser<U, BinaryNodeFunction<T>>;
  using Ternary = Parser<U, Parser<U, TernaryNodeFunction<T>>>;

  static Operator prefix(Unary p) { return Operator(OperatorKind::Prefix, std::move(p)); }
  static Operator postfix(Unary p) { return Operator(OperatorKind::Postfix, std::move(p)); }
  static Operator infixLeft(Binary p) { return Operator(OperatorKind::InfixLeft, std::move(p)); }
  static Operator infixRight(Binary p) { return Operator(OperatorKind::InfixRight, std::move(p)); }
  static Operator infixNone(Binary p) { return Operator(OperatorKind::InfixNone, std::move(p)); }
  static Operator ternaryRight(Ternary p) { return Operator(OperatorKind::TernaryRight, std::move(p)); }

  // The same entry, declared to begin only with one of the bytes `chars`: where the next byte is
  // none of them, the entry fails without consuming, with the same expected items every time.
  Operator startingWith(std::string chars) const {
    Operator entry = *this;
    entry.firstBytes_ = std::move(chars);
    return entry;
  }

  OperatorKind kind() const { return kind_; }
  const std::optional<std::string>& firstBytes() const { return firstBytes_; }
  const Unary& unary() const { return std::get<Unary>(parser_); }
  const Binary& binary() const { return std::get<Binary>(parser_); }
  const Ternary& ternary() const { return std::get<Ternary>(parser_); }

 private:
  template <class P>
  Operator(OperatorKind kind, P parser) : kind_(kind), parser_(std::move(parser)) {}

  OperatorKind kind_;
  std::variant<Unary, Binary, Ternary> parser_;
  std::optional<std::string> firstBytes_;
};

// The entries of one precedence level; within a kind they are tried in this order.
template <class U, class T>
using OperatorRow = std::vector<Operator<U, T>>;

// ---- One precedence level ----

namespace expr_builder_detail {

// Lets a group of entries be passed over where none of them can begin. Such a group fails
// without consuming and leaves the same hints every time, so they are computed on the first
// such occasion and kept.
class EntryGuard {
 public:
  EntryGuard() = default;
  EntryGuard(const EntryGuard&) = delete;
  EntryGuard& operator=(const EntryGuard&) = delete;
  ~EntryGuard() { delete kept_.load(std::memory_order_acquire); }

  // Guards entries that begin only with the bytes `bytes`.
  void restrictTo(std::string bytes) {
    active_ = true;
    bytes_ = std::move(bytes);
  }

  // The hints the group leaves at `in` when it cannot begin there and they are known; else null.
  const Hints* knownHints(const ParseContext& ctx, const InputState& in) const {
    if (!excludes(ctx, in)) return nullptr;
    return kept_.load(std::memory_order_acquire);
  }

  // The kept hints, or null before the first occasion.
  const Hints* kept() const { return kept_.load(std::memory_order_acquire); }

  // Keeps `hints`, left by the group at `in`, when the group cannot begin there.
  void keep(const ParseContext& ctx, const InputState& in, const Hints& hints) const {
    if (!excludes(ctx, in) || kept_.load(std::memory_order_acquire)) return;
    auto fresh = std::make_unique<const Hints>(hints);
    const Hints* none = nullptr;
    if (kept_.compare_exchange_strong(none, fresh.get(), std::memory_order_acq_rel)) fresh.release();
  }

 private:
  bool excludes(const ParseContext& ctx, const InputState& in) const {
    if (!active_) return false;
    return ctx.atEnd(in) || bytes_.find(ctx.text()[in.byteIndex]) == std::string::npos;
  }

  bool active_ = false;
  std::string bytes_;
  mutable std::atomic<const Hints*> kept_{nullptr};
};

// Restricts `guard` to the first bytes of `entries` when every one of them declares them.
template <class U, class T>
void restrictGuard(EntryGuard& guard, const std::vector<const Operator<U, T>*>& entries) {
  if (entries.empty()) return;
  std::string bytes;
  for (const Operator<U, T>* entry : entries) {
    if (!entry->firstBytes()) return;
    bytes += *entry->firstBytes();
  }
  guard.restrictTo(std::move(bytes));
}

template <class U, class T>
struct OperandParts;

// The parsers of one row, split by kind; a kind without entries is null.
template <class U, class T>
struct Level {
  Parser<U, T> operand;
  std::optional<Parser<U, BinaryNodeFunction<T>>> right;
  std::optional<Parser<U, BinaryNodeFunction<T>>> left;
  std::optional<Parser<U, BinaryNodeFunction<T>>> none;
  std::optional<Parser<U, Parser<U, TernaryNodeFunction<T>>>> ternary;
  EntryGuard guard;  // over the right, left, non-associative and ternary entries
  std::shared_ptr<const OperandParts<U, T>> parts;  // null when the operand is the lower level alone

  bool hasInfix() const { return right || left || none || ternary; }

  // The level after its operand, which succeeded from `in` with `first`.
  [[gnu::noinline]] Outcome<U, T> afterOperand(ParseContext& ctx, const InputState& in, const U& user,
                                               Outcome<U, T>&& first) const {
    Steps<U> seq(ctx, in, user);
    std::optional<T> x = seq.add(std::move(first));
    std::optional<T> result = seq.add(continueFrom(ctx, seq.input(), seq.user(), *x));
    return seq.template finish<T>(std::move(result));
  }

  // The part after the operand `x` at `in`: the choice of right, left, non-associative and
  // ternary continuations, and `x` alone when each of them fails without consuming.
  Outcome<U, T> continueFrom(ParseContext& ctx, const InputState& in, const U& user, const T& x) const {
    if (const Hints* known = guard.knownHints(ctx, in)) return Outcome<U, T>::success(false, x, in, *known);
    std::optional<Report> failed;
    Hints pending;
    for (int kind = 0; kind < 4; ++kind) {
      std::optional<Outcome<U, T>> tried = runKind(kind, ctx, in, user, x);
      if (!tried) continue;
      Outcome<U, T>& out = *tried;
      switch (out.status) {
        case Status::ConsumedOk:
          return std::move(out);
        case Status::EmptyOk:
          out.hints = pending.then(out.hints);
          return std::move(out);
        case Status::ConsumedError:
          if (failed) out.report = mergeReports(ctx.text(), out.report, *failed);
          return std::move(out);
        case Status::EmptyError:
          pending = pending.then(hintsOfFailure(out.report, in.offset));
          failed = failed ? mergeReports(ctx.text(), out.report, *failed) : out.report;
          break;
      }
    }
    guard.keep(ctx, in, pending);
    return Outcome<U, T>::success(false, x, in, pending);
  }

  std::optional<Outcome<U, T>> runKind(int kind, ParseContext& ctx, const InputState& in, const U& user,
                                       const T& x) const {
    switch (kind) {
      case 0:
        if (right) return binaryChain(*right, true, ctx, in, user, x);
        break;
      case 1:
        if (left) return binaryChain(*left, false, ctx, in, user, x);
        break;
      case 2:
        if (none) return nonAssociative(ctx, in, user, x);
        break;
      default:
        if (ternary) return ternaryChain(false, ctx, in, user, x);
        break;
    }
    return std::nullopt;
  }

  // One operator and its operand, as one step of a chain.
  struct BinaryStep {
    BinaryNodeFunction<T> function;
    T operand;
  };

  Outcome<U, BinaryStep> binaryStep(const Parser<U, BinaryNodeFunction<T>>& op, ParseContext& ctx, const InputState& in,
                                    const U& user) const {
    Steps<U> seq(ctx, in, user);
    std::optional<BinaryNodeFunction<T>> function = seq(op);
    if (!function) return seq.template finish<BinaryStep>(std::nullopt);
    std::optional<T> y = seq(operand);
    if (!y) return seq.template finish<BinaryStep>(std::nullopt);
    return seq.template finish<BinaryStep>(BinaryStep{std::move(*function), std::move(*y)});
  }

  // op operand { op operand }, after `x`: grouped to the left, or to the right when `toRight`.
  // Each further operator is optional: when it fails without consuming, its expected items stay as
  // hints.
  Outcome<U, T> binaryChain(const Parser<U, BinaryNodeFunction<T>>& op, bool toRight, ParseContext& ctx,
                            const InputState& in, const U& user, const T& x) const {
    Steps<U> seq(ctx, in, user);
    T acc = x;
    std::vector<BinaryStep> steps;  // grouped to the right at the end
    bool first = true;
    while (true) {
      Outcome<U, BinaryStep> step = binaryStep(op, ctx, seq.input(), seq.user());
      if (step.status == Status::EmptyError && !first) {
        seq.addHints(hintsOfFailure(step.report, seq.input().offset));
        break;
      }
      if (step.status == Status::EmptyOk) throwEmptyRepetition();
      std::optional<BinaryStep> value = seq.add(std::move(step));
      if (!value) return seq.template finish<T>(std::nullopt);
      if (toRight) {
        steps.push_back(std::move(*value));
      } else {
        acc = value->function(std::move(acc), std::move(value->operand));
      }
      first = false;
    }
    if (toRight) {
      // x f1 y1 f2 y2 ... fn yn is f1(x, f2(y1, ... fn(y(n-1), yn))).
      T folded = std::move(steps.back().operand);
      for (std::size_t i = steps.size() - 1; i > 0; --i) {
        folded = steps[i].function(std::move(steps[i - 1].operand), std::move(folded));
      }
      acc = steps.front().function(std::move(acc), std::move(folded));
    }
    return seq.template finish<T>(std::move(acc));
  }

  // op operand, once, after `x`.
  Outcome<U, T> nonAssociative(ParseContext& ctx, const InputState& in, const U& user, const T& x) const {
    Steps<U> seq(ctx, in, user);
    std::optional<BinaryStep> step = seq.add(binaryStep(*none, ctx, in, user));
    if (!step) return seq.template finish<T>(std::nullopt);
    return seq.template finish<T>(step->function(x, std::move(step->operand)));
  }

  // One conditional after its condition: first separator, true branch, second separator, and the
  // operand that begins the false branch.
  struct TernaryStep {
    TernaryNodeFunction<T> function;
    T trueBranch;
    T falseOperand;
  };

  Outcome<U, TernaryStep> ternaryStep(ParseContext& ctx, const InputState& in, const U& user) const {
    Steps<U> seq(ctx, in, user);
    std::optional<Parser<U, TernaryNodeFunction<T>>> separator = seq(*ternary);
    if (!separator) return seq.template finish<TernaryStep>(std::nullopt);
    std::optional<T> y = seq.add(branch(ctx, seq.input(), seq.user()));
    if (!y) return seq.template finish<TernaryStep>(std::nullopt);
    std::optional<TernaryNodeFunction<T>> function = seq(*separator);
    if (!function) return seq.template finish<TernaryStep>(std::nullopt);
    std::optional<T> z = seq(operand);
    if (!z) return seq.template finish<TernaryStep>(std::nullopt);
    return seq.template finish<TernaryStep>(TernaryStep{std::move(*function), std::move(*y), std::move(*z)});
  }

  // A branch of a conditional: an operand, optionally continued by a conditional of this row.
  Outcome<U, T> branch(ParseContext& ctx, const InputState& in, const U& user) const {
    Steps<U> seq(ctx, in, user);
    std::optional<T> r = seq(operand);
    if (!r) return seq.template finish<T>(std::nullopt);
    std::optional<T> value = seq.add(ternaryChain(true, ctx, seq.input(), seq.user(), *r));
    return seq.template finish<T>(std::move(value));
  }

  // Conditionals after `x`, nested to the right through their false branches. With `optional`,
  // `x` alone is the result when the first separator fails without consuming.
  Outcome<U, T> ternaryChain(bool optional, ParseContext& ctx, const InputState& in, const U& user, const T& x) const {
    Steps<U> seq(ctx, in, user);
    std::vector<TernaryStep> steps;
    bool first = true;
    while (true) {
      Outcome<U, TernaryStep> step = ternaryStep(ctx, seq.input(), seq.user());
      if (step.status == Status::EmptyError && (optional || !first)) {
        seq.addHints(hintsOfFailure(step.report, seq.input().offset));
        break;
      }
      if (step.status == Status::EmptyOk) throwEmptyRepetition();
      std::optional<TernaryStep> value = seq.add(std::move(step));
      if (!value) return seq.template finish<T>(std::nullopt);
      steps.push_back(std::move(*value));
      first = false;
    }
    if (steps.empty()) return seq.template finish<T>(x);
    // x ? y1 : r1 ? y2 : r2 ... is f1(x, y1, f2(r1, y2, ... rn)).
    T folded = std::move(steps.back().falseOperand);
    for (std::size_t i = steps.size(); i-- > 0;) {
      T condition = i == 0 ? x : std::move(steps[i - 1].falseOperand);
      folded = steps[i].function(std::move(condition), std::move(steps[i].trueBranch), std::move(folded));
    }
    return seq.template finish<T>(std::move(folded));
  }
};

// The parsers around the operand of one level: an optional prefix and an optional postfix.
template <class U, class T>
struct OperandParts {
  using Maybe = std::optional<UnaryNodeFunction<T>>;
  std::optional<Parser<U, Maybe>> pre;
  Parser<U, T> lower;
  std::optional<Parser<U, Maybe>> post;
  EntryGuard preGuard;
  EntryGuard postGuard;

  // `part` (the optional prefix or postfix) at `in`, passed over when `guard` knows it.
  static Outcome<U, Maybe> runPart(const Parser<U, Maybe>& part, const EntryGuard& guard, ParseContext& ctx,
                                   const InputState& in, const U& user) {
    if (const Hints* known = guard.knownHints(ctx, in)) return Outcome<U, Maybe>::success(false, Maybe{}, in, *known);
    Outcome<U, Maybe> out = part.run(ctx, in, user);
    if (out.status == Status::EmptyOk && !*out.value && !out.user) guard.keep(ctx, in, out.hints);
    return out;
  }

  // The operand after `lower` gave `x`, `before` being the outcome of the prefix when there is one:
  // the prefix function applied, then the optional postfix read and applied.
  // With `skipPost`, the postfix is left out: its guard knows it to be absent there.
  [[gnu::noinline]] Outcome<U, T> afterLower(ParseContext& ctx, const InputState& in, const U& user,
                                             Outcome<U, Maybe>* before, Outcome<U, T>&& x,
                                             bool skipPost = false) const {
    Steps<U> seq(ctx, in, user);
    Maybe prefix;
    if (before) prefix = std::move(*seq.add(std::move(*before)));
    std::optional<T> value = seq.add(std::move(x));
    if (!value) return seq.template finish<T>(std::nullopt);
    if (prefix) value = (*prefix)(std::move(*value));
    if (post && !skipPost) {
      std::optional<Maybe> postfix = seq.add(runPart(*post, postGuard, ctx, seq.input(), seq.user()));
      if (!postfix) return seq.template finish<T>(std::nullopt);
      if (*postfix) value = (**postfix)(std::move(*value));
    }
    return seq.template finish<T>(std::move(value));
  }
};

// The parts of the operand prefix? lower postfix?, with guards from the first bytes the entries
// declare; null when the row has neither prefix nor postfix entries.
template <class U, class T>
std::shared_ptr<const OperandParts<U, T>> operandParts(std::optional<Parser<U, UnaryNodeFunction<T>>> prefix,
                                                       Parser<U, T> lower,
                                                       std::optional<Parser<U, UnaryNodeFunction<T>>> postfix,
                                                       const std::vector<const Operator<U, T>*>& prefixEntries,
                                                       const std::vector<const Operator<U, T>*>& postfixEntries) {
  if (!prefix && !postfix) return nullptr;
  auto parts = std::make_shared<OperandParts<U, T>>();
  if (prefix) parts->pre = optionally(std::move(*prefix));
  parts->lower = std::move(lower);
  if (postfix) parts->post = optionally(std::move(*postfix));
  restrictGuard(parts->preGuard, prefixEntries);
  restrictGuard(parts->postGuard, postfixEntries);
  return parts;
}

// The operand parser of `parts`, or `lower` when there are none: prefix? lower postfix?, with the
// prefix function applied first. Nested expressions recurse through `lower`, so the frame that
// waits for it holds little more than the prefix's outcome.
template <class U, class T>
Parser<U, T> levelOperand(std::shared_ptr<const OperandParts<U, T>> parts, Parser<U, T> lower) {
  if (!parts) return lower;
  return makeParser<U, T>([parts = std::move(parts)](ParseContext& ctx, const InputState& in, const U& user) {
    if (!parts->pre) return parts->afterLower(ctx, in, user, nullptr, parts->lower.run(ctx, in, user));
    auto before = OperandParts<U, T>::runPart(*parts->pre, parts->preGuard, ctx, in, user);
    if (!before.ok()) return before.template failureAs<T>();
    Outcome<U, T> x = parts->lower.run(ctx, before.input, before.user ? *before.user : user);
    return parts->afterLower(ctx, in, user, &before, std::move(x));
  });
}

// The choice over the parsers of one kind, or nothing when there are none.
template <class U, class V>
std::optional<Parser<U, V>> choiceOrNothing(std::vector<Parser<U, V>> parsers) {
  if (parsers.empty()) return std::nullopt;
  if (parsers.size() == 1) return std::move(parsers.front());
  return choiceOf<U, V>(std::move(parsers));
}

}  // namespace expr_builder_detail

namespace expr_builder_detail {

// The level of `row` over `lower`, the parser of the level before it.
template <class U, class T>
std::shared_ptr<Level<U, T>> buildLevel(Parser<U, T> lower, const OperatorRow<U, T>& row) {
  std::vector<Parser<U, UnaryNodeFunction<T>>> prefixes, postfixes;
  std::vector<Parser<U, BinaryNodeFunction<T>>> rights, lefts, nones;
  std::vector<Parser<U, Parser<U, TernaryNodeFunction<T>>>> ternaries;
  std::vector<const Operator<U, T>*> prefixEntries, postfixEntries, infixEntries;
  for (const Operator<U, T>& entry : row) {
    switch (entry.kind()) {
      case OperatorKind::Prefix:
        prefixes.push_back(entry.unary());
        prefixEntries.push_back(&entry);
        break;
      case OperatorKind::Postfix:
        postfixes.push_back(entry.unary());
        postfixEntries.push_back(&entry);
        break;
      case OperatorKind::InfixRight:
        rights.push_back(entry.binary());
        infixEntries.push_back(&entry);
        break;
      case OperatorKind::InfixLeft:
        lefts.push_back(entry.binary());
        infixEntries.push_back(&entry);
        break;
      case OperatorKind::InfixNone:
        nones.push_back(entry.binary());
        infixEntries.push_back(&entry);
        break;
      case OperatorKind::TernaryRight:
        ternaries.push_back(entry.ternary());
        infixEntries.push_back(&entry);
        break;
    }
  }
  auto level = std::make_shared<Level<U, T>>();
  level->parts = operandParts(choiceOrNothing(std::move(prefixes)), lower, choiceOrNothing(std::move(postfixes)),
                              prefixEntries, postfixEntries);
  level->operand = levelOperand(level->parts, std::move(lower));
  level->right = choiceOrNothing(std::move(rights));
  level->left = choiceOrNothing(std::move(lefts));
  level->none = choiceOrNothing(std::move(nones));
  level->ternary = choiceOrNothing(std::move(ternaries));
  restrictGuard(level->guard, infixEntries);
  return level;
}

// All levels of a table. A term passes up through most levels unchanged, each adding only the
// hints its guard kept; those are joined per run of levels once and kept too, instead of one join
// per level and term.
template <class U, class T>
class LevelStack {
 public:
  LevelStack(Parser<U, T> term, const std::vector<OperatorRow<U, T>>& table)
      : term_(std::move(term)), joined_(4 * table.size() * table.size()) {
    for (std::size_t k = 0; k < table.size(); ++k) {
      Parser<U, T> lower = k == 0 ? term_ : levelParser(k - 1);
      levels_.push_back(buildLevel(std::move(lower), table[k]));
    }
  }
  LevelStack(const LevelStack&) = delete;
  LevelStack& operator=(const LevelStack&) = delete;
  ~LevelStack() {
    for (auto& slot : joined_) delete slot.load(std::memory_order_acquire);
  }

  std::size_t size() const { return levels_.size(); }

  // The parser of level `k` with every hint attached. It refers to this stack, which must outlive it.
  Parser<U, T> levelParser(std::size_t k) const {
    return makeParser<U, T>([this, k](ParseContext& ctx, const InputState& in, const U& user) {
      return runAttached(k, ctx, in, user);
    });
  }

  Outcome<U, T> runAttached(std::size_t k, ParseContext& ctx, const InputState& in, const U& user) const {
    Tail tail;
    Outcome<U, T> out = run(k, ctx, in, user, tail);
    attach(out, tail);
    return out;
  }

 private:
  // Slots `from` to `to` whose kept hints still follow the hints of a success. Level k has two
  // slots: 2k for its postfix entries, 2k + 1 for its infix entries.
  struct Tail {
    std::size_t from = 0;
    std::size_t to = 0;
    bool empty = true;
  };

  // Level `k` from `in`; a success leaves in `tail` the slots whose hints it still lacks.
  Outcome<U, T> run(std::size_t k, ParseContext& ctx, const InputState& in, const U& user, Tail& tail) const {
    const Level<U, T>& level = *levels_[k];
    Outcome<U, T> first = level.parts ? runOperand(k, ctx, in, user, tail) : lower(k, ctx, in, user, tail);
    if (!first.ok() || !level.hasInfix()) return first;
    if (level.guard.knownHints(ctx, first.input)) {
      extend(tail, 2 * k + 1);
      return first;
    }
    attach(first, tail);
    tail = Tail{};
    return level.afterOperand(ctx, in, user, std::move(first));
  }

  Outcome<U, T> lower(std::size_t k, ParseContext& ctx, const InputState& in, const U& user, Tail& tail) const {
    return k == 0 ? term_.run(ctx, in, user) : run(k - 1, ctx, in, user, tail);
  }

  // The operand of level `k` with its prefix and postfix; a postfix that its guard passes over
  // joins the tail.
  Outcome<U, T> runOperand(std::size_t k, ParseContext& ctx, const InputState& in, const U& user, Tail& tail) const {
    using Parts = OperandParts<U, T>;
    const Parts& parts = *levels_[k]->parts;
    std::optional<Outcome<U, typename Parts::Maybe>> before;
    if (parts.pre) {
      before = Parts::runPart(*parts.pre, parts.preGuard, ctx, in, user);
      if (!before->ok()) return before->template failureAs<T>();
    }
    const InputState& from = before ? before->input : in;
    const U& lowerUser = before && before->user ? *before->user : user;
    Outcome<U, T> x = lower(k, ctx, from, lowerUser, tail);
    bool passPost = x.ok() && (!parts.post || parts.postGuard.knownHints(ctx, x.input));
    if (!passPost) {
      attach(x, tail);
      tail = Tail{};
    }
    Outcome<U, T> out = parts.afterLower(ctx, in, user, before ? &*before : nullptr, std::move(x), passPost);
    if (passPost && parts.post && out.ok()) extend(tail, 2 * k);
    return out;
  }

  static void extend(Tail& tail, std::size_t slot) {
    if (tail.empty) tail = Tail{slot, slot, false};
    tail.to = slot;
  }

  // Adds the hints of `tail` to a success.
  void attach(Outcome<U, T>& out, const Tail& tail) const {
    if (tail.empty || !out.ok()) return;
    out.hints = out.hints.then(joined(tail.from, tail.to));
  }

  // The kept hints of slots `from` to `to`, in order.
  const Hints& joined(std::size_t from, std::size_t to) const {
    std::atomic<const Hints*>& slot = joined_[from * 2 * levels_.size() + to];
    if (const Hints* known = slot.load(std::memory_order_acquire)) return *known;
    Hints all;
    for (std::size_t at = from; at <= to; ++at) {
      const Level<U, T>& level = *levels_[at / 2];
      const EntryGuard* guard = at % 2 == 1 ? &level.guard : level.parts ? &level.parts->postGuard : nullptr;
      if (const Hints* kept = guard ? guard->kept() : nullptr) all = all.then(*kept);
    }
    auto fresh = std::make_unique<const Hints>(std::move(all));
    const Hints* none = nullptr;
    if (slot.compare_exchange_strong(none, fresh.get(), std::memory_order_acq_rel)) return *fresh.release();
    return *none;
  }

  Parser<U, T> term_;
  std::vector<std::shared_ptr<Level<U, T>>> levels_;
  mutable std::vector<std::atomic<const Hints*>> joined_;
};

}  // namespace expr_builder_detail

// The expression parser over `term` and the rows of `table`, tightest first.
template <class U, class T>
Parser<U, T> makeExprParser(Parser<U, T> term, const std::vector<OperatorRow<U, T>>& table) {
  using namespace expr_builder_detail;
  if (table.empty()) return term;
  auto stack = std::make_shared<const LevelStack<U, T>>(std::move(term), table);
  return makeParser<U, T>([stack](ParseContext& ctx, const InputState& in, const U& user) {
    return stack->runAttached(stack->size() - 1, ctx, in, user);
  });
}

}  // namespace tarnex
