#pragma once
// Parser combinators over UTF-8 text, with source positions, labelled alternatives, error recovery
// and a rendered multi-line error report. A parser is an immutable value `Parser<U, T>`: run on the
// input and a user state of type U, it ends in one of four outcomes (consumed-ok, empty-ok,
// consumed-error, empty-error). Failures carry a `Report`; successes carry `Hints`, the expected
// items of attempts that stopped at the final position. Reports and hints are built lazily (shared
// nodes, united only when the final report is materialized), so a failed alternative costs a few
// pointer copies. Offsets and columns count code points.
//
// Writing a grammar function. Small rules compose combinators; bigger ones use `fromSteps`, a
// sequence written as straight-line code whose steps follow the sequencing rules exactly:
//
//     // pair = "(" name "," name ")"
//     Parser<State, Pair> pair() {
//       static const Parser<State, Pair> parser = fromSteps<State, Pair>(
//           [](Steps<State>& s) -> std::optional<Pair> {
//             LineColumn start = s.lineColumn();       // consumes nothing
//             if (!s(lparen)) return std::nullopt;     // a failed step ends the sequence
//             auto first = s(name);
//             if (!first || !s(comma)) return std::nullopt;
//             auto second = s(name);
//             if (!second || !s(rparen)) return std::nullopt;
//             return Pair{*first, *second, start};
//           });
//       return parser;
//     }
//
// The same rule with combinators: `between(lparen, rparen, mapTuple(sequence(keepLeft(name, comma),
// name), makePair))`. Alternatives: `choice(a, b, c)` tries b only after a failed without consuming;
// `attempt(p)` turns any failure of p into one without consumed input. Recursive rules refer to
// each other through `deferred(function)`, which looks the parser up when it runs. A parse is run
// with `runParser`, whose errors `renderFailureReports` turns into text.
//
// The user state is threaded through every sequence, restarts from the same value in each
// alternative, and is restored by `attempt` and `lookAhead`. Outcomes hold a new user state only
// when a parser changed it. Recorded errors (`recordError`, `withRecovery`) travel with the input
// position, so backtracking drops the ones recorded since.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "support/CombinatorsReports.hpp"
#include "support/InternedText.hpp"
#include "support/LargeStack.hpp"
#include "support/Utf8.hpp"

namespace tarnex {

// ---- Input state and parse context ----

// Where a parse stands: byte index and code-point offset, the latest error recorded on the path to
// this point (1 + its index in the parse context, 0 for none), and a cached line and column of an
// earlier byte index from which positions are advanced.
struct InputState {
  std::size_t byteIndex = 0;
  std::size_t offset = 0;
  std::size_t lastRecorded = 0;
  std::size_t cacheByte = 0;
  LineColumn cachePosition;
};

// Thrown when the parse nests deeper than the thread's stack allows; `runParser` turns it into a
// failure.
struct NestingTooDeep {
  std::size_t offset = 0;
};

// What one run of a parser shares: the text, its source name (interned once, for the positions
// that every token records) and tab width, the recorded errors and the stack limit. The text must
// outlive the context.
class ParseContext {
 public:
  ParseContext(std::string_view sourceName, std::string_view text, std::size_t tabWidth);

  std::string_view text() const { return text_; }
  const InternedText& sourceName() const { return sourceName_; }
  std::size_t tabWidth() const { return tabWidth_; }

  bool atEnd(const InputState& in) const { return in.byteIndex >= text_.size(); }
  // The next code point; `in` must not be at the end.
  char32_t peek(const InputState& in) const;
  // `in` moved past `count` code points, or up to the end of the text.
  InputState advance(const InputState& in, std::size_t count = 1) const;
  // The next `count` code points (fewer at the end) as an unexpected run, or end of input.
  Unexpected unexpectedAt(const InputState& in, std::size_t count = 1) const;
  // The text of the next `count` code points (fewer at the end).
  std::string_view lookAheadText(const InputState& in, std::size_t count) const;

  // The line and column of `in`; advances its cache so later positions start from here.
  LineColumn lineColumn(InputState& in) const;

  // `in` with `report` recorded after the errors recorded on the path to `in`.
  InputState record(const InputState& in, Report report);
  // The errors recorded on the path to `in`, the most recent first.
  std::vector<FailureReport> recordedErrors(const InputState& in) const;

  FailureReport materialize(const Report& report) const;

  // Throws `NestingTooDeep` when the stack is nearly used up.
  void checkStack(const InputState& in) const {
    if (stackLimit_.reached()) throwNestingTooDeep(in);
  }

 private:
  [[noreturn]] static void throwNestingTooDeep(const InputState& in);
  InternedText sourceName_;
  std::string_view text_;
  std::size_t tabWidth_;
  // Every error recorded in this parse, each with the error recorded before it on its path
  // (1 + index, 0 for none): a tree whose paths are the states' lists, so no path overwrites another.
  struct Recorded {
    Report report;
    std::size_t earlier = 0;
  };
  std::vector<Recorded> recorded_;
  StackLimit stackLimit_;
};

// ---- Outcomes and parsers ----

enum class Status : std::uint8_t { ConsumedOk, EmptyOk, ConsumedError, EmptyError };

// The value of parsers that yield nothing.
struct Unit {
  friend bool operator==(Unit, Unit) = default;
};

// The outcome of one run. A success holds the value, the input after it, its hints and, when the
// parser changed the user state, the new user state. A failure holds its report and the input
// where it was signalled (for recovery); it holds no user state.
template <class U, class T>
struct Outcome {
  Status status = Status::EmptyError;
  InputState input;
  std::optional<T> value;
  std::optional<U> user;  // set only when changed
  Hints hints;
  Report report;

  bool ok() const { return status == Status::ConsumedOk || status == Status::EmptyOk; }
  bool consumed() const { return status == Status::ConsumedOk || status == Status::ConsumedError; }

  static Outcome success(bool consumed, T value, InputState input, Hints hints = {},
                         std::optional<U> user = std::nullopt) {
    Outcome out;
    out.status = consumed ? Status::ConsumedOk : Status::EmptyOk;
    out.input = input;
    out.value.emplace(std::move(value));
    out.user = std::move(user);
    out.hints = std::move(hints);
    return out;
  }

  static Outcome failure(bool consumed, Report report, InputState input) {
    Outcome out;
    out.status = consumed ? Status::ConsumedError : Status::EmptyError;
    out.input = input;
    out.report = std::move(report);
    return out;
  }

  // The same failure as an outcome of another value type.
  template <class R>
  Outcome<U, R> failureAs() const {
    return Outcome<U, R>::failure(consumed(), report, input);
  }
};

// Ends the program: a default-constructed parser was run.
[[noreturn]] void throwUnbuiltParser();

// A parser: an immutable, shareable function from the input and the user state to an outcome.
template <class U, class T>
class Parser {
 public:
  using User = U;
  using Value = T;
  using Function = std::function<Outcome<U, T>(ParseContext&, const InputState&, const U&)>;

  Parser() = default;
  explicit Parser(Function function) : function_(std::make_shared<const Function>(std::move(function))) {}

  // Runs the parser at `in` with the user state `user`.
  Outcome<U, T> run(ParseContext& ctx, const InputState& in, const U& user) const {
    ctx.checkStack(in);
    if (!function_) throwUnbuiltParser();
    return (*function_)(ctx, in, user);
  }

  bool built() const { return function_ != nullptr; }

 private:
  std::shared_ptr<const Function> function_;
};

// A parser from a function (ParseContext&, const InputState&, const U&) -> Outcome<U, T>.
template <class U, class T, class F>
Parser<U, T> makeParser(F function) {
  return Parser<U, T>(typename Parser<U, T>::Function(std::move(function)));
}

// ---- Sequencing ----

// Ends the program: a `fromSteps` body returned no value although no step failed.
[[noreturn]] void throwMissingStepValue();

// A sequence in progress: runs parsers one after another from where the previous one stopped,
// threading the user state, and keeps consumption and hints by the sequencing rule: a consuming
// step drops the hints before it, an empty success adds its hints to them, and a failure without
// consumption receives them. After a failed step every further step fails at once.
template <class U>
class Steps {
 public:
  Steps(ParseContext& ctx, const InputState& in, const U& user) : ctx_(ctx), input_(in), user_(&user) {}

  // Runs `parser` as the next step; its value, or nothing after a failure.
  template <class T>
  std::optional<T> operator()(const Parser<U, T>& parser) {
    if (failed_) return std::nullopt;
    return add(parser.run(ctx_, input_, *user_));
  }

  // Takes `out`, the outcome of a step that ran at `input()` with `user()`, as the next step; its
  // value, or nothing when it failed.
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
    if (out.user) setUser(std::move(*out.user));
    return std::move(out.value);
  }

  // An empty success that leaves `hints`, as the next step.
  void addHints(const Hints& hints) { hints_ = hints_.then(hints); }

  bool failed() const { return failed_; }
  bool consumed() const { return consumed_; }
  const U& user() const { return *user_; }
  // Replaces the user state for the following steps.
  void setUser(U user) {
    ownUser_ = std::move(user);
    user_ = &*ownUser_;
  }
  const InputState& input() const { return input_; }
  std::size_t offset() const { return input_.offset; }
  // The current line and column; consumes nothing.
  LineColumn lineColumn() { return ctx_.lineColumn(input_); }
  ParseContext& context() { return ctx_; }

  // The outcome of the whole sequence with `value`, or its failure; the sequence is spent after it.
  template <class T>
  Outcome<U, T> finish(std::optional<T> value) {
    if (failed_) return Outcome<U, T>::failure(consumed_, std::move(report_), input_);
    if (!value) throwMissingStepValue();
    return Outcome<U, T>::success(consumed_, std::move(*value), input_, std::move(hints_), std::move(ownUser_));
  }

 private:
  ParseContext& ctx_;
  InputState input_;
  const U* user_;
  std::optional<U> ownUser_;
  bool consumed_ = false;
  bool failed_ = false;
  Hints hints_;
  Report report_;
};

// A parser written as straight-line steps: `body(Steps<U>&)` returns the value, or nothing after a
// failed step. Returning nothing without a failed step is a programming error.
template <class U, class T, class Body>
Parser<U, T> fromSteps(Body body) {
  return makeParser<U, T>([body = std::move(body)](ParseContext& ctx, const InputState& in, const U& user) {
    Steps<U> steps(ctx, in, user);
    std::optional<T> value = body(steps);
    return steps.template finish<T>(std::move(value));
  });
}

// p, then the parser that `next` makes from p's value.
template <class U, class T, class F>
auto andThen(Parser<U, T> p, F next) {
  using Next = std::invoke_result_t<F&, const T&>;
  using R = typename Next::Value;
  return fromSteps<U, R>([p = std::move(p), next = std::move(next)](Steps<U>& s) -> std::optional<R> {
    std::optional<T> value = s(p);
    if (!value) return std::nullopt;
    return s(next(*value));
  });
}

// The parsers in order; their values as a tuple.
template <class U, class... T>
Parser<U, std::tuple<T...>> sequence(Parser<U, T>... parsers) {
  return fromSteps<U, std::tuple<T...>>(
      [... parsers = std::move(parsers)](Steps<U>& s) -> std::optional<std::tuple<T...>> {
        std::tuple<std::optional<T>...> values{s(parsers)...};
        if (s.failed()) return std::nullopt;
        return std::apply([](auto&... v) { return std::tuple<T...>{std::move(*v)...}; }, values);
      });
}

// p with `f` applied to its value.
template <class U, class T, class F>
auto map(Parser<U, T> p, F f) {
  using R = std::invoke_result_t<F&, T&&>;
  return makeParser<U, R>([p = std::move(p), f = std::move(f)](ParseContext& ctx, const InputState& in, const U& user) {
    Outcome<U, T> out = p.run(ctx, in, user);
    if (!out.ok()) return out.template failureAs<R>();
    return Outcome<U, R>::success(out.consumed(), f(std::move(*out.value)), out.input, std::move(out.hints),
                                  std::move(out.user));
  });
}

// p, whose tuple value is spread over the arguments of `f`.
template <class U, class... T, class F>
auto mapTuple(Parser<U, std::tuple<T...>> p, F f) {
  return map(std::move(p), [f = std::move(f)](std::tuple<T...>&& values) { return std::apply(f, std::move(values)); });
}

// p with its value replaced by `value`.
template <class U, class T, class R>
Parser<U, R> as(Parser<U, T> p, R value) {
  return map(std::move(p), [value = std::move(value)](T&&) { return value; });
}

// p with its value dropped.
template <class U, class T>
Parser<U, Unit> skip(Parser<U, T> p) {
  return as(std::move(p), Unit{});
}

// p then q, keeping p's value.
template <class U, class T, class R>
Parser<U, T> keepLeft(Parser<U, T> p, Parser<U, R> q) {
  return fromSteps<U, T>([p = std::move(p), q = std::move(q)](Steps<U>& s) -> std::optional<T> {
    std::optional<T> value = s(p);
    if (!value || !s(q)) return std::nullopt;
    return value;
  });
}

// p then q, keeping q's value.
template <class U, class T, class R>
Parser<U, R> keepRight(Parser<U, T> p, Parser<U, R> q) {
  return fromSteps<U, R>([p = std::move(p), q = std::move(q)](Steps<U>& s) -> std::optional<R> {
    if (!s(p)) return std::nullopt;
    return s(q);
  });
}

// open, p, close; p's value.
template <class U, class A, class B, class T>
Parser<U, T> between(Parser<U, A> open, Parser<U, B> close, Parser<U, T> p) {
  return keepRight(std::move(open), keepLeft(std::move(p), std::move(close)));
}

// ---- Primitives ----

// A value without reading anything: empty-ok, no hints.
template <class U, class T>
Parser<U, T> pure(T value) {
  return makeParser<U, T>([value = std::move(value)](ParseContext&, const InputState& in, const U&) {
    return Outcome<U, T>::success(false, value, in);
  });
}

// The empty alternative: empty-error with no unexpected and no expected item.
template <class U, class T>
Parser<U, T> emptyAlternative() {
  return makeParser<U, T>([](ParseContext&, const InputState& in, const U&) {
    return Outcome<U, T>::failure(false, Report::items(in.offset, Unexpected::none(), {}), in);
  });
}

// A failure with the message `message` at the current offset, without consuming.
template <class U, class T>
Parser<U, T> failWith(std::string message) {
  return makeParser<U, T>([message = std::move(message)](ParseContext&, const InputState& in, const U&) {
    return Outcome<U, T>::failure(false, Report::message(in.offset, message), in);
  });
}

// One character that passes `test`, failing with the expected set `expected` (empty for a bare test).
template <class U, class F>
Parser<U, char32_t> satisfyExpecting(F test, ItemSet expected) {
  return makeParser<U, char32_t>(
      [test = std::move(test), expected = std::move(expected)](ParseContext& ctx, const InputState& in, const U&) {
        if (ctx.atEnd(in)) {
          return Outcome<U, char32_t>::failure(false, Report::items(in.offset, Unexpected::endOfInput(), expected), in);
        }
        char32_t cp = ctx.peek(in);
        if (!test(cp)) {
          return Outcome<U, char32_t>::failure(false, Report::items(in.offset, ctx.unexpectedAt(in), expected), in);
        }
        return Outcome<U, char32_t>::success(true, cp, ctx.advance(in));
      });
}

// One character that passes `test` (a bare test: no expected item).
template <class U, class F>
Parser<U, char32_t> satisfy(F test) {
  return satisfyExpecting<U>(std::move(test), ItemSet{});
}

// Any one character.
template <class U>
Parser<U, char32_t> anyCharacter() {
  return satisfy<U>([](char32_t) { return true; });
}

ItemSet expectedCharacter(char32_t c);

// The character `c`, expecting it as a one-character token sequence.
template <class U>
Parser<U, char32_t> character(char32_t c) {
  return satisfyExpecting<U>([c](char32_t cp) { return cp == c; }, expectedCharacter(c));
}

// Compares the next characters with `text`; implemented in the library for both fixed-string forms.
struct FixedStringMatch {
  bool matched = false;
  InputState after;
  Unexpected unexpected;
};
FixedStringMatch matchFixedString(const ParseContext& ctx, const InputState& in, std::u32string_view text,
                                  bool ignoreCase);

// The fixed text `text` (normally at least one character), compared exactly. On a mismatch it fails without
// consuming, at its start, with the next as many characters as `text` has (fewer at the end) as
// the unexpected run and `text` as the expected token sequence. Yields the text read.
template <class U>
Parser<U, std::string> fixedString(std::string text) {
  ItemSet expected = ItemSet::of(ReportItem::tokens(text));
  std::u32string chars = toCodePoints(text);
  return makeParser<U, std::string>([chars = std::move(chars), text = std::move(text), expected](
                                        ParseContext& ctx, const InputState& in, const U&) {
    FixedStringMatch match = matchFixedString(ctx, in, chars, false);
    if (!match.matched) {
      return Outcome<U, std::string>::failure(false, Report::items(in.offset, match.unexpected, expected), in);
    }
    return Outcome<U, std::string>::success(match.after.offset != in.offset, text, match.after);
  });
}

// Like `fixedString`, but compares after simple Unicode case folding of both sides, and yields the
// input characters as written.
template <class U>
Parser<U, std::string> fixedStringIgnoringCase(std::string text) {
  ItemSet expected = ItemSet::of(ReportItem::tokens(text));
  std::u32string chars = toCodePoints(text);
  return makeParser<U, std::string>([chars = std::move(chars), expected](ParseContext& ctx, const InputState& in,
                                                                          const U&) {
    FixedStringMatch match = matchFixedString(ctx, in, chars, true);
    if (!match.matched) {
      return Outcome<U, std::string>::failure(false, Report::items(in.offset, match.unexpected, expected), in);
    }
    std::string read(ctx.text().substr(in.byteIndex, match.after.byteIndex - in.byteIndex));
    return Outcome<U, std::string>::success(match.after.offset != in.offset, std::move(read), match.after);
  });
}

// The simple case folding of `cp` (Unicode 7.0.0, statuses C and S).
char32_t foldCase(char32_t cp);

// The longest run of characters that pass `test`, possibly empty. Succeeds with hints of the one
// group {label} when `label` is given, none otherwise.
template <class U, class F>
Parser<U, std::string> takeWhile(F test, std::optional<std::string> label = std::nullopt) {
  Hints hints = label ? Hints::group(ItemSet::of(ReportItem::label(*label))) : Hints{};
  return makeParser<U, std::string>([test = std::move(test), hints](ParseContext& ctx, const InputState& in, const U&) {
    InputState at = in;
    while (!ctx.atEnd(at) && test(ctx.peek(at))) at = ctx.advance(at);
    std::string run(ctx.text().substr(in.byteIndex, at.byteIndex - in.byteIndex));
    bool consumed = at.offset != in.offset;
    return Outcome<U, std::string>::success(consumed, std::move(run), at, hints);
  });
}

// The longest run of at least one character that passes `test`. An empty run fails without
// consuming, expecting {label} (nothing without a label); a success leaves the hint group {label}.
template <class U, class F>
Parser<U, std::string> takeWhile1(F test, std::optional<std::string> label = std::nullopt) {
  ItemSet expected = label ? ItemSet::of(ReportItem::label(*label)) : ItemSet{};
  Hints hints = label ? Hints::group(expected) : Hints{};
  return makeParser<U, std::string>(
      [test = std::move(test), expected, hints](ParseContext& ctx, const InputState& in, const U&) {
        InputState at = in;
        while (!ctx.atEnd(at) && test(ctx.peek(at))) at = ctx.advance(at);
        if (at.offset == in.offset) {
          return Outcome<U, std::string>::failure(false, Report::items(in.offset, ctx.unexpectedAt(in), expected), in);
        }
        std::string run(ctx.text().substr(in.byteIndex, at.byteIndex - in.byteIndex));
        return Outcome<U, std::string>::success(true, std::move(run), at, hints);
      });
}

// The end of input: empty-ok there, else empty-error with the next character and {end of input}.
template <class U>
Parser<U, Unit> endOfInput() {
  ItemSet expected = ItemSet::of(ReportItem::endOfInput());
  return makeParser<U, Unit>([expected](ParseContext& ctx, const InputState& in, const U&) {
    if (ctx.atEnd(in)) return Outcome<U, Unit>::success(false, Unit{}, in);
    return Outcome<U, Unit>::failure(false, Report::items(in.offset, ctx.unexpectedAt(in), expected), in);
  });
}

// The current line and column, without consuming.
template <class U>
Parser<U, LineColumn> getLineColumn() {
  return makeParser<U, LineColumn>([](ParseContext& ctx, const InputState& in, const U&) {
    InputState at = in;
    LineColumn pos = ctx.lineColumn(at);
    return Outcome<U, LineColumn>::success(false, pos, at);
  });
}

// The user state, without consuming.
template <class U>
Parser<U, U> getUser() {
  return makeParser<U, U>([](ParseContext&, const InputState& in, const U& user) {
    return Outcome<U, U>::success(false, user, in);
  });
}

// Replaces the user state by `f(user)`, without consuming.
template <class U, class F>
Parser<U, Unit> modifyUser(F f) {
  return makeParser<U, Unit>([f = std::move(f)](ParseContext&, const InputState& in, const U& user) {
    return Outcome<U, Unit>::success(false, Unit{}, in, {}, std::optional<U>(f(user)));
  });
}

// ---- Alternatives, labels and backtracking ----

// The parsers in order, each from the same input and user state; the next is tried only after an
// empty-error. The reports of the alternatives that failed are merged. When a later alternative
// succeeds without consuming, the expected items of each earlier one that failed at this offset
// come first in its hints, one group per alternative.
template <class U, class T>
Parser<U, T> choiceOf(std::vector<Parser<U, T>> parsers) {
  return makeParser<U, T>([parsers = std::move(parsers)](ParseContext& ctx, const InputState& in, const U& user) {
    std::optional<Report> failed;  // the merge of the empty-errors so far
    Hints pending;                  // their groups at this offset, in order
    InputState failedAt = in;
    for (const Parser<U, T>& parser : parsers) {
      Outcome<U, T> out = parser.run(ctx, in, user);
      switch (out.status) {
        case Status::ConsumedOk:
          return out;
        case Status::EmptyOk:
          out.hints = pending.then(out.hints);
          return out;
        case Status::ConsumedError:
          if (failed) out.report = mergeReports(ctx.text(), out.report, *failed);
          return out;
        case Status::EmptyError:
          pending = pending.then(hintsOfFailure(out.report, in.offset));
          failed = failed ? mergeReports(ctx.text(), out.report, *failed) : out.report;
          failedAt = out.input;
          break;
      }
    }
    if (!failed) return Outcome<U, T>::failure(false, Report::items(in.offset, Unexpected::none(), {}), in);
    return Outcome<U, T>::failure(false, *failed, failedAt);
  });
}

// `choiceOf` over the arguments.
template <class U, class T, class... More>
Parser<U, T> choice(Parser<U, T> first, More... more) {
  return choiceOf<U, T>(std::vector<Parser<U, T>>{std::move(first), std::move(more)...});
}

// p under the label `name`. An empty-error item report of p expects {name} alone (an empty name:
// nothing), wherever it lies; an empty success has its first hint group replaced by {name} (an
// empty name removes it, from a consumed success too). Other outcomes pass unchanged.
template <class U, class T>
Parser<U, T> label(std::string name, Parser<U, T> p) {
  ItemSet expected = name.empty() ? ItemSet{} : ItemSet::of(ReportItem::label(name));
  bool hide = name.empty();
  return makeParser<U, T>([p = std::move(p), expected, hide](ParseContext& ctx, const InputState& in, const U& user) {
    Outcome<U, T> out = p.run(ctx, in, user);
    switch (out.status) {
      case Status::EmptyError:
        if (!out.report.isMessage()) out.report = out.report.withExpected(expected);
        break;
      case Status::EmptyOk:
        out.hints = hide ? out.hints.withoutFirstGroup() : out.hints.withFirstGroup(expected);
        break;
      case Status::ConsumedOk:
        if (hide) out.hints = out.hints.withoutFirstGroup();
        break;
      case Status::ConsumedError:
        break;
    }
    return out;
  });
}

// p under the empty label: it contributes no expected items.
template <class U, class T>
Parser<U, T> hidden(Parser<U, T> p) {
  return label(std::string(), std::move(p));
}

// p with backtracking: any failure becomes an empty-error with its report unchanged, at the input
// where p started (so the errors recorded since are dropped too).
template <class U, class T>
Parser<U, T> attempt(Parser<U, T> p) {
  return makeParser<U, T>([p = std::move(p)](ParseContext& ctx, const InputState& in, const U& user) {
    Outcome<U, T> out = p.run(ctx, in, user);
    if (!out.ok()) return Outcome<U, T>::failure(false, std::move(out.report), in);
    return out;
  });
}

// p without consuming: a success yields p's value at the input and user state where p started,
// with no hints; a failure passes unchanged.
template <class U, class T>
Parser<U, T> lookAhead(Parser<U, T> p) {
  return makeParser<U, T>([p = std::move(p)](ParseContext& ctx, const InputState& in, const U& user) {
    Outcome<U, T> out = p.run(ctx, in, user);
    if (!out.ok()) return out;
    return Outcome<U, T>::success(false, std::move(*out.value), in);
  });
}

// Succeeds without consuming when p fails; when p succeeds, fails without consuming with the next
// character (or end of input) as unexpected and nothing expected. p's own report is dropped.
template <class U, class T>
Parser<U, Unit> notFollowedBy(Parser<U, T> p) {
  return makeParser<U, Unit>([p = std::move(p)](ParseContext& ctx, const InputState& in, const U& user) {
    Outcome<U, T> out = p.run(ctx, in, user);
    if (!out.ok()) return Outcome<U, Unit>::success(false, Unit{}, in);
    return Outcome<U, Unit>::failure(false, Report::items(in.offset, ctx.unexpectedAt(in), {}), in);
  });
}

// ---- Repetition and option ----

// Ends the program: a repeated parser succeeded without consuming, so the repetition would never end.
[[noreturn]] void throwEmptyRepetition();

// Where a repetition stands between its rounds: the input, the user state (its own copy once a
// round changed it) and whether a round has consumed.
template <class U>
class RepetitionCursor {
 public:
  RepetitionCursor(const InputState& in, const U& user) : at_(in), user_(&user) {}

  // Takes `step`, a success of one round that consumed, handing its value to `collect`; returns its
  // hints. A round that succeeds without consuming would repeat forever and ends the program.
  template <class T, class Collect>
  Hints advance(Outcome<U, T>& step, Collect& collect) {
    if (step.status == Status::EmptyOk) throwEmptyRepetition();
    collect(std::move(*step.value));
    if (step.user) {
      own_ = std::move(step.user);
      user_ = &*own_;
    }
    at_ = step.input;
    consumed_ = true;
    return std::move(step.hints);
  }

  const InputState& at() const { return at_; }
  const U& user() const { return *user_; }
  bool consumed() const { return consumed_; }
  // The user state for the outcome: set only when a round changed it.
  std::optional<U> takeUser() { return std::move(own_); }

 private:
  InputState at_;
  const U* user_;
  std::optional<U> own_;
  bool consumed_ = false;
};

// Runs p repeatedly from `in`, handing each value to `collect`, by the rule "zero or more p is p
// then zero or more p, or else nothing", without recursion. Stops when p fails without consuming
// (that failure's expected items at the current offset become a hint group); fails when p fails
// after consuming.
template <class U, class T, class Collect>
Outcome<U, Unit> repeat(ParseContext& ctx, const InputState& in, const U& user, const Parser<U, T>& p,
                        Collect collect) {
  RepetitionCursor<U> cursor(in, user);
  Hints hints;
  while (true) {
    Outcome<U, T> out = p.run(ctx, cursor.at(), cursor.user());
    if (out.status == Status::ConsumedError) return Outcome<U, Unit>::failure(true, std::move(out.report), out.input);
    if (out.status == Status::EmptyError) {
      hints = hints.then(hintsOfFailure(out.report, cursor.at().offset));
      break;
    }
    hints = cursor.advance(out, collect);
  }
  return Outcome<U, Unit>::success(cursor.consumed(), Unit{}, cursor.at(), std::move(hints), cursor.takeUser());
}

// Zero or more p; their values in order.
template <class U, class T>
Parser<U, std::vector<T>> many(Parser<U, T> p) {
  return makeParser<U, std::vector<T>>([p = std::move(p)](ParseContext& ctx, const InputState& in, const U& user) {
    std::vector<T> values;
    Outcome<U, Unit> out = repeat(ctx, in, user, p, [&values](T&& v) { values.push_back(std::move(v)); });
    if (!out.ok()) return out.template failureAs<std::vector<T>>();
    return Outcome<U, std::vector<T>>::success(out.consumed(), std::move(values), out.input, std::move(out.hints),
                                               std::move(out.user));
  });
}

// `first`, then `rest`; the value of `first` in front of those of `rest`.
template <class U, class T>
Parser<U, std::vector<T>> inFrontOf(Parser<U, T> first, Parser<U, std::vector<T>> rest) {
  return fromSteps<U, std::vector<T>>(
      [first = std::move(first), rest = std::move(rest)](Steps<U>& s) -> std::optional<std::vector<T>> {
        std::optional<T> head = s(first);
        if (!head) return std::nullopt;
        std::optional<std::vector<T>> more = s(rest);
        if (!more) return std::nullopt;
        more->insert(more->begin(), std::move(*head));
        return more;
      });
}

// One or more p: p, then zero or more p.
template <class U, class T>
Parser<U, std::vector<T>> some(Parser<U, T> p) {
  return inFrontOf(p, many(p));
}

// Zero or more p, values dropped.
template <class U, class T>
Parser<U, Unit> skipMany(Parser<U, T> p) {
  return makeParser<U, Unit>([p = std::move(p)](ParseContext& ctx, const InputState& in, const U& user) {
    return repeat(ctx, in, user, p, [](T&&) {});
  });
}

// p, or else nothing: absent exactly when p fails without consuming, whose expected items then
// stay as hints.
template <class U, class T>
Parser<U, std::optional<T>> optionally(Parser<U, T> p) {
  return choice(map(std::move(p), [](T&& v) { return std::optional<T>(std::move(v)); }),
                pure<U, std::optional<T>>(std::nullopt));
}

// One or more p separated by `sep`: p, then zero or more of (sep then p).
template <class U, class T, class Sep>
Parser<U, std::vector<T>> sepBy1(Parser<U, T> p, Parser<U, Sep> sep) {
  return inFrontOf(p, many(keepRight(std::move(sep), p)));
}

// Zero or more p separated by `sep`.
template <class U, class T, class Sep>
Parser<U, std::vector<T>> sepBy(Parser<U, T> p, Parser<U, Sep> sep) {
  return choice(sepBy1(std::move(p), std::move(sep)), pure<U, std::vector<T>>({}));
}

// Runs p repeatedly from `in` until `end` matches, handing each value of p to `collect`, by the
// rule "end, or else p then the same again", without recursion; yields end's outcome.
template <class U, class T, class E, class Collect>
Outcome<U, E> repeatUntil(ParseContext& ctx, const InputState& in, const U& user, const Parser<U, T>& p,
                          const Parser<U, E>& end, Collect collect) {
  RepetitionCursor<U> cursor(in, user);
  Hints before;                 // hints of the last p
  std::optional<Report> outer;  // the failures of `end` in the rounds that went on
  auto fail = [&](bool roundConsumed, Report report, InputState where) {
    if (!roundConsumed && cursor.consumed()) report = addHintsToError(before, report);
    if (outer) report = mergeReports(ctx.text(), report, *outer);
    return Outcome<U, E>::failure(roundConsumed || cursor.consumed(), std::move(report), where);
  };
  while (true) {
    Outcome<U, E> last = end.run(ctx, cursor.at(), cursor.user());
    if (last.ok()) {
      if (last.status == Status::EmptyOk && cursor.consumed()) {
        last.status = Status::ConsumedOk;
        last.hints = before.then(last.hints);
      }
      if (!last.user) last.user = cursor.takeUser();
      return last;
    }
    if (last.status == Status::ConsumedError) return fail(true, std::move(last.report), last.input);
    Outcome<U, T> step = p.run(ctx, cursor.at(), cursor.user());
    if (!step.ok()) return fail(step.consumed(), mergeReports(ctx.text(), step.report, last.report), step.input);
    outer = outer ? mergeReports(ctx.text(), last.report, *outer) : last.report;
    before = cursor.advance(step, collect);
  }
}

// p repeatedly until `end` matches; yields end's value.
template <class U, class T, class E>
Parser<U, E> skipManyTill(Parser<U, T> p, Parser<U, E> end) {
  return makeParser<U, E>([p = std::move(p), end = std::move(end)](ParseContext& ctx, const InputState& in,
                                                                   const U& user) {
    return repeatUntil(ctx, in, user, p, end, [](T&&) {});
  });
}

// p repeatedly until `end` matches; yields the values of p in order.
template <class U, class T, class E>
Parser<U, std::vector<T>> manyTill(Parser<U, T> p, Parser<U, E> end) {
  return makeParser<U, std::vector<T>>([p = std::move(p), end = std::move(end)](ParseContext& ctx,
                                                                                const InputState& in, const U& user) {
    std::vector<T> values;
    Outcome<U, E> out = repeatUntil(ctx, in, user, p, end, [&values](T&& v) { values.push_back(std::move(v)); });
    if (!out.ok()) return out.template failureAs<std::vector<T>>();
    return Outcome<U, std::vector<T>>::success(out.consumed(), std::move(values), out.input, std::move(out.hints),
                                               std::move(out.user));
  });
}

// p repeatedly, the test `end` tried before each round, until `end` matches; yields the values of p
// in order. Unlike `manyTill`, a failure of `end` without consuming is no alternative competing
// with the round after it but a test left pending at the round's start: when the round fails
// without consuming, its report stands, with end's expected items added when end failed at the
// round's start, and merged with end's report (as alternatives merge) only when both lie at the
// same offset. A farther failure of `end` is dropped.
template <class U, class T, class E>
Parser<U, std::vector<T>> manyBefore(Parser<U, T> p, Parser<U, E> end) {
  return makeParser<U, std::vector<T>>([p = std::move(p), end = std::move(end)](ParseContext& ctx,
                                                                                const InputState& in, const U& user) {
    using Out = Outcome<U, std::vector<T>>;
    std::vector<T> values;
    auto collect = [&values](T&& v) { values.push_back(std::move(v)); };
    RepetitionCursor<U> cursor(in, user);
    Hints before;  // hints of the last p
    while (true) {
      Outcome<U, E> last = end.run(ctx, cursor.at(), cursor.user());
      if (last.ok()) {
        bool consumed = last.consumed() || cursor.consumed();
        Hints hints = last.status == Status::EmptyOk && cursor.consumed() ? before.then(last.hints) : last.hints;
        std::optional<U> changed = last.user ? std::move(last.user) : cursor.takeUser();
        return Out::success(consumed, std::move(values), last.input, std::move(hints), std::move(changed));
      }
      if (last.status == Status::ConsumedError) return Out::failure(true, std::move(last.report), last.input);
      Outcome<U, T> step = p.run(ctx, cursor.at(), cursor.user());
      if (step.status == Status::ConsumedError) return Out::failure(true, std::move(step.report), step.input);
      if (step.status == Status::EmptyError) {
        Report report = step.report.offset() == last.report.offset()
                            ? mergeReports(ctx.text(), step.report, last.report)
                            : std::move(step.report);
        Hints pending = before.then(hintsOfFailure(last.report, cursor.at().offset));
        return Out::failure(cursor.consumed(), addHintsToError(pending, report), step.input);
      }
      before = cursor.advance(step, collect);
    }
  });
}

// ---- Recorded errors and recovery ----

// Adds `report` to the recorded errors of the parse, without consuming.
template <class U>
Parser<U, Unit> recordError(Report report) {
  return makeParser<U, Unit>([report = std::move(report)](ParseContext& ctx, const InputState& in, const U&) {
    return Outcome<U, Unit>::success(false, Unit{}, ctx.record(in, report));
  });
}

// p, or when p fails, the parser that `recover` makes from p's report, run from where p's failure
// was signalled with the user state from before p. The recovered success has consumed when p or
// the recovery did; it keeps p's expected items as hints only when p consumed nothing and they lie
// at the offset where the recovery ended. When the recovery fails too, p's failure stands.
template <class U, class T, class F>
Parser<U, T> withRecovery(Parser<U, T> p, F recover) {
  return makeParser<U, T>([p = std::move(p), recover = std::move(recover)](ParseContext& ctx, const InputState& in,
                                                                           const U& user) {
    Outcome<U, T> out = p.run(ctx, in, user);
    if (out.ok()) return out;
    Parser<U, T> recovery = recover(out.report);
    Outcome<U, T> again = recovery.run(ctx, out.input, user);
    if (!again.ok()) return out;
    bool consumed = out.consumed() || again.consumed();
    Hints hints = out.consumed() ? Hints{} : hintsOfFailure(out.report, again.input.offset);
    return Outcome<U, T>::success(consumed, std::move(*again.value), again.input, std::move(hints),
                                  std::move(again.user));
  });
}

// ---- References and running ----

// The parser that `get()` returns, looked up each time it runs: for rules that refer to each other.
template <class F>
auto deferred(F get) {
  using P = std::remove_cvref_t<std::invoke_result_t<F&>>;
  using U = typename P::User;
  using T = typename P::Value;
  return makeParser<U, T>([get = std::move(get)](ParseContext& ctx, const InputState& in, const U& user) {
    return get().run(ctx, in, user);
  });
}

// The result of a whole parse: the value and final user state of a success, and the errors: the
// failure that ended the parse (if it failed) and the recorded errors, in increasing offset, at
// equal offsets the final failure first, then the recorded ones from the latest to the earliest.
// The parse has failed exactly when `errors` is not empty. A parse that nested deeper than its stack
// allows has the one error `nestingTooDeepMessage` at `offset` and `nestingTooDeep` set.
template <class U, class T>
struct ParseResult {
  std::optional<T> value;
  std::optional<U> user;
  std::vector<FailureReport> errors;
  std::size_t offset = 0;  // where the parser stopped
  bool nestingTooDeep = false;

  bool ok() const { return errors.empty(); }
};

// Runs `parser` over `text`, named `sourceName`, from line 1, column 1, offset 0, with no recorded
// errors and the user state `user`.
template <class U, class T>
ParseResult<U, T> runParser(const Parser<U, T>& parser, const U& user, std::string sourceName, std::string_view text,
                            std::size_t tabWidth) {
  ParseContext ctx(sourceName, text, tabWidth);
  ParseResult<U, T> result;
  try {
    Outcome<U, T> out = parser.run(ctx, InputState{}, user);
    result.offset = out.input.offset;
    if (out.ok()) {
      result.value = std::move(out.value);
      result.user = out.user ? std::move(out.user) : std::optional<U>(user);
    } else {
      result.errors.push_back(ctx.materialize(out.report));
    }
    for (FailureReport& error : ctx.recordedErrors(out.input)) result.errors.push_back(std::move(error));
  } catch (const NestingTooDeep& deep) {
    result.offset = deep.offset;
    result.errors = {MessageReport{deep.offset, {std::string(nestingTooDeepMessage)}}};
    result.nestingTooDeep = true;
  }
  sortFailureReports(result.errors);
  return result;
}

}  // namespace tarnex
