// The syntax-tree document: one small checked program per kind of node against its exact text, the file map's
// member names and order, a whole-file golden document with the standard library, and deep trees.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "check/Semantic.hpp"
#include "document/Json.hpp"
#include "driver/Compiler.hpp"
#include "driver/Stdlib.hpp"
#include "helpers/FatalMessage.hpp"
#include "parse/Lexer.hpp"
#include "parse/Parser.hpp"
#include "support/LargeStack.hpp"

namespace tarnex {
namespace {

// The checked trees of `sources` (name, text), checked in order behind one another as one compile checks its files;
// fails the test on a parse or check error unless `allowErrors`.
std::vector<CheckedFile> checkedFiles(const std::vector<std::pair<std::string, std::string>>& sources,
                                      bool allowErrors = false) {
  std::vector<CheckedFile> files;
  // One state runs through all sources: each check takes it by move and returns the one for the
  // next, so the order of `sources` matters.
  CheckerState state = initialCheckerState({});
  for (const auto& [name, text] : sources) {
    ProgramParse parse = parseProgram(name, text);
    EXPECT_TRUE(parse.ok()) << syntaxErrorText(name, text, parse.errors);
    // An ASSERT cannot be used in a function that returns a value, so a parse error is recorded as
    // a failure and the result is empty. Callers have to test for that before they use a tree.
    if (!parse.ok()) return {};
    auto [program, after] = checkProgramTree(*parse.program, std::move(state));
    state = std::move(after);
    if (!allowErrors) {
      // Check errors are read back from the finished tree. ADD_FAILURE does not stop the test, so
      // all of them are listed and the tree is still returned.
      for (const CheckError& error : checkErrors(program->programContracts)) {
        ADD_FAILURE() << rangeText(error.range) << " " << errorMessage(*error.error);
      }
    }
    files.emplace_back(name, std::move(program));
  }
  return files;
}

// Gives null only when the text does not parse; a tree with check errors is still returned. The
// source is named "t", a name that the expected "src" texts never show, as they open with a bare
// colon.
ProgramPtr<CheckedAnnotation> checkedProgram(const std::string& text, bool allowErrors = false) {
  std::vector<CheckedFile> files = checkedFiles({{"t", text}}, allowErrors);
  return files.empty() ? nullptr : files[0].second;
}

// The statements of the first function of the last contract.
const std::vector<StatementPtr<CheckedAnnotation>>& firstBody(const CheckedProgram& program) {
  // The row sources put their helper contracts first, so the contract under test is the last. It
  // must have a function, and that function a regular body rather than an asm one. The result
  // refers into `program`, which the caller has to keep alive.
  const auto& body = *program.programContracts.back()->contractFunctions[0]->funcBody;
  return selectVariant<FuncBody<CheckedAnnotation>::RegularBody>(body, "bodyStmts").bodyStmts;
}

// One table row: `source` is only a fragment, which the render function of the test wraps into a
// whole program before it is parsed.
struct Row {
  std::string source;
  std::string expected;
  bool allowErrors = false;  // the check may find errors in the row's source
};

// Compares each row's rendering, listing every mismatch as a row to paste.
template <class Render>
void expectRows(const std::vector<Row>& rows, Render render) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source);
    // A render function returns an empty string when the program did not parse, so the row then
    // also fails the comparison, and the loop goes on to the next row.
    std::string actual = render(row.source, row.allowErrors);
    EXPECT_EQ(actual, row.expected) << "R\"(" << actual << ")\"";
  }
}

// The contract around an expression: it stands at line 6, column 14, as the initialiser of `v`.
std::string inExpressionContract(const std::string& expr) {
  // Four blanks and the nine characters of "auto v = " put the expression at column 14. A change
  // to the text before it would shift every position in the table. D offers one method with a
  // parameter and one without, and the properties and parameters of C supply the int, bool, bytes
  // and array operands that the rows use.
  return "contract D {\n  static function g(int x): int { return x; }\n  static function h(): int { return 1; }\n}\n"
         "contract C { int[3] a; bytes b; public function f(int x, bool c) {\n"
         "    auto v = " + expr + ";\n    require(true);\n  }\n}\n";
}

// End columns are exclusive: `true` at column 14 ends at 18. Operator nodes carry the range of the
// operator and not of the whole expression, and for binary operators it includes the blank behind
// it: in `this.b << 2` the operator starts at 21 and the range ends at 24, where the operand
// begins. An index or slice carries the range of its brackets. The sign of `-5` is part of the
// constant, while `-x` is a Negate node, and hex input such as 0x1f is written as the decimal 31.
TEST(JsonSyntaxTree, Expressions) {
  expectRows(
      {
          {"true", R"({"nodeType":"BoolConst","value":true,"src":":6:14:6:18"})"},
          {"false", R"({"nodeType":"BoolConst","value":false,"src":":6:14:6:19"})"},
          {"0x1f", R"({"nodeType":"IntConst","value":31,"src":":6:14:6:18"})"},
          {"-5", R"({"nodeType":"IntConst","value":-5,"src":":6:14:6:16"})"},
          {"b''", R"({"nodeType":"BytesConst","value":[],"src":":6:14:6:17"})"},
          {"b'00ff'", R"({"nodeType":"BytesConst","value":[0,255],"src":":6:14:6:21"})"},
          {"x", R"({"nodeType":"Variable","name":"x","src":":6:14:6:15"})"},
          {"this.a", R"({"nodeType":"Variable","name":"this.a","src":":6:14:6:20"})"},
          {"[1, x]", R"({"nodeType":"Array","src":":6:14:6:20","elements":[{"nodeType":"IntConst","value":1,"src":":6:15:6:16"},{"nodeType":"Variable","name":"x","src":":6:18:6:19"}]})"},
          {"this.a[1]", R"({"nodeType":"ArrayIndex","arrayIndex":{"nodeType":"IntConst","value":1,"src":":6:21:6:22"},"src":":6:20:6:23","arrayExpr":{"nodeType":"Variable","name":"this.a","src":":6:14:6:20"}})"},
          {"this.b[1:2]", R"({"nodeType":"Slice","start":{"nodeType":"IntConst","value":1,"src":":6:21:6:22"},"end":{"nodeType":"IntConst","value":2,"src":":6:23:6:24"},"src":":6:20:6:25","arrayExpr":{"nodeType":"Variable","name":"this.b","src":":6:14:6:20"}})"},
          {"this.b[:2]", R"({"nodeType":"Slice","start":null,"end":{"nodeType":"IntConst","value":2,"src":":6:22:6:23"},"src":":6:20:6:24","arrayExpr":{"nodeType":"Variable","name":"this.b","src":":6:14:6:20"}})"},
          {"this.b[1:]", R"({"nodeType":"Slice","start":{"nodeType":"IntConst","value":1,"src":":6:21:6:22"},"end":null,"src":":6:20:6:24","arrayExpr":{"nodeType":"Variable","name":"this.b","src":":6:14:6:20"}})"},
          {"!c", R"({"nodeType":"UnaryExpr","expr":{"nodeType":"Variable","name":"c","src":":6:15:6:16"},"name":"Not","src":":6:14:6:15"})"},
          {"~this.b", R"({"nodeType":"UnaryExpr","expr":{"nodeType":"Variable","name":"this.b","src":":6:15:6:21"},"name":"Invert","src":":6:14:6:15"})"},
          {"-x", R"({"nodeType":"UnaryExpr","expr":{"nodeType":"Variable","name":"x","src":":6:15:6:16"},"name":"Negate","src":":6:14:6:15"})"},
          {"this.b << 2", R"({"nodeType":"BinaryExpr","lExpr":{"nodeType":"Variable","name":"this.b","src":":6:14:6:20"},"name":"LShift","src":":6:21:6:24","rExpr":{"nodeType":"IntConst","value":2,"src":":6:24:6:25"}})"},
          {"c ? 1 : 2", R"({"nodeType":"TernaryExpr","trueBranch":{"nodeType":"IntConst","value":1,"src":":6:18:6:19"},"cond":{"nodeType":"Variable","name":"c","src":":6:14:6:15"},"src":":6:16:6:18","falseBranch":{"nodeType":"IntConst","value":2,"src":":6:22:6:23"}})"},
          {"len(this.b) + 1", R"({"nodeType":"BinaryExpr","lExpr":{"nodeType":"FunctionCall","params":[{"nodeType":"Variable","name":"this.b","src":":6:18:6:24"}],"name":"len","src":":6:14:6:25"},"name":"Add","src":":6:26:6:28","rExpr":{"nodeType":"IntConst","value":1,"src":":6:28:6:29"}})"},
          {"D.g(x)", R"({"nodeType":"MethodCall","contractName":"D D","methodName":"g","params":[{"nodeType":"Variable","name":"x","src":":6:18:6:19"}],"src":":6:14:6:20"})"},
          {"D.h()", R"({"nodeType":"MethodCall","contractName":"D D","methodName":"h","params":[],"src":":6:14:6:19"})"},
      },
      [](const std::string& expr, bool allowErrors) {
        auto program = checkedProgram(inExpressionContract(expr), allowErrors);
        if (!program) return std::string();
        // The wrapper makes the declaration of `v` the first statement, so its initialiser is the
        // expression of the row. Only that subtree is rendered.
        const auto& declare = selectVariant<CheckedStatement::Declare>(*firstBody(*program)[0], "declareExpr");
        return renderCompactJson(exprJson(*declare.declareExpr));
      });
}

// The contract around statements: they open the body of `f` at line 4, column 5; the row shows the last of them.
std::string inStatementContract(const std::string& stmts) {
  return "contract D { int p; }\ncontract E { }\ncontract C { int[2] a; public function f(int x, bool c) {\n    " +
         stmts + "\n    require(true);\n  }\n}\n";
}

// An `else` branch is wrapped once more than the branch before it: in `else { }` the outer Block
// starts at the keyword, column 23, and holds a second Block that starts at the brace, column 28.
// A missing branch is null, and so is the index of an assignment to a plain variable. `auto` shows
// the type that the check found, and the declaration that repeats the name `y` shows an empty
// type, which is why its row allows errors.
TEST(JsonSyntaxTree, Statements) {
  expectRows(
      {
          {"int y = 1;", R"({"nodeType":"VariableDeclaration","expr":{"nodeType":"IntConst","value":1,"src":":4:13:4:14"},"name":"y","src":":4:5:4:15","type":"int"})"},
          {"auto y = x > 1;", R"({"nodeType":"VariableDeclaration","expr":{"nodeType":"BinaryExpr","lExpr":{"nodeType":"Variable","name":"x","src":":4:14:4:15"},"name":"GreaterThan","src":":4:16:4:18","rExpr":{"nodeType":"IntConst","value":1,"src":":4:18:4:19"}},"name":"y","src":":4:5:4:20","type":"bool"})"},
          {"D d = new D(x);", R"({"nodeType":"NewContract","contractTypeLeft":"D","params":[{"nodeType":"Variable","name":"x","src":":4:17:4:18"}],"name":"d","contractTypeRight":"D","src":":4:5:4:20"})"},
          {"E e = new E();", R"({"nodeType":"NewContract","contractTypeLeft":"E","params":[],"name":"e","contractTypeRight":"E","src":":4:5:4:19"})"},
          {"x = x + 1;", R"({"nodeType":"Assignment","expr":{"nodeType":"BinaryExpr","lExpr":{"nodeType":"Variable","name":"x","src":":4:9:4:10"},"name":"Add","src":":4:11:4:13","rExpr":{"nodeType":"IntConst","value":1,"src":":4:13:4:14"}},"name":"x","src":":4:5:4:15","index":null})"},
          {"int[2] arr = [1, 2];\n    arr[0x1] = x;", R"({"nodeType":"Assignment","expr":{"nodeType":"Variable","name":"x","src":":5:16:5:17"},"name":"arr","src":":5:5:5:18","index":1})"},
          {"require(c);", R"({"nodeType":"Requirement","expr":{"nodeType":"Variable","name":"c","src":":4:13:4:14"},"src":":4:5:4:16"})"},
          {"exit(c);", R"({"nodeType":"Exit","expr":{"nodeType":"Variable","name":"c","src":":4:10:4:11"},"src":":4:5:4:13"})"},
          {"if (c) x = 1;", R"({"nodeType":"If","trueBranch":{"nodeType":"Assignment","expr":{"nodeType":"IntConst","value":1,"src":":4:16:4:17"},"name":"x","src":":4:12:4:18","index":null},"cond":{"nodeType":"Variable","name":"c","src":":4:9:4:10"},"src":":4:5:4:18","falseBranch":null})"},
          {"if (c) { x = 1; } else { }", R"({"nodeType":"If","trueBranch":{"nodeType":"Block","stmts":[{"nodeType":"Assignment","expr":{"nodeType":"IntConst","value":1,"src":":4:18:4:19"},"name":"x","src":":4:14:4:20","index":null}],"src":":4:12:4:22"},"cond":{"nodeType":"Variable","name":"c","src":":4:9:4:10"},"src":":4:5:4:31","falseBranch":{"nodeType":"Block","stmts":[{"nodeType":"Block","stmts":[],"src":":4:28:4:31"}],"src":":4:23:4:31"}})"},
          {"loop (3) x = x + 1;", R"({"nodeType":"Loop","body":{"nodeType":"Assignment","expr":{"nodeType":"BinaryExpr","lExpr":{"nodeType":"Variable","name":"x","src":":4:18:4:19"},"name":"Add","src":":4:20:4:22","rExpr":{"nodeType":"IntConst","value":1,"src":":4:22:4:23"}},"name":"x","src":":4:14:4:24","index":null},"count":{"nodeType":"IntConst","value":3,"src":":4:11:4:12"},"src":":4:5:4:24"})"},
          {"int y = 1;\n    bytes y = b'00';", R"({"nodeType":"VariableDeclaration","expr":{"nodeType":"BytesConst","value":[0],"src":":5:15:5:20"},"name":"y","src":":5:5:5:21","type":""})", true},
          {"***", R"({"nodeType":"CodeSeparator","src":":4:5:4:8"})"},
      },
      [](const std::string& stmts, bool allowErrors) {
        auto program = checkedProgram(inStatementContract(stmts), allowErrors);
        if (!program) return std::string();
        const auto& body = firstBody(*program);
        // The wrapper adds `require(true);` behind the row's statements, so the last statement of
        // the row is the second from the end. A row has to hold at least one statement, or the
        // unsigned index would wrap around.
        return renderCompactJson(statementJson(*body[body.size() - 2]));
      });
}

// Picks the object of one member of the last contract.
using MemberJson = JsonValue (*)(const Contract<CheckedAnnotation>&);

// This picker and those below dereference without a test, so the source of a row must contain the
// member that its picker asks for.
JsonValue firstProperty(const Contract<CheckedAnnotation>& c) { return propertyJson(*c.contractParams[0]); }
// Takes the last static, so a row can declare an earlier one for it to refer to or to clash with.
JsonValue lastStatic(const Contract<CheckedAnnotation>& c) { return staticJson(*c.contractStatics.back()); }
// The constructor pointer is null for a contract without one, so this picker is only for sources
// that declare a constructor.
JsonValue theConstructor(const Contract<CheckedAnnotation>& c) { return constructorJson(*c.contractConstructor); }
JsonValue firstFunction(const Contract<CheckedAnnotation>& c) { return functionJson(*c.contractFunctions[0]); }
JsonValue firstParam(const Contract<CheckedAnnotation>& c) { return paramJson(*c.contractFunctions[0]->funcParams[0]); }
JsonValue wholeContract(const Contract<CheckedAnnotation>& c) { return contractJson(c); }

// Properties are named with "this." in front and statics with their contract, as in "C.N". The
// range of a function starts at the keyword `function`, column 21, and leaves out the modifier at
// column 14. A public function without a written return value gets the constant true with the
// range 1:1:1:1 and the return type bool. In an asm body each item pairs its content with a check
// result, Right with an empty text or Left with the error message, and its range.
TEST(JsonSyntaxTree, ContractMembers) {
  // Unlike Row, a member row holds a complete program and names the picker that takes the tested
  // object out of it.
  struct MemberRow {
    MemberJson pick;
    std::string source;
    std::string expected;
    bool allowErrors = false;
  };
  // Array types list the innermost length first: [[1, 2, 3], [4, 5, 6]] is two arrays of three and
  // shows as "int[3][2]". The second declaration of `N` shows an empty type, like a repeated local
  // variable.
  std::vector<MemberRow> rows{
      {firstProperty, "contract C { int x; }", R"({"nodeType":"Property","name":"this.x","src":":1:14:1:19","type":"int"})"},
      {firstProperty, "contract C { PubKey k; }", R"({"nodeType":"Property","name":"this.k","src":":1:14:1:22","type":"PubKey"})"},
      {lastStatic, "contract C { static int N = 3; }", R"({"nodeType":"StaticProperty","expr":{"nodeType":"IntConst","value":3,"src":":1:29:1:30"},"name":"C.N","src":":1:14:1:31","type":"int"})"},
      {lastStatic, "contract C { static auto M = 0x10; }", R"({"nodeType":"StaticProperty","expr":{"nodeType":"IntConst","value":16,"src":":1:30:1:34"},"name":"C.M","src":":1:14:1:35","type":"int"})"},
      {lastStatic, "contract C { static int N = 3; static auto M = [C.N, 2]; }", R"({"nodeType":"StaticProperty","expr":{"nodeType":"Array","src":":1:48:1:56","elements":[{"nodeType":"Variable","name":"C.N","src":":1:49:1:52"},{"nodeType":"IntConst","value":2,"src":":1:54:1:55"}]},"name":"C.M","src":":1:32:1:57","type":"int[2]"})"},
      {lastStatic, "contract C { static auto M = [[1, 2, 3], [4, 5, 6]]; }", R"({"nodeType":"StaticProperty","expr":{"nodeType":"Array","src":":1:30:1:52","elements":[{"nodeType":"Array","src":":1:31:1:40","elements":[{"nodeType":"IntConst","value":1,"src":":1:32:1:33"},{"nodeType":"IntConst","value":2,"src":":1:35:1:36"},{"nodeType":"IntConst","value":3,"src":":1:38:1:39"}]},{"nodeType":"Array","src":":1:42:1:51","elements":[{"nodeType":"IntConst","value":4,"src":":1:43:1:44"},{"nodeType":"IntConst","value":5,"src":":1:46:1:47"},{"nodeType":"IntConst","value":6,"src":":1:49:1:50"}]}]},"name":"C.M","src":":1:14:1:53","type":"int[3][2]"})"},
      {lastStatic, "contract C { static int N = 1; static bool N = true; }", R"({"nodeType":"StaticProperty","expr":{"nodeType":"BoolConst","value":true,"src":":1:48:1:52"},"name":"C.N","src":":1:32:1:53","type":""})", true},
      {firstParam, "contract C { function g(int[3] a): int { return a[0]; } }", R"({"nodeType":"Parameter","name":"a","src":":1:25:1:33","type":"int[3]"})"},
      {firstParam, "contract C { function g(Sig s): bool { return true; } }", R"({"nodeType":"Parameter","name":"s","src":":1:25:1:30","type":"Sig"})"},
      {theConstructor, "contract C { int p; constructor(int x) { this.p = x; } }", R"({"nodeType":"Constructor","body":{"nodeType":"FunctionBodyRegular","stmts":[{"nodeType":"Assignment","expr":{"nodeType":"Variable","name":"x","src":":1:51:1:52"},"name":"this.p","src":":1:42:1:53","index":null}]},"params":[{"nodeType":"Parameter","name":"x","src":":1:33:1:38","type":"int"}],"src":":1:21:1:55"})"},
      {theConstructor, "contract C { constructor() { } }", R"({"nodeType":"Constructor","body":{"nodeType":"FunctionBodyRegular","stmts":[]},"params":[],"src":":1:14:1:31"})"},
      {firstFunction, "contract C { public function f(int x) { require(x > 0); } }", R"({"nodeType":"FunctionDefinition","body":{"nodeType":"FunctionBodyRegular","return":{"nodeType":"BoolConst","value":true,"src":":1:1:1:1"},"stmts":[{"nodeType":"Requirement","expr":{"nodeType":"BinaryExpr","lExpr":{"nodeType":"Variable","name":"x","src":":1:49:1:50"},"name":"GreaterThan","src":":1:51:1:53","rExpr":{"nodeType":"IntConst","value":0,"src":":1:53:1:54"}},"src":":1:41:1:56"}]},"static":false,"visibility":"Public","params":[{"nodeType":"Parameter","name":"x","src":":1:32:1:37","type":"int"}],"name":"f","src":":1:21:1:58","returnType":"bool"})"},
      {firstFunction, "contract C { static function g(): int { return 1; } }", R"({"nodeType":"FunctionDefinition","body":{"nodeType":"FunctionBodyRegular","return":{"nodeType":"IntConst","value":1,"src":":1:48:1:49"},"stmts":[]},"static":true,"visibility":"Private","params":[],"name":"g","src":":1:21:1:52","returnType":"int"})"},
      {firstFunction, "contract C { static function raw(int x): int { asm { OP_DUP 00ff $x } } }", R"({"nodeType":"FunctionDefinition","body":{"nodeType":"FunctionBodyAsm","asm":[{"tag":"Operator","contents":["OP_DUP",[{"Right":""},":1:54:1:60"]]},{"tag":"Operand","contents":[[0,255],[{"Right":""},":1:61:1:65"]]},{"tag":"CtorVar","contents":["C.raw.x",[{"Right":""},":1:66:1:68"]]}]},"static":true,"visibility":"Private","params":[{"nodeType":"Parameter","name":"x","src":":1:34:1:39","type":"int"}],"name":"raw","src":":1:21:1:72","returnType":"int"})"},
      {firstFunction, "contract C { static function raw(): int { asm { OP_FOO } } }", R"({"nodeType":"FunctionDefinition","body":{"nodeType":"FunctionBodyAsm","asm":[{"tag":"Operator","contents":["OP_FOO",[{"Left":"`OP_FOO` is not a valid opcode"},":1:49:1:55"]]}]},"static":true,"visibility":"Private","params":[],"name":"raw","src":":1:21:1:59","returnType":"int"})", true},
      {wholeContract, "contract C { }", R"({"nodeType":"Contract","name":"C","src":":1:1:1:15","constructor":null,"statics":[],"functions":[],"properties":[]})"},
  };
  for (const MemberRow& row : rows) {
    SCOPED_TRACE(row.source);
    auto program = checkedProgram(row.source, row.allowErrors);
    // The parse failure is already recorded by checkedFiles, so the row is skipped and the
    // remaining rows still run.
    if (!program) continue;
    std::string actual = renderCompactJson(row.pick(*program->programContracts.back()));
    EXPECT_EQ(actual, row.expected) << "R\"(" << actual << ")\"";
  }
}

// Parts that no parsed and checked tree holds: types the grammar cannot write, absent entries, function marks.
TEST(JsonSyntaxTree, HandBuiltNodes) {
  using E = CheckedExpr;
  using St = CheckedStatement;
  // Shared by most nodes of this test, which is why ":4:12:4:20" comes back in the expected texts.
  const SourceRange range{{"t", 4, 12}, {"t", 4, 20}, std::nullopt};
  const CheckedAnnotation annot{Type(Type::Void{}), range};
  // The same Param node serves as a parameter and as a property. Only the encoder that is called
  // decides the "nodeType", as the Property line below shows.
  auto param = [&](Type type) { return Param<CheckedAnnotation>{std::move(type), "p", annot}; };
  EXPECT_EQ(renderCompactJson(paramJson(param(Type(Type::ContractClass{"P2PKH"})))),
            R"({"nodeType":"Parameter","name":"p","src":":4:12:4:20","type":"P2PKH"})");
  // A length of -1 prints as empty brackets.
  EXPECT_EQ(paramJson(param(arrayType(Type(Type::Int{}), -1))).member("type")->asString(), "int[]");
  // The inner array type has length 3 and the outer one length 2, and the inner length is written
  // first, as for the nested literal in the ContractMembers rows.
  EXPECT_EQ(paramJson(param(arrayType(arrayType(Type(Type::Int{}), 3), 2))).member("type")->asString(), "int[3][2]");
  EXPECT_EQ(propertyJson(param(Type(Type::Int{}))).member("nodeType")->asString(), "Property");

  // A range with a function mark; the end position's source name is never written.
  CheckedAnnotation marked{Type(Type::Int{}), SourceRange{{"t", 2, 3}, {"other", 2, 9}, FuncMark{"C.f", true}}};
  ExprPtr<CheckedAnnotation> leaf = share<E>(E::Var{"x", marked});
  EXPECT_EQ(renderCompactJson(exprJson(*leaf)), R"({"nodeType":"Variable","name":"x","src":":2:3:2:9#C.f:0"})");
  // `leaf` holds its own copy of the annotation, so this change does not reach it. The function
  // body at the end of the test relies on that and still expects the mark ending in 0.
  marked.range.srcFunc = FuncMark{"C.f", false};
  EXPECT_EQ(exprJson(E(E::Var{"x", marked})).member("src")->asString(), ":2:3:2:9#C.f:1");

  // Absent statements are null at their place; the printed text keeps the layout of the printer.
  StatementPtr<CheckedAnnotation> separator = share<St>(St::CodeSeparator{annot});
  // The gap stands between two real statements, so the test shows that an absent one keeps its
  // place and is not dropped from the list.
  St block(St::Block{{separator, nullptr, separator}, annot});
  // statementSlotJson takes a pointer and accepts null, while statementJson takes a reference and
  // so needs a node.
  EXPECT_TRUE(statementSlotJson(nullptr).isNull());
  EXPECT_EQ(renderCompactJson(statementJson(block)),
            R"({"nodeType":"Block","stmts":[{"nodeType":"CodeSeparator","src":":4:12:4:20"},null,)"
            R"({"nodeType":"CodeSeparator","src":":4:12:4:20"}],"src":":4:12:4:20"})");

  // Integers keep every digit; the printer writes those above 10^19 in its exponent form.
  mpz_class big("-123456789012345678901234567890");
  ExprPtr<CheckedAnnotation> number = share<E>(E::IntConst{big, annot});
  // The value in the JSON tree is compared as a big integer, so the rounding or shortening of a
  // text form could not hide a lost digit.
  EXPECT_EQ(exprJson(*number).member("value")->asNumber(), big);
  // The number has 30 digits, so the exponent is 29. Its final zero is not written, and the
  // mantissa ends in 9.
  EXPECT_EQ(renderJson(exprJson(*number)),
            "{\n    \"nodeType\": \"IntConst\",\n    \"value\": -1.2345678901234567890123456789e29,\n"
            "    \"src\": \":4:12:4:20\"\n}");

  // An import entry without a path, and a function name without a contract's.
  FunctionPtr<CheckedAnnotation> bare = share(Function<CheckedAnnotation>{
      "main", {}, Type(Type::Bool{}),
      share<FuncBody<CheckedAnnotation>>(FuncBody<CheckedAnnotation>::RegularBody{{}, leaf}), Visibility::Public,
      false, annot});
  // The null stands for the absent constructor, and the only function is `bare`, whose name has no
  // contract in front.
  ContractPtr<CheckedAnnotation> contract =
      share(Contract<CheckedAnnotation>{"C", {}, {}, nullptr, {bare}, annot});
  // The import without a path stands in the middle, so the expected list shows that it becomes
  // null and the entries around it keep their places.
  CheckedProgram program{{std::string("a.tarnex"), std::nullopt, std::string("b")}, {contract}, annot};
  EXPECT_EQ(renderCompactJson(*programJson(program).member("imports")), R"(["a.tarnex",null,"b"])");
  EXPECT_EQ(functionJson(*bare).member("name")->asString(), "main");
  EXPECT_EQ(renderCompactJson(funcBodyJson(*bare->funcBody)),
            R"({"nodeType":"FunctionBodyRegular","return":{"nodeType":"Variable","name":"x","src":":2:3:2:9#C.f:0"},)"
            R"("stmts":[]})");
}

// The top object of the document: member names as the printer shows them, in hash order, equal hashes in
// descending name order.
TEST(JsonSyntaxTree, FileMap) {
  // The two trees differ in the name of their contract, A or B, so later checks can tell which of
  // them was kept under a name.
  ProgramPtr<CheckedAnnotation> tree = checkedProgram("contract A { }");
  ProgramPtr<CheckedAnnotation> other = checkedProgram("contract B { }");
  ASSERT_TRUE(tree && other);
  auto contractOf = [](const JsonValue& program) {
    return program.member("contracts")->asArray()[0].member("name")->asString();
  };
  // The names of the members in printed order: the lines of the text that hold a top-level member.
  auto printedNames = [](const std::vector<CheckedFile>& files) {
    // A top-level member starts with exactly four blanks and a quote. Lines of nested members are
    // indented further, have a blank where the quote would be, and do not match. The name is cut
    // from index 5, behind the quote, up to the closing quote and colon.
    std::istringstream text(astJsonText(files));
    std::vector<std::string> names;
    for (std::string line; std::getline(text, line);) {
      if (line.rfind("    \"", 0) == 0) names.push_back(line.substr(5, line.find("\": ") - 5));
    }
    return names;
  };

  EXPECT_EQ(astJsonText({}), "{}");
  JsonValue single = astMapJson({{"dir/main.tarnex", tree}});
  ASSERT_EQ(single.asObject().size(), 1u);
  EXPECT_EQ(single.asObject()[0].name, "dir/main.tarnex");
  // The value under a file name is the plain program object, with nothing added by the map.
  EXPECT_EQ(single.asObject()[0].value, programJson(*tree));

  // "stdin" (hash 8e2bd860) before "std" (3db1220d), whatever the order given.
  using Names = std::vector<std::string>;
  EXPECT_EQ(printedNames({{"std", tree}, {"stdin", other}}), (Names{"stdin", "std"}));
  EXPECT_EQ(printedNames({{"stdin", other}, {"std", tree}}), (Names{"stdin", "std"}));
  // The printed order is neither the given one nor the alphabetical one, in which "main" would
  // come first.
  EXPECT_EQ(printedNames({{"main", tree}, {"std", tree}, {"nodeType", tree}}), (Names{"nodeType", "main", "std"}));
  // "f484986" and "f1330600" have the same hash (f9baf81f): the greater name prints first.
  EXPECT_EQ(printedNames({{"f1330600", tree}, {"f484986", tree}}), (Names{"f484986", "f1330600"}));
  // Both orders of input are tried, so the result for equal hashes cannot come from the order in
  // which the files were added.
  EXPECT_EQ(printedNames({{"f484986", tree}, {"f1330600", tree}}), (Names{"f484986", "f1330600"}));

  // Names are escaped by the printer only.
  EXPECT_EQ(astJsonText({{"a\\b\"c", tree}}).substr(0, 16), "{\n    \"a\\\\b\\\"c\":");

  // Lone surrogates print as U+FFFD; of two names that differ only there the smaller one's tree stays.
  const std::string low = "x\xED\xA0\x80.tarnex";   // U+D800
  // Both names hold the three-byte form of a surrogate, which is not valid UTF-8. They differ only
  // in the second byte of it, 0xA0 against 0xB0, so `low` is the smaller name, and after the
  // replacement the two are equal.
  const std::string high = "x\xED\xB0\x80.tarnex";  // U+DC00
  // The files are given in both orders. Were the survivor simply the later file, as it is for a
  // name given twice, the first order would keep B.
  for (const auto& files : {std::vector<CheckedFile>{{low, tree}, {high, other}},
                            std::vector<CheckedFile>{{high, other}, {low, tree}}}) {
    JsonValue top = astMapJson(files);
    ASSERT_EQ(top.asObject().size(), 1u);
    EXPECT_EQ(top.asObject()[0].name, "x\uFFFD.tarnex");
    // "A" is the contract of the tree given under `low`.
    EXPECT_EQ(contractOf(top.asObject()[0].value), "A");
  }
  // The replacement also happens without a clash, and the entry is then found under the replaced
  // name only.
  JsonValue replaced = astMapJson({{high, other}, {"y", tree}});
  EXPECT_EQ(replaced.member("x\uFFFD.tarnex")->member("contracts")->asArray().size(), 1u);
  // Of one name given twice, the later file stays.
  EXPECT_EQ(contractOf(*astMapJson({{"m", tree}, {"m", other}}).member("m")), "B");
}

// Binary mode keeps line ends as they are, so golden files are compared byte for byte. A file that
// cannot be opened is recorded as a failure and gives an empty text, so the caller goes on.
std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  EXPECT_TRUE(file) << path;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Compares `actual` with the golden file `name` of tests/cases/json; TARNEX_UPDATE_GOLDEN=1 rewrites the file.
void expectGolden(const std::string& name, const std::string& actual) {
  const std::string path = std::string(TARNEX_SOURCE_DIR) + "/tests/cases/json/" + name;
  // Only the presence of the variable is tested, so any value of it switches to rewriting. Nothing
  // is compared in that mode, and the new file has to be looked at before it is kept.
  if (std::getenv("TARNEX_UPDATE_GOLDEN")) {
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  EXPECT_EQ(actual, readFile(path)) << "golden file " << path;
}

// A whole small program in the printed layout: an import, a property, a constructor, an asm body.
TEST(JsonSyntaxTree, ProgramText) {
  // The import is not followed here, as the checker gets this one source only; its path just has
  // to appear in the document. The asm body makes the program cover both kinds of function body.
  auto program = checkedProgram(
      "import \"lib.tarnex\";\n"
      "contract C {\n"
      "  int a;\n"
      "  constructor(int a) { this.a = a; }\n"
      "  static function twice(int x): int { asm { OP_DUP OP_ADD } }\n"
      "}\n");
  ASSERT_TRUE(program);
  // Uses the indented printer, while the row tests above use the compact one, so the layout is
  // tested here as well.
  expectGolden("small_program.json", renderJson(programJson(*program)));
}

// The document of one compile with all files selected: the standard library, an imported file and a main file
// that uses every construct.
TEST(JsonSyntaxTree, WholeDocument) {
  const std::string dir = std::string(TARNEX_SOURCE_DIR) + "/tests/cases/json/";
  // The library and the imported file come before the main file, because the checker state is
  // handed on in this order.
  std::vector<CheckedFile> files = checkedFiles({{"std", std::string(stdlibSource)},
                                                 {"lib.tarnex", readFile(dir + "lib.tarnex")},
                                                 {"all_constructs.tarnex", readFile(dir + "all_constructs.tarnex")}});
  // After a parse error the list is empty and its document would be "{}". Stopping here keeps that
  // from being written over the golden file in update mode.
  ASSERT_EQ(files.size(), 3u);
  std::string text = astJsonText(files);
  expectGolden("all_constructs_ast.json", text);
  // The members print by hash, not alphabetically or in load order.
  EXPECT_LT(text.find("\n    \"all_constructs.tarnex\": {"), text.find("\n    \"std\": {"));
}

// ---- Deep trees ----

// A public function whose first statement is `prefix`, `open` `depth` times, `inner`, `close` `depth` times and
// `suffix`.
std::string deepSource(std::size_t depth, const std::string& prefix, const std::string& open, const std::string& inner,
                       const std::string& close, const std::string& suffix) {
  std::string text = "contract Deep {\n  public function f(int x) {\n    " + prefix;
  // One reservation avoids repeated growth of a text of several hundred thousand characters or
  // more. The extra 64 leaves room for the suffix and the 26 characters of the closing lines.
  text.reserve(text.size() + depth * (open.size() + close.size()) + inner.size() + 64);
  for (std::size_t i = 0; i < depth; ++i) text += open;
  text += inner;
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text + suffix + "\n    require(true);\n  }\n}\n";
}

// How many times one of `members` leads from `value` to a further value (an array's first element for an array).
std::size_t chainLength(const JsonValue* value, const std::vector<std::string>& members) {
  std::size_t length = 0;
  auto step = [&](const JsonValue* from) -> const JsonValue* {
    // The first listed name that is present is followed, so a list of two names can follow nodes
    // that alternate: an If leads through "trueBranch" to a Block, and the Block through "stmts"
    // to the next If.
    for (const std::string& name : members) {
      if (const JsonValue* next = from->member(name)) return next;
    }
    return nullptr;
  };
  // A loop rather than recursion, so it can walk a chain of any length on the normal stack of the
  // test.
  while (const JsonValue* next = step(value)) {
    // The array must not be empty. In the deep sources each nested list holds exactly one
    // statement, so its first element is the way down.
    value = next->kind() == JsonKind::Array ? &next->asArray()[0] : next;
    ++length;
  }
  return length;
}

TEST(JsonSyntaxTree, DeepTreesEncode) {
  // The link counts follow from the shape of each tree. Parentheses make no node, so the 150000
  // negations give 150000 links and the declaration one more, 150001 in all. Each `if` with braces
  // takes two links, one to its Block and one to the statement inside, 300000 in all. A bare block
  // or a loop takes one link per level.
  const std::size_t depth = 150000;
  struct DeepCase {
    const char* prefix;
    const char* open;
    const char* inner;
    const char* close;
    const char* suffix;
    std::vector<std::string> members;  // the members that lead one level down
    std::size_t links;                 // how many of them lead from the first statement to the innermost node
  };
  for (const DeepCase& c : {DeepCase{"bool y = ", "!(", "true", ")", ";", {"expr"}, depth + 1},
                            DeepCase{"", "if (x > 0) {", "x = 1;", "}", "", {"trueBranch", "stmts"}, 2 * depth},
                            DeepCase{"", "{", "x = 1;", "}", "", {"stmts"}, depth},
                            DeepCase{"", "loop (1) ", "x = 1;", "", "", {"body"}, depth}}) {
    SCOPED_TRACE(c.open);
    // Parsing and checking recurse with the nesting of the source, so they need the large stack as
    // much as the encoding below.
    auto program = runOnLargeStack(
        [&] { return checkedProgram(deepSource(depth, c.prefix, c.open, c.inner, c.close, c.suffix)); });
    ASSERT_TRUE(program);
    JsonValue top = runOnLargeStack([&] { return astMapJson({{"deep", program}}); });
    // Goes from the file to its only contract, that contract's only function and the first
    // statement of its body, where the nesting starts.
    const JsonValue* stmt = &top.member("deep")
                                 ->member("contracts")->asArray()[0]
                                 .member("functions")->asArray()[0]
                                 .member("body")->member("stmts")->asArray()[0];
    EXPECT_EQ(chainLength(stmt, c.members), c.links);
    // On a small stack the same tree ends cleanly, naming a node of the nesting on line 3.
    try {
      // The stack is now 4 MiB, 4194304 bytes, and only the encoding runs on it, since the tree
      // already exists. The error has to come out of runOnLargeStack to the caller for the handler
      // below to see it.
      runOnLargeStack([&] { astMapJson({{"deep", program}}); }, std::size_t{4} << 20);
      ADD_FAILURE() << "no error on a small stack";
    } catch (const FatalError& error) {
      // The stop message has to name the source "t", under which the tree was parsed, and not
      // "deep", the file name given to the map.
      std::optional<testutil::StopPlace> place = testutil::stopPlace(error.what(), "t", "too deeply nested");
      ASSERT_TRUE(place) << error.what();
      EXPECT_EQ(place->line, 3u);
      // The outermost statement starts at column 5, so a greater column means that a node inside
      // the nesting was reached and named.
      EXPECT_GT(place->column, 5u);
    }
  }
}

// A deep document prints without recursion; its text grows with the square of the depth, by its indentation.
TEST(JsonSyntaxTree, DeepDocumentPrints) {
  // Far smaller than in the test above because of the indentation. Each level prints five lines
  // with about 4000 blanks on average, so 2000 levels give some 40 million characters; 150000
  // levels would give over 200 billion.
  const std::size_t depth = 2000;
  // The stages recurse on their caller's stack, which the compile makes large.
  auto program =
      runOnLargeStack([&] { return checkedProgram(deepSource(depth, "bool y = ", "!(", "true", ")", ";")); });
  ASSERT_TRUE(program);
  // astJsonText also builds the JSON tree before it prints, and that step recurses, so it still
  // needs the large stack.
  std::string text = runOnLargeStack([&] { return astJsonText({{"deep", program}}); });
  std::size_t unary = 0;
  // Each hit sets `at` to its opening quote, and the step by one moves past it, so the next search
  // finds the following node and no node is counted twice.
  for (std::size_t at = 0; (at = text.find("\"UnaryExpr\"", at)) != std::string::npos; ++at) ++unary;
  EXPECT_EQ(unary, depth);
  // The text ends with the closing brace of the top object, without a line break behind it.
  EXPECT_EQ(text.back(), '}');
}

}  // namespace
}  // namespace tarnex
