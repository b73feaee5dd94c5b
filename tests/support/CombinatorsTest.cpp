/*
 * Runs small parsers over short inputs and compares the outcome exactly: status, value, offset,
 * user state, failure report and pending hints. Most cases build a parser from the helpers at the
 * top and pass it to runOn. Cases about recorded errors, recovery and deep nesting go through
 * runParser instead and read the error list of its result. The rendering cases parse nothing: they
 * write reports by hand and compare the printed text. Offsets count code points, and the trailing
 * 2 passed to runParser and the rendering calls is the tab width.
 */
#include "support/Combinators.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers/ParserRun.hpp"

namespace tarnex {
namespace {

// A user state of its own: a counter that parsers may bump.
struct Counter {
  // Zero by default, so a run that is given no state of its own starts at 0 and the final value
  // equals the number of bumps that survived.
  int value = 0;
};

template <class T>
using P = Parser<Counter, T>;

// The kind of an item matters as well as its text: tok("b") and lab("'b'") are different items in
// a set, even though both print as 'b'.
ReportItem tok(std::string text) { return ReportItem::tokens(std::move(text)); }
ReportItem lab(std::string text) { return ReportItem::label(std::move(text)); }
ReportItem eoi() { return ReportItem::endOfInput(); }

// An empty unexpected means the report names nothing that was found. The expected items form a
// set, so the order in which a test lists them has no effect on the comparison.
FailureReport items(std::size_t offset, std::optional<ReportItem> unexpected, std::set<ReportItem> expected) {
  return ItemReport{offset, std::move(unexpected), std::move(expected)};
}

// The texts are a set too, so a report built from "m2" and then "m1" equals one built the other
// way round.
FailureReport messages(std::size_t offset, std::set<std::string> texts) { return MessageReport{offset, std::move(texts)}; }

// One run of a parser from the start of a text, with its report and hints materialized.
template <class T>
using Trial = testutil::ParserRun<Counter, T>;

using testutil::runOn;

// The label replaces the expected items of a failure that consumed nothing, so tests see
// lab("digit") both in reports and in the hints that repetitions and options leave behind.
P<char32_t> digit() {
  return label("digit", satisfy<Counter>([](char32_t c) { return c >= U'0' && c <= U'9'; }));
}
// Accepts lower-case ASCII only, which lets a digit such as "1" serve as the input that ends a run
// of letters.
P<char32_t> letter() {
  return label("letter", satisfy<Counter>([](char32_t c) { return c >= U'a' && c <= U'z'; }));
}
P<std::string> text(std::string s) { return fixedString<Counter>(std::move(s)); }
// Reads no input, so it shows whether a state change outlives rewinding, look-ahead or a switch of
// alternatives without disturbing offsets or consumption.
P<Unit> bump() {
  return modifyUser<Counter>([](const Counter& c) { return Counter{c.value + 1}; });
}
// A blank skip that leaves no hints, like a token's trailing white space.
P<Unit> blanks() { return hidden(skip(takeWhile<Counter>([](char32_t c) { return c == U' '; }, "white space"))); }

// ---- Primitives ----

TEST(CombinatorsTest, FixedStringComparesTheWholeTextBeforeConsuming) {
  // report stays empty in the rows where the parser succeeds.
  struct Row {
    std::string expected;
    std::string input;
    Status status;
    std::optional<FailureReport> report;
  };
  // The unexpected piece is cut to the length of the expected text, or to what is left of the
  // input: "0b1" against "0x" gives "0b", and "0" gives "0". A mismatch behind matching
  // characters, as in "**;", is still an empty failure at offset 0, so an alternative can follow
  // without attempt.
  std::vector<Row> rows = {
      {"0x", "0x1", Status::ConsumedOk, std::nullopt},
      {"0x", "0", Status::EmptyError, items(0, tok("0"), {tok("0x")})},
      {"0x", "", Status::EmptyError, items(0, eoi(), {tok("0x")})},
      {"0x", "0b1", Status::EmptyError, items(0, tok("0b"), {tok("0x")})},
      {"***", "**;", Status::EmptyError, items(0, tok("**;"), {tok("***")})},
      {"***", "*x**", Status::EmptyError, items(0, tok("*x*"), {tok("***")})},
      {"é", "éa", Status::ConsumedOk, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected + " on " + row.input);
    Trial<std::string> run = runOn(text(row.expected), row.input);
    EXPECT_EQ(run.status, row.status);
    EXPECT_EQ(run.report, row.report);
    // A failed run has no value, so it must be tested before it is dereferenced.
    if (run.value) {
      EXPECT_EQ(*run.value, row.expected);
    }
  }
}

TEST(CombinatorsTest, CharacterPrimitivesReportTheCharacterOrEndOfInput) {
  EXPECT_EQ(runOn(character<Counter>(U'('), "x").report, items(0, tok("x"), {tok("(")}));
  EXPECT_EQ(runOn(character<Counter>(U'('), "").report, items(0, eoi(), {tok("(")}));
  // There is no particular character to name, so the expected set is empty. The same property
  // keeps skipped characters out of the report when a comment is left open.
  EXPECT_EQ(runOn(anyCharacter<Counter>(), "").report, items(0, eoi(), {}));
  EXPECT_EQ(runOn(digit(), "x").report, items(0, tok("x"), {lab("digit")}));
  // Only the first leftover character is reported, "a" and not "ab".
  EXPECT_EQ(runOn(endOfInput<Counter>(), "ab").report, items(0, tok("a"), {eoi()}));
  EXPECT_EQ(runOn(endOfInput<Counter>(), "").status, Status::EmptyOk);
  EXPECT_EQ(runOn(failWith<Counter, int>("boom"), "ab").report, messages(0, {"boom"}));
  // Fails without naming anything, neither an unexpected nor an expected item, in contrast to
  // failWith, which brings a message.
  EXPECT_EQ(runOn(emptyAlternative<Counter, int>(), "ab").report, items(0, std::nullopt, {}));
}

TEST(CombinatorsTest, CharacterRunsLeaveTheirLabelAsHint) {
  auto isDigit = [](char32_t c) { return c >= U'0' && c <= U'9'; };
  // The run stops at "x" after "12", yet another digit could have stood there. The hint keeps that
  // fact for whatever fails next at this offset.
  Trial<std::string> some = runOn(takeWhile<Counter>(isDigit, "digit"), "12x");
  EXPECT_EQ(some.status, Status::ConsumedOk);
  EXPECT_EQ(*some.value, "12");
  EXPECT_EQ(some.hints, (std::vector<std::set<ReportItem>>{{lab("digit")}}));
  // Without a name there is nothing to suggest, so no hint group appears. Taking zero characters
  // is still a success, an empty one.
  Trial<std::string> none = runOn(takeWhile<Counter>(isDigit), "x");
  EXPECT_EQ(none.status, Status::EmptyOk);
  EXPECT_TRUE(none.hints.empty());
  // Needs at least one character, so zero matches are a failure here; the name, if given, becomes
  // the expected item.
  EXPECT_EQ(runOn(takeWhile1<Counter>(isDigit, "digit"), "x").report, items(0, tok("x"), {lab("digit")}));
  EXPECT_EQ(runOn(takeWhile1<Counter>(isDigit), "").report, items(0, eoi(), {}));
}

// ---- Merging of alternatives ----

TEST(CombinatorsTest, ChoiceMergesFailuresAtEqualOffsets) {
  // The label hides the character underneath: the merged report lists lab("term") and not
  // tok("x").
  P<Unit> term = label("term", skip(character<Counter>(U'x')));
  Trial<Unit> three = runOn(choice(skip(text("(")), skip(text("[")), term), "}");
  EXPECT_EQ(three.status, Status::EmptyError);
  EXPECT_EQ(three.report, items(0, tok("}"), {tok("("), tok("["), lab("term")}));

  // The longer piece taken at one offset is the greater unexpected item.
  for (auto [first, second] : {std::pair{"ab", "abcdef"}, std::pair{"abcdef", "ab"}}) {
    SCOPED_TRACE(first);
    // Alone, "ab" would report "xy" and "abcdef" would report "xyzuvw". Both orders of the
    // alternatives must give the six-character piece, so the merge may not depend on which failure
    // came first.
    Trial<std::string> lengths = runOn(choice(text(first), text(second)), "xyzuvwq");
    EXPECT_EQ(lengths.report, items(0, tok("xyzuvw"), {tok("ab"), tok("abcdef")}));
  }
  // End of input beats a token sequence, whichever comes first.
  std::string input = "ab";
  // The primitives above agree at one offset on whether the input has ended, so this clash is
  // built by hand and merged directly. materialize then turns the internal report into the plain
  // form that the tests compare.
  ParseContext ctx("t", input, 2);
  Report token = Report::items(0, Unexpected::input(0, 2), ItemSet::of(tok("x")));
  Report end = Report::items(0, Unexpected::endOfInput(), ItemSet::of(tok("y")));
  EXPECT_EQ(ctx.materialize(mergeReports(input, token, end)), items(0, eoi(), {tok("x"), tok("y")}));
  EXPECT_EQ(ctx.materialize(mergeReports(input, end, token)), items(0, eoi(), {tok("x"), tok("y")}));
  EXPECT_EQ(runOn(choice(skip(character<Counter>(U'a')), skip(text("xy"))), "").report,
            items(0, eoi(), {tok("a"), tok("xy")}));
}

TEST(CombinatorsTest, ChoiceKeepsTheDeeperReportAndLetsMessagesWin) {
  // Failures at offsets 3 and 5: the one at 5, whole.
  P<Unit> at3 = attempt(skip(keepRight(text("abc"), text("X"))));
  // Without attempt, the failure after "abcde" would count as consumed and choice would stop
  // there, never reaching the alternative behind it.
  P<Unit> at5 = attempt(skip(keepRight(text("abcde"), text("Y"))));
  // 'f' stands at offset 5. The items of the report from offset 3 are dropped, so "X" is missing
  // from the expected set in either order.
  EXPECT_EQ(runOn(choice(at3, at5), "abcdefg").report, items(5, tok("f"), {tok("Y")}));
  EXPECT_EQ(runOn(choice(at5, at3), "abcdefg").report, items(5, tok("f"), {tok("Y")}));
  // At equal offsets a message beats items, and messages unite.
  EXPECT_EQ(runOn(choice(skip(text("x")), skip(failWith<Counter, Unit>("m1"))), "a").report, messages(0, {"m1"}));
  EXPECT_EQ(runOn(choice(skip(failWith<Counter, Unit>("m2")), skip(failWith<Counter, Unit>("m1"))), "a").report,
            messages(0, {"m1", "m2"}));
}

TEST(CombinatorsTest, ChoiceTriesNoFurtherAlternativeAfterConsuming) {
  P<std::string> ab = keepRight(text("a"), text("b"));
  // text("ac") would match the whole input, but "a" has already been consumed when "b" fails at
  // offset 1, so it is never tried. Overlapping alternatives need attempt around the earlier one.
  Trial<std::string> run = runOn(choice(ab, text("ac")), "ac");
  EXPECT_EQ(run.status, Status::ConsumedError);
  EXPECT_EQ(run.report, items(1, tok("c"), {tok("b")}));
  // An alternative that succeeds without consuming wins.
  EXPECT_EQ(*runOn(choice(pure<Counter, std::string>("none"), text("ac")), "ac").value, "none");
}

TEST(CombinatorsTest, LaterEmptySuccessCarriesTheGroupsOfEarlierFailures) {
  // The closing pure turns two empty failures into an empty success. Their expected items are not
  // lost but become hints, one group for each failed alternative in the order tried.
  P<Unit> choose = choice(skip(character<Counter>(U'a')), skip(character<Counter>(U'b')), pure<Counter>(Unit{}));
  Trial<Unit> run = runOn(choose, "c");
  EXPECT_EQ(run.status, Status::EmptyOk);
  EXPECT_EQ(run.hints, (std::vector<std::set<ReportItem>>{{tok("a")}, {tok("b")}}));
  // A label replaces only the first group.
  EXPECT_EQ(runOn(label("thing", choose), "c").hints, (std::vector<std::set<ReportItem>>{{lab("thing")}, {tok("b")}}));
  // A failure that lies further on leaves no group at this offset.
  P<Unit> deep = attempt(skip(keepRight(character<Counter>(U'c'), character<Counter>(U'x'))));
  // deep takes "c" and fails at offset 1, while the success stands at offset 0. Its expected "x"
  // would be misleading there, so it is not passed on.
  EXPECT_TRUE(runOn(choice(deep, pure<Counter>(Unit{})), "cd").hints.empty());
}

// ---- Sequences and hints ----

TEST(CombinatorsTest, HintsReachTheNextFailureOnlyWithoutConsumptionBetween) {
  P<std::string> digits = takeWhile1<Counter>([](char32_t c) { return c >= U'0' && c <= U'9'; }, "digit");
  struct Row {
    std::string input;
    FailureReport report;
  };
  // In "12x" the blank skip matches nothing, so the digit hint is still pending when ";" fails at
  // offset 2. In "12 x" the skipped space consumes input and clears the hint, leaving ";" alone at
  // offset 3.
  std::vector<Row> rows = {
      {"12x", items(2, tok("x"), {tok(";"), lab("digit")})},
      {"12 x", items(3, tok("x"), {tok(";")})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    Trial<std::string> run = runOn(keepRight(keepLeft(digits, blanks()), text(";")), row.input);
    EXPECT_EQ(run.status, Status::ConsumedError);
    EXPECT_EQ(run.report, row.report);
  }
  // Two empty successes in a row both keep their hints.
  P<Unit> twoHints = keepRight(skip(optionally(character<Counter>(U'+'))), skip(optionally(character<Counter>(U'-'))));
  EXPECT_EQ(runOn(keepRight(twoHints, text(";")), "x").report, items(0, tok("x"), {tok("+"), tok("-"), tok(";")}));
}

TEST(CombinatorsTest, HintsJoinAReportFromFurtherOn) {
  // p leaves a hint at 0; q backtracks from offset 2 and its report there still receives the hint.
  P<Unit> p = skip(optionally(character<Counter>(U'+')));
  P<Unit> q = attempt(skip(keepRight(text("ab"), text("c"))));
  // The report is at offset 2 while '+' was possible at offset 0. Hints are joined because nothing
  // was consumed in between, not because the offsets agree.
  EXPECT_EQ(runOn(keepRight(p, q), "abd").report, items(2, tok("d"), {tok("+"), tok("c")}));
}

TEST(CombinatorsTest, MessageReportsTakeNoHints) {
  P<Unit> p = skip(optionally(character<Counter>(U'+')));
  // The pending '+' would join a report made of items, but a message report carries no expected
  // set that could take it.
  EXPECT_EQ(runOn(keepRight(p, failWith<Counter, Unit>("no")), "x").report, messages(0, {"no"}));
}

// ---- Labels ----

TEST(CombinatorsTest, LabelsReplaceExpectedItemsOfEmptyFailuresOnly) {
  P<std::string> pair = keepRight(text("a"), text("b"));
  EXPECT_EQ(runOn(label("pair", pair), "x").report, items(0, tok("x"), {lab("pair")}));
  // Once "a" is consumed, the reader is inside the pair, so the precise "b" is kept in place of
  // the label.
  EXPECT_EQ(runOn(label("pair", pair), "ax").report, items(1, tok("x"), {tok("b")}));
  // A backtracked failure keeps its offset and unexpected item under the label.
  EXPECT_EQ(runOn(label("pair", attempt(pair)), "ax").report, items(1, tok("x"), {lab("pair")}));
  // Messages pass unchanged.
  EXPECT_EQ(runOn(label("pair", failWith<Counter, Unit>("m")), "x").report, messages(0, {"m"}));
  // The empty label hides the items.
  EXPECT_EQ(runOn(hidden(pair), "x").report, items(0, tok("x"), {}));
}

TEST(CombinatorsTest, LabelsActOnTheFirstHintGroup) {
  P<std::vector<char32_t>> letters = many(letter());
  // With zero rounds the repetition is an empty success, so its pending letter hint takes the
  // outer label.
  EXPECT_EQ(runOn(label("word", letters), "1").hints, (std::vector<std::set<ReportItem>>{{lab("word")}}));
  // After "ab" the thing that may follow is another letter, not a new word. The label therefore
  // leaves the hint of a consumed success as it is.
  EXPECT_EQ(runOn(label("word", letters), "ab1").hints, (std::vector<std::set<ReportItem>>{{lab("letter")}}));
  EXPECT_TRUE(runOn(hidden(letters), "1").hints.empty());
  // Hiding differs from naming here: it removes the hint even after consumption. A blank skip
  // relies on this to stay out of later reports.
  EXPECT_TRUE(runOn(hidden(letters), "ab1").hints.empty());
  // pure leaves no group, and a label replaces a group but does not create one.
  EXPECT_TRUE(runOn(label("word", pure<Counter>(Unit{})), "1").hints.empty());
}

// ---- Backtracking, look-ahead and not-followed-by ----

TEST(CombinatorsTest, BacktrackingRewindsButKeepsTheDeeperReport) {
  P<Unit> deep = attempt(skip(keepRight(text("ab"), text("c"))));
  // Offset and report deliberately disagree: the run goes back to 0, so alternatives restart
  // there, while the report stays at 2, where the input stopped matching.
  Trial<Unit> alone = runOn(deep, "abx");
  EXPECT_EQ(alone.status, Status::EmptyError);
  EXPECT_EQ(alone.offset, 0u);
  EXPECT_EQ(alone.report, items(2, tok("x"), {tok("c")}));
  // It wins the merge against an alternative failing at the start.
  EXPECT_EQ(runOn(choice(deep, skip(text("z"))), "abx").report, items(2, tok("x"), {tok("c")}));
  // A later alternative still runs from the start.
  EXPECT_EQ(*runOn(choice(map(deep, [](Unit) { return std::string("deep"); }), text("ab")), "abx").value, "ab");
}

TEST(CombinatorsTest, LookAheadAndNotFollowedByConsumeNothing) {
  // The bump inside shows that success under lookAhead restores the user state along with the
  // offset: the counter ends at 0, not 1.
  P<std::string> peek = lookAhead(keepLeft(text("ab"), bump()));
  Trial<std::string> run = runOn(peek, "abc");
  EXPECT_EQ(run.status, Status::EmptyOk);
  EXPECT_EQ(run.offset, 0u);
  EXPECT_EQ(run.user.value, 0);
  EXPECT_TRUE(run.hints.empty());
  // lookAhead rewinds after success only. A failure past "a" still counts as consumed, so an
  // alternative behind it needs attempt as well.
  EXPECT_EQ(runOn(lookAhead(keepRight(text("a"), text("b"))), "ax").status, Status::ConsumedError);

  // The inner parser matched "ab", but the report names just the first character, and nothing is
  // listed as expected.
  EXPECT_EQ(runOn(notFollowedBy(text("ab")), "abc").report, items(0, tok("a"), {}));
  EXPECT_EQ(runOn(notFollowedBy(pure<Counter>(Unit{})), "").report, items(0, eoi(), {}));
  // The inner failure is what makes this succeed, so its expected "ab" must not become a hint: it
  // is the very text that is not allowed here.
  Trial<Unit> passes = runOn(notFollowedBy(text("ab")), "ax");
  EXPECT_EQ(passes.status, Status::EmptyOk);
  EXPECT_TRUE(passes.hints.empty());
}

// ---- Repetition and option ----

TEST(CombinatorsTest, RepetitionEndsOnEmptyFailureAndFailsOnConsumedFailure) {
  // The third round fails on "a" without consuming, which ends the repetition as a success with
  // two values. The failed round leaves its label as a hint.
  Trial<std::vector<char32_t>> run = runOn(many(digit()), "12a");
  EXPECT_EQ(run.status, Status::ConsumedOk);
  EXPECT_EQ(run.value->size(), 2u);
  EXPECT_EQ(run.hints, (std::vector<std::set<ReportItem>>{{lab("digit")}}));
  // A hidden item leaves no group.
  EXPECT_TRUE(runOn(many(hidden(digit())), "12a").hints.empty());
  // An item that fails after consuming fails the whole.
  P<std::string> pair = keepRight(text("a"), text("b"));
  // Rounds at offsets 0 and 2 succeed, and the third takes "a" at 4 and fails at 5. The two
  // finished values do not rescue the parse.
  EXPECT_EQ(runOn(many(pair), "ababac").report, items(5, tok("c"), {tok("b")}));
  EXPECT_EQ(runOn(some(digit()), "x").report, items(0, tok("x"), {lab("digit")}));
  EXPECT_EQ(runOn(sepBy(digit(), text(",")), "1,2,3;").value->size(), 3u);
  // A separator commits to another element, so "x" after the comma is a failure at offset 2 and
  // not the end of a one-element list.
  EXPECT_EQ(runOn(sepBy(digit(), text(",")), "1,x").report, items(2, tok("x"), {lab("digit")}));
  // Two optionals are nested: the outer one says whether the run succeeded, the inner one whether
  // a digit was there.
  Trial<std::optional<char32_t>> absent = runOn(optionally(digit()), "x");
  EXPECT_EQ(absent.status, Status::EmptyOk);
  EXPECT_FALSE(absent.value->has_value());
  EXPECT_EQ(absent.hints, (std::vector<std::set<ReportItem>>{{lab("digit")}}));
}

TEST(CombinatorsTest, RepeatUntilReportsTheEndItemAtTheEndOfInput) {
  P<std::string> comment = keepRight(text("/*"), skipManyTill(anyCharacter<Counter>(), text("*/")));
  EXPECT_EQ(runOn(comment, "/* a */").status, Status::ConsumedOk);
  EXPECT_EQ(runOn(comment, "/**/").offset, 4u);
  Trial<std::string> open = runOn(comment, "/* a /");
  EXPECT_EQ(open.status, Status::ConsumedError);
  EXPECT_EQ(open.report, items(6, eoi(), {tok("*/")}));
  Trial<std::vector<char32_t>> collected = runOn(manyTill(letter(), character<Counter>(U'.')), "abc.");
  EXPECT_EQ(*collected.value, (std::vector<char32_t>{U'a', U'b', U'c'}));
  // At offset 2 the end and the item both fail without consuming, so their expected items are
  // merged.
  EXPECT_EQ(runOn(manyTill(letter(), character<Counter>(U'.')), "ab1").report,
            items(2, tok("1"), {tok("."), lab("letter")}));
}

TEST(CombinatorsTest, ManyBeforeKeepsTheRoundsOwnFailureOverTheEndTest) {
  // list = { "x" ";" } &("ab" "c"), each part under backtracking
  P<std::vector<std::string>> list =
      manyBefore(attempt(keepRight(text("x"), text(";"))), lookAhead(attempt(keepRight(text("ab"), text("c")))));
  // Two rounds take "x;x;". The end test then matches "abc" under look-ahead, so the offset stays
  // at 4 and the text is left for the next parser.
  Trial<std::vector<std::string>> ended = runOn(list, "x;x;abc");
  EXPECT_EQ(ended.status, Status::ConsumedOk);
  EXPECT_EQ(ended.value->size(), 2u);
  EXPECT_EQ(ended.offset, 4u);
  EXPECT_EQ(runOn(list, "abc").status, Status::EmptyOk);
  struct Row {
    std::string input;
    Status status;
    FailureReport report;
  };
  // Merging as choice does would keep the deeper report: "abd" would then complain about "d" at
  // offset 2 and expect "c", although the reader may simply have missed an "x". These rows pin
  // down which failure is kept, and that the status depends on whether an earlier round consumed
  // input.
  std::vector<Row> rows = {
      // The end test fails farther in: the round's failure stands alone.
      {"abd", Status::EmptyError, items(0, tok("a"), {tok("x")})},
      {"x;abd", Status::ConsumedError, items(2, tok("a"), {tok("x")})},
      // The round fails farther in: the end test's items, pending at its start, join.
      {"xq", Status::EmptyError, items(1, tok("q"), {tok(";"), tok("ab")})},
      // Both at one offset: merged as alternatives are, the longer unexpected run kept.
      {"qrs", Status::EmptyError, items(0, tok("qr"), {tok("ab"), tok("x")})},
      {"x;", Status::ConsumedError, items(2, eoi(), {tok("ab"), tok("x")})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    Trial<std::vector<std::string>> run = runOn(list, row.input);
    EXPECT_EQ(run.status, row.status);
    EXPECT_EQ(run.report, row.report);
  }
}

// ---- User state ----

TEST(CombinatorsTest, UserStateThreadsThroughSequencesAndRestartsInAlternatives) {
  P<Unit> twice = keepRight(bump(), bump());
  EXPECT_EQ(runOn(twice, "").user.value, 2);
  P<Unit> failing = keepRight(bump(), skip(text("x")));
  P<Unit> other = keepRight(bump(), skip(text("y")));
  // Both alternatives bump first. The result is 1 and not 2 because the second starts from the
  // state before the choice, not from what the failed one left.
  EXPECT_EQ(runOn(choice(failing, other), "y").user.value, 1);
  // The first alternative takes "y", bumps and fails on "z". attempt undoes the bump with the
  // offset, so only the bump of the second alternative counts.
  EXPECT_EQ(runOn(choice(attempt(keepRight(skip(text("y")), keepRight(bump(), skip(text("z"))))), bump()), "y").user.value,
            1);
  EXPECT_EQ(runOn(many(keepRight(digit(), bump())), "123").user.value, 3);
  P<int> read = map(getUser<Counter>(), [](Counter c) { return c.value; });
  // The read sees the bumped state, 5 + 1 = 6, so a change is visible to the very next parser in a
  // sequence.
  EXPECT_EQ(*runOn(keepRight(bump(), read), "", Counter{5}).value, 6);
}

TEST(CombinatorsTest, StepsFollowTheSequencingRule) {
  // Each call of s runs one parser and yields an empty optional when it fails; the body must then
  // return at once. Here the check looks at the outer optional, so a missing '+' does not stop the
  // body, but a failed step would.
  P<int> body = fromSteps<Counter, int>([](Steps<Counter>& s) -> std::optional<int> {
    if (!s(optionally(character<Counter>(U'+')))) return std::nullopt;
    std::optional<char32_t> d = s(digit());
    if (!d) return std::nullopt;
    s.setUser(Counter{static_cast<int>(*d - U'0')});
    return static_cast<int>(s.lineColumn().column);
  });
  Trial<int> ok = runOn(body, "+7");
  // "+7" takes two characters, so the column read after them is 3. The same steps set the counter
  // to 7.
  EXPECT_EQ(*ok.value, 3);
  EXPECT_EQ(ok.user.value, 7);
  // Steps pass hints on as keepRight does: the unused '+' joins the digit that failed at the same
  // place.
  EXPECT_EQ(runOn(body, "x").report, items(0, tok("x"), {tok("+"), lab("digit")}));
  EXPECT_EQ(runOn(body, "+x").status, Status::ConsumedError);
}

// ---- Recorded errors and recovery ----

// item = digit ";" newline; on failure the error is recorded and the rest of the line skipped.
P<std::optional<char32_t>> recoveringItem() {
  P<std::optional<char32_t>> item =
      map(keepLeft(digit(), keepRight(text(";"), text("\n"))), [](char32_t c) { return std::optional<char32_t>(c); });
  // The recovery itself needs a line feed. Where none is left, skipManyTill fails and the whole
  // item fails with it. The empty optional marks a line that was skipped, so a caller can tell it
  // from a parsed digit.
  return withRecovery(item, [](const Report& error) {
    return keepRight(recordError<Counter>(error),
                     as(skipManyTill(anyCharacter<Counter>(), text("\n")), std::optional<char32_t>()));
  });
}

TEST(CombinatorsTest, RecoveryRecordsTheErrorAndGoesOn) {
  // Line starts are at offsets 0, 3 and 6. "x" fails at 3 without consuming; on the last line the
  // digit at 6 is taken and ";" fails at 7.
  auto result =
      runParser(keepLeft(many(recoveringItem()), endOfInput<Counter>()), Counter{}, "t", "1;\nx;\n2x\n", 2);
  ASSERT_TRUE(result.value);
  // At the end of input a fourth round fails too, and its recovery finds no line feed. That round
  // ends the repetition, and the error it recorded is dropped, so three values and two errors
  // remain.
  EXPECT_EQ(result.value->size(), 3u);
  EXPECT_FALSE((*result.value)[1].has_value());
  EXPECT_FALSE((*result.value)[2].has_value());
  // The second error stands where the step failed, after the consumed digit.
  EXPECT_EQ(result.errors,
            (std::vector<FailureReport>{items(3, tok("x"), {lab("digit")}), items(7, tok("x"), {tok(";")})}));
}

TEST(CombinatorsTest, RecoveryWithoutLineEndLeavesNoRecordedError) {
  struct Row {
    std::string input;
    std::vector<FailureReport> errors;
  };
  // In both rows the recovery runs out of input, so the original error comes back as the final
  // one. It must appear once, not a second time as a recorded error.
  std::vector<Row> rows = {
      // The element failed without consuming: the repetition ends and end of input is expected too.
      {"1;\nx;", {items(3, tok("x"), {lab("digit"), eoi()})}},
      // The element failed after consuming: its error ends the parse.
      {"1;\n2x", {items(4, tok("x"), {tok(";")})}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    auto result = runParser(keepLeft(many(recoveringItem()), endOfInput<Counter>()), Counter{}, "t", row.input, 2);
    EXPECT_FALSE(result.value);
    EXPECT_EQ(result.errors, row.errors);
  }
}

TEST(CombinatorsTest, BacktrackingDropsErrorsRecordedSince) {
  P<Unit> recordThenFail = keepRight(recordError<Counter>(Report::message(0, "gone")), skip(text("zz")));
  // The first alternative takes "a", records an error and fails on "zz"; the second then succeeds
  // from the start. The leftover "b" is no error, since runParser does not demand the end of input
  // by itself.
  P<Unit> p = choice(attempt(keepRight(skip(text("a")), recordThenFail)), skip(text("a")));
  auto result = runParser(p, Counter{}, "t", "ab", 2);
  EXPECT_TRUE(result.ok());
  // Here the look-ahead succeeds, and the record is dropped all the same, because parsing goes on
  // from the state before it.
  auto peeked = runParser(lookAhead(keepRight(recordError<Counter>(Report::message(0, "gone")), skip(text("a")))),
                          Counter{}, "t", "ab", 2);
  EXPECT_TRUE(peeked.ok());
}

TEST(CombinatorsTest, RecordedErrorsBelongToTheStateThatRecordedThem) {
  // Two paths from one state each record an error; each state keeps its own, whichever ran last.
  ParseContext ctx("t", "ab", 2);
  // Calling run directly keeps the returned input state in hand, so that one state can be the
  // start of two separate paths. first and second both continue from start and share "common".
  InputState start = recordError<Counter>(Report::message(0, "common")).run(ctx, InputState{}, Counter{}).input;
  InputState first = recordError<Counter>(Report::message(0, "first")).run(ctx, start, Counter{}).input;
  InputState second = recordError<Counter>(Report::message(1, "second")).run(ctx, start, Counter{}).input;
  InputState later = recordError<Counter>(Report::message(1, "later")).run(ctx, first, Counter{}).input;
  // Read after second has run: "second" must not show up here. Within one state the latest record
  // comes first.
  EXPECT_EQ(ctx.recordedErrors(first), (std::vector<FailureReport>{messages(0, {"first"}), messages(0, {"common"})}));
  EXPECT_EQ(ctx.recordedErrors(second), (std::vector<FailureReport>{messages(1, {"second"}), messages(0, {"common"})}));
  EXPECT_EQ(ctx.recordedErrors(later), (std::vector<FailureReport>{messages(1, {"later"}), messages(0, {"first"}),
                                                                   messages(0, {"common"})}));
  EXPECT_TRUE(ctx.recordedErrors(InputState{}).empty());
}

TEST(CombinatorsTest, ErrorsAreOrderedByOffsetThenFinalFirstThenLatestRecorded) {
  // Recorded in the order 1, 0, 1, followed by a final failure at offset 1. "early" moves to the
  // front by its offset; at offset 1 the final failure leads, then "second", then "first".
  P<Unit> p = keepRight(recordError<Counter>(Report::message(1, "first")),
                        keepRight(recordError<Counter>(Report::message(0, "early")),
                                  keepRight(recordError<Counter>(Report::message(1, "second")),
                                            keepRight(skip(text("a")), skip(text("b"))))));
  auto result = runParser(p, Counter{}, "t", "ax", 2);
  EXPECT_EQ(result.errors, (std::vector<FailureReport>{messages(0, {"early"}), items(1, tok("x"), {tok("b")}),
                                                       messages(1, {"second"}), messages(1, {"first"})}));
  // Recorded errors fail a parse that succeeded.
  auto recorded = runParser(keepRight(recordError<Counter>(Report::message(0, "r")), pure<Counter>(Unit{})), Counter{}, "t",
                            "", 2);
  // A value alone does not mean a clean parse: callers that care about recorded errors have to ask
  // ok().
  EXPECT_TRUE(recorded.value);
  EXPECT_FALSE(recorded.ok());
}

TEST(CombinatorsTest, RecoveredSuccessKeepsHintsOnlyAfterAnEmptyFailureAtItsEnd) {
  auto recoverWith = [](P<Unit> recovery) {
    return withRecovery(skip(character<Counter>(U'a')), [recovery](const Report&) { return recovery; });
  };
  // The recovery succeeds where "a" had failed, so "a" is still something that could have stood at
  // this offset and stays as a hint.
  Trial<Unit> empty = runOn(recoverWith(pure<Counter>(Unit{})), "x");
  EXPECT_EQ(empty.status, Status::EmptyOk);
  EXPECT_EQ(empty.hints, (std::vector<std::set<ReportItem>>{{tok("a")}}));
  // Skipping "x" moves to offset 1, where the missing "a" no longer applies.
  Trial<Unit> consumed = runOn(recoverWith(skip(anyCharacter<Counter>())), "x");
  EXPECT_EQ(consumed.status, Status::ConsumedOk);
  EXPECT_TRUE(consumed.hints.empty());
  // When the recovery fails as well, the report is that of the original parser: it expects "a" and
  // says nothing of "q".
  Trial<Unit> failed = runOn(recoverWith(skip(text("q"))), "x");
  EXPECT_EQ(failed.report, items(0, tok("x"), {tok("a")}));
}

// ---- Case-insensitive fixed string ----

TEST(CombinatorsTest, FixedStringIgnoringCaseYieldsTheInputAsWritten) {
  struct Row {
    std::string expected;
    std::string input;
    std::optional<std::string> value;
  };
  // Comparison reaches beyond ASCII: both lower-case sigmas match the capital one, and ß matches
  // its capital form. The value is taken from the input, so the spelling used there is not lost.
  std::vector<Row> rows = {
      {"op_", "OP_DUP", "OP_"}, {"op_", "Op_x", "Op_"}, {"op_", "op_", "op_"},
      {"σς", "ΣΣ", "ΣΣ"},       {"ß", "ẞ", "ẞ"},        {"op_", "OPX", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    Trial<std::string> run = runOn(fixedStringIgnoringCase<Counter>(row.expected), row.input);
    EXPECT_EQ(run.value, row.value);
  }
  // The expected item keeps the spelling given to the parser, the unexpected one that of the
  // input, cut to the same length.
  EXPECT_EQ(runOn(fixedStringIgnoringCase<Counter>("op_"), "OPX").report, items(0, tok("OPX"), {tok("op_")}));
  EXPECT_EQ(runOn(fixedStringIgnoringCase<Counter>("op_"), "O").report, items(0, tok("O"), {tok("op_")}));
}

// ---- Positions ----

TEST(CombinatorsTest, PositionsCountCodePointsWithTabStops) {
  struct Row {
    std::string input;
    LineColumn at;
  };
  // With tab width 2 the stops are columns 1, 3, 5 and so on: a tab at column 2 leads to 3, one at
  // column 3 leads to 5. A lone carriage return takes one column, and just the line feed starts a
  // new line.
  std::vector<Row> rows = {
      {"\t", {1, 3}},   {"a\t", {1, 3}}, {"ab\t", {1, 5}},   {"\t\t", {1, 5}},
      {"\r", {1, 2}},   {"\r\n", {2, 1}}, {"é€😀", {1, 4}}, {"ab\ncd\n", {3, 1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    P<LineColumn> p = keepRight(skip(takeWhile<Counter>([](char32_t) { return true; })), getLineColumn<Counter>());
    Trial<LineColumn> run = runOn(p, row.input);
    EXPECT_EQ(*run.value, row.at);
    // The offset follows the same unit: three code points for "é€😀", however many bytes they take.
    EXPECT_EQ(run.offset, codePointCount(row.input));
  }
}

// ---- Deep nesting ----

// nested = "(" nested ")" | "x"
const P<Unit>& nested() {
  // deferred gets the function itself and not its result. Calling nested() here would enter the
  // initialization of this static a second time while it is still running.
  static const P<Unit> parser = choice(skip(between(text("("), text(")"), deferred(nested))), skip(text("x")));
  return parser;
}

TEST(CombinatorsTest, NestingBeyondTheStackFailsWithAMessage) {
  std::string shallow = std::string(200, '(') + "x" + std::string(200, ')');
  EXPECT_TRUE(runParser(nested(), Counter{}, "t", shallow, 2).ok());
  // A stray ")" after balanced text is a matter of input, not of depth, so the flag must stay
  // clear.
  EXPECT_FALSE(runParser(nested(), Counter{}, "t", shallow + ")", 2).nestingTooDeep);
  std::string deep = std::string(2'000'000, '(') + "x";
  auto result = runParser(nested(), Counter{}, "t", deep, 2);
  EXPECT_TRUE(result.nestingTooDeep);
  // The depth at which parsing gives up depends on the stack available, so only bounds are
  // checked, not an exact offset.
  EXPECT_GT(result.offset, 0u);
  EXPECT_LT(result.offset, deep.size());
  // Where the parser stopped, in lines and columns as a report shows them.
  EXPECT_EQ(lineColumnAt(deep, result.offset, 2), (LineColumn{1, result.offset + 1}));
  EXPECT_EQ(lineColumnAt("a\n\tb", 3, 2), (LineColumn{2, 3}));
  // An offset beyond the end is held at the end: 10 in a text of two characters gives column 3.
  EXPECT_EQ(lineColumnAt("ab", 10, 2), (LineColumn{1, 3}));
  ASSERT_EQ(result.errors.size(), 1u);
  const auto* message = std::get_if<MessageReport>(&result.errors[0]);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->messages, std::set<std::string>{std::string(nestingTooDeepMessage)});
}

// ---- Costs ----

TEST(CombinatorsTest, ChoiceOverManyFailedAlternativesStaysLinear) {
  // Every failed alternative leaves one hint group. Adding a group must not copy the earlier ones: with
  // copying, this run takes half a minute instead of a blink (the parse benchmark measures speed).
  std::vector<P<Unit>> alternatives;
  // Each text fails at offset 0 on "zz", so all of them reach the hints; the pure added below
  // turns the run into a success and adds no group.
  for (int i = 0; i < 20000; ++i) alternatives.push_back(skip(text("k" + std::to_string(i))));
  alternatives.push_back(pure<Counter>(Unit{}));
  P<Unit> choose = label("keyword", choiceOf<Counter, Unit>(alternatives));
  Trial<Unit> run = runOn(choose, "zz");
  ASSERT_EQ(run.hints.size(), 20000u);
  EXPECT_EQ(run.hints.front(), std::set<ReportItem>{lab("keyword")});
  EXPECT_EQ(run.hints.back(), std::set<ReportItem>{tok("k19999")});
}

TEST(CombinatorsTest, SharedUnionsAreMaterializedOnce) {
  // Each union holds the previous one twice; walking it by paths would take 2^64 steps.
  ItemSet set = ItemSet::of(lab("0"));
  // Starting from "0", each step adds one label, so 64 steps give 65 distinct elements however
  // often the sets are shared.
  for (int i = 1; i <= 64; ++i) set = ItemSet::unite(set, ItemSet::unite(ItemSet::of(lab(std::to_string(i))), set));
  EXPECT_EQ(set.elements().size(), 65u);
}

// ---- Rendering ----

TEST(CombinatorsTest, ItemTextsNameCharacters) {
  struct Row {
    ReportItem item;
    std::string text;
  };
  // A single character with a name prints as that name, other single characters in single quotes.
  // Longer runs go in double quotes, with named characters in angle brackets. "\r\n" is one unit
  // with its own name, while "\n\r" is not. The null row builds its string by length, since a
  // literal would end at the null.
  std::vector<Row> rows = {
      {tok(" "), "space"},           {tok("\n"), "newline"},          {tok("\t"), "tab"},
      {tok(std::string(1, '\0')), "null"}, {tok("\x7f"), "delete"},  {tok("\u00a0"), "non-breaking space"},
      {tok("\x1b"), "escape"},       {tok("x"), "'x'"},               {tok("'"), "'''"},
      {tok("é"), "'é'"},             {tok("\r\n"), "crlf newline"},   {tok("ab c"), "\"ab c\""},
      {tok("a\tb"), "\"a<tab>b\""},  {tok("\n\r"), "\"<newline><carriage return>\""},
      {lab("letter"), "letter"},     {eoi(), "end of input"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(itemText(row.item), row.text);
  }
}

TEST(CombinatorsTest, RendersOneBlockWithLineAndCarets) {
  std::string source = std::string(11, '\n') + "    int 9x = 1;\n";
  std::size_t offset = 11 + 8;
  std::string expected =
      "demo.tarnex:12:9:\n"
      "   |\n"
      "12 |     int 9x = 1;\n"
      "   |         ^\n"
      "unexpected '9'\n"
      "expecting '_' or letter\n";
  EXPECT_EQ(renderFailureReports("demo.tarnex", source, {items(offset, tok("9"), {tok("_"), lab("letter")})}, 2),
            expected);
}

TEST(CombinatorsTest, RendersCaretsAndShownLinesByTheRules) {
  struct Row {
    std::string name;
    std::string source;
    FailureReport error;
    std::string expected;
  };
  std::string ten = "abcdefghij\n";
  std::vector<Row> rows = {
      {"end after line feed", "ab\n", items(3, eoi(), {tok(";")}),
       "t:2:1:\n  |\n2 | <empty line>\n  | ^\nunexpected end of input\nexpecting ';'\n"},
      {"tab shown as two spaces", "a\tb", items(2, tok("b"), {}),
       "t:1:3:\n  |\n1 | a  b\n  |   ^\nunexpected 'b'\n"},
      {"run clipped at line end", ten, items(9, tok("j\nxyz"), {}),
       "t:1:10:\n  |\n1 | abcdefghij\n  |          ^^\nunexpected \"j<newline>xyz\"\n"},
      {"run within the line", ten, items(2, tok("cde"), {lab("x"), lab("y"), lab("z")}),
       "t:1:3:\n  |\n1 | abcdefghij\n  |   ^^^\nunexpected \"cde\"\nexpecting x, y, or z\n"},
      {"line 100", std::string(99, '\n') + "x", items(99, tok("x"), {}),
       "t:100:1:\n    |\n100 | x\n    | ^\nunexpected 'x'\n"},
      {"messages in order", "ab", messages(1, {"zeta", "alpha"}), "t:1:2:\n  |\n1 | ab\n  |  ^\nalpha\nzeta\n"},
      {"no items", "ab", items(0, std::nullopt, {}), "t:1:1:\n  |\n1 | ab\n  | ^\nunknown parse error\n"},
      {"expected only", "ab", items(0, std::nullopt, {tok("a")}), "t:1:1:\n  |\n1 | ab\n  | ^\nexpecting 'a'\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(renderFailureReports("t", row.source, {row.error}, 2), row.expected);
  }
}

TEST(CombinatorsTest, RendersSeveralBlocksInOffsetOrder) {
  std::string source = "x\ny\n";
  // The message at offset 0 is given last but printed before the report at offset 2. It follows
  // the other report at offset 0 and keeps a block of its own: rendering sorts, but does not
  // merge.
  std::vector<FailureReport> errors = {items(0, tok("x"), {}), items(2, tok("y"), {}), messages(0, {"m"})};
  std::string expected =
      "t:1:1:\n  |\n1 | x\n  | ^\nunexpected 'x'\n"
      "\n"
      "t:1:1:\n  |\n1 | x\n  | ^\nm\n"
      "\n"
      "t:2:1:\n  |\n2 | y\n  | ^\nunexpected 'y'\n";
  EXPECT_EQ(renderFailureReports("t", source, errors, 2), expected);
}

TEST(CombinatorsTest, ExpectedTextsAreSortedAndDeduplicatedByTheirText) {
  // tok("b") and lab("'b'") are distinct in the set and become equal once turned into text, so
  // duplicates have to be removed after that step. Sorting by text puts the quote before the
  // letters.
  std::string rendered = renderFailureReports("t", "a", {items(0, std::nullopt, {tok("b"), lab("'b'"), lab("a"), eoi()})}, 2);
  EXPECT_EQ(rendered, "t:1:1:\n  |\n1 | a\n  | ^\nexpecting 'b', a, or end of input\n");
}

}  // namespace
}  // namespace tarnex
