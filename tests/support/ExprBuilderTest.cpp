// The operator-precedence builder over a toy grammar of digits whose nodes print as prefix forms:
// "(+ 1 (* 2 3))". Blanks are tokens of their own nowhere; the grammar reads none.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/ExprBuilder.hpp"
#include "support/Combinators.hpp"

namespace tarnex {
namespace {

struct Toy {
  int depth = 0;  // unused user state, threaded through like any other
};
using P = Parser<Toy, std::string>;

Parser<Toy, Unit> symbol(const std::string& text) { return label("operator", skip(fixedString<Toy>(text))); }

Operator<Toy, std::string> prefixOp(const std::string& text, const std::string& name) {
  return Operator<Toy, std::string>::prefix(
      as(symbol(text), UnaryNodeFunction<std::string>([name](std::string x) { return "(" + name + " " + x + ")"; })));
}
Operator<Toy, std::string> postfixOp(const std::string& text, const std::string& name) {
  return Operator<Toy, std::string>::postfix(
      as(symbol(text), UnaryNodeFunction<std::string>([name](std::string x) { return "(" + name + " " + x + ")"; })));
}
BinaryNodeFunction<std::string> binaryNode(const std::string& name) {
  return [name](std::string l, std::string r) { return "(" + name + " " + l + " " + r + ")"; };
}
Operator<Toy, std::string> leftOp(const std::string& text) {
  return Operator<Toy, std::string>::infixLeft(as(symbol(text), binaryNode(text)));
}
Operator<Toy, std::string> rightOp(const std::string& text) {
  return Operator<Toy, std::string>::infixRight(as(symbol(text), binaryNode(text)));
}
Operator<Toy, std::string> noneOp(const std::string& text) {
  return Operator<Toy, std::string>::infixNone(as(symbol(text), binaryNode(text)));
}
Operator<Toy, std::string> conditional() {
  Parser<Toy, TernaryNodeFunction<std::string>> colon =
      as(symbol(":"), TernaryNodeFunction<std::string>([](std::string c, std::string t, std::string f) {
           return "(? " + c + " " + t + " " + f + ")";
         }));
  return Operator<Toy, std::string>::ternaryRight(as(symbol("?"), colon));
}

const P& toyExpr();

// term = digits | "(" expr ")"
const P& toyTerm() {
  static const P parser =
      choice(takeWhile1<Toy>([](char32_t c) { return c >= '0' && c <= '9'; }, "digit"),
             between(fixedString<Toy>("("), fixedString<Toy>(")"), deferred([]() -> const P& { return toyExpr(); })));
  return parser;
}

// The toy table; with `declared`, every entry declares the byte its symbol begins with.
std::vector<OperatorRow<Toy, std::string>> toyTable(bool declared) {
  auto entry = [declared](Operator<Toy, std::string> op, const std::string& first) {
    return declared ? op.startingWith(first) : op;
  };
  return {
      {entry(postfixOp("!", "fact"), "!")},
      {entry(prefixOp("-", "neg"), "-"), entry(prefixOp("~", "inv"), "~")},
      {entry(rightOp("^"), "^")},
      {entry(leftOp("*"), "*"), entry(leftOp("/"), "/")},
      {entry(leftOp("+"), "+"), entry(leftOp("-"), "-")},
      {entry(noneOp("=="), "=")},
      {entry(conditional(), "?")},
  };
}

const P& toyExpr() {
  static const P parser = makeExprParser<Toy, std::string>(toyTerm(), toyTable(false));
  return parser;
}

const P& declaredToyExpr() {
  static const P parser = makeExprParser<Toy, std::string>(toyTerm(), toyTable(true));
  return parser;
}

// The tree of `text` read to its end by `expr`, or the rendered report.
std::string parseToy(const std::string& text, const P& expr = toyExpr()) {
  ParseResult<Toy, std::string> result = runParser(keepLeft(expr, endOfInput<Toy>()), Toy{}, "toy", text, 2);
  if (result.ok()) return *result.value;
  return renderFailureReports("toy", text, result.errors, 2);
}

struct Row {
  std::string source;
  std::string expected;
};

TEST(ExprBuilderTest, PrecedenceAndAssociativity) {
  const std::vector<Row> rows = {
      {"1", "1"},
      {"1+2*3", "(+ 1 (* 2 3))"},
      {"1*2+3", "(+ (* 1 2) 3)"},
      {"1-2-3", "(- (- 1 2) 3)"},
      {"8/4/2*3", "(* (/ (/ 8 4) 2) 3)"},
      {"2^3^4", "(^ 2 (^ 3 4))"},
      {"2*3^4^5", "(* 2 (^ 3 (^ 4 5)))"},
      {"(1+2)*3", "(* (+ 1 2) 3)"},
      {"1==2+3", "(== 1 (+ 2 3))"},
      {"-1*2", "(* (neg 1) 2)"},
      {"-1!", "(neg (fact 1))"},
      {"-(-1)", "(neg (neg 1))"},
      {"1-2!", "(- 1 (fact 2))"},
      {"1?2:3", "(? 1 2 3)"},
      {"1?2:3?4:5", "(? 1 2 (? 3 4 5))"},
      {"1?2?3:4:5", "(? 1 (? 2 3 4) 5)"},
      {"1?2?3:4:5?6:7", "(? 1 (? 2 3 4) (? 5 6 7))"},
      {"1==2?3+4:5", "(? (== 1 2) (+ 3 4) 5)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source);
    EXPECT_EQ(parseToy(row.source), row.expected);
  }
}

TEST(ExprBuilderTest, FailuresAndHints) {
  const std::vector<Row> rows = {
      // After an operand, every kind that could continue leaves its items as hints.
      {"1)", "toy:1:2:\n  |\n1 | 1)\n  |  ^\nunexpected ')'\nexpecting digit, end of input, or operator\n"},
      // A mandatory operand after a binary operator: the prefix row and the term.
      {"1+", "toy:1:3:\n  |\n1 | 1+\n  |   ^\nunexpected end of input\nexpecting '(', digit, or operator\n"},
      // One prefix per operand: the second "-" is no operand.
      {"--1", "toy:1:2:\n  |\n1 | --1\n  |  ^\nunexpected '-'\nexpecting '(' or digit\n"},
      // One postfix per operand.
      {"1!!", "toy:1:3:\n  |\n1 | 1!!\n  |   ^\nunexpected '!'\nexpecting end of input or operator\n"},
      // A non-associative operator is not repeated by its row.
      {"1==2==3",
       "toy:1:5:\n  |\n1 | 1==2==3\n  |     ^\nunexpected '='\nexpecting digit, end of input, or operator\n"},
      // A conditional without its second separator.
      {"1?2", "toy:1:4:\n  |\n1 | 1?2\n  |    ^\nunexpected end of input\nexpecting digit or operator\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source);
    EXPECT_EQ(parseToy(row.source), row.expected);
  }
}

TEST(ExprBuilderTest, DeclaredFirstBytesChangeNoOutcome) {
  // Rows passed over by their first bytes leave the hints they left when they ran; the second
  // round reuses the hints kept in the first.
  const std::vector<std::string> sources = {
      "1",    "1+2*3", "2^3^4",  "-1!",     "1?2?3:4:5?6:7", "(1+2)*3", "1)",  "1+",  "--1", "1!!",
      "1==2==3", "1?2", "1?2:", "(1",      "1 2",           "~",       "1+(", "1*)", "",    "1?(2:3)",
  };
  for (int round = 0; round < 2; ++round) {
    for (const std::string& source : sources) {
      SCOPED_TRACE(source);
      EXPECT_EQ(parseToy(source, declaredToyExpr()), parseToy(source));
    }
  }
}

// A numeric grammar for long inputs: "-" and "+" left-associative, then the conditional on
// zero and non-zero.
using N = Parser<Toy, long>;
const N& numberExpr() {
  static const N parser = makeExprParser<Toy, long>(
      map(takeWhile1<Toy>([](char32_t c) { return c >= '0' && c <= '9'; }, "digit"),
          [](std::string digits) { return std::stol(digits); }),
      {
          {Operator<Toy, long>::infixLeft(
               as(symbol("-"), BinaryNodeFunction<long>([](long l, long r) { return l - r; }))),
           Operator<Toy, long>::infixLeft(
               as(symbol("+"), BinaryNodeFunction<long>([](long l, long r) { return l + r; })))},
          {Operator<Toy, long>::ternaryRight(
              as(symbol("?"),
                 as(symbol(":"), TernaryNodeFunction<long>([](long c, long t, long f) { return c ? t : f; }))))},
      });
  return parser;
}

std::optional<long> parseNumber(const std::string& text) {
  ParseResult<Toy, long> result = runParser(keepLeft(numberExpr(), endOfInput<Toy>()), Toy{}, "toy", text, 2);
  return result.value;
}

TEST(ExprBuilderTest, LongChainsTakeNoStack) {
  const std::size_t count = 300000;
  std::string sum = "5";
  std::string conditionals;
  for (std::size_t i = 0; i < count; ++i) {
    sum += "-1";
    conditionals += "0?1:";
  }
  conditionals += "7";
  EXPECT_EQ(parseNumber(sum), 5 - static_cast<long>(count));
  EXPECT_EQ(parseNumber(conditionals), 7);
  EXPECT_EQ(parseNumber("0?1:1?2:3"), 2);
}

TEST(ExprBuilderTest, DeepNestingFailsWithoutCrashing) {
  const std::size_t depth = 1000000;
  std::string text(depth, '(');
  text += "1";
  text += std::string(depth, ')');
  std::string report = parseToy(text);
  EXPECT_NE(report.find(std::string(nestingTooDeepMessage)), std::string::npos);
}

}  // namespace
}  // namespace tarnex
