// The parser's entry: whole files into `Program` trees with their ranges, contracts and their member
// order, constructors, the reports of failed parses with several errors in their order, the
// standard library with the positions its layout fixes, and nesting deeper than any stack.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "parse/Parser.hpp"
#include "driver/Stdlib.hpp"
#include "helpers/FatalMessage.hpp"
#include "parse/Lexer.hpp"
#include "parse/ParserDeclarations.hpp"
#include "support/LargeStack.hpp"

namespace tarnex {
namespace {

// The tree of `text`, parsed under the name "test"; fails the test when the parse fails.
ParsedProgram parsed(const std::string& text) {
  ProgramParse parse = parseProgram("test", text);
  EXPECT_TRUE(parse.ok()) << syntaxErrorText("test", text, parse.errors);
  return parse.program;
}

// The report of a parse of `text` that must fail.
std::string reportOf(const std::string& text) {
  ProgramParse parse = parseProgram("test", text);
  EXPECT_FALSE(parse.ok());
  EXPECT_EQ(parse.program, nullptr);
  return syntaxErrorText("test", text, parse.errors);
}

struct ReportCase {
  std::string source;
  std::string report;
};

void expectReports(const std::vector<ReportCase>& cases) {
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(reportOf(c.source), c.report);
  }
}

std::vector<std::string> functionNames(const Contract<SourceRange>& contract) {
  std::vector<std::string> names;
  for (const ParsedFunction& f : contract.contractFunctions) names.push_back(f->funcName);
  return names;
}

// ---- Programs and contracts ----

TEST(ProgramParser, ReadsImportsAndContracts) {
  ParsedProgram program = parsed("contract A {}");
  ASSERT_TRUE(program);
  EXPECT_TRUE(program->programImports.empty());
  ASSERT_EQ(program->programContracts.size(), 1u);
  const Contract<SourceRange>& a = *program->programContracts[0];
  EXPECT_EQ(a.contractName, "A");
  EXPECT_TRUE(a.contractParams.empty() && a.contractStatics.empty() && a.contractFunctions.empty());
  EXPECT_EQ(a.contractConstructor, nullptr);
  EXPECT_EQ(rangeText(program->annot), "test:1:1:1:14");
  EXPECT_EQ(rangeText(a.annot), "test:1:1:1:14");

  // The program's range starts at its first token and ends after the last contract's "}".
  program = parsed("// head\n\n  /* note */ import \"a.tarnex\"; import \"b\\\"q.tarnex\";\n"
                   "contract A {}\n\tcontract B {}  // tail\n");
  ASSERT_TRUE(program);
  ASSERT_EQ(program->programImports.size(), 2u);
  EXPECT_EQ(program->programImports[0], "a.tarnex");
  EXPECT_EQ(program->programImports[1], "b\"q.tarnex");
  ASSERT_EQ(program->programContracts.size(), 2u);
  EXPECT_EQ(rangeText(program->annot), "test:3:14:5:16");
  EXPECT_EQ(rangeText(program->programContracts[1]->annot), "test:5:3:5:16");
}

TEST(ContractParser, ReadsTheMembersInTheirOrder) {
  ParsedProgram program = parsed(
      "contract A {\n"
      "    int x;\n"
      "    PubKey pk ;   // owner\n"
      "    static int N = 10;\n"
      "    constructor(int x, PubKey pk) {\n"
      "        this.x = x;\n"
      "        this.pk = pk;\n"
      "    }\n"
      "    public function f(int y) { require(y == this.x); }\n"
      "    static function g(): int { return A.N; }\n"
      "}\n"
      "contract B {\n"
      "    function g(): bool { return this.h(); }\n"
      "}\n");
  ASSERT_TRUE(program);
  const Contract<SourceRange>& a = *program->programContracts[0];
  ASSERT_EQ(a.contractParams.size(), 2u);
  EXPECT_EQ(a.contractParams[1]->paramName, "pk");
  EXPECT_EQ(rangeText(a.contractParams[1]->annot), "test:3:5:3:14");
  ASSERT_EQ(a.contractStatics.size(), 1u);
  EXPECT_EQ(a.contractStatics[0]->staticName, "N");
  ASSERT_NE(a.contractConstructor, nullptr);
  EXPECT_EQ(a.contractConstructor->ctorParams.size(), 2u);
  EXPECT_EQ(a.contractConstructor->ctorBody.size(), 2u);
  EXPECT_EQ(rangeText(a.contractConstructor->annot), "test:5:5:8:6");
  EXPECT_EQ(functionNames(a), (std::vector<std::string>{"A.f", "A.g"}));
  EXPECT_EQ(rangeText(a.annot), "test:1:1:11:2");
  // Each contract names its own functions; a method call on "this" is qualified the same way.
  const Contract<SourceRange>& b = *program->programContracts[1];
  EXPECT_EQ(functionNames(b), (std::vector<std::string>{"B.g"}));
  const auto& body = std::get<FuncBody<SourceRange>::RegularBody>(b.contractFunctions[0]->funcBody->variant());
  EXPECT_EQ(callFunc(*body.bodyReturn), "B.h");

  // "static function" right after the properties is a function, not a static property.
  program = parsed("contract A { int x; static function f(): int { return 1; } }");
  ASSERT_TRUE(program);
  EXPECT_TRUE(program->programContracts[0]->contractStatics.empty());
  EXPECT_EQ(functionNames(*program->programContracts[0]), (std::vector<std::string>{"A.f"}));
}

TEST(ContractParser, Failures) {
  expectReports({
      {"contract int {}", "test:1:13:\n  |\n1 | contract int {}\n  |             ^\nkeyword \"int\" cannot be an identifier\n"},
      {"contract 5 {}", "test:1:10:\n  |\n1 | contract 5 {}\n  |          ^\nunexpected '5'\nexpecting '_' or letter\n"},
      {"contract A ;", "test:1:12:\n  |\n1 | contract A ;\n  |            ^\nunexpected ';'\nexpecting '{'\n"},
      {"contract A {",
       "test:1:13:\n  |\n1 | contract A {\n  |             ^\nunexpected end of input\n"
       "expecting \"constructor\", \"function\", \"public\", \"static\", '}', or type\n"},
      {"contract A { int x = 1; }",
       "test:1:20:\n  |\n1 | contract A { int x = 1; }\n  |                    ^\nunexpected '='\nexpecting ';'\n"},
      // Members of an earlier kind after a later one.
      {"contract A { static int s = 1; int x; }",
       "test:1:32:\n  |\n1 | contract A { static int s = 1; int x; }\n  |                                ^\nunexpected 'i'\n"
       "expecting \"constructor\", \"function\", \"public\", \"static\", or '}'\n"},
      {"contract A { constructor() {} constructor() {} }",
       "test:1:31:\n  |\n1 | contract A { constructor() {} constructor() {} }\n  |                               ^\n"
       "unexpected 'c'\nexpecting \"function\", \"public\", \"static\", or '}'\n"},
      {"contract A { function f(): int { return 1; } constructor() {} }",
       "test:1:46:\n  |\n1 | contract A { function f(): int { return 1; } constructor() {} }\n"
       "  |                                              ^\nunexpected 'c'\n"
       "expecting \"function\", \"public\", \"static\", or '}'\n"},
      {"contract A { constructor() {} static int s = 1; }",
       "test:1:38:\n  |\n1 | contract A { constructor() {} static int s = 1; }\n  |                                      ^^^^^^^^\n"
       "unexpected \"int s = \"\nexpecting \"function\"\n"},
      // A constructor that fails after its keyword takes the items pending before it along.
      {"contract A { constructor(int a {} }",
       "test:1:32:\n  |\n1 | contract A { constructor(int a {} }\n  |                                ^\nunexpected '{'\n"
       "expecting \"static\", ')', ',', or type\n"},
      {"contract A { static int s = 1; constructor(int a {} }",
       "test:1:50:\n  |\n1 | contract A { static int s = 1; constructor(int a {} }\n"
       "  |                                                  ^\nunexpected '{'\nexpecting \"static\", ')', or ','\n"},
      {"contract A { constructor() ; }",
       "test:1:28:\n  |\n1 | contract A { constructor() ; }\n  |                            ^\nunexpected ';'\n"
       "expecting \"static\", '{', or type\n"},
      // ... and drops the statement errors recorded in its body.
      {"contract A {\n  constructor() {\n    x = ;\n    y = 1;",
       "test:4:11:\n  |\n4 |     y = 1;\n  |           ^\nunexpected end of input\n"
       "expecting \"static\", '}', statement, or type\n"},
  });
}

TEST(ConstructorParser, ReadsParametersAndABodyWithRecovery) {
  ParsedProgram program = parsed("contract A { constructor (int a, /* b */ int b) { x = a; { y = b; } } }");
  ASSERT_TRUE(program);
  const Constructor<SourceRange>& ctor = *program->programContracts[0]->contractConstructor;
  EXPECT_EQ(ctor.ctorParams.size(), 2u);
  EXPECT_EQ(ctor.ctorBody.size(), 2u);
  EXPECT_EQ(rangeText(ctor.annot), "test:1:14:1:70");

  // A failing line is recorded, and the "}" on it skipped with it: the body ends at the next "}" that
  // stands where a statement would begin, and the parse fails with every recorded error.
  EXPECT_EQ(reportOf("contract A {\n  constructor() {\n    ;\n    x = ; }\n    y = 1;\n  }\n}\n"),
            "test:3:5:\n  |\n3 |     ;\n  |     ^^\nunexpected \";<newline>    x = ; }<newline> \"\n"
            "expecting statement\n\n"
            "test:4:9:\n  |\n4 |     x = ; }\n  |         ^^^^\nunexpected \"; }<newline> \"\nexpecting expression\n");
}

// ---- Reports of failed parses ----

TEST(ProgramParser, FileLevelFailures) {
  expectReports({
      {"", "test:1:1:\n  |\n1 | <empty line>\n  | ^\nunexpected end of input\nexpecting \"contract\" or \"import\"\n"},
      {"  // nothing\n",
       "test:2:1:\n  |\n2 | <empty line>\n  | ^\nunexpected end of input\nexpecting \"contract\" or \"import\"\n"},
      {"import \"a.tarnex\";\n",
       "test:2:1:\n  |\n2 | <empty line>\n  | ^\nunexpected end of input\nexpecting \"contract\" or \"import\"\n"},
      {"contract A {} x", "test:1:15:\n  |\n1 | contract A {} x\n  |               ^\nunexpected 'x'\n"
                          "expecting \"contract\" or end of input\n"},
      {"contract A {}\nimport \"b.tarnex\";\n",
       "test:2:1:\n  |\n2 | import \"b.tarnex\";\n  | ^\nunexpected 'i'\nexpecting \"contract\" or end of input\n"},
      {"contract A {} /* open", "test:1:22:\n  |\n1 | contract A {} /* open\n  |                      ^\n"
                                "unexpected end of input\nexpecting \"*/\"\n"},
      {"/* open\ncontract A {}", "test:2:14:\n  |\n2 | contract A {}\n  |              ^\n"
                                 "unexpected end of input\nexpecting \"*/\"\n"},
      // A bad import line is recorded and skipped, contract and all; the end of input follows.
      {"x contract A {}\n", "test:1:1:\n  |\n1 | x contract A {}\n  | ^^^^^^\nunexpected \"x cont\"\nexpecting \"import\"\n\n"
                            "test:2:1:\n  |\n2 | <empty line>\n  | ^\nunexpected end of input\n"
                            "expecting \"contract\" or \"import\"\n"},
      // Without a line end to skip to, the import's own error ends the parse.
      {"x contract A {}", "test:1:1:\n  |\n1 | x contract A {}\n  | ^^^^^^^^\nunexpected \"x contra\"\n"
                          "expecting \"contract\" or \"import\"\n"},
      // Two bad import lines, one ended by CR LF, before a valid contract: both, in source order.
      {"import lib;\r\nimports \"a\";\ncontract A {}",
       "test:1:8:\n  |\n1 | import lib;\r\n  |        ^\nunexpected 'l'\nexpecting '\"'\n\n"
       "test:2:7:\n  |\n2 | imports \"a\";\n  |       ^\nunexpected 's'\n"},
  });
}

TEST(ProgramParser, TheLastImportLineReportsTheImportsOwnError) {
  const std::string contra = "  | ^^^^^^\nunexpected \"contra\"\nexpecting \"import\"\n";
  const std::string endOfInput = "unexpected end of input\nexpecting \"contract\" or \"import\"\n";
  expectReports({
      // "contracts" is no keyword: the end test's error after "contract" does not outweigh the
      // import's at the word's start.
      {"contracts A {}", "test:1:1:\n  |\n1 | contracts A {}\n" + contra},
      {"contractor x;", "test:1:1:\n  |\n1 | contractor x;\n" + contra},
      {"contracts A {} // tail", "test:1:1:\n  |\n1 | contracts A {} // tail\n" + contra},
      {"// head\n/* c */ contracts A {}", "test:2:9:\n  |\n2 | /* c */ contracts A {}\n  |         ^^^^^^\n"
                                          "unexpected \"contra\"\nexpecting \"import\"\n"},
      {"import \"a\";\nimport \"b\";\ncontracts A {}", "test:3:1:\n  |\n3 | contracts A {}\n" + contra},
      // "import" followed by a letter fails after the word, and the end test's "contract", pending at
      // the word's start, joins it.
      {"importx \"a\";", "test:1:7:\n  |\n1 | importx \"a\";\n  |       ^\nunexpected 'x'\nexpecting \"contract\"\n"},
      {"/* c */ importx \"a\"; // tail",
       "test:1:15:\n  |\n1 | /* c */ importx \"a\"; // tail\n  |               ^\nunexpected 'x'\n"
       "expecting \"contract\"\n"},
      {"import \"a\"; importx \"b\";",
       "test:1:19:\n  |\n1 | import \"a\"; importx \"b\";\n  |                   ^\nunexpected 'x'\n"
       "expecting \"contract\"\n"},
      {"import \"a\";\nimportx \"b\";",
       "test:2:7:\n  |\n2 | importx \"b\";\n  |       ^\nunexpected 'x'\nexpecting \"contract\"\n"},
      // With a line end after it the line is recorded with the import's error alone and skipped.
      {"contracts A {}\n",
       "test:1:1:\n  |\n1 | contracts A {}\n" + contra + "\ntest:2:1:\n  |\n2 | <empty line>\n  | ^\n" + endOfInput},
      {"importx \"a\";\r\n", "test:1:7:\n  |\n1 | importx \"a\";\r\n  |       ^\nunexpected 'x'\n\n"
                             "test:2:1:\n  |\n2 | <empty line>\n  | ^\n" + endOfInput},
      // At the end of input, with or without a comment before it, both tests fail there together.
      {"import \"a\";", "test:1:12:\n  |\n1 | import \"a\";\n  |            ^\n" + endOfInput},
      {"import \"a\"; // c", "test:1:17:\n  |\n1 | import \"a\"; // c\n  |                 ^\n" + endOfInput},
  });
}

TEST(ProgramParser, ErrorsComeInOffsetOrderWithTheFinalOneFirstAtATie) {
  // The statement on lines 3 to 5 reads "this", "." and fails at the 5, where it is recorded; only
  // line 3 is skipped. Line 4 fails and is recorded. Line 5 fails at the same 5, with no line end to
  // skip to, and ends the parse with "}" among its items: it comes before the recorded error there.
  const std::string text = "contract A {\n  public function f() {\n    this\n.\n5";
  EXPECT_EQ(reportOf(text),
            "test:4:1:\n  |\n4 | .\n  | ^^\nunexpected \".<newline>5\"\nexpecting statement\n\n"
            "test:5:1:\n  |\n5 | 5\n  | ^\nunexpected '5'\nexpecting '}' or statement\n\n"
            "test:5:1:\n  |\n5 | 5\n  | ^\nunexpected '5'\nexpecting statement\n");
}

TEST(ProgramParser, RecordedErrorsFailAParseThatReachedTheEnd) {
  // Errors in an import line, a block, a function body and a constructor body, each line skipped.
  const std::string text =
      "import x;\n"
      "contract A {\n"
      "  constructor() {\n"
      "    a = ;\n"
      "  }\n"
      "  public function f() {\n"
      "    { b( }\n"
      "    }\n"
      "    require(true);\n"
      "  }\n"
      "}\n";
  ProgramParse parse = parseProgram("test", text);
  EXPECT_FALSE(parse.ok());
  EXPECT_EQ(parse.program, nullptr);
  std::vector<std::string> positions;
  std::string report = syntaxErrorText("test", text, parse.errors);
  for (std::size_t at = report.find("test:"); at != std::string::npos; at = report.find("\ntest:", at + 1)) {
    std::size_t begin = report[at] == '\n' ? at + 1 : at;
    positions.push_back(report.substr(begin, report.find('\n', begin) - begin));
  }
  EXPECT_EQ(positions, (std::vector<std::string>{"test:1:8:", "test:4:9:", "test:7:8:"}));
}

// ---- The standard library ----

// The first line of a member, as the library's layout fixes it.
std::size_t lineOf(const SourceRange& range) { return range.srcStart.sourceLine; }

TEST(StandardLibrary, ParsesWithThePositionsItsLayoutFixes) {
  ProgramParse parse = parseProgram("std", stdlibSource);
  ASSERT_TRUE(parse.ok()) << syntaxErrorText("std", stdlibSource, parse.errors);
  const Program<SourceRange>& program = *parse.program;
  EXPECT_TRUE(program.programImports.empty());

  struct Layout {
    std::string name;
    std::size_t line;
    std::vector<std::size_t> memberLines;  // properties, constructor, functions
  };
  const std::vector<Layout> layout = {
      {"P2PKH", 2, {3, 5, 9}},
      {"P2PK", 15, {16, 18, 22}},
      {"HashPuzzleRipemd160", 27, {28, 30, 34}},
      {"HashPuzzleSha1", 39, {40, 42, 46}},
      {"HashPuzzleSha256", 51, {52, 54, 58}},
      {"HashPuzzleHash160", 63, {64, 66, 70}},
      {"SigHash", 75, {}},
      {"Tx", 86, {87, 95, 116, 122, 133, 146, 158}},
      {"OpCode", 167, {}},
  };
  ASSERT_EQ(program.programContracts.size(), layout.size());
  for (std::size_t i = 0; i < layout.size(); ++i) {
    const Contract<SourceRange>& contract = *program.programContracts[i];
    SCOPED_TRACE(layout[i].name);
    EXPECT_EQ(contract.contractName, layout[i].name);
    EXPECT_EQ(contract.annot.srcStart.sourceName, "std");
    EXPECT_EQ(lineOf(contract.annot), layout[i].line);
    EXPECT_EQ(contract.annot.srcStart.sourceColumn, layout[i].name == "Tx" ? 2u : 1u);
    std::vector<std::size_t> memberLines;
    for (const ParsedParam& p : contract.contractParams) memberLines.push_back(lineOf(p->annot));
    if (contract.contractConstructor) memberLines.push_back(lineOf(contract.contractConstructor->annot));
    for (const ParsedFunction& f : contract.contractFunctions) memberLines.push_back(lineOf(f->annot));
    EXPECT_EQ(memberLines, layout[i].memberLines);
  }

  // The spending functions are public; those of Tx are static, private and named "Tx." + name.
  EXPECT_EQ(program.programContracts[0]->contractFunctions[0]->funcVisibility, Visibility::Public);
  const Contract<SourceRange>& tx = *program.programContracts[7];
  EXPECT_EQ(functionNames(tx), (std::vector<std::string>{"Tx.normalize", "Tx.sign", "Tx.fromBEUnsigned",
                                                         "Tx.checkPreimage", "Tx.checkPreimageOpt",
                                                         "Tx.checkPreimageOpt_", "Tx.checkPreimageAdvanced"}));
  std::vector<std::size_t> columns;
  for (const ParsedFunction& f : tx.contractFunctions) {
    EXPECT_TRUE(f->funcStatic && f->funcVisibility == Visibility::Private);
    columns.push_back(f->annot.srcStart.sourceColumn);
  }
  // "function" after four spaces and "static ", or after a tab (to column 3) and "static ".
  EXPECT_EQ(columns, (std::vector<std::size_t>{12, 10, 12, 12, 12, 12, 10}));

  // SigHash: five constants on lines 76 to 80, three of them after a tab.
  std::vector<std::pair<std::size_t, std::size_t>> sigHash;
  for (const ParsedStatic& s : program.programContracts[6]->contractStatics) {
    sigHash.emplace_back(lineOf(s->annot), s->annot.srcStart.sourceColumn);
  }
  EXPECT_EQ(sigHash, (std::vector<std::pair<std::size_t, std::size_t>>{{76, 5}, {77, 3}, {78, 3}, {79, 5}, {80, 3}}));

  // OpCode: 120 constants on the lines of the layout.
  std::vector<std::size_t> expectedLines;
  for (auto [first, last] : std::vector<std::pair<std::size_t, std::size_t>>{
           {169, 192}, {195, 204}, {207, 225}, {228, 232}, {235, 242}, {245, 252}, {254, 260},
           {262, 272}, {274, 274}, {277, 286}, {289, 300}, {306, 309}, {311, 311}}) {
    for (std::size_t line = first; line <= last; ++line) expectedLines.push_back(line);
  }
  std::vector<std::size_t> opCodeLines;
  for (const ParsedStatic& s : program.programContracts[8]->contractStatics) opCodeLines.push_back(lineOf(s->annot));
  EXPECT_EQ(opCodeLines.size(), 120u);
  EXPECT_EQ(opCodeLines, expectedLines);
}

// ---- Nesting ----

std::string nestedBlocks(std::size_t depth) {
  return "contract A {\n  public function f() {\n" + std::string(depth, '{') + std::string(depth, '}') +
         "\n    require(true);\n  }\n}\n";
}

TEST(ProgramParser, DeepNestingParsesOrEndsWithAMessage) {
  // On the large stack the entry parses it.
  ParsedProgram program = runOnLargeStack([&] { return parsed(nestedBlocks(20000)); });
  ASSERT_TRUE(program);

  // Where the stack runs out, the parse ends with a message rather than a crash.
  const std::string text = nestedBlocks(100000);
  ParseResult<ParserState, ParsedProgram> result;
  std::thread([&] { result = parseText(programParser(), "test", text); }).join();
  ASSERT_EQ(result.errors.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<MessageReport>(result.errors[0]));
  EXPECT_EQ(std::get<MessageReport>(result.errors[0]).messages, std::set<std::string>{"too deeply nested"});
  EXPECT_TRUE(result.nestingTooDeep);
  EXPECT_FALSE(parseText(programParser(), "test", "contract A {").nestingTooDeep);
}

// The entry reports running out of depth as every later pass does: a stop naming where the parser
// stopped, never a syntax error that shows the line. Here the fast reader gives up on the missing
// "]" and the program parser on the depth.
TEST(ProgramParser, DeepNestingThatNoReaderTakesStopsWithItsPlace) {
  const std::size_t depth = 150000;
  const std::string text = "contract A {\n  public function f(int x) {\n    require(" + std::string(depth, '[') +
                           "x);\n  }\n}\n";
  const std::string message =
      testutil::fatalMessage([&] { runOnLargeStack([&] { parseProgram("deep.tarnex", text); }); });
  std::optional<testutil::StopPlace> place = testutil::stopPlace(message, "deep.tarnex", "too deeply nested");
  ASSERT_TRUE(place) << message.substr(0, 200);
  EXPECT_EQ(place->line, 3u);
  EXPECT_GT(place->column, 13u);
  EXPECT_LT(place->column, 13u + depth);
}

}  // namespace
}  // namespace tarnex
