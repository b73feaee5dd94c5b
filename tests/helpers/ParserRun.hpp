#pragma once
// One run of a parser for tests, from the start of a text: everything its outcome holds, with the
// final failure and the recorded errors materialized, and the report they render to.

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/Combinators.hpp"
#include "support/LargeStack.hpp"

namespace tarnex::testutil {

template <class U, class T>
struct ParserRun {
  Status status = Status::EmptyError;
  std::optional<T> value;
  U user{};                                 // the state after the run
  std::size_t offset = 0;                   // where the run stopped
  std::vector<std::set<ReportItem>> hints;  // the hint groups the outcome leaves
  std::optional<FailureReport> report;      // the final failure
  std::vector<FailureReport> errors;        // the final failure and the recorded errors, in report order
  std::string sourceName;
  std::string text;
  std::size_t tabWidth = 2;

  bool ok() const { return status == Status::ConsumedOk || status == Status::EmptyOk; }
  bool consumed() const { return status == Status::ConsumedOk || status == Status::ConsumedError; }

  // The report of `errors` under `name` (the run's own source name when none is given); empty
  // when there is no error.
  std::string rendered(std::optional<std::string_view> name = std::nullopt) const {
    if (errors.empty()) return "";
    return renderFailureReports(name ? *name : std::string_view(sourceName), text, errors, tabWidth);
  }
};

// Runs `parser` over `text`, named `sourceName`, from `user` at line 1, column 1.
template <class U, class T>
ParserRun<U, T> runOn(const Parser<U, T>& parser, std::string_view text, U user = U{}, std::string sourceName = "t",
                      std::size_t tabWidth = 2) {
  ParseContext ctx(sourceName, text, tabWidth);
  ParserRun<U, T> run;
  try {
    Outcome<U, T> out = parser.run(ctx, InputState{}, user);
    run.status = out.status;
    run.value = std::move(out.value);
    run.user = out.user ? std::move(*out.user) : std::move(user);
    run.offset = out.input.offset;
    run.hints = out.hints.groups();
    if (!out.ok()) {
      run.report = ctx.materialize(out.report);
      run.errors.push_back(*run.report);
    }
    for (FailureReport& error : ctx.recordedErrors(out.input)) run.errors.push_back(std::move(error));
  } catch (const NestingTooDeep& deep) {
    // As `runParser` reports it: the one error, where the nesting became too deep.
    run.offset = deep.offset;
    run.report = MessageReport{deep.offset, {std::string(nestingTooDeepMessage)}};
    run.errors = {*run.report};
  }
  sortFailureReports(run.errors);
  run.sourceName = std::move(sourceName);
  run.text = std::string(text);
  run.tabWidth = tabWidth;
  return run;
}

}  // namespace tarnex::testutil
