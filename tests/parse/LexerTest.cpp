/*
 * Runs the token parsers of the lexer on short texts and checks the value, the offset where
 * reading stopped, whether input was consumed, and the error report. Most tests are tables of rows
 * driven through runOn, with failures shortened by brief so that a report fits on one line. The
 * parser state carries the token ends, a map from the position after the white space behind a
 * token to the position where the token's own text ended. Whether a failure consumed input matters
 * as much as its message, because it decides if a later alternative may still be tried.
 */
#include "parse/Lexer.hpp"
#include "helpers/ParserRun.hpp"
#include "parse/Parser.hpp"
#include "syntax/Keywords.hpp"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace tarnex {
namespace {

// The position and message lines of a rendered report, as "line:column: line; line".
std::string brief(const std::string& rendered) {
  // A rendered report starts with "t:1:5:", then has three lines that show the source, then the
  // messages. Cutting after the first colon drops the name, which therefore must not contain a
  // colon itself. With the messages "unexpected '9'" and "expecting '_' or letter" the result is
  // "1:5: unexpected '9'; expecting '_' or letter".
  std::istringstream lines(rendered);
  std::string line;
  std::getline(lines, line);
  std::string out = line.substr(line.find(':') + 1);
  out.pop_back();
  out += ":";
  // Skips the empty gutter line, the source line and the caret line.
  for (int skipped = 0; skipped < 3; ++skipped) std::getline(lines, line);
  bool first = true;
  while (std::getline(lines, line)) {
    out += first ? " " : "; ";
    out += line;
    first = false;
  }
  return out;
}

// One run of a token parser from the start of a text (named "t") and the initial state.
template <class T>
using Attempt = testutil::ParserRun<ParserState, T>;

using testutil::runOn;

// The brief form of the report of a failed run.
template <class T>
std::string briefOf(const Attempt<T>& run) {
  return brief(run.rendered());
}

// The report of `parser` on `text`, or "ok" after a success.
template <class T>
std::string reportOf(const ParserOf<T>& parser, std::string_view text) {
  // Success hides the value and the offset, so this suits tests that care about the message alone.
  Attempt<T> result = runOn(parser, text);
  return result.ok() ? "ok" : briefOf(result);
}

// The name "t" takes part in comparisons of positions, so it must be the name under which runOn
// parses.
SourcePos at(std::uint32_t line, std::uint32_t column) { return SourcePos{"t", line, column}; }

using Ends = std::vector<std::pair<SourcePos, SourcePos>>;

// A probe that always fails where it stands without consuming, expecting "#": shows the hints left
// by the parser before it.
ParserOf<Unit> probe() { return skip(matchString("#")); }

// The value of the token is dropped and the probe fails directly behind it. Hints from the token
// show up in the report only if nothing was consumed after they were left, which is how the tests
// tell "x$" from "x $".
template <class T>
ParserOf<Unit> thenProbe(ParserOf<T> token) {
  return keepRight(skip(std::move(token)), probe());
}

// ---- Token ends ----

TEST(LexerTest, LexemeRecordsTheTokenEndUnderThePositionAfterTheSkip) {
  // In "x  ;" the name ends at 1:2 and the skip at 1:4, so the entry is 1:4 to 1:2. The semicolon
  // has nothing behind it, so its key and its end are both 1:5. In the row with a tab, the tab
  // stands in column 2 and the next stop is column 3, so it advances by a single column.
  struct Row {
    std::string text;
    Ends ends;
  };
  std::vector<Row> rows = {
      {"x;", {{at(1, 2), at(1, 2)}, {at(1, 3), at(1, 3)}}},
      {"x  ;", {{at(1, 4), at(1, 2)}, {at(1, 5), at(1, 5)}}},
      {"x // c\n  ;", {{at(2, 3), at(1, 2)}, {at(2, 4), at(2, 4)}}},
      {"x /* a\nb */;\n", {{at(2, 5), at(1, 2)}, {at(3, 1), at(2, 6)}}},
      {"x\t;", {{at(1, 3), at(1, 2)}, {at(1, 4), at(1, 4)}}},
  };
  // Both tokens must be lexemes: the entries are written by lexeme, not by the token parsers
  // themselves.
  ParserOf<Unit> p = keepRight(skip(lexeme(identifier())), punct(Punct::Semi));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    Attempt<Unit> result = runOn(p, row.text);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.user.tokenEnds.entries(), row.ends);
  }
  // White space up to the end of the text: the key is the end-of-text position.
  EXPECT_EQ(runOn(lexeme(identifier()), "x  \n ").user.tokenEnds.entries(), (Ends{{at(2, 2), at(1, 2)}}));
}

// An empty token ends where it starts, so its key and value are equal. On "x  " the first lexeme
// records 1:4 to 1:2; the empty one then stands at 1:4 and overwrites that entry with 1:4 to 1:4.
// Two entries under one key cannot exist.
TEST(LexerTest, LexemeOfNothingRecordsTheCurrentPositionAndReplaces) {
  ParserOf<Unit> nothing = lexeme(pure<ParserState>(Unit{}));
  EXPECT_EQ(runOn(keepRight(skip(lexeme(matchString("x"))), nothing), "x").user.tokenEnds.entries(),
            (Ends{{at(1, 2), at(1, 2)}}));
  EXPECT_EQ(runOn(keepRight(skip(lexeme(matchString("x"))), nothing), "x  ").user.tokenEnds.entries(),
            (Ends{{at(1, 4), at(1, 4)}}));
}

TEST(LexerTest, FailedAlternativeLeavesNoTokenEnd) {
  ParserOf<Unit> named = skip(lexeme(identifier()));
  // The first branch reads two names and fails at "z", where it wants a semicolon. Without attempt
  // that failure would count as consumed and choice would not go on to the second branch.
  ParserOf<Unit> p = choice(attempt(keepRight(named, keepRight(named, punct(Punct::Semi)))), keepRight(named, named));
  Attempt<Unit> result = runOn(p, "x y z");
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.user.tokenEnds.entries(), (Ends{{at(1, 3), at(1, 2)}, {at(1, 5), at(1, 4)}}));
  // A failed `lexeme` hands back no state at all; the skip's failure is a consumed-error.
  Attempt<std::string> open = runOn(lexeme(identifier()), "x /* open");
  EXPECT_FALSE(open.ok());
  EXPECT_TRUE(open.consumed());
  EXPECT_EQ(briefOf(open), "1:10: unexpected end of input; expecting \"*/\"");
}

// An insert returns a new map and leaves the one it was called on unchanged, which lets a parser
// go back to an earlier state without undoing anything. The test keeps each version alive and
// looks at the old ones after the later inserts.
TEST(LexerTest, TokenEndsIsAPersistentOrderedMap) {
  TokenEnds empty;
  TokenEnds one = empty.insert(at(1, 5), at(1, 2));
  TokenEnds two = one.insert(at(2, 1), at(1, 9));
  TokenEnds replaced = two.insert(at(2, 1), at(2, 1));
  // One insert adds the key 1:3 and the other replaces the value of 1:5, so this version has three
  // entries and not four.
  TokenEnds earlier = replaced.insert(at(1, 3), at(1, 1)).insert(at(1, 5), at(1, 4));
  TokenEnds otherName = earlier.insert(SourcePos{"a", 9, 9}, SourcePos{"a", 9, 8});
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(one.size(), 1u);
  EXPECT_EQ(two.find(at(2, 1)), at(1, 9));
  EXPECT_EQ(replaced.find(at(2, 1)), at(2, 1));
  // The second insert under 2:1 replaced the value, so the size stays at two.
  EXPECT_EQ(replaced.size(), 2u);
  EXPECT_EQ(earlier.find(at(1, 5)), at(1, 4));
  // The older version still gives 1:2 here although the newer one maps the same key to 1:4.
  EXPECT_EQ(replaced.find(at(1, 5)), at(1, 2));
  EXPECT_EQ(earlier.find(at(1, 4)), std::nullopt);
  EXPECT_EQ(earlier.entries(), (Ends{{at(1, 3), at(1, 1)}, {at(1, 5), at(1, 4)}, {at(2, 1), at(2, 1)}}));
  // Keys are ordered by name before line and column: "a" at 9:9 comes ahead of "t" at 1:3.
  EXPECT_EQ(otherName.entries().front(), (std::pair{SourcePos{"a", 9, 9}, SourcePos{"a", 9, 8}}));
  // Line and column 1:5 exist under "t", so a miss here shows that the name belongs to the key.
  EXPECT_EQ(otherName.find(SourcePos{"u", 1, 5}), std::nullopt);
  EXPECT_EQ(otherName.size(), 4u);
  // Equality goes by content: the two maps come from separate inserts and still compare equal.
  EXPECT_EQ(earlier, replaced.insert(at(1, 3), at(1, 1)).insert(at(1, 5), at(1, 4)));
  EXPECT_FALSE(earlier == replaced);
}

// The keys arrive in ascending order, as they do when a text is read from front to back. Snapshots
// are taken after 1000, 2000 and 3000 inserts, and the first of them must not see what was added
// later.
TEST(LexerTest, TokenEndsHoldsManyEntriesInOrder) {
  TokenEnds map;
  std::vector<TokenEnds> versions;
  for (std::size_t i = 1; i <= 3000; ++i) {
    map = map.insert(at(i, 1), at(i, 2));
    if (i % 1000 == 0) versions.push_back(map);
  }
  for (std::size_t i = 1; i <= 3000; i += 7) EXPECT_EQ(map.find(at(i, 1)), at(i, 2));
  EXPECT_EQ(map.find(at(3001, 1)), std::nullopt);
  // 5:2 was stored as a value under 5:1, so looking it up as a key must find nothing.
  EXPECT_EQ(map.find(at(5, 2)), std::nullopt);
  EXPECT_EQ(versions[0].size(), 1000u);
  EXPECT_EQ(versions[0].find(at(1500, 1)), std::nullopt);
  Ends entries = map.entries();
  ASSERT_EQ(entries.size(), 3000u);
  EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end()));
}

// ---- White space and comments ----

TEST(LexerTest, SpaceConsumerSkipsWhiteSpaceAndComments) {
  struct Row {
    std::string text;
    std::size_t stop;  // offset where the skip stops
  };
  std::vector<Row> rows = {
      {"", 0},
      {"x", 0},
      {"  \t\n x", 5},
      {"/ x", 0},
      {"// c", 4},
      {"//c\r\nx", 5},
      {"/* a /* b */ c", 13},
      {"/**/x", 4},
      {"/* a\n\n*/x", 8},
      {" // a\n /* b */ // c\n\tx", 21},
      {"\v\f\u00a0\u3000\u2000\u200a\u202f\u205f\u1680x", 9},
      {"\u0085", 0},
      {"\u2028", 0},
      {"\u2029", 0},
      {"\ufeff", 0},
      {"\u180e", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    Attempt<Unit> result = runOn(spaceConsumer(), row.text);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.offset, row.stop);
    // Skipping nothing is a success without consumption, so the skip can stand before any token
    // without committing the parser.
    EXPECT_EQ(result.consumed(), row.stop > 0);
    // The skip on its own writes no token end; that is left to lexeme.
    EXPECT_TRUE(result.user.tokenEnds.empty());
  }
}

TEST(LexerTest, SpaceConsumerAddsNothingToReports) {
  EXPECT_EQ(reportOf(keepRight(spaceConsumer(), probe()), "x"), "1:1: unexpected 'x'; expecting '#'");
  EXPECT_EQ(reportOf(keepRight(spaceConsumer(), probe()), " // c\n x"), "2:2: unexpected 'x'; expecting '#'");
  EXPECT_EQ(reportOf(keepRight(spaceConsumer(), probe()), "\u2028"), "1:1: unexpected '\u2028'; expecting '#'");
  Attempt<Unit> open = runOn(spaceConsumer(), "a /*/");
  EXPECT_EQ(briefOf(runOn(keepRight(skip(matchString("a")), spaceConsumer()), "a /*/")),
            "1:6: unexpected end of input; expecting \"*/\"");
  EXPECT_TRUE(open.ok());  // nothing to skip before the "a"
}

// Counts over the whole code point range, so a character added to the class fails here even if no
// row of another test names it.
TEST(LexerTest, WhiteSpaceIsExactlyTheTwentyTwoCharacters) {
  std::size_t count = 0;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) count += isWhiteSpace(cp) ? 1 : 0;
  EXPECT_EQ(count, 22u);
}

// ---- Fixed texts ----

TEST(LexerTest, FixedTextTokensFailWithoutConsuming) {
  // The unexpected part of the report is as long as the text that was wanted, or shorter at the
  // end of the input. "*a**" against three stars therefore shows "*a*", and "0b1" against "0x"
  // shows "0b". Since nothing is consumed even when the first character matches, another token can
  // be tried at the same place.
  struct Row {
    std::string name;
    ParserOf<Unit> parser;
    std::string text;
    std::string report;
  };
  std::vector<Row> rows = {
      {"semi before brace", punct(Punct::Semi), "}", "1:1: unexpected '}'; expecting ';'"},
      {"semi at end", punct(Punct::Semi), "", "1:1: unexpected end of input; expecting ';'"},
      {"hex prefix", skip(rawPunct(Punct::HexPrefix)), "0b1", "1:1: unexpected \"0b\"; expecting \"0x\""},
      {"hex prefix, one zero", skip(rawPunct(Punct::HexPrefix)), "0", "1:1: unexpected '0'; expecting \"0x\""},
      {"two stars", codeSeparatorToken(), "**", "1:1: unexpected \"**\"; expecting \"***\""},
      {"star letter stars", codeSeparatorToken(), "*a**", "1:1: unexpected \"*a*\"; expecting \"***\""},
      {"bytes open", skip(rawPunct(Punct::BytesOpen)), "B'0a'", "1:1: unexpected \"B'\"; expecting \"b'\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Attempt<Unit> result = runOn(row.parser, row.text);
    EXPECT_FALSE(result.consumed());
    EXPECT_EQ(briefOf(result), row.report);
  }
}

// Longer runs are treated differently by token. The code separator swallows further stars, so
// "*****" is one token of five, but a space ends the run and "*** *" stops at 4. Punctuation takes
// just its own text: "==" gives up one "=" and the rest stays for the next parser.
TEST(LexerTest, FixedTextTokensTakeExactlyTheirText) {
  struct Row {
    std::string name;
    ParserOf<Unit> parser;
    std::string text;
    std::size_t stop;
  };
  std::vector<Row> rows = {
      {"five stars", codeSeparatorToken(), "*****;", 5},
      {"three stars and a spaced star", codeSeparatorToken(), "*** *", 4},
      {"equals of ==", punct(Punct::Equals), "==", 1},
      {"one parenthesis", skip(lexeme(rawPunct(Punct::LParen))), "((", 1},
      {"dot before letter", punct(Punct::Dot), ".x", 1},
      {"comma and comment", punct(Punct::Comma), ", /* c */ x", 10},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Attempt<Unit> result = runOn(row.parser, row.text);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.offset, row.stop);
  }
  // The stars leave "*" as a hint unless white space follows.
  EXPECT_EQ(reportOf(thenProbe(codeSeparatorToken()), "***x"), "1:4: unexpected 'x'; expecting '#' or '*'");
  // The space was consumed behind the stars, so the hint for a further star is gone.
  EXPECT_EQ(reportOf(thenProbe(codeSeparatorToken()), "*** x"), "1:5: unexpected 'x'; expecting '#'");
}

// ---- Operators ----

TEST(LexerTest, OperatorsReadTheirTextUnderTheLabelOperator) {
  struct Row {
    std::string name;
    ParserOf<std::string> parser;
    std::string text;
    std::string report;  // "ok" or the brief report
    // Failing rows leave the last two members at their defaults, which states that they consume
    // nothing.
    std::size_t stop = 0;
    bool consumed = false;
  };
  std::vector<Row> rows = {
      {"strict & before &&", operatorSymbolStrict("&"), "&&", "1:2: unexpected '&'"},
      {"plain && there", operatorSymbol("&&"), "&&", "ok", 2, true},
      {"strict & and a space", operatorSymbolStrict("&"), "& x", "ok", 2, true},
      {"strict < before <=", operatorSymbolStrict("<"), "<=", "1:2: unexpected '='"},
      {"strict + before (", operatorSymbolStrict("+"), "+(", "1:2: unexpected '('"},
      {"strict + spaced (", operatorSymbolStrict("+"), "+ (", "ok", 2, true},
      {"strict + before letter", operatorSymbolStrict("+"), "+a", "ok", 1, true},
      {"strict + before digit", operatorSymbolStrict("+"), "+1", "ok", 1, true},
      {"strict + before comment", operatorSymbolStrict("+"), "+/* c */", "1:2: unexpected '/'"},
      {"strict > at end", operatorSymbolStrict(">"), ">", "ok", 1, true},
      {"strict | before line feed", operatorSymbolStrict("|"), "|\nx", "ok", 2, true},
      {"strict | before tab", operatorSymbolStrict("|"), "|\tx", "ok", 2, true},
      {"strict | before no-break space", operatorSymbolStrict("|"), "|\u00a0x", "ok", 2, true},
      {"strict & before _", operatorSymbolStrict("&"), "&_", "1:2: unexpected '_'"},
      {"strict < on a letter", operatorSymbolStrict("<"), "a", "1:1: unexpected 'a'; expecting operator"},
      {"plain && on & space", operatorSymbol("&&"), "& ", "1:1: unexpected \"& \"; expecting operator"},
      {"plain == at end", operatorSymbol("=="), "", "1:1: unexpected end of input; expecting operator"},
      {"plain << of <<<", operatorSymbol("<<"), "<<<", "ok", 2, true},
      {"plain - of --", operatorSymbol("-"), "--", "ok", 1, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Attempt<std::string> result = runOn(row.parser, row.text);
    EXPECT_EQ(result.ok() ? "ok" : briefOf(result), row.report);
    EXPECT_EQ(result.consumed(), row.consumed);
    if (result.ok()) {
      EXPECT_EQ(result.offset, row.stop);
      // An accepted operator is a lexeme and records one token end, even when no white space
      // follows.
      EXPECT_EQ(result.user.tokenEnds.size(), 1u);
    }
  }
}

// operatorChar is used as a check on what follows: it fails on an operator character and otherwise
// succeeds without consuming, also at the end of the text.
TEST(LexerTest, OperatorCharacterIsPunctuationOrSymbol) {
  std::string ascii = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
  // Guards the escaped literal above: ASCII has 15, 7, 6 and 4 punctuation characters in its four
  // ranges, 32 in total.
  ASSERT_EQ(ascii.size(), 32u);
  for (char c : ascii) {
    SCOPED_TRACE(std::string(1, c));
    EXPECT_EQ(reportOf(operatorChar(), std::string(1, c)), "1:1: unexpected '" + std::string(1, c) + "'");
  }
  for (std::string text : {"", "a", "Z", "7", " ", "\t", "\u0301", "\u00a0", "\u2028"}) {
    SCOPED_TRACE(text);
    Attempt<Unit> result = runOn(operatorChar(), text);
    EXPECT_TRUE(result.ok());
    EXPECT_FALSE(result.consumed());
  }
  // The symbol class reaches beyond ASCII, here to the multiplication sign and the euro sign.
  EXPECT_TRUE(isOperatorChar(U'\u00d7'));
  EXPECT_TRUE(isOperatorChar(U'\u20ac'));
  EXPECT_FALSE(isOperatorChar(0x1F910));  // assigned after 7.0.0
  EXPECT_TRUE(isOperatorChar(0x1F600));
}

// ---- Names and keywords ----

TEST(LexerTest, IdentifiersReadTheLongestName) {
  // A name starts with a letter or an underscore and goes on through letters, marks, numbers of
  // any script and underscores. A reserved word is refused only as the whole name, and case
  // counts, so "iffy", "if_" and "IF" are ordinary names. Reading stops at the first other
  // character: "x-y" gives "x".
  struct Row {
    std::string text;
    std::string name;
  };
  std::vector<Row> rows = {
      {"_", "_"},         {"_1", "_1"},     {"a_b_", "a_b_"}, {"__", "__"},     {"x9", "x9"},
      {"iffy", "iffy"},   {"if_", "if_"},   {"ifs", "ifs"},   {"int8", "int8"}, {"If", "If"},
      {"IF", "IF"},       {"asm", "asm"},   {"bool", "bool"}, {"PubKey", "PubKey"},
      {"SigHashPreimage", "SigHashPreimage"}, {"x$", "x"},    {"x-y", "x"},     {"é\u0301²", "é\u0301²"},
      {"αβγ", "αβγ"},     {"中文", "中文"}, {"x\u0661\uff11", "x\u0661\uff11"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    Attempt<std::string> result = runOn(identifier(), row.text);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(*result.value, row.name);
    // The bare identifier skips no white space and records no token end; callers wrap it in lexeme
    // for both.
    EXPECT_TRUE(result.user.tokenEnds.empty());
  }
}

// The keyword message stands behind the word, at 1:3 for "if", because the whole word must be read
// before it can be refused. The run still counts as unconsumed, so an alternative that wants the
// keyword can start again at its first letter. Digits, marks and the Roman numeral U+2160 may
// continue a name but cannot begin one.
TEST(LexerTest, IdentifierFailuresConsumeNothing) {
  struct Row {
    std::string text;
    std::string report;
  };
  std::vector<Row> rows = {
      {"9x", "1:1: unexpected '9'; expecting '_' or letter"},
      {"", "1:1: unexpected end of input; expecting '_' or letter"},
      {"\u0301a", "1:1: unexpected '\u0301'; expecting '_' or letter"},
      {"\u2160", "1:1: unexpected '\u2160'; expecting '_' or letter"},
      {"if", "1:3: keyword \"if\" cannot be an identifier"},
      {"this.x", "1:5: keyword \"this\" cannot be an identifier"},
      {"auto ", "1:5: keyword \"auto\" cannot be an identifier"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    Attempt<std::string> result = runOn(identifier(), row.text);
    EXPECT_FALSE(result.consumed());
    EXPECT_EQ(briefOf(result), row.report);
  }
  for (std::string_view word : reservedWords) {
    SCOPED_TRACE(word);
    EXPECT_FALSE(runOn(identifier(), std::string(word)).ok());
  }
}

// The language refuses these 19 words as names and no other keyword: "asm", "bool" and the capitalised type
// names are names, the type words "int" and "bytes" are not.
TEST(LexerTest, IdentifierRefusesExactlyTheReservedKeywords) {
  const std::set<std::string_view> refused = {"contract", "constructor", "public", "static", "if",   "else",   "require",
                                              "exit",     "true",        "false",  "int",    "bytes", "loop", "function",
                                              "return",   "new",         "import", "this",   "auto"};
  // Compared as sets, so the order of reservedWords does not matter.
  EXPECT_EQ(std::set<std::string_view>(reservedWords.begin(), reservedWords.end()), refused);
  // Walks the full keyword table to prove the other direction too: a word that is not in the
  // refused set must parse as a name.
  for (const KeywordRow& row : keywordTable) {
    SCOPED_TRACE(row.word);
    EXPECT_EQ(runOn(identifier(), std::string(row.word)).ok(), !refused.contains(row.word));
  }
}

// A finished name could still have grown, so a failure directly behind it also lists '_' and
// alphanumeric characters. In "x $" the space lies between, the name can no longer grow, and just
// '#' is listed.
TEST(LexerTest, NameHintsReachOnlyADirectlyFollowingFailure) {
  EXPECT_EQ(reportOf(thenProbe(lexeme(identifier())), "x$"),
            "1:2: unexpected '$'; expecting '#', '_', or alphanumeric character");
  EXPECT_EQ(reportOf(thenProbe(lexeme(identifier())), "x $"), "1:3: unexpected '$'; expecting '#'");
  // After the reserved-word message nothing else is listed, and the full report shows its position.
  EXPECT_EQ(runOn(keepRight(skip(lexeme(reserved("int"))), skip(lexeme(identifier()))), "int 9x = 1;").rendered(),
            "t:1:5:\n  |\n1 | int 9x = 1;\n  |     ^\nunexpected '9'\nexpecting '_' or letter\n");
}

// A keyword must not be followed by an alphanumeric character, and that includes digits and
// combining marks, so "int8" and "int" with an accent are refused. The underscore is not in that
// class, so "if_x" is accepted as "if" and stops at 2. A refusal points behind the word but
// consumes nothing, which leaves "iffy" free to be read as a name.
TEST(LexerTest, KeywordsAreWholeWords) {
  struct Row {
    std::string word;
    std::string text;
    std::string report;  // "ok" or the brief report
    std::size_t stop = 0;
  };
  std::vector<Row> rows = {
      {"if", "if(", "ok", 2},
      {"if", "if  x", "ok", 4},
      {"if", "if", "ok", 2},
      {"if", "iffy", "1:3: unexpected 'f'"},
      {"if", "if_x", "ok", 2},
      {"if", "i", "1:1: unexpected 'i'; expecting \"if\""},
      {"if", "IF", "1:1: unexpected \"IF\"; expecting \"if\""},
      {"if", "", "1:1: unexpected end of input; expecting \"if\""},
      {"int", "int8", "1:4: unexpected '8'"},
      {"int", "int[", "ok", 3},
      {"int", "int\u0301", "1:4: unexpected '\u0301'"},
      {"Sig", "SigHashType", "1:4: unexpected 'H'"},
      {"contract", "contracts", "1:9: unexpected 's'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    Attempt<Unit> result = runOn(reserved(row.word), row.text);
    EXPECT_EQ(result.ok() ? "ok" : briefOf(result), row.report);
    if (result.ok()) {
      EXPECT_EQ(result.offset, row.stop);
      EXPECT_EQ(result.user.tokenEnds.size(), 1u);
    } else {
      EXPECT_FALSE(result.consumed());
    }
  }
  // Follows from the same rule: "int" ends before the underscore, and the next parser reads "_x"
  // as a separate name.
  EXPECT_EQ(runOn(keepRight(reserved("int"), lexeme(identifier())), "int_x").value, "_x");
}

// ---- Character classes ----

TEST(LexerTest, CharacterClassesFollowUnicodeSevenCategories) {
  // The categories are those of Unicode 7, so letters assigned later, such as U+AB70, U+1E900 and
  // U+1C90, belong to neither class. Marks and every kind of number, fractions and superscripts
  // among them, are alphanumeric without being letters. The underscore is in neither class and is
  // handled by the parsers that allow it. The surrogate U+D800 and the value 0x110000 beyond the
  // range must be answered with false.
  struct Row {
    char32_t cp;
    bool letter;
    bool alphaNum;
  };
  std::vector<Row> rows = {
      {U'a', true, true},       {U'Z', true, true},       {0xAA, true, true},       {0xB5, true, true},
      {0xBA, true, true},       {0xC0, true, true},       {0xD7, false, false},     {0xF7, false, false},
      {0xDF, true, true},       {0xE9, true, true},       {0x131, true, true},      {0x1C5, true, true},
      {0x2B0, true, true},      {0x3042, true, true},     {0x4E00, true, true},     {0xAC00, true, true},
      {0xFF21, true, true},     {0x10400, true, true},    {U'7', false, true},      {0x661, false, true},
      {0xFF11, false, true},    {0xB2, false, true},      {0xB3, false, true},      {0xB9, false, true},
      {0xBC, false, true},      {0xBD, false, true},      {0xBE, false, true},      {0x2160, false, true},
      {0x3007, false, true},    {0x301, false, true},     {0x903, false, true},     {0x20DD, false, true},
      {0x1D7CE, false, true},   {0xE0100, false, true},   {0x1F600, false, false},  {U'_', false, false},
      {0xAB70, false, false},   {0x1E900, false, false},  {0x1C90, false, false},   {U' ', false, false},
      {0xE000, false, false},   {0xD800, false, false},   {0x10FFFF, false, false}, {0x110000, false, false},
  };
  for (const Row& row : rows) {
    // The cast prints the code point as a number; C++20 output streams do not accept char32_t.
    SCOPED_TRACE(static_cast<unsigned>(row.cp));
    EXPECT_EQ(isLetter(row.cp), row.letter);
    EXPECT_EQ(isAlphaNum(row.cp), row.alphaNum);
    std::string text = utf8Of(row.cp);
    // The parser is checked next to the predicate so that the two cannot drift apart.
    EXPECT_EQ(runOn(singleLetter(), text).ok(), row.letter);
    EXPECT_EQ(runOn(singleAlphaNum(), text).ok(), row.alphaNum);
  }
  EXPECT_EQ(reportOf(singleLetter(), "7"), "1:1: unexpected '7'; expecting letter");
  EXPECT_EQ(reportOf(singleAlphaNum(), ""), "1:1: unexpected end of input; expecting alphanumeric character");
}

// Unlike a name, such a word may start with a digit and has no underscore: "2DUP" is read whole,
// while "ADD_X" stops after "ADD".
TEST(LexerTest, AlphaNumWordReadsLettersMarksAndNumbers) {
  struct Row {
    std::string text;
    std::string report;  // "ok" or the brief report
    std::string word;
  };
  std::vector<Row> rows = {
      {"CHECKSIGVERIFY;", "ok", "CHECKSIGVERIFY"},
      {"2DUP", "ok", "2DUP"},
      {"ADD_X", "ok", "ADD"},
      {"DUP-", "ok", "DUP"},
      {"a b", "ok", "a"},
      {"_ADD", "1:1: unexpected '_'; expecting alphanumeric character", ""},
      {"", "1:1: unexpected end of input; expecting alphanumeric character", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    Attempt<std::string> result = runOn(alphaNumWord(), row.text);
    EXPECT_EQ(result.ok() ? "ok" : briefOf(result), row.report);
    if (result.ok()) {
      EXPECT_EQ(*result.value, row.word);
    } else {
      EXPECT_FALSE(result.consumed());
    }
  }
  EXPECT_EQ(reportOf(thenProbe(alphaNumWord()), "ADD_X"), "1:4: unexpected '_'; expecting '#' or alphanumeric character");
}

// ---- Integer literals ----

TEST(LexerTest, IntegerLiteralReadsDecimalAndHexadecimal) {
  // The prefix is a token of its own, so white space or a comment may stand between "0x" and the
  // digits. The prefix has a small x only: "0X1F" is read as the decimal "0" and stops at 1.
  // Digits end at the first other character without an error, which makes 12 of "12abc". The last
  // row has 64 hexadecimal digits, 256 bits, and must come out exactly as 2 to the power 256 minus
  // 1.
  struct Row {
    std::string text;
    std::string value;
    std::size_t stop;
  };
  std::vector<Row> rows = {
      {"0", "0", 1},
      {"007", "7", 3},
      {"0x0", "0", 3},
      {"0x00ff", "255", 6},
      {"0xFF", "255", 4},
      {"0xaBcD", "43981", 6},
      {"0X1F", "0", 1},
      {"0x 1F", "31", 5},
      {"0x// c\n1F", "31", 9},
      {"12abc", "12", 2},
      {"1 2", "1", 2},
      {"1_000", "1", 1},
      {std::string(64, 'f').insert(0, "0x"),
       "115792089237316195423570985008687907853269984665640564039457584007913129639935", 66},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    Attempt<mpz_class> result = runOn(integerLiteral(), row.text);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value->get_str(), row.value);
    EXPECT_EQ(result.offset, row.stop);
  }
}

// Before the prefix nothing is consumed and both forms are listed. Once "0x" has been read the
// parser is committed, so "0xg" fails as consumed and asks for hexadecimal digits alone. A sign is
// not accepted here, and neither is the Arabic-Indic digit U+0661, although it is alphanumeric.
TEST(LexerTest, IntegerLiteralFailures) {
  struct Row {
    std::string text;
    std::string report;
    bool consumed;
  };
  std::vector<Row> rows = {
      {"x]", "1:1: unexpected \"x]\"; expecting \"0x\" or integer", false},
      {"-1", "1:1: unexpected \"-1\"; expecting \"0x\" or integer", false},
      {"+1", "1:1: unexpected \"+1\"; expecting \"0x\" or integer", false},
      {"", "1:1: unexpected end of input; expecting \"0x\" or integer", false},
      {"a", "1:1: unexpected 'a'; expecting \"0x\" or integer", false},
      {"\u0661", "1:1: unexpected '\u0661'; expecting \"0x\" or integer", false},
      {"0x", "1:3: unexpected end of input; expecting hexadecimal integer", true},
      {"0xg", "1:3: unexpected 'g'; expecting hexadecimal integer", true},
      {"0x /* c */ ;", "1:12: unexpected ';'; expecting hexadecimal integer", true},
      {"1 /* c", "1:7: unexpected end of input; expecting \"*/\"", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    Attempt<mpz_class> result = runOn(integerLiteral(), row.text);
    EXPECT_EQ(briefOf(result), row.report);
    EXPECT_EQ(result.consumed(), row.consumed);
  }
  EXPECT_EQ(reportOf(decimalInteger(), "x"), "1:1: unexpected 'x'; expecting integer");
  EXPECT_EQ(reportOf(hexadecimalInteger(), ""), "1:1: unexpected end of input; expecting hexadecimal integer");
}

// A decimal number leaves the hint "digit" for a failure directly behind it, and a space removes
// it. Hexadecimal digits leave no such hint, so "0x3x" lists just the bracket.
TEST(LexerTest, DecimalDigitsLeaveTheHintDigit) {
  EXPECT_EQ(reportOf(keepRight(integerLiteral(), punct(Punct::RBracket)), "3x"), "1:2: unexpected 'x'; expecting ']' or digit");
  EXPECT_EQ(reportOf(keepRight(integerLiteral(), punct(Punct::RBracket)), "3 x"), "1:3: unexpected 'x'; expecting ']'");
  EXPECT_EQ(reportOf(keepRight(integerLiteral(), punct(Punct::RBracket)), "0x3x"), "1:4: unexpected 'x'; expecting ']'");
  EXPECT_EQ(reportOf(keepRight(numberLiteral(), probe()), "5abc"), "1:2: unexpected 'a'; expecting '#' or digit");
  EXPECT_EQ(reportOf(keepRight(numberLiteral(), probe()), "5 abc"), "1:3: unexpected 'a'; expecting '#'");
}

// White space and comments may separate the sign from the digits, so "- 5" is -5. A sign leads to
// decimal digits only: "-0x10" reads "-0", gives 0 and stops at 2 before the x. The value of 78
// nines shows that the number is not cut to a machine word, with or without a sign.
TEST(LexerTest, NumberLiteralTakesASignBeforeDecimalDigits) {
  struct Row {
    std::string text;
    std::string value;
    std::size_t stop;
  };
  std::string big(78, '9');
  std::vector<Row> rows = {
      {"42", "42", 2},          {"007", "7", 3},          {"+7", "7", 2},           {"-7", "-7", 2},
      {"-0", "0", 2},           {"- 5", "-5", 3},         {"-\n5", "-5", 3},        {"-/*c*/5", "-5", 7},
      {"+// c\n5", "5", 7},     {"0x1F", "31", 4},        {"0x1f", "31", 4},        {"0x 1F", "31", 5},
      {"0x0010", "16", 6},      {"-0x10", "0", 2},        {"0X10", "0", 1},         {big, big, 78},
      {"-" + big, "-" + big, 79},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    Attempt<mpz_class> result = runOn(numberLiteral(), row.text);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value->get_str(), row.value);
    EXPECT_EQ(result.offset, row.stop);
  }
  // Token ends: none for the sign, one for the digits; two for the hexadecimal form.
  EXPECT_EQ(runOn(keepLeft(numberLiteral(), punct(Punct::Semi)), "- 5;").user.tokenEnds.entries(),
            (Ends{{at(1, 4), at(1, 4)}, {at(1, 5), at(1, 5)}}));
  // The prefix ends at 1:3 and the digits at 1:6. The third entry belongs to the semicolon, as
  // does the second entry of the check before.
  EXPECT_EQ(runOn(keepLeft(numberLiteral(), punct(Punct::Semi)), "0x 1F;").user.tokenEnds.entries(),
            (Ends{{at(1, 4), at(1, 3)}, {at(1, 6), at(1, 6)}, {at(1, 7), at(1, 7)}}));
}

// The sign is consumed as soon as it is read, so "--5" and "-;" fail at 1:2 as consumed, and the
// report asks for an integer and no longer offers the other forms.
TEST(LexerTest, NumberLiteralFailures) {
  struct Row {
    std::string text;
    std::string report;
    bool consumed;
  };
  std::vector<Row> rows = {
      {"x;", "1:1: unexpected \"x;\"; expecting \"0x\", '+', '-', or integer", false},
      {"", "1:1: unexpected end of input; expecting \"0x\", '+', '-', or integer", false},
      {"--5", "1:2: unexpected '-'; expecting integer", true},
      {"-;", "1:2: unexpected ';'; expecting integer", true},
      {"-", "1:2: unexpected end of input; expecting integer", true},
      {"- /* c */ x", "1:11: unexpected 'x'; expecting integer", true},
      {"0x;", "1:3: unexpected ';'; expecting hexadecimal integer", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    Attempt<mpz_class> result = runOn(numberLiteral(), row.text);
    EXPECT_EQ(briefOf(result), row.report);
    EXPECT_EQ(result.consumed(), row.consumed);
  }
}

// ---- Bytes literals ----

TEST(LexerTest, BytesLiteralsReadDigitPairs) {
  // White space and comments are allowed behind the opening quote, because the opening is a token
  // of its own, but not between the pairs. Each pair gives one byte with the high digit first:
  // "0aff" is 10 and 255, and "10" is 16. Both cases of the digits are accepted, and an empty
  // literal gives an empty list. The last row turns 66 digits into 33 bytes and stops at 69, which
  // is 66 plus the three characters of the quotes and the b.
  struct Row {
    std::string text;
    ByteList bytes;
    std::size_t stop;
  };
  std::vector<Row> rows = {
      {"b''", {}, 3},          {"b'  '", {}, 5},          {"b'0aff'", {10, 255}, 7}, {"b'0AFF'", {10, 255}, 7},
      {"b'0AfF'", {10, 255}, 7}, {"b'00'", {0}, 5},       {"b'10'", {16}, 5},        {"b'01'", {1}, 5},
      {"b' /* c */0a'", {10}, 13}, {"b'0a' x", {10}, 6},
      {"b'" + std::string(66, '1') + "'", ByteList(33, 0x11), 69},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    Attempt<ByteList> result = runOn(bytesLiteral(), row.text);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(*result.value, row.bytes);
    EXPECT_EQ(result.offset, row.stop);
  }
  // The opening "b'" ends at 1:3 and the closing quote at 1:6, with 1:8 behind the spaces. The
  // digits in between record no end of their own.
  EXPECT_EQ(runOn(keepLeft(bytesLiteral(), punct(Punct::Semi)), "b'0a'  ;").user.tokenEnds.entries(),
            (Ends{{at(1, 3), at(1, 3)}, {at(1, 8), at(1, 6)}, {at(1, 9), at(1, 9)}}));
}

// After a full pair either the closing quote or another digit may follow, so both are listed;
// after half a pair only a digit can. "b'abc'" therefore fails on the quote at 1:6. A wrong
// opening is refused without consuming, which leaves "bar" and "b" to be read as names.
TEST(LexerTest, BytesLiteralFailures) {
  struct Row {
    std::string text;
    std::string report;
    bool consumed;
  };
  std::vector<Row> rows = {
      {"b'0a 0b'", "1:5: unexpected space; expecting ''' or hexadecimal digit", true},
      {"b'abc'", "1:6: unexpected '''; expecting hexadecimal digit", true},
      {"b'0'", "1:4: unexpected '''; expecting hexadecimal digit", true},
      {"b'0x0a'", "1:4: unexpected 'x'; expecting hexadecimal digit", true},
      {"b'0a", "1:5: unexpected end of input; expecting ''' or hexadecimal digit", true},
      {"b' ", "1:4: unexpected end of input; expecting ''' or hexadecimal digit", true},
      {"b'0a'/*", "1:8: unexpected end of input; expecting \"*/\"", true},
      {"B'0a'", "1:1: unexpected \"B'\"; expecting \"b'\"", false},
      {"bar", "1:1: unexpected \"ba\"; expecting \"b'\"", false},
      {"b", "1:1: unexpected 'b'; expecting \"b'\"", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    Attempt<ByteList> result = runOn(bytesLiteral(), row.text);
    EXPECT_EQ(briefOf(result), row.report);
    EXPECT_EQ(result.consumed(), row.consumed);
  }
}

// No white space is skipped behind the digits, so "0a0b0c " stops at 6 before the space. A lone
// digit at the end is a consumed failure: "0a0 " does not fall back to the one full byte.
TEST(LexerTest, HexDigitsAreRawPairs) {
  EXPECT_EQ(runOn(hexDigits(), "0a0b0c ").value, (ByteList{10, 11, 12}));
  EXPECT_EQ(runOn(hexDigits(), "0a0b0c ").offset, 6u);
  EXPECT_EQ(runOn(hexDigits(), "0A0b").value, (ByteList{10, 11}));
  Attempt<ByteList> odd = runOn(hexDigits(), "0a0 ");
  EXPECT_TRUE(odd.consumed());
  EXPECT_EQ(briefOf(odd), "1:4: unexpected space; expecting hexadecimal digit");
  Attempt<ByteList> none = runOn(hexDigits(), "x");
  EXPECT_FALSE(none.consumed());
  EXPECT_EQ(briefOf(none), "1:1: unexpected 'x'; expecting hexadecimal digit");
  EXPECT_EQ(reportOf(hexByte(), "a"), "1:2: unexpected end of input; expecting hexadecimal digit");
  // The operand's hint reaches a failure directly after it only.
  EXPECT_EQ(reportOf(thenProbe(lexeme(hexDigits())), "0a$"), "1:3: unexpected '$'; expecting '#' or hexadecimal digit");
  EXPECT_EQ(reportOf(thenProbe(lexeme(hexDigits())), "0a $"), "1:4: unexpected '$'; expecting '#'");
}

// ---- String literal ----

TEST(LexerTest, StringLiteralDecodesEscapes) {
  // Numeric escapes come in decimal, hexadecimal and octal form, so \65, \x41 and \o101 all give
  // "A". A caret escape gives the code of its character minus 64: "@" is 64 and gives 0, "_" is 95
  // and gives 0x1F. The empty escape \& adds no character but separates its neighbours, so \SO\&H
  // is 0x0E and "H" where \SOH would be the single code 0x01. In the row with ten zeros the escape
  // ends after nine, and "0", "6" and "5" follow as plain characters.
  struct Row {
    std::string text;
    std::u32string value;
  };
  std::vector<Row> rows = {
      {R"("")", U""},
      {R"("\n\t\\\"")", U"\n\t\\\""},
      {R"("a\"b")", U"a\"b"},
      {R"("\65\x41\X41\o101\O101")", U"AAAAA"},
      {R"("\x4a\x4A")", U"JJ"},
      {R"("\0")", std::u32string(1, U'\0')},
      {R"("\1114111")", U"\U0010FFFF"},
      {R"("\^@\^A\^Z\^[\^_")", std::u32string{0x00, 0x01, 0x1A, 0x1B, 0x1F}},
      {R"("\NUL\DEL\SP\SOH")", std::u32string{0, 0x7F, 0x20, 0x01}},
      {R"("\SOX")", U"\x0eX"},
      {R"("\SO\&H")", U"\x0eH"},
      {R"("a\&b")", U"ab"},
      {R"("\a\b\f\r\v\'")", U"\a\b\f\r\v'"},
      {"\"a\nb\"", U"a\nb"},
      {"\"\\" + std::string(10, '0') + "65\"", std::u32string{0, U'0', U'6', U'5'}},
      {R"("\55296")", std::u32string(1, static_cast<char32_t>(0xD800))},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    Attempt<std::string> result = runOn(stringLiteral(), row.text);
    ASSERT_TRUE(result.ok()) << briefOf(result);
    // Compared as code points, because the expected values include controls, a zero and the
    // surrogate 0xD800.
    EXPECT_EQ(toCodePoints(*result.value), row.value);
    // The offset counts code points of the source text, so the whole literal with both quotes has
    // to be read.
    EXPECT_EQ(result.offset, codePointCount(row.text));
    EXPECT_TRUE(result.user.tokenEnds.empty());
  }
}

// A bad escape is reported at its backslash and not at the character that spoils it, since the
// escape is accepted or refused as a whole. The largest value is 1114111, so 1114112 and \x110000
// are refused. With the opening quote read, each of these failures counts as consumed. The text
// that is never closed spans three lines and is reported at its end, 3:4.
TEST(LexerTest, StringLiteralFailures) {
  struct Row {
    std::string text;
    std::string report;
    bool consumed;
  };
  std::vector<Row> rows = {
      {R"("\1114112")", "1:2: unexpected '\\'; expecting '\"' or literal character", true},
      {R"("\x110000")", "1:2: unexpected '\\'; expecting '\"' or literal character", true},
      {R"("\^a")", "1:2: unexpected '\\'; expecting '\"' or literal character", true},
      {R"("\&a")", "1:2: unexpected '\\'; expecting '\"' or literal character", true},
      {R"("\ ")", "1:2: unexpected '\\'; expecting '\"' or literal character", true},
      {"\"\\\n\"", "1:2: unexpected '\\'; expecting '\"' or literal character", true},
      {R"("ab\q")", "1:4: unexpected '\\'; expecting '\"' or literal character", true},
      {R"("\xg")", "1:2: unexpected '\\'; expecting '\"' or literal character", true},
      {"\"\\", "1:2: unexpected '\\'; expecting '\"' or literal character", true},
      {"\"abc\n\ndef", "3:4: unexpected end of input; expecting '\"' or literal character", true},
      {"x\"", "1:1: unexpected 'x'; expecting '\"'", false},
      {"", "1:1: unexpected end of input; expecting '\"'", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    Attempt<std::string> result = runOn(stringLiteral(), row.text);
    EXPECT_EQ(briefOf(result), row.report);
    EXPECT_EQ(result.consumed(), row.consumed);
  }
}

// The second number of a result is how many characters were used. Empty escapes behind a character
// are taken along with it, so "a\&\&b" uses 1 + 2 + 2 = 5 and leaves the "b". The longest name
// wins, which makes \SOH one code of four characters. An escape that is cut short gives no result.
TEST(LexerTest, LiteralCharacterWindowIsTenCharacters) {
  struct Row {
    std::u32string window;
    std::optional<LiteralChar> decoded;
  };
  std::vector<Row> rows = {
      {U"a", LiteralChar{U'a', 1}},
      {U"a\\&\\&b", LiteralChar{U'a', 5}},
      {U"\\123456789", std::nullopt},  // over the bound, and never read with fewer digits
      {U"\\000000065", LiteralChar{U'A', 10}},
      {U"\\x10FFFF", LiteralChar{0x10FFFF, 8}},
      {U"\\SO", LiteralChar{0x0E, 3}},
      {U"\\SOH", LiteralChar{0x01, 4}},
      {U"\\o", std::nullopt},
      {U"\\", std::nullopt},
      {U"\\^", std::nullopt},
      {U"\\E", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(fromCodePoints(row.window));
    EXPECT_EQ(decodeLiteralChar(row.window), row.decoded);
  }
}

// A million characters would overflow an ordinary stack if each took a call frame. The expected
// offset of the comment is n + 4 for its two delimiters, and the bytes literal gives one byte for
// two digits.
TEST(LexerTest, LongTokensAreReadWithoutRecursion) {
  std::size_t n = 1'000'000;
  EXPECT_EQ(runOn(spaceConsumer(), "/*" + std::string(n, 'c') + "*/").offset, n + 4);
  EXPECT_EQ(runOn(identifier(), std::string(n, 'a')).value->size(), n);
  EXPECT_EQ(runOn(stringLiteral(), "\"" + std::string(n, 's') + "\"").value->size(), n);
  EXPECT_EQ(runOn(bytesLiteral(), "b'" + std::string(n, 'f') + "'").value->size(), n / 2);
}

// ---- Syntax-error report ----

TEST(LexerTest, SyntaxErrorTextCountsTabStopsOfTwo) {
  // The tab starts in column 1 and moves to the next stop, column 3, where the "x" is reported;
  // the source line is shown with two spaces in place of the tab.
  Attempt<Unit> tabbed = runOn(keepRight(spaceConsumer(), punct(Punct::Semi)), "\tx");
  EXPECT_EQ(tabbed.rendered(), "t:1:3:\n  |\n1 |   x\n  |   ^\nunexpected 'x'\nexpecting ';'\n");
  // Here the tab starts in column 2, so the stop behind it is again column 3, and that is where
  // the "b" is reported.
  Attempt<Unit> second = runOn(keepRight(skip(lexeme(identifier())), punct(Punct::Semi)), "a\tb");
  EXPECT_EQ(second.rendered(), "t:1:3:\n  |\n1 | a  b\n  |   ^\nunexpected 'b'\nexpecting ';'\n");
  // The final line feed opens a third line with no text. The error at the end of the input falls
  // on 3:1, and the report prints a placeholder because there is no source line to show. The hints
  // '_' and letter come from many, which could have read one more name.
  std::string text = "a\nb\n";
  auto result = parseText(keepRight(skip(many(lexeme(identifier()))), punct(Punct::Semi)), "file.tarnex", text);
  EXPECT_EQ(syntaxErrorText("file.tarnex", text, result.errors),
            "file.tarnex:3:1:\n  |\n3 | <empty line>\n  | ^\nunexpected end of input\n"
            "expecting ';', '_', or letter\n");
}

}  // namespace
}  // namespace tarnex
