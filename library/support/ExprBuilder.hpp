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

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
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

  OperatorKind kind() const { return kind_; }
  const Unary& unary() const { return std::get<Unary>(parser_); }
  const Binary& binary() const { return std::get<Binary>(parser_); }
  const Ternary& ternary() const { return std::get<Ternary>(parser_); }

 private:
  template <class P>
  Operator(OperatorKind kind, P parser) : kind_(kind), parser_(std::move(parser)) {}

  OperatorKind kind_;
  std::variant<Unary, Binary, Ternary> parser_;
};

// The entries of one precedence level; within a kind they are tried in this order.
template <class U, class T>
using OperatorRow = std::vector<Operator<U, T>>;

// ---- Sequencing of outcomes ----

// A sequence of steps whose outcomes are handed in one by one, with the sequencing rule of the
// combinators (`Steps`): a consuming step drops the hints before it, an empty success adds its
// hints, an empty failure receives them. Lets a step be any function that yields an outcome.
template <class U>
class OutcomeChain {
 public:
  OutcomeChain(const InputState& in, const U& user) : input_(in), user_(&user) {}

  // Adds the outcome of a step that ran at `input()` with `user()`; its value, or nothing when it
  // failed.
  template <class T>
  std::optional<T> add(Outcome<U, T> out) {
    switch (out.status) {
      case Status::ConsumedOk:
        consumed_ = true;
        hints_ = std::move(out.hints);
        break;
      case Status::EmptyOk:
        hints_ = hints_.then(out.hints);
        break;
      case Status::ConsumedError:
        consumed_ = true;
        failed_ = true;
        report_ = std::move(out.report);
        input_ = out.input;
        return std::nullopt;
      case Status::EmptyError:
        failed_ = true;
        report_ = addHintsToError(hints_, out.report);
        input_ = out.input;
        return std::nullopt;
    }
    input_ = out.input;
    if (out.user) {
      own_ = std::move(out.user);
      user_ = &*own_;
    }
    return std::move(out.value);
  }

  // Runs `parser` as the next step.
  template <class T>
  std::optional<T> run(ParseContext& ctx, const Parser<U, T>& parser) {
    return add(parser.run(ctx, input_, *user_));
  }

  // An empty success with `hints` as the next step.
  void addHints(const Hints& hints) { hints_ = hints_.then(hints); }

  const InputState& input() const { return input_; }
  const U& user() const { return *user_; }
  bool consumed() const { return consumed_; }

  // The outcome of the whole sequence with `value`, or its failure.
  template <class T>
  Outcome<U, T> finish(std::optional<T> value) {
    if (failed_ || !value) return Outcome<U, T>::failure(consumed_, report_, input_);
    return Outcome<U, T>::success(consumed_, std::move(*value), input_, hints_, std::move(own_));
  }

 private:
  InputState input_;
  const U* user_;
  std::optional<U> own_;
  bool consumed_ = false;
  bool failed_ = false;
  Hints hints_;
  Report report_;
};

// ---- One precedence level ----

namespace expr_builder_detail {

// The parsers of one row, split by kind; a kind without entries is null.
template <class U, class T>
struct Level {
  Parser<U, T> operand;
  std::optional<Parser<U, BinaryNodeFunction<T>>> right;
  std::optional<Parser<U, BinaryNodeFunction<T>>> left;
  std::optional<Parser<U, BinaryNodeFunction<T>>> none;
  std::optional<Parser<U, Parser<U, TernaryNodeFunction<T>>>> ternary;

  // The level after its operand, which succeeded from `in` with `first`.
  [[gnu::noinline]] Outcome<U, T> afterOperand(ParseContext& ctx, const InputState& in, const U& user,
                                               Outcome<U, T>&& first) const {
    OutcomeChain<U> seq(in, user);
    std::optional<T> x = seq.add(std::move(first));
    std::optional<T> result = seq.add(continueFrom(ctx, seq.input(), seq.user(), *x));
    return seq.template finish<T>(std::move(result));
  }

  // The part after the operand `x` at `in`: the choice of right, left, non-associative and
  // ternary continuations, and `x` alone when each of them fails without consuming.
  Outcome<U, T> continueFrom(ParseContext& ctx, const InputState& in, const U& user, const T& x) const {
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
    OutcomeChain<U> seq(in, user);
    std::optional<BinaryNodeFunction<T>> function = seq.run(ctx, op);
    if (!function) return seq.template finish<BinaryStep>(std::nullopt);
    std::optional<T> y = seq.run(ctx, operand);
    if (!y) return seq.template finish<BinaryStep>(std::nullopt);
    return seq.template finish<BinaryStep>(BinaryStep{std::move(*function), std::move(*y)});
  }

  // op operand { op operand }, after `x`: grouped to the left, or to the right when `toRight`.
  // Each further operator is optional: when it fails without consuming, its expected items stay as
  // hints.
  Outcome<U, T> binaryChain(const Parser<U, BinaryNodeFunction<T>>& op, bool toRight, ParseContext& ctx,
                            const InputState& in, const U& user, const T& x) const {
    OutcomeChain<U> seq(in, user);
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
    OutcomeChain<U> seq(in, user);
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
    OutcomeChain<U> seq(in, user);
    std::optional<Parser<U, TernaryNodeFunction<T>>> separator = seq.run(ctx, *ternary);
    if (!separator) return seq.template finish<TernaryStep>(std::nullopt);
    std::optional<T> y = seq.add(branch(ctx, seq.input(), seq.user()));
    if (!y) return seq.template finish<TernaryStep>(std::nullopt);
    std::optional<TernaryNodeFunction<T>> function = seq.run(ctx, *separator);
    if (!function) return seq.template finish<TernaryStep>(std::nullopt);
    std::optional<T> z = seq.run(ctx, operand);
    if (!z) return seq.template finish<TernaryStep>(std::nullopt);
    return seq.template finish<TernaryStep>(TernaryStep{std::move(*function), std::move(*y), std::move(*z)});
  }

  // A branch of a conditional: an operand, optionally continued by a conditional of this row.
  Outcome<U, T> branch(ParseContext& ctx, const InputState& in, const U& user) const {
    OutcomeChain<U> seq(in, user);
    std::optional<T> r = seq.run(ctx, operand);
    if (!r) return seq.template finish<T>(std::nullopt);
    std::optional<T> value = seq.add(ternaryChain(true, ctx, seq.input(), seq.user(), *r));
    return seq.template finish<T>(std::move(value));
  }

  // Conditionals after `x`, nested to the right through their false branches. With `optional`,
  // `x` alone is the result when the first separator fails without consuming.
  Outcome<U, T> ternaryChain(bool optional, ParseContext& ctx, const InputState& in, const U& user, const T& x) const {
    OutcomeChain<U> seq(in, user);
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

  // The operand after `lower` gave `x`, `before` being the outcome of the prefix when there is one:
  // the prefix function applied, then the optional postfix read and applied.
  [[gnu::noinline]] Outcome<U, T> afterLower(ParseContext& ctx, const InputState& in, const U& user,
                                             Outcome<U, Maybe>* before, Outcome<U, T>&& x) const {
    OutcomeChain<U> seq(in, user);
    Maybe prefix;
    if (before) prefix = std::move(*seq.add(std::move(*before)));
    std::optional<T> value = seq.add(std::move(x));
    if (!value) return seq.template finish<T>(std::nullopt);
    if (prefix) value = (*prefix)(std::move(*value));
    if (post) {
      std::optional<Maybe> postfix = seq.run(ctx, *post);
      if (!postfix) return seq.template finish<T>(std::nullopt);
      if (*postfix) value = (**postfix)(std::move(*value));
    }
    return seq.template finish<T>(std::move(value));
  }
};

// prefix? lower postfix?, with the prefix function applied first. Nested expressions recurse
// through `lower`, so the frame that waits for it holds little more than the prefix's outcome.
template <class U, class T>
Parser<U, T> levelOperand(std::optional<Parser<U, UnaryNodeFunction<T>>> prefix, Parser<U, T> lower,
                          std::optional<Parser<U, UnaryNodeFunction<T>>> postfix) {
  if (!prefix && !postfix) return lower;
  auto parts = std::make_shared<OperandParts<U, T>>();
  if (prefix) parts->pre = optionally(std::move(*prefix));
  parts->lower = std::move(lower);
  if (postfix) parts->post = optionally(std::move(*postfix));
  return makeParser<U, T>([parts = std::shared_ptr<const OperandParts<U, T>>(parts)](
                              ParseContext& ctx, const InputState& in, const U& user) {
    if (!parts->pre) return parts->afterLower(ctx, in, user, nullptr, parts->lower.run(ctx, in, user));
    auto before = parts->pre->run(ctx, in, user);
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

// The parser of one precedence level over `lower`, the parser of the level before it.
template <class U, class T>
Parser<U, T> precedenceLevel(Parser<U, T> lower, const OperatorRow<U, T>& row) {
  using namespace expr_builder_detail;
  std::vector<Parser<U, UnaryNodeFunction<T>>> prefixes, postfixes;
  std::vector<Parser<U, BinaryNodeFunction<T>>> rights, lefts, nones;
  std::vector<Parser<U, Parser<U, TernaryNodeFunction<T>>>> ternaries;
  for (const Operator<U, T>& entry : row) {
    switch (entry.kind()) {
      case OperatorKind::Prefix:
        prefixes.push_back(entry.unary());
        break;
      case OperatorKind::Postfix:
        postfixes.push_back(entry.unary());
        break;
      case OperatorKind::InfixRight:
        rights.push_back(entry.binary());
        break;
      case OperatorKind::InfixLeft:
        lefts.push_back(entry.binary());
        break;
      case OperatorKind::InfixNone:
        nones.push_back(entry.binary());
        break;
      case OperatorKind::TernaryRight:
        ternaries.push_back(entry.ternary());
        break;
    }
  }
  auto level = std::make_shared<Level<U, T>>(Level<U, T>{
      levelOperand(choiceOrNothing(std::move(prefixes)), std::move(lower), choiceOrNothing(std::move(postfixes))),
      choiceOrNothing(std::move(rights)), choiceOrNothing(std::move(lefts)), choiceOrNothing(std::move(nones)),
      choiceOrNothing(std::move(ternaries))});
  if (!level->right && !level->left && !level->none && !level->ternary) return level->operand;
  // Nested expressions recurse through the operand, so the frame that waits for it stays small;
  // the rest of the level runs in `afterOperand`.
  return makeParser<U, T>(
      [level = std::shared_ptr<const Level<U, T>>(level)](ParseContext& ctx, const InputState& in, const U& user) {
        Outcome<U, T> first = level->operand.run(ctx, in, user);
        if (!first.ok()) return first;
        return level->afterOperand(ctx, in, user, std::move(first));
      });
}

// The expression parser over `term` and the rows of `table`, tightest first.
template <class U, class T>
Parser<U, T> makeExprParser(Parser<U, T> term, const std::vector<OperatorRow<U, T>>& table) {
  Parser<U, T> current = std::move(term);
  for (const OperatorRow<U, T>& row : table) current = precedenceLevel(std::move(current), row);
  return current;
}

}  // namespace tarnex
