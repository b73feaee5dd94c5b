// Statements, statement lists with line recovery, inline script items and bodies, regular function
// bodies, parameter lists, function declarations and static properties: trees as compact dumps,
// source ranges, whether a failure consumed input, and the exact reports.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "helpers/ExprDump.hpp"
#include "helpers/ParserRun.hpp"
#include "parse/Lexer.hpp"
#include "parse/ParserDeclarations.hpp"

namespace tarnex {
namespace {

using E = Expr<SourceRange>;
using St = Statement<SourceRange>;
using testutil::dump;
using testutil::dumpList;
using testutil::dumpStatements;
using testutil::typeText;

// ---- Compact dumps ----

std::string dump(const ParsedAsm& item) {
  // The lambda is instantiated once per alternative, and `if constexpr` keeps only the branch that
  // fits its type. Whatever is neither an operator nor an operand lands in the last branch, so
  // such an alternative must have a varName or the code does not compile. The explicit return type
  // gives every branch the same std::string result.
  return std::visit(
      [](const auto& v) -> std::string {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, Asm<SourceRange>::Operator>) {
          return v.opName;
        } else if constexpr (std::is_same_v<V, Asm<SourceRange>::Operand>) {
          // An operand is wrapped in a bytes constant so that the expression dump prints it, as
          // b'00' for the source 00. The default range is only there to complete the constant; a
          // dump prints no ranges.
          return dump(share<E>(E::BytesConst{v.bytes, defaultRange}));
        } else {
          return "$" + v.varName;
        }
      },
      item->variant());
}

// Regular bodies print their statements in brackets and then the returned expression, as in "(body
// [(assign returned 1)] returned)". Inline script bodies print their items only, as in "(asm
// OP_1)".
std::string dump(const ParsedBody& body) {
  if (const auto* regular = body->getIf<FuncBody<SourceRange>::RegularBody>()) {
    return "(body [" + dumpStatements(regular->bodyStmts) + "] " + dump(regular->bodyReturn) + ")";
  }
  // A body that is not regular is read as inline script without a further check, so a new kind of
  // body needs its own branch above this line.
  std::string text = "(asm";
  // Each item brings its own leading space, so a body without items ends up as "(asm)" with no
  // stray blank.
  for (const ParsedAsm& item : body->getIf<FuncBody<SourceRange>::AsmBody>()->asmItems) text += " " + dump(item);
  return text + ")";
}

std::string dump(const ParsedParam& param) { return showType(param->paramType) + " " + param->paramName; }

// This plain overload wins over the template for vectors further down, because a non-template
// function is preferred when both match equally well. Parameter lists therefore print as "(int a,
// bytes b)" and not in the bracketed form of other lists.
std::string dump(const std::vector<ParsedParam>& params) {
  std::string text;
  // The separator depends on whether text has been written already. This works because a dumped
  // parameter is never empty: it holds at least the space between type and name.
  for (const ParsedParam& p : params) text += (text.empty() ? "" : ", ") + dump(p);
  return "(" + text + ")";
}

// Only the public and static marks are printed, so a private function that is not static starts
// directly with its name, as in "C.f(): bool (body [] true)". The name is printed as stored in the
// tree, with the prefix it got from the parser state.
std::string dump(const ParsedFunction& f) {
  // The first piece is turned into a std::string because two character pointers cannot be joined
  // with "+"; the rest of the chain then appends to that string.
  return std::string(f->funcVisibility == Visibility::Public ? "public " : "") + (f->funcStatic ? "static " : "") +
         f->funcName + dump(f->funcParams) + ": " + showType(f->funcReturnType) + " " + dump(f->funcBody);
}

// The type goes through typeText and not showType, since a static may be declared with "auto":
// "static auto n = 3;" prints as "(static auto n 3)".
std::string dump(const ParsedStatic& s) {
  return "(static " + typeText(s->staticType) + " " + s->staticName + " " + dump(s->staticExpr) + ")";
}

// Prints lists whose elements have a dump of their own, such as the static properties, and gives
// "[]" for an empty one. The element's overload must be declared above this template or be found
// through the namespaces of the element type, because the call is resolved by the rules for
// dependent names.
template <class T>
std::string dump(const std::vector<T>& items) {
  std::string text;
  for (const T& item : items) text += (text.empty() ? "" : " ") + dump(item);
  return "[" + text + "]";
}

// The range without the (empty) source name: "line:column:line:column".
std::string rangeOf(const SourceRange& range) { return rangeText(range); }

// ---- Running a parser ----

// One run of a parser under the empty source name, so that ranges show no name; its errors (the
// final failure and the recorded ones) are rendered under the source name "test".
template <class T>
using Ran = testutil::ParserRun<ParserState, T>;

// Tests that pass no state of their own start from initialParserState. The function tests pass
// inContract instead, as the state decides the prefix of function names.
template <class T>
Ran<T> runOn(const ParserOf<T>& parser, std::string_view text, const ParserState& user = initialParserState) {
  return testutil::runOn(parser, text, user, "");
}

// A contract's state: functions read in it are named "C." + their own name.
const ParserState inContract{"C", {}};

// A source that must parse, with the dump its tree must give. The line recovery test also appends
// the recorded reports to the expected text.
struct ShapeCase {
  std::string source;
  std::string expected;
};

// A source on which the parser must fail, compared in two independent ways: whether input was
// consumed, and the full report text.
struct FailureCase {
  std::string source;
  // True stands for ConsumedError, false for EmptyError. It is not implied by the position in the
  // report: "this = 1;" fails without consuming anything although its error is at column 6,
  // because an attempt that got that far was taken back.
  bool consumed;
  // Holds everything that is rendered, from the "test:" prefix over the quoted source line and the
  // carets to the last line end. If errors were recorded before the final one, they come first,
  // with a blank line between two reports.
  std::string report;
};

// Runs each failure row through `parser` and compares consumption and the whole report.
template <class T>
void expectFailures(const ParserOf<T>& parser, const std::vector<FailureCase>& cases,
                    const ParserState& user = initialParserState) {
  for (const FailureCase& c : cases) {
    // Adds the row's source to any failure message below, which would otherwise not tell which row
    // of the table it belongs to.
    SCOPED_TRACE(c.source);
    Ran<T> run = runOn(parser, c.source, user);
    // Both checks are EXPECT, so a row with a wrong status still shows its report, and the
    // remaining rows run too.
    EXPECT_EQ(run.status, c.consumed ? Status::ConsumedError : Status::EmptyError);
    EXPECT_EQ(run.rendered("test"), c.report);
  }
}

// ---- Statements ----

TEST(StatementParser, ReadsEveryForm) {
  // In the dumps a block is a brace list, and an else part is a block with one entry, so an empty
  // else block prints as "{{}}". A type word ends before an underscore but not before a letter:
  // "int_total" declares _total, while "intx" is one identifier. An else belongs to the nearest
  // if. Loop counts and indices print in decimal, so 0x10 becomes 16, and a count with 40 digits
  // must come through without loss.
  const std::vector<ShapeCase> cases = {
      {"int x = 1;", "(declare int x 1)"},
      {"auto y = x;", "(declare auto y x)"},
      {"int[3] a = [1, 2, 3];", "(declare int[3] a (array 1 2 3))"},
      {"bytes[2] keys = [k1, k2];", "(declare bytes[2] keys (array k1 k2))"},
      {"int_total = 1;", "(declare int _total 1)"},
      {"auto_x = 1;", "(declare auto _x 1)"},
      {"PubKey\n  // owner\n  pk = k;", "(declare PubKey pk k)"},
      {"x = 1;", "(assign x 1)"},
      {"intx = 1;", "(assign intx 1)"},
      {"this.x = y;", "(assign this.x y)"},
      {"a.b = 1;", "(assign a.b 1)"},
      {"keys[2] = k;", "(assign keys[2] k)"},
      {"a /* at */ [ 0x10 ] = 1;", "(assign a[16] 1)"},
      {"require_x = 1;", "(assign require_x 1)"},
      {"Counter c = new Counter(1, 2);", "(new Counter c Counter 1 2)"},
      {"Base b = new Derived(1, x + 2, f(y));", "(new Base b Derived 1 (Add x 2) (call f y))"},
      {"c1 c2 = new c3(true);", "(new c1 c2 c3 true)"},
      {"C c = new /* which */ C();", "(new C c C)"},
      {"require(checkSig(sig, pubKey));", "(require (call checkSig sig pubKey))"},
      {"require((a));", "(require a)"},
      {"exit(1);", "(exit 1)"},
      {"if (a) x = 1;", "(if a (assign x 1))"},
      {"if (a) x = 1; else x = 2;", "(if a (assign x 1) {(assign x 2)})"},
      {"if (a) { } else { }", "(if a {} {{}})"},
      {"if (a) x = 1; else if (b) x = 2; else x = 3;",
       "(if a (assign x 1) {(if b (assign x 2) {(assign x 3)})})"},
      {"if (a) if (b) x = 1; else x = 2;", "(if a (if b (assign x 1) {(assign x 2)}))"},
      {"if(a)x=1;", "(if a (assign x 1))"},
      {"{}", "{}"},
      {"{ { x = 1; } }", "{{(assign x 1)}}"},
      {"{ x = 1; y = 2; }", "{(assign x 1) (assign y 2)}"},
      {"loop (3) x = x + 1;", "(loop 3 (assign x (Add x 1)))"},
      {"loop (0x10) { }", "(loop 16 {})"},
      {"loop (0) {}", "(loop 0 {})"},
      {"loop (- 2) {}", "(loop -2 {})"},
      {"loop (1234567890123456789012345678901234567890) {}", "(loop 1234567890123456789012345678901234567890 {})"},
      {"loop(3)x=1;", "(loop 3 (assign x 1))"},
      {"loop (2) loop (3) x = x + 1;", "(loop 2 (loop 3 (assign x (Add x 1))))"},
      {"***", "***"},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.source);
    Ran<ParsedStatement> run = runOn(statementParser(), c.source);
    // ASSERT leaves the test before the value is read when the parse did not succeed, and the
    // rendered errors in the message tell why. It also means that the first failing row ends the
    // table.
    ASSERT_EQ(run.status, Status::ConsumedOk) << run.rendered("test");
    EXPECT_EQ(dump(*run.value), c.expected);
  }
}

// Ranges are half open: the end is the column just after the last token. "int x = 1;" has ten
// characters and so ends at column 11. Blanks and comments after the ";" do not count, and a tab
// counts as one column, which is why "x", tab, "= 1;" ends at column 7.
TEST(StatementParser, RangesRunFromTheFirstToTheLastToken) {
  struct RangeCase {
    std::string source;
    std::string range;
  };
  const std::vector<RangeCase> cases = {
      {"int x = 1;", "1:1:1:11"},
      {"x = 1; // note", "1:1:1:7"},
      {"require (\n  x ) ;\n", "1:1:2:8"},
      {"if (a) x = 1;  ", "1:1:1:14"},
      {"if (a) x = 1; else x = 2;", "1:1:1:26"},
      {"loop (3) { }\n", "1:1:1:13"},
      {"C c = new C(1) ; /* end */", "1:1:1:17"},
      {"***  ", "1:1:1:4"},
      {"x\t= 1;", "1:1:1:7"},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.source);
    Ran<ParsedStatement> run = runOn(statementParser(), c.source);
    ASSERT_EQ(run.status, Status::ConsumedOk) << run.rendered("test");
    // The first star takes the statement pointer out of the run, the second reaches the statement
    // itself, whose annotation is the range.
    EXPECT_EQ(rangeOf(annot(**run.value)), c.range);
  }
}

TEST(StatementParser, NestedPartsKeepTheirOwnRanges) {
  // The else part is a one-entry block that starts at "else"; the branches keep their own ranges.
  Ran<ParsedStatement> run = runOn(statementParser(), "if (a) x = 1;\nelse  y = 2;");
  ASSERT_EQ(run.status, Status::ConsumedOk) << run.rendered("test");
  // std::get throws if the statement is not an if, so a wrong form fails the test here and is not
  // read as something else.
  const auto& branch = std::get<St::If>((*run.value)->variant());
  // "x = 1;" begins at column 8 and its ";" is in column 13, so the end is 14. Neither the
  // condition nor the line break before "else" is part of it.
  EXPECT_EQ(rangeOf(annot(*branch.ifTrueBranch)), "1:8:1:14");
  EXPECT_EQ(rangeOf(annot(*branch.ifFalseBranch)), "2:1:2:13");
  // The entry inside the else block starts at "y" in column 7, after "else" and two blanks, while
  // the block around it starts in column 1. Both end after the same ";".
  EXPECT_EQ(rangeOf(annot(*blockStmts(*branch.ifFalseBranch)[0])), "2:7:2:13");

  // A loop count covers the literal, its sign included.
  run = runOn(statementParser(), "loop (- 2 ) x = 1;");
  ASSERT_EQ(run.status, Status::ConsumedOk) << run.rendered("test");
  // The minus sign is in column 7 and the digit in column 9, so the range ends at 10. The blank
  // between the sign and the digit lies inside the range, the one before ")" does not.
  EXPECT_EQ(rangeOf(annot(*loopCount(**run.value))), "1:7:1:10");
}

TEST(StatementParser, FailuresNameTheFailingToken) {
  // Rows with true got past the point where their form commits, so the error is about that form
  // alone. Rows with false match no form, and the caller may still try something else. The
  // unexpected text can be longer than one character, since a literal is compared as a whole: for
  // "C c = d;" the remaining "d;" is reported where "new" had to stand.
  const std::vector<FailureCase> cases = {
      // Declarations commit at the type or "auto".
      {"int x;", true,
       "test:1:6:\n  |\n1 | int x;\n  |      ^\nunexpected ';'\nexpecting '=', '_', or alphanumeric character\n"},
      {"int = 1;", true, "test:1:5:\n  |\n1 | int = 1;\n  |     ^\nunexpected '='\nexpecting '_' or letter\n"},
      {"int if = 1;", true, "test:1:7:\n  |\n1 | int if = 1;\n  |       ^\nkeyword \"if\" cannot be an identifier\n"},
      {"PubKey = k;", true, "test:1:8:\n  |\n1 | PubKey = k;\n  |        ^\nunexpected '='\nexpecting '_' or letter\n"},
      {"bool b = new C();", true,
       "test:1:13:\n  |\n1 | bool b = new C();\n  |             ^\nkeyword \"new\" cannot be an identifier\n"},
      {"int x = 1 }", true,
       "test:1:11:\n  |\n1 | int x = 1 }\n  |           ^\nunexpected '}'\nexpecting ';', '[', or operator\n"},
      // Assignments commit after the target; the index is a literal and there is at most one.
      {"x 1;", true, "test:1:3:\n  |\n1 | x 1;\n  |   ^\nunexpected '1'\nexpecting '=', '[', '_', or letter\n"},
      {"x[i] = 1;", true, "test:1:3:\n  |\n1 | x[i] = 1;\n  |   ^^\nunexpected \"i]\"\nexpecting \"0x\" or integer\n"},
      {"x[1][2] = 3;", true, "test:1:5:\n  |\n1 | x[1][2] = 3;\n  |     ^\nunexpected '['\nexpecting '='\n"},
      {"a.b.c = 1;", true,
       "test:1:4:\n  |\n1 | a.b.c = 1;\n  |    ^\nunexpected '.'\nexpecting '=', '[', '_', or alphanumeric character\n"},
      {"x == 1;", true, "test:1:4:\n  |\n1 | x == 1;\n  |    ^^^^\nunexpected \"= 1;\"\nexpecting expression\n"},
      {"f(x);", true,
       "test:1:2:\n  |\n1 | f(x);\n  |  ^\nunexpected '('\nexpecting '=', '[', '_', alphanumeric character, or letter\n"},
      // The new statement commits after its two names.
      {"C c;", true,
       "test:1:4:\n  |\n1 | C c;\n  |    ^\nunexpected ';'\nexpecting '=', '_', or alphanumeric character\n"},
      {"C c = d;", true, "test:1:7:\n  |\n1 | C c = d;\n  |       ^^\nunexpected \"d;\"\nexpecting \"new\"\n"},
      {"C c new C();", true, "test:1:5:\n  |\n1 | C c new C();\n  |     ^\nunexpected 'n'\nexpecting '='\n"},
      {"C c = newC(1);", true, "test:1:10:\n  |\n1 | C c = newC(1);\n  |          ^\nunexpected 'C'\n"},
      {"C c = new C;", true,
       "test:1:12:\n  |\n1 | C c = new C;\n  |            ^\nunexpected ';'\nexpecting '(', '_', or alphanumeric character\n"},
      {"C c = new C(1 2);", true,
       "test:1:15:\n  |\n1 | C c = new C(1 2);\n  |               ^\nunexpected '2'\nexpecting ')', ',', '[', or operator\n"},
      {"C c = new C(1,);", true,
       "test:1:15:\n  |\n1 | C c = new C(1,);\n  |               ^^\nunexpected \");\"\nexpecting expression\n"},
      // Keyword statements commit at their keyword.
      {"require x;", true, "test:1:9:\n  |\n1 | require x;\n  |         ^\nunexpected 'x'\nexpecting '('\n"},
      {"exit();", true, "test:1:6:\n  |\n1 | exit();\n  |      ^^\nunexpected \");\"\nexpecting expression\n"},
      {"require(x)", true, "test:1:11:\n  |\n1 | require(x)\n  |           ^\nunexpected end of input\nexpecting ';'\n"},
      {"require_(x);", true, "test:1:9:\n  |\n1 | require_(x);\n  |         ^\nunexpected '('\n"
                             "expecting '=', '[', '_', alphanumeric character, or letter\n"},
      {"if a", true, "test:1:4:\n  |\n1 | if a\n  |    ^\nunexpected 'a'\nexpecting '('\n"},
      {"if (a x", true, "test:1:7:\n  |\n1 | if (a x\n  |       ^\nunexpected 'x'\nexpecting ')', '[', or operator\n"},
      {"if (a) }", true, "test:1:8:\n  |\n1 | if (a) }\n  |        ^\nunexpected '}'\nexpecting statement\n"},
      {"if (a) x = 1; else }", true,
       "test:1:20:\n  |\n1 | if (a) x = 1; else }\n  |                    ^\nunexpected '}'\nexpecting statement\n"},
      {"loop (n) x = 1;", true,
       "test:1:7:\n  |\n1 | loop (n) x = 1;\n  |       ^^\nunexpected \"n)\"\nexpecting \"0x\", '+', '-', or integer\n"},
      {"loop (1 + 1) x = 1;", true, "test:1:9:\n  |\n1 | loop (1 + 1) x = 1;\n  |         ^\nunexpected '+'\nexpecting ')'\n"},
      {"loop (0x) x = 1;", true,
       "test:1:9:\n  |\n1 | loop (0x) x = 1;\n  |         ^\nunexpected ')'\nexpecting hexadecimal integer\n"},
      {"loop (3);", true, "test:1:9:\n  |\n1 | loop (3);\n  |         ^\nunexpected ';'\nexpecting statement\n"},
      // Nothing that begins a statement: the label, at the furthest point an attempt reached.
      {";", false, "test:1:1:\n  |\n1 | ;\n  | ^\nunexpected ';'\nexpecting statement\n"},
      {"5;", false, "test:1:1:\n  |\n1 | 5;\n  | ^^\nunexpected \"5;\"\nexpecting statement\n"},
      {"**", false, "test:1:1:\n  |\n1 | **\n  | ^^\nunexpected \"**\"\nexpecting statement\n"},
      {"this = 1;", false, "test:1:6:\n  |\n1 | this = 1;\n  |      ^\nunexpected '='\nexpecting statement\n"},
      {"else x = 1;", false, "test:1:5:\n  |\n1 | else x = 1;\n  |     ^\nkeyword \"else\" cannot be an identifier\n"},
  };
  expectFailures(statementParser(), cases);
}

TEST(StatementParser, DispatchOnTheFirstCharactersAgreesWithThePlainChoice) {
  // The statement parser runs only the forms that can begin at the next characters; its outcome
  // must be the one of the plain ordered choice of all nine forms, reports and hints included.
  static const ParserOf<ParsedStatement> plain = label(
      "statement", choice(withSourceRange(declareParser()), withSourceRange(newStatementParser()),
                          withSourceRange(assignParser()), withSourceRange(requireStatement()),
                          withSourceRange(exitStatement()), withSourceRange(ifStatement()),
                          withSourceRange(blockStatement()), withSourceRange(loopStatement()),
                          withSourceRange(codeSeparatorStatement())));
  // Many of the sources begin like a keyword or a type and then turn out to be something else,
  // such as "int_x", "intx", "if_y", "ifx", "loopy" and "requirex". Those are the inputs on which
  // a dispatch by first characters could leave out a form that the plain choice would try. A name
  // that begins outside ASCII, blanks at the start, incomplete forms and the empty input are
  // covered as well. A new form or keyword should get rows here.
  const std::vector<std::string> sources = {
      "int x = 1;", "int_x = 1;", "intx = 1;", "int", "auto_x = 1;", "autox = 1;", "Sigx = 1;", "Sig s = t;",
      "SigHashPreimage p = q;", "PrivKey = 1;", "bool b = new C();", "Sig s = new C();", "PubKey p = new PubKey(k);", "x = 1;", "x[2] = 1;", "x", "x y", "x y = new",
      "_x = 1;", "\u00e9t\u00e9 = 1;", "this.x = 1;", "this = 1;", "thisx = 1;", "this.if = 1;", "a.b.c = 1;",
      "C c = new C(1);", "if_y = 1;", "require_x = 1;", "requirex(1);", "require(x);", "require (x)", "exit(0);",
      "exitx = 1;", "if (a) x = 1; else y = 2;", "if (a) x = 1; elsex = 2;", "ifx", "{ x = 1; }", "{ x = ; }\n}",
      "{", "loop (3) {}", "loopy = 1;", "loop", "***", "**", "*** x", "else", "else x = 1;", "return 1;",
      "import x;", "new C();", "true = 1;", ";", "5;", "", "  x = 1;", "}", "$x", "(x) = 1;",
  };
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    // Each parser gets its own context, so nothing that one run stores there, such as errors
    // recorded inside a block, can influence the other.
    ParseContext fastCtx("", source, parserTabWidth);
    ParseContext plainCtx("", source, parserTabWidth);
    // The parsers are run directly, because the comparison needs the raw outcome with its end
    // offset and hints and not only a value and rendered errors.
    Outcome<ParserState, ParsedStatement> fast = statementParser().run(fastCtx, InputState{}, initialParserState);
    Outcome<ParserState, ParsedStatement> slow = plain.run(plainCtx, InputState{}, initialParserState);
    EXPECT_EQ(fast.status, slow.status);
    EXPECT_EQ(fast.input.offset, slow.input.offset);
    // Hints are the expectations left over after a parse. They show up only when a later parser
    // fails at the same place, as in "expecting ';', '[', or operator", so a difference would go
    // unnoticed if only values and reports were compared.
    EXPECT_EQ(fast.hints.groups(), slow.hints.groups());
    // Values are read only if both runs succeeded. A difference in status has already been
    // reported above, and reading on would touch a value that one side does not have.
    if (fast.ok() && slow.ok()) {
      EXPECT_EQ(dump(*fast.value), dump(*slow.value));
      EXPECT_EQ(fast.user, slow.user);
    }
    if (!fast.ok() && !slow.ok()) {
      // Each report is completed by the context it arose in, and the finished errors are compared,
      // so position, unexpected text and expectations must all agree.
      EXPECT_EQ(fastCtx.materialize(fast.report), plainCtx.materialize(slow.report));
    }
  }
}

// ---- Statement lists ----

TEST(StatementSlots, RecordEachFailingLineAndGoOn) {
  // An absent entry prints as "_". The expected text is the dump, a line end, and then the
  // recorded reports. Unexpected text may run over the end of a line, but the carets stop one
  // column after it: in "{ x = ; }" five characters are reported from column 7 and four carets are
  // drawn.
  const std::vector<ShapeCase> cases = {
      // The failing line becomes an absent entry; the next line is read as usual.
      {"{\n  x = ;\n  y = 2;\n}",
       "{_ (assign y 2)}\n"
       "test:2:7:\n  |\n2 |   x = ;\n  |       ^^\nunexpected \";<newline>  y\"\nexpecting expression\n"},
      // A lone ";" is no statement.
      {"{\n;\n}", "{_}\ntest:2:1:\n  |\n2 | ;\n  | ^^\nunexpected \";<newline>}\"\nexpecting statement\n"},
      // The skip takes the "}" on the failing line, and the block ends at the next "}".
      {"{ x = ; }\ny = 1;\n}", "{_ (assign y 1)}\n"
                               "test:1:7:\n  |\n1 | { x = ; }\n  |       ^^^^\nunexpected \"; }<newline>y\"\nexpecting expression\n"},
      // Several failures are each recorded once, in source order.
      {"{\n  a = ;\n  b = 1;\n  c(;\n}", "{_ (assign b 1) _}\n"
                                          "test:2:7:\n  |\n2 |   a = ;\n  |       ^^\nunexpected \";<newline>  b\"\nexpecting expression\n\n"
                                          "test:4:4:\n  |\n4 |   c(;\n  |    ^\nunexpected '('\n"
                                          "expecting '=', '[', '_', alphanumeric character, or letter\n"},
      // A failure right after the last token of a line lies on the next line, which is skipped.
      {"{\n  x = 1\n  y = 2;\n  z = 3;\n}", "{_ (assign z 3)}\n"
                                            "test:3:3:\n  |\n3 |   y = 2;\n  |   ^\nunexpected 'y'\n"
                                            "expecting ';', '[', or operator\n"},
      // A carriage return alone does not end the skipped line.
      {"{\n  x = ;\r  y = 2;\r\n  z = 3;\n}", "{_ (assign z 3)}\n"
                                               "test:2:7:\n  |\n2 |   x = ;\r  y = 2;\r\n  |       ^^^^^\n"
                                               "unexpected \";<carriage return>  y\"\nexpecting expression\n"},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.source);
    Ran<ParsedStatement> run = runOn(statementParser(), c.source);
    // Recorded errors do not turn the run into a failure. The block as a whole succeeds, so errors
    // have to be looked for in the rendered text and not in the status.
    ASSERT_EQ(run.status, Status::ConsumedOk) << run.rendered("test");
    EXPECT_EQ(dump(*run.value) + "\n" + run.rendered("test"), c.expected);
  }
}

TEST(StatementSlots, FailWithoutALineEndToSkipTo) {
  // Recovery needs a line end after the failing place. In the first row there is none, so nothing
  // is recorded and the error becomes the final one. Input counts as consumed in all rows, because
  // the opening "{" has been taken by then.
  const std::vector<FailureCase> cases = {
      // The failing statement stands on the last line: its own error ends the block.
      {"{\n  x = ;", true, "test:2:7:\n  |\n2 |   x = ;\n  |       ^\nunexpected ';'\nexpecting expression\n"},
      // The end of the input where a statement or "}" may stand.
      {"{\n  x = 1;\n", true,
       "test:3:1:\n  |\n3 | <empty line>\n  | ^\nunexpected end of input\nexpecting '}' or statement\n"},
      // The errors recorded before stay with the final one.
      {"{\n  x = ;\n  y = 1;", true,
       "test:2:7:\n  |\n2 |   x = ;\n  |       ^^\nunexpected \";<newline>  y\"\nexpecting expression\n\n"
       "test:3:9:\n  |\n3 |   y = 1;\n  |         ^\nunexpected end of input\nexpecting '}' or statement\n"},
  };
  expectFailures(statementParser(), cases);
}

// ---- Inline script ----

TEST(InlineScript, ItemsAndTheirRanges) {
  struct ItemCase {
    std::string source;
    std::string item;
    std::string range;
  };
  // The "op_" prefix is accepted in any case and the name is kept as written. After the prefix
  // only letters and digits belong to the name, so "OP_CHECK_SIG" gives OP_CHECK, ends at column 9
  // and leaves "_SIG" unread; the run still succeeds. Bytes are compared by value, so "0a1B"
  // prints in lower case.
  const std::vector<ItemCase> cases = {
      {"OP_DUP", "OP_DUP", "1:1:1:7"},
      {"op_dup", "op_dup", "1:1:1:7"},
      {"Op_2Drop", "Op_2Drop", "1:1:1:9"},
      {"OP_CHECK_SIG", "OP_CHECK", "1:1:1:9"},
      {"OP_DUP // duplicate", "OP_DUP", "1:1:1:7"},
      {"$x", "$x", "1:1:1:3"},
      {"$_a1 ", "$_a1", "1:1:1:5"},
      {"00", "b'00'", "1:1:1:3"},
      {"0a1B", "b'0a1b'", "1:1:1:5"},
      {"cafe", "b'cafe'", "1:1:1:5"},
  };
  for (const ItemCase& c : cases) {
    SCOPED_TRACE(c.source);
    Ran<ParsedAsm> run = runOn(asmItem(), c.source);
    ASSERT_EQ(run.status, Status::ConsumedOk) << run.rendered("test");
    EXPECT_EQ(dump(*run.value), c.item);
    // The range is read inside a visitor because each kind of item carries its own annot field.
    std::visit([&](const auto& v) { EXPECT_EQ(rangeOf(v.annot), c.range); }, (*run.value)->variant());
  }
}

TEST(InlineScript, ItemFailures) {
  // The prefix is matched as a whole, so "OP x" consumes nothing, while "OP_ x" has taken the
  // prefix and fails after it. Bytes are read in pairs of digits: "add" takes "ad", then "d", and
  // misses a digit at column 4. There is no "0x" form here, so in "0x12" the "x" stands where the
  // second digit must be.
  const std::vector<FailureCase> cases = {
      {"OP_ x", true, "test:1:4:\n  |\n1 | OP_ x\n  |    ^\nunexpected space\nexpecting alphanumeric character\n"},
      {"OP x", false, "test:1:1:\n  |\n1 | OP x\n  | ^^^\nunexpected \"OP \"\nexpecting \"op_\", '$', or hexadecimal digit\n"},
      {"$ x", true, "test:1:2:\n  |\n1 | $ x\n  |  ^\nunexpected space\nexpecting '_' or letter\n"},
      {"$if", true, "test:1:4:\n  |\n1 | $if\n  |    ^\nkeyword \"if\" cannot be an identifier\n"},
      {"abc x", true, "test:1:4:\n  |\n1 | abc x\n  |    ^\nunexpected space\nexpecting hexadecimal digit\n"},
      {"add", true, "test:1:4:\n  |\n1 | add\n  |    ^\nunexpected end of input\nexpecting hexadecimal digit\n"},
      {"0x12", true, "test:1:2:\n  |\n1 | 0x12\n  |  ^\nunexpected 'x'\nexpecting hexadecimal digit\n"},
      {"}", false, "test:1:1:\n  |\n1 | }\n  | ^\nunexpected '}'\nexpecting \"op_\", '$', or hexadecimal digit\n"},
  };
  expectFailures(asmItem(), cases);
}

TEST(InlineScript, Bodies) {
  // The sources hold two closing braces, since the parser reads the one of the script block and
  // also the one that ends the function. Items need no blank between them: "$" ends OP_DUP, and
  // "O" is no hexadecimal digit, so "00OP_DROP" splits after the byte.
  const std::vector<ShapeCase> cases = {
      {"asm {} }", "(asm)"},
      {"asm{}}", "(asm)"},
      {"asm {\n  OP_DUP$x // two\n  00OP_DROP\n  /* last */ op_1add\n}\n}", "(asm OP_DUP $x b'00' OP_DROP op_1add)"},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.source);
    Ran<ParsedBody> run = runOn(asmBody(), c.source);
    ASSERT_EQ(run.status, Status::ConsumedOk) << run.rendered("test");
    EXPECT_EQ(dump(*run.value), c.expected);
  }
  // In the second row the only "}" closes the script block, so the one of the function is missing
  // at the end of the input. The third row shows that the word "asm" commits: "asm = 1;" is not
  // tried again as an assignment.
  const std::vector<FailureCase> failures = {
      {"asm { OP_DUP x }", true,
       "test:1:14:\n  |\n1 | asm { OP_DUP x }\n  |              ^\nunexpected 'x'\n"
       "expecting \"op_\", '$', '}', or hexadecimal digit\n"},
      {"asm { OP_DUP }", true, "test:1:15:\n  |\n1 | asm { OP_DUP }\n  |               ^\nunexpected end of input\nexpecting '}'\n"},
      {"asm = 1;", true, "test:1:5:\n  |\n1 | asm = 1;\n  |     ^\nunexpected '='\nexpecting '{'\n"},
  };
  expectFailures(asmBody(), failures);
}

// ---- Function bodies ----

TEST(FunctionBodies, EndByVisibility) {
  struct BodyCase {
    Visibility visibility;
    std::string source;
    std::string expected;
  };
  // The sources start after the function's "{" and include its "}". A public body has no return
  // and gets the constant true as its result; a private one must end in a return, and its
  // statement list may be empty. Names that merely begin with a keyword, such as returned and
  // asmCount, still start ordinary assignments.
  const std::vector<BodyCase> cases = {
      {Visibility::Public, "require(checkSig(sig, this.pubKey));\n}", "(body [(require (call checkSig sig this.pubKey))] true)"},
      {Visibility::Private, "return k;\n}", "(body [] k)"},
      {Visibility::Private, "k = k % modulus;\nif (k < 0) {\n  k = k + modulus;\n}\nreturn k;\n}",
       "(body [(assign k (Mod k modulus)) (if (LessThan k 0) {(assign k (Add k modulus))})] k)"},
      {Visibility::Private, "return /* sum */ a + b ; // done\n } // after", "(body [] (Add a b))"},
      {Visibility::Private, "returned = 1;\nreturn returned;\n}", "(body [(assign returned 1)] returned)"},
      {Visibility::Private, "asmCount = 1;\nreturn asmCount;\n}", "(body [(assign asmCount 1)] asmCount)"},
      {Visibility::Public, "asm { OP_1 }\n}", "(asm OP_1)"},
  };
  for (const BodyCase& c : cases) {
    SCOPED_TRACE(c.source);
    Ran<ParsedBody> run = runOn(functionBody(c.visibility), c.source);
    ASSERT_EQ(run.status, Status::ConsumedOk) << run.rendered("test");
    EXPECT_EQ(dump(*run.value), c.expected);
  }

  // Every public body returns one shared constant true that carries the default range.
  Ran<ParsedBody> first = runOn(functionBody(Visibility::Public), "x = 1;\n}");
  Ran<ParsedBody> second = runOn(functionBody(Visibility::Public), "y = 2;\n}");
  const auto& returned = (*first.value)->getIf<FuncBody<SourceRange>::RegularBody>()->bodyReturn;
  EXPECT_EQ(returned, (*second.value)->getIf<FuncBody<SourceRange>::RegularBody>()->bodyReturn);
  // The constant does not come from the source text, so there is no real place it could point to.
  EXPECT_EQ(annot(*returned), defaultRange);
}

TEST(FunctionBodies, Failures) {
  // A public body needs at least one statement or an inline script, so a lone "}" is an error. As
  // nothing has been read by then, the failure consumes no input.
  const std::vector<FailureCase> publicCases = {
      {"}", false, "test:1:1:\n  |\n1 | }\n  | ^\nunexpected '}'\nexpecting \"asm\" or statement\n"},
      {"", false, "test:1:1:\n  |\n1 | <empty line>\n  | ^\nunexpected end of input\nexpecting \"asm\" or statement\n"},
      {"asm = 1;", true, "test:1:5:\n  |\n1 | asm = 1;\n  |     ^\nunexpected '='\nexpecting '{'\n"},
  };
  expectFailures(functionBody(Visibility::Public), publicCases);
  // A "return" line in a public body is a statement error, recorded; the body goes on.
  Ran<ParsedBody> run = runOn(functionBody(Visibility::Public), "x = 1;\nreturn x;\n}");
  EXPECT_EQ(run.status, Status::ConsumedOk);
  // The error lies right after the word "return", the rest of that line is skipped, and the "}" on
  // the next line closes the body. The skipped line stays in the list as "_", and the result is
  // still the constant true.
  EXPECT_EQ(dump(*run.value), "(body [(assign x 1) _] true)");
  EXPECT_EQ(run.rendered("test"), "test:2:7:\n  |\n2 | return x;\n  |       ^\nkeyword \"return\" cannot be an identifier\n");
  // Before the first statement a script, a return or a statement may follow; after one, "asm" is
  // no longer offered. Once the return is read, only "}" may come. As with type words, an
  // underscore ends the keyword: "return_value = 1;" is read as the return of _value and fails at
  // the "=" in column 14.
  const std::vector<FailureCase> privateCases = {
      {"x = 1;\n}", true, "test:2:1:\n  |\n2 | }\n  | ^\nunexpected '}'\nexpecting \"return\" or statement\n"},
      {"", false,
       "test:1:1:\n  |\n1 | <empty line>\n  | ^\nunexpected end of input\nexpecting \"asm\", \"return\", or statement\n"},
      {"return x; y = 1; }", true, "test:1:11:\n  |\n1 | return x; y = 1; }\n  |           ^\nunexpected 'y'\nexpecting '}'\n"},
      {"return x }", true, "test:1:10:\n  |\n1 | return x }\n  |          ^\nunexpected '}'\nexpecting ';', '[', or operator\n"},
      {"return;", true, "test:1:7:\n  |\n1 | return;\n  |       ^\nunexpected ';'\nexpecting expression\n"},
      {"return_value = 1;", true,
       "test:1:14:\n  |\n1 | return_value = 1;\n  |              ^\nunexpected '='\nexpecting ';', '[', or operator\n"},
  };
  expectFailures(functionBody(Visibility::Private), privateCases);
}

// ---- Parameter lists and functions ----

TEST(ParameterLists, ReadTypedNamesSeparatedByCommas) {
  const std::vector<ShapeCase> cases = {
      {")", "()"},
      {"int a)", "(int a)"},
      {"Sig sig, PubKey pubKey)", "(Sig sig, PubKey pubKey)"},
      {"int[3] xs)", "(int[3] xs)"},
      {"int /* first */ a ,\n bytes b)", "(int a, bytes b)"},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.source);
    Ran<std::vector<ParsedParam>> run = runOn(parameterList(), c.source);
    // Both successful outcomes are allowed, because a list without parameters can succeed without
    // consuming anything.
    ASSERT_TRUE(run.status == Status::ConsumedOk || run.status == Status::EmptyOk) << run.rendered("test");
    EXPECT_EQ(dump(*run.value), c.expected);
  }
  // Each parameter covers its type and its name.
  Ran<std::vector<ParsedParam>> run = runOn(parameterList(), "Sig sig , PubKey  pubKey)");
  // Must be an ASSERT, as the lines below index the list without a check of their own.
  ASSERT_EQ(run.value->size(), 2u);
  EXPECT_EQ(rangeOf((*run.value)[0]->annot), "1:1:1:8");
  // The second parameter starts at its type in column 11, so the comma and the blanks around it
  // belong to neither range. Its name fills columns 19 to 24, which puts the end at 25.
  EXPECT_EQ(rangeOf((*run.value)[1]->annot), "1:11:1:25");
}

TEST(Functions, ModifiersDecideVisibilityReturnTypeAndBody) {
  // A public function states no return type in the source, yet its tree has bool, to go with the
  // constant true that its body returns. Other functions must state their type. The "C." before
  // each name comes from the parser state, not from the source.
  const std::vector<ShapeCase> cases = {
      {"public function spend(Sig sig, PubKey pubKey) {\n  require(checkSig(sig, pubKey));\n}",
       "public C.spend(Sig sig, PubKey pubKey): bool (body [(require (call checkSig sig pubKey))] true)"},
      {"static function normalize(int k, int modulus): int {\n  return k % modulus;\n}",
       "static C.normalize(int k, int modulus): int (body [] (Mod k modulus))"},
      {"function f(): bool { return true; }", "C.f(): bool (body [] true)"},
      {"function g(int[3] xs, bytes b): int { asm { OP_DUP $xs 00ff } }", "C.g(int[3] xs, bytes b): int (asm OP_DUP $xs b'00ff')"},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.source);
    Ran<ParsedFunction> run = runOn(functionParser(), c.source, inContract);
    ASSERT_EQ(run.status, Status::ConsumedOk) << run.rendered("test");
    EXPECT_EQ(dump(*run.value), c.expected);
  }
  // The range starts at "function", not at the modifier, and ends at the body's "}".
  Ran<ParsedFunction> run = runOn(functionParser(), "public  function f() {\n  require(true);\n}  // next", inContract);
  ASSERT_EQ(run.status, Status::ConsumedOk) << run.rendered("test");
  EXPECT_EQ(rangeOf((*run.value)->annot), "1:9:3:2");
}

TEST(Functions, Failures) {
  // Return types depend on the modifier: after "public" a ":" is an error, otherwise it is
  // required, and an array type is not accepted there. The two modifiers exclude each other in
  // either order. A modifier commits, so "static int x = 1;" fails with input consumed; static
  // properties therefore have to be read before functions are tried.
  const std::vector<FailureCase> cases = {
      {"public function f(): bool {", true,
       "test:1:20:\n  |\n1 | public function f(): bool {\n  |                    ^\nunexpected ':'\nexpecting '{'\n"},
      {"function f() {", true, "test:1:14:\n  |\n1 | function f() {\n  |              ^\nunexpected '{'\nexpecting ':'\n"},
      {"static function f() {", true,
       "test:1:21:\n  |\n1 | static function f() {\n  |                     ^\nunexpected '{'\nexpecting ':'\n"},
      {"static function f(): int[2] {", true,
       "test:1:25:\n  |\n1 | static function f(): int[2] {\n  |                         ^\nunexpected '['\nexpecting '{'\n"},
      {"function if()", true, "test:1:12:\n  |\n1 | function if()\n  |            ^\nkeyword \"if\" cannot be an identifier\n"},
      {"functionx f()", false, "test:1:9:\n  |\n1 | functionx f()\n  |         ^\nunexpected 'x'\n"},
      {"publicfunction f() {}", false, "test:1:7:\n  |\n1 | publicfunction f() {}\n  |       ^\nunexpected 'f'\n"},
      {"public static function f() {}", true,
       "test:1:8:\n  |\n1 | public static function f() {}\n  |        ^^^^^^^^\nunexpected \"static f\"\nexpecting \"function\"\n"},
      {"static public function f() {}", true,
       "test:1:8:\n  |\n1 | static public function f() {}\n  |        ^^^^^^^^\nunexpected \"public f\"\nexpecting \"function\"\n"},
      {"static int x = 1;", true,
       "test:1:8:\n  |\n1 | static int x = 1;\n  |        ^^^^^^^^\nunexpected \"int x = \"\nexpecting \"function\"\n"},
      {"}", false, "test:1:1:\n  |\n1 | }\n  | ^\nunexpected '}'\nexpecting \"function\", \"public\", or \"static\"\n"},
      // Parameter lists: a trailing comma, nothing before a comma, a missing comma, a missing name.
      {"function f(int a,): int {}", true,
       "test:1:18:\n  |\n1 | function f(int a,): int {}\n  |                  ^^^^^^^^^\nunexpected \"): int {}\"\nexpecting type\n"},
      {"function f(, int a): int {}", true,
       "test:1:12:\n  |\n1 | function f(, int a): int {}\n  |            ^\nunexpected ','\nexpecting ')' or type\n"},
      {"function f(int a int b): int {}", true,
       "test:1:18:\n  |\n1 | function f(int a int b): int {}\n  |                  ^\nunexpected 'i'\nexpecting ')' or ','\n"},
      {"function f(int): int {}", true,
       "test:1:15:\n  |\n1 | function f(int): int {}\n  |               ^\nunexpected ')'\nexpecting '_' or letter\n"},
  };
  expectFailures(functionParser(), cases, inContract);
}

// ---- Static properties ----

TEST(StaticProperties, ReadARunUpToTheFirstNonStatic) {
  // The list ends without an error at the first thing that is not a static property. A static
  // function starts with the same word, so the parser has to look past "static" before it decides,
  // as the third row shows.
  const std::vector<ShapeCase> cases = {
      {"}", "[]"},
      {"static int N = 10;\nstatic auto n = 3;\n}", "[(static int N 10) (static auto n 3)]"},
      {"static SigHashType ALL = SigHashType(b'01'); static function f() {}",
       "[(static SigHashType ALL (call SigHashType b'01'))]"},
      {"static function f() {}", "[]"},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.source);
    Ran<std::vector<ParsedStatic>> run = runOn(staticPropertyList(), c.source);
    ASSERT_TRUE(run.status == Status::ConsumedOk || run.status == Status::EmptyOk) << run.rendered("test");
    EXPECT_EQ(dump(*run.value), c.expected);
  }
  // A static function is left whole, "static" included; each static covers "static" to ";".
  Ran<std::vector<ParsedStatic>> run = runOn(staticPropertyList(), "static function f() {}");
  // EmptyOk shows that no input was taken, so a function parser that runs next still finds the
  // word "static".
  EXPECT_EQ(run.status, Status::EmptyOk);
  run = runOn(staticPropertyList(), "static int N = 10;  // ten\n  static int M = 1;");
  ASSERT_EQ(run.value->size(), 2u);
  // "static int N = 10;" has 18 characters, so its range ends at column 19; the comment behind it
  // belongs to neither property.
  EXPECT_EQ(rangeOf((*run.value)[0]->annot), "1:1:1:19");
  EXPECT_EQ(rangeOf((*run.value)[1]->annot), "2:3:2:20");

  // The look ahead wants "function" as a whole word: "functions" does not count, so that row is
  // taken as a property and fails for want of a type. There is no line recovery here as there is
  // for statements. In the last row the second property is incomplete, and the whole list fails
  // although the first one was read.
  const std::vector<FailureCase> failures = {
      {"static x = 1;", true,
       "test:1:8:\n  |\n1 | static x = 1;\n  |        ^^^^^^\nunexpected \"x = 1;\"\nexpecting \"auto\" or type\n"},
      {"static functions = 1;", true,
       "test:1:8:\n  |\n1 | static functions = 1;\n  |        ^^^^^^^^^^^^^^\nunexpected \"functions = 1;\"\nexpecting \"auto\" or type\n"},
      {"static int x;", true,
       "test:1:13:\n  |\n1 | static int x;\n  |             ^\nunexpected ';'\nexpecting '=', '_', or alphanumeric character\n"},
      {"static int a = 1; static int b", true,
       "test:1:31:\n  |\n1 | static int a = 1; static int b\n  |                               ^\nunexpected end of input\n"
       "expecting '=', '_', or alphanumeric character\n"},
  };
  expectFailures(staticPropertyList(), failures);
}

}  // namespace
}  // namespace tarnex
