/*
 * Pins the exact text that debugText, debugTextAt and debugTextList give for syntax trees, from
 * single expressions up to whole programs. The notation is that of Haskell's derived Show: records
 * in braces, Just and Nothing for optional parts, True and False for flags. Table rows go through
 * expectTexts, which prints a node at the row's precedence and compares the whole string. The text
 * builders at the top write the form without outer parentheses, so a row that expects parentheses
 * adds them itself. The last tests cover source ranges as annotations and nesting 100,000 levels
 * deep.
 */
#include "syntax/SyntaxDebugText.hpp"

#include "helpers/SmallStack.hpp"
#include "helpers/SyntaxTrees.hpp"
#include "syntax/Syntax.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnex {
namespace {

using namespace tarnex::testutil;
using A = Label;
using E = LE;
using St = LS;

// Writes a label, marked "<label>" at precedence 11 or more, so each text shows the precedence of its annotations.
const auto labelAt = [](int precedence, const A& a, const std::string& rest) {
  // Record fields ask for their annotation below 11, so it shows bare as "annot = a". Asm items
  // pass it as a plain constructor argument at 11, which gives "Operator \"OP_1\" <i>".
  return (precedence >= 11 ? "<" + a + ">" : a) + rest;
};

// The name goes in as it stands, so a caller whose name needs escapes must pass it already
// escaped.
std::string varText(const std::string& name, const std::string& a) {
  return "Var {variableName = \"" + name + "\", annot = " + a + "}";
}
// A negative value stays bare here ("intVal = -42"), because a record field does not put its value
// in argument position.
std::string intText(const std::string& value, const std::string& a) {
  return "IntConst {intVal = " + value + ", annot = " + a + "}";
}
std::string sepText(const std::string& a) { return "CodeSeparator {annot = " + a + "}"; }

// One table row. The text is what the node gives at that precedence, including any outer
// parentheses but without the "!" that expectTexts appends.
template <class N>
struct Case {
  const char* what;
  N node;
  int precedence;
  std::string text;
};

// Prints each node with "!" as the text to follow, which shows that the remainder lands after the
// closing parenthesis and is neither lost nor doubled. debugText takes no precedence, so it is
// compared just for rows at 0 or below, where no parentheses are due.
template <class N>
void expectTexts(const std::vector<Case<N>>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(debugTextAt(labelAt, c.precedence, c.node, "!"), c.text + "!");
    if (c.precedence <= 0) {
      EXPECT_EQ(debugText(labelAt, c.node), c.text);
    }
  }
}

TEST(SyntaxDebugText, Expressions) {
  const std::string boolFalse = "BoolConst {boolVal = False, annot = a}";
  // The boundary lies between 10 and 11: the same constant is bare at 10 and at -1 but
  // parenthesised at 11. In the escaped name the bytes C3 A9 are read as one code point and
  // written in decimal as \233. The digit 1 that follows would extend that number, so "\&"
  // separates the two. 2^64 needs one bit more than a 64-bit integer holds, so the value has to be
  // printed at full precision.
  expectTexts<E>({
      {"bool", E::BoolConst{false, "a"}, 0, boolFalse},
      {"bool at 11", E::BoolConst{false, "a"}, 11, "(" + boolFalse + ")"},
      {"bool at 10", E::BoolConst{false, "a"}, 10, boolFalse},
      {"bool at -1", E::BoolConst{false, "a"}, -1, boolFalse},
      {"negative int at 11", E::IntConst{mpz_class(-42), "a"}, 11, "(" + intText("-42", "a") + ")"},
      {"2^64", E::IntConst{mpz_class(1) << 64, "a"}, 0, intText("18446744073709551616", "a")},
      {"bytes", E::BytesConst{{0, 255, 16}, "a"}, 0, "BytesConst {bytesVal = [0,255,16], annot = a}"},
      {"no bytes", E::BytesConst{{}, "a"}, 0, "BytesConst {bytesVal = [], annot = a}"},
      {"dotted name", E::Var{"c.x", "a"}, 0, varText("c.x", "a")},
      {"escaped name", E::Var{"q\"b\\\xC3\xA9" "1\n", "a"}, 0, varText("q\\\"b\\\\\\233\\&1\\n", "a")},
      {"empty array at 11", E::ArrayConst{{}, "a"}, 11, "(ArrayConst {arrayVal = [], annot = a})"},
      {"array at 11", E::ArrayConst{{lvar("x", "b"), lint(1, "c")}, "a"}, 11,
       "(ArrayConst {arrayVal = [" + varText("x", "b") + "," + intText("1", "c") + "], annot = a})"},
      {"nested index", E::ArrayIndex{share<E>(E::ArrayIndex{lvar("x", "v"), lint(0, "i"), "in"}), lint(1, "j"), "a"},
       0,
       "ArrayIndex {arrayRef = ArrayIndex {arrayRef = " + varText("x", "v") + ", arrayIdx = " + intText("0", "i") +
           ", annot = in}, arrayIdx = " + intText("1", "j") + ", annot = a}"},
      {"slice without bounds", E::Slice{lvar("x", "v"), nullptr, nullptr, "a"}, 0,
       "Slice {sliceArray = " + varText("x", "v") + ", sliceStart = Nothing, sliceEnd = Nothing, annot = a}"},
      {"slice with start", E::Slice{lvar("x", "v"), lint(-1, "s"), nullptr, "a"}, 0,
       "Slice {sliceArray = " + varText("x", "v") + ", sliceStart = Just (" + intText("-1", "s") +
           "), sliceEnd = Nothing, annot = a}"},
      {"slice with end", E::Slice{lvar("x", "v"), nullptr, lint(2, "e"), "a"}, 0,
       "Slice {sliceArray = " + varText("x", "v") + ", sliceStart = Nothing, sliceEnd = Just (" + intText("2", "e") +
           "), annot = a}"},
      {"unary", E::UnaryExpr{UnaryOp::Negate, lvar("x", "v"), "a"}, 0,
       "UnaryExpr {unaryOp = Negate, uExpr = " + varText("x", "v") + ", annot = a}"},
      {"binary", E::BinaryExpr{BinaryOp::LessThanOrEqual, lvar("x", "l"), lvar("y", "r"), "a"}, 0,
       "BinaryExpr {binaryOp = LessThanOrEqual, lExpr = " + varText("x", "l") + ", rExpr = " + varText("y", "r") +
           ", annot = a}"},
      {"ternary", E::TernaryExpr{lvar("c", "c"), lint(1, "t"), lint(2, "f"), "a"}, 0,
       "TernaryExpr {ternaryCond = " + varText("c", "c") + ", ternaryTrueBranch = " + intText("1", "t") +
           ", ternaryFalseBranch = " + intText("2", "f") + ", annot = a}"},
      {"call without arguments", E::Call{"f", {}, "a"}, 0, "Call {callFunc = \"f\", callParams = [], annot = a}"},
      {"call", E::Call{"f\\", {lvar("x", "1"), lvar("y", "2")}, "a"}, 0,
       "Call {callFunc = \"f\\\\\", callParams = [" + varText("x", "1") + "," + varText("y", "2") + "], annot = a}"},
      {"dispatch", E::Dispatch{"c", "m", {}, "a"}, 0,
       "Dispatch {dispatchContract = \"c\", dispatchMethod = \"m\", dispatchParams = [], annot = a}"},
  });
}

TEST(SyntaxDebugText, Statements) {
  const Type contract = Type::ContractClass{"C"};
  const std::string declare = "Declare {declareType = int, declareVar = \"x\", declareExpr = " + intText("1", "e") +
                              ", annot = a}";
  // Builds an assignment that varies in its index alone; an empty optional stands for an
  // assignment to the whole variable.
  const auto assign = [](std::optional<mpz_class> index) {
    return St(St::Assign{"v", std::move(index), lint(1, "e"), "a"});
  };
  const auto assignText = [](const std::string& index) {
    return "Assign {assignVar = \"v\", assignIndex = " + index + ", assignExpr = " + intText("1", "e") +
           ", annot = a}";
  };
  // A void type prints as empty text, which leaves "declareType = ," with nothing between the
  // space and the comma. The value after Just is an argument, so -2 needs parentheses there, and
  // index 0 must show as "Just 0" rather than count as absent. Entries of a block are optional as
  // well: a null pointer prints as Nothing and a present statement as "Just (...)".
  expectTexts<St>({
      {"declare", St::Declare{Type::Int{}, "x", lint(1, "e"), "a"}, 0, declare},
      {"declare at 11", St::Declare{Type::Int{}, "x", lint(1, "e"), "a"}, 11, "(" + declare + ")"},
      {"declare at 10", St::Declare{Type::Int{}, "x", lint(1, "e"), "a"}, 10, declare},
      {"void declaration", St::Declare{Type::Void{}, "", lint(1, "e"), "a"}, 0,
       "Declare {declareType = , declareVar = \"\", declareExpr = " + intText("1", "e") + ", annot = a}"},
      {"new", St::New{contract, "c", contract, {lint(1, "1"), lint(2, "2")}, "a"}, 0,
       "New {contractTypeL = C, newObj = \"c\", contractTypeR = C, newParams = [" + intText("1", "1") + "," +
           intText("2", "2") + "], annot = a}"},
      {"new without arguments", St::New{contract, "c", contract, {}, "a"}, 0,
       "New {contractTypeL = C, newObj = \"c\", contractTypeR = C, newParams = [], annot = a}"},
      {"assign with index", assign(mpz_class(2)), 0, assignText("Just 2")},
      {"assign with index 0", assign(mpz_class(0)), 0, assignText("Just 0")},
      {"assign with negative index", assign(mpz_class(-2)), 0, assignText("Just (-2)")},
      {"assign without index", assign(std::nullopt), 0, assignText("Nothing")},
      {"require", St::Require{lvar("x", "v"), "a"}, 0, "Require {verifyExpr = " + varText("x", "v") + ", annot = a}"},
      {"exit at 11", St::Exit{lint(0, "e"), "a"}, 11, "(Exit {statusExpr = " + intText("0", "e") + ", annot = a})"},
      {"if without else", St::If{lvar("c", "c"), lsep("t"), nullptr, "a"}, 0,
       "If {ifCond = " + varText("c", "c") + ", ifTrueBranch = " + sepText("t") + ", ifFalseBranch = Nothing, annot = a}"},
      {"if with else", St::If{lvar("c", "c"), share<St>(St::Block{{}, "b"}), lsep("e"), "a"}, 0,
       "If {ifCond = " + varText("c", "c") + ", ifTrueBranch = Block {blockStmts = [], annot = b}, ifFalseBranch = Just (" +
           sepText("e") + "), annot = a}"},
      {"empty block", St::Block{{}, "a"}, 0, "Block {blockStmts = [], annot = a}"},
      {"block", St::Block{{lsep("s"), nullptr}, "a"}, 0, "Block {blockStmts = [Just (" + sepText("s") + "),Nothing], annot = a}"},
      {"loop", St::Loop{lint(3, "n"), share<St>(St::Block{{nullptr}, "b"}), "a"}, 0,
       "Loop {loopCount = " + intText("3", "n") + ", loopBody = Block {blockStmts = [Nothing], annot = b}, annot = a}"},
      {"code separator at 11", St::CodeSeparator{"a"}, 11, "(" + sepText("a") + ")"},
      {"code separator at 10", St::CodeSeparator{"a"}, 10, sepText("a")},
  });
  // debugTextList writes the elements of a list directly, without the Just that wraps the same
  // statements inside a block. The empty list still has its brackets, and the remainder follows
  // the closing one.
  EXPECT_EQ(debugTextList(labelAt, std::vector<StatementPtr<A>>{}, "!"), "[]!");
  EXPECT_EQ(debugTextList(labelAt, std::vector<StatementPtr<A>>{lsep("1"), lsep("2")}, "!"),
            "[" + sepText("1") + "," + sepText("2") + "]!");
}

TEST(SyntaxDebugText, FunctionBodies) {
  // The return expression is a positional argument of RegularBody rather than a named field, so it
  // carries parentheses even when the body itself is printed at 0.
  const std::string ret = "(BoolConst {boolVal = True, annot = r})";
  // Takes the statements by value and moves them in; the return expression is the same in each
  // body, so the rows differ in their statements and precedence.
  const auto regular = [](std::vector<StatementPtr<A>> stmts) {
    return LBody(LBody::RegularBody{std::move(stmts), share<E>(E::BoolConst{true, "r"})});
  };
  // Asm items are list elements and stay without parentheses, though each has several arguments.
  // Their annotations are arguments, hence the angle brackets from labelAt. An absent statement
  // keeps its place in the list as Nothing.
  expectTexts<LBody>({
      {"regular body", regular({}), 0, "RegularBody [] " + ret},
      {"one absent statement", regular({nullptr}), 0, "RegularBody [Nothing] " + ret},
      {"statements", regular({lsep("s"), nullptr}), 0, "RegularBody [Just (" + sepText("s") + "),Nothing] " + ret},
      {"regular body at 11", regular({}), 11, "(RegularBody [] " + ret + ")"},
      {"empty asm body", LBody::AsmBody{{}}, 0, "AsmBody []"},
      {"empty asm body at 11", LBody::AsmBody{{}}, 11, "(AsmBody [])"},
      {"asm body", LBody::AsmBody{{share<LItem>(LItem::Operator{"OP_1", "i"}), share<LItem>(LItem::Operand{{7}, "j"})}},
       0, "AsmBody [Operator \"OP_1\" <i>,Operand [7] <j>]"},
  });
}

TEST(SyntaxDebugText, Declarations) {
  const std::string px = "Param {paramType = int, paramName = \"x\", annot = p}";
  expectTexts<Param<A>>({
      {"param", *lparam("x", "p"), 0, px},
      {"param at 10", *lparam("x", "p"), 10, px},
      {"param at 11", *lparam("x", "p"), 11, "(" + px + ")"},
  });
  // The constructor has the same parameter twice, so that the comma between list elements shows;
  // there is no space after it.
  expectTexts<Constructor<A>>({
      {"empty constructor", Constructor<A>{{}, {}, "a"}, 0, "Constructor {ctorParams = [], ctorBody = [], annot = a}"},
      {"constructor at 11", Constructor<A>{{lparam("x", "p"), lparam("x", "p")}, {nullptr, lsep("s")}, "a"}, 11,
       "(Constructor {ctorParams = [" + px + "," + px + "], ctorBody = [Nothing,Just (" + sepText("s") +
           ")], annot = a})"},
  });
  // Builds a function that varies in the parts the rows are about; its name, its single parameter
  // and its annotation stay fixed and can be written into the expected texts.
  const auto function = [](Type result, LBody body, Visibility visibility, bool isStatic) {
    return Function<A>{"f", {lparam("x", "p")}, std::move(result), share<LBody>(std::move(body)), visibility, isStatic,
                       "a"};
  };
  expectTexts<Function<A>>({
      {"function", function(Type::Bool{}, LBody::AsmBody{{}}, Visibility::Public, false), 0,
       "Function {funcName = \"f\", funcParams = [" + px +
           "], funcReturnType = bool, funcBody = AsmBody [], funcVisibility = Public, funcStatic = False, annot = a}"},
      {"private static void function at 11",
       function(Type::Void{}, LBody::RegularBody{{}, lvar("y", "r")}, Visibility::Private, true), 11,
       "(Function {funcName = \"f\", funcParams = [" + px + "], funcReturnType = , funcBody = RegularBody [] (" +
           varText("y", "r") + "), funcVisibility = Private, funcStatic = True, annot = a})"},
  });
  const std::string stat = "Static {staticType = int, staticName = \"n\", staticExpr = " + intText("1", "e") +
                           ", annot = s}";
  expectTexts<Static<A>>({
      {"static", Static<A>{Type::Int{}, "n", lint(1, "e"), "s"}, 0, stat},
      {"static at 11", Static<A>{Type::Int{}, "n", lint(1, "e"), "s"}, 11, "(" + stat + ")"},
      {"void static", Static<A>{Type::Void{}, "n", lint(1, "e"), "s"}, 0,
       "Static {staticType = , staticName = \"n\", staticExpr = " + intText("1", "e") + ", annot = s}"},
  });
  const std::string empty = "Contract {contractName = \"T\", contractParams = [], contractStatics = [], "
                            "contractConstructor = Nothing, contractFunctions = [], annot = t}";
  // A contract with every kind of member, so that each list and the optional constructor print
  // something. Two equal parameters show the separator.
  const auto full = Contract<A>{"T",
                                {lparam("x", "p"), lparam("x", "p")},
                                {share(Static<A>{Type::Int{}, "n", lint(1, "e"), "s"})},
                                share(Constructor<A>{{}, {}, "k"}),
                                {share(function(Type::Bool{}, LBody::AsmBody{{}}, Visibility::Public, false))},
                                "t"};
  // The function's text comes from debugText itself, so this string checks how a contract embeds a
  // function, not how the function prints. The rows for functions above pin that text literally.
  const std::string fullText =
      "Contract {contractName = \"T\", contractParams = [" + px + "," + px + "], contractStatics = [" + stat +
      "], contractConstructor = Just (Constructor {ctorParams = [], ctorBody = [], annot = k}), contractFunctions = [" +
      debugText(labelAt, *full.contractFunctions[0]) + "], annot = t}";
  expectTexts<Contract<A>>({
      {"empty contract", Contract<A>{"T", {}, {}, nullptr, {}, "t"}, 0, empty},
      {"empty contract at 11", Contract<A>{"T", {}, {}, nullptr, {}, "t"}, 11, "(" + empty + ")"},
      {"contract", full, 0, fullText},
  });
  // Imports are optional strings. A quoted string needs no parentheses after Just, unlike a
  // record, and its backslash is doubled by the escaping.
  expectTexts<Program<A>>({
      {"empty program", Program<A>{{}, {}, "P"}, 0, "Program {programImports = [], programContracts = [], annot = P}"},
      {"program", Program<A>{{std::nullopt, std::string("l\\b")}, {share(full), share(full)}, "P"}, 0,
       "Program {programImports = [Nothing,Just \"l\\\\b\"], programContracts = [" + fullText + "," + fullText +
           "], annot = P}"},
  });
  EXPECT_EQ(debugTextList(labelAt, std::vector<ContractPtr<A>>{}, "!"), "[]!");
  EXPECT_EQ(debugTextList(labelAt, std::vector<ParamPtr<A>>{lparam("x", "p")}, "!"), "[" + px + "]!");
}

TEST(SyntaxDebugText, SourceRangeAnnotations) {
  const Expr<SourceRange> expr = Expr<SourceRange>::BoolConst{true, defaultRange};
  // The two checks tell the precedences apart: a record field shows its range as at 0, while
  // CtorVar has the range as a positional argument and shows it as at 11.
  EXPECT_EQ(debugText(SourceRangeDebugText{}, expr),
            "BoolConst {boolVal = True, annot = " + showsSourceRange(0, defaultRange, "") + "}");
  const Asm<SourceRange> item = Asm<SourceRange>::CtorVar{"x", defaultRange};
  EXPECT_EQ(debugText(SourceRangeDebugText{}, item), "CtorVar \"x\" " + showsSourceRange(11, defaultRange, ""));
}

TEST(SyntaxDebugText, Nesting100kPrints) {
  constexpr int depth = 100000;
  // Both trees are built, printed and released inside this call, so none of these steps may use
  // call stack in proportion to the 100,000 levels.
  onSmallStack([&] {
    ExprPtr<A> expr = lvar("x", "v");
    for (int i = 0; i < depth; ++i) expr = share<E>(E::UnaryExpr{UnaryOp::Not, expr, "u"});
    const std::string unary = "UnaryExpr {unaryOp = Not, uExpr = ";
    const std::string text = debugText(labelAt, *expr);
    // Each level adds one prefix and one suffix around its operand, so the total length is 100,000
    // times their combined length plus the variable's text. Comparing lengths avoids building a
    // second huge string.
    EXPECT_EQ(text.size(), depth * (unary.size() + std::string(", annot = u}").size()) + varText("x", "v").size());
    EXPECT_EQ(text.substr(0, 2 * unary.size()), unary + unary);

    StatementPtr<A> stmt = lsep("s");
    for (int i = 0; i < depth; ++i) stmt = share<St>(St::Block{{stmt}, "b"});
    // Blocks add a list and an optional entry to each level, so this covers nesting through
    // parentheses too. At 11 the outermost block gets its own pair.
    const std::string block = debugTextAt(labelAt, 11, *stmt, "!");
    EXPECT_TRUE(block.starts_with("(Block {blockStmts = [Just (Block {blockStmts = [Just (Block {"));
    EXPECT_NE(block.find(sepText("s") + ")], annot = b})], annot = b}"), std::string::npos);
    EXPECT_TRUE(block.ends_with("], annot = b})!"));
    // The empty parentheses in the counted pattern are those of Just, and the next level goes
    // between them. The 3 stands for the outer pair of parentheses and the "!".
    EXPECT_EQ(block.size(),
              depth * std::string("Block {blockStmts = [Just ()], annot = b}").size() + sepText("s").size() + 3);
  });
}

}  // namespace
}  // namespace tarnex
