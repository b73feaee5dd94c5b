// The expression and type parser: trees through a compact dump, ranges as line:column pairs, and
// failures as the full syntax-error report.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "parse/ParserExpressions.hpp"
#include "helpers/ExprDump.hpp"
#include "helpers/ParserRun.hpp"
#include "parse/Lexer.hpp"
#include "parse/Parser.hpp"

namespace tarnex {
namespace {

using E = Expr<SourceRange>;
using namespace testutil;

// ---- Running parsers ----

// The value of `parser` over `text` (named "t"), or the rendered report prefixed by "error\n".
template <class T, class Show>
std::string run(const ParserOf<T>& parser, const std::string& text, Show show, const std::string& contract = "") {
  // The contract name enters through the initial parser state, not through the text. It is what
  // lets "this.m(1)" come out as "(call Token.m 1)" when a caller passes "Token".
  testutil::ParserRun<ParserState, T> result = runOn(parser, text, ParserState{contract, {}});
  // An empty error list is taken as proof that there is a value, so it is dereferenced without a
  // second test. The order matters: after a failure there may be no value to show.
  if (result.errors.empty()) return show(*result.value);
  return "error\n" + result.rendered();
}

// An expression followed by ";", as a statement reads it.
const ParserOf<ParsedExpr>& expressionThenSemi() {
  // Built on the first call and handed out by reference, so every row shares one parser. keepLeft
  // drops the semicolon's own value but still requires the token, which is why many expected
  // reports below list ';' among the items that could have come next.
  static const ParserOf<ParsedExpr> parser = keepLeft(expressionEntry(), punct(Punct::Semi));
  return parser;
}

// Reads one expression up to its ";" and returns the dump or the error report. With ranges set,
// each node in the dump is followed by "@start-end"; with it unset, only the shape of the tree is
// compared. The contract name matters only to rows that call through "this".
std::string parseExpr(const std::string& text, bool ranges = false, const std::string& contract = "") {
  return run(
      expressionThenSemi(), text, [ranges](const ParsedExpr& e) { return dump(e, ranges); }, contract);
}

// The value of `parser` shown by `show`, then "|" and the input left unread.
template <class T, class Show>
std::string runRest(const ParserOf<T>& parser, const std::string& text, Show show, const std::string& contract = "") {
  // The predicate accepts any character and takeWhile accepts an empty stretch, so this second
  // parser cannot fail. Whatever stands after "|" is therefore exactly what the parser under test
  // left: "contract Foo" gives "|Foo" because the keyword took the space too, while "this .x"
  // gives "this| .x" because that word did not.
  static const ParserOf<std::string> rest = takeWhile<ParserState>([](char32_t) { return true; });
  // The lambda holds show by reference, which is enough because run calls it before returning. The
  // value and the rest arrive as one tuple; an error in the first parser ends the sequence, so a
  // failing row shows the report alone, with no "|".
  return run(
      sequence(parser, rest), text,
      [&show](const std::tuple<T, std::string>& value) { return show(std::get<0>(value)) + "|" + std::get<1>(value); },
      contract);
}

// Keywords yield a Unit, so there is nothing to print; the row then consists of "|" and the unread
// input.
std::string showNothing(const Unit&) { return ""; }
std::string showText(const std::string& text) { return text; }
std::string showTypeValue(const Type& type) { return showType(type); }
// The literal parsers yield a function still waiting for its source range. Applying it to
// defaultRange completes the node so that it can be dumped, and the dump is made without ranges,
// so the placeholder does not reach the expected text.
std::string showPending(const AwaitingRange<ParsedExpr>& node) { return dump(node(defaultRange)); }
std::string showRanged(const ParsedExpr& expr) { return dump(expr, true); }

std::string showParam(const ParsedParam& param) {
  return showType(param->paramType) + " " + param->paramName + "@" + rangeOf(param->annot);
}

// One case: source is both the parser's input and the trace label of a failure, and expected is
// compared as a whole string, so a change in any column, caret count or list of expected items
// breaks the row.
struct Row {
  std::string source;
  std::string expected;
};

// Runs every row through `parse`, each under its own trace.
template <class Parse>
void expectRows(const std::vector<Row>& rows, Parse parse) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source);
    EXPECT_EQ(parse(row.source), row.expected);
  }
}

// ---- Keywords, statement ends ----

TEST(ParserExpressionsTest, KeywordsAreWholeWords) {
  // The inner lambda keeps only a reference to the keyword parser. That works because the parser
  // passed in lives until the end of the full expression, and expectRows has run all its rows by
  // then. Storing the result in a variable for later use would need a copy of the parser instead.
  auto with = [](const ParserOf<Unit>& keyword) {
    return [&keyword](const std::string& text) { return runRest(keyword, text, showNothing); };
  };
  // The word is matched first and the character after it is checked second, so the two kinds of
  // failure lie at different places. "contracts" fails at column 9, on the extra letter, while
  // "Contract" and "cont" fail at column 1, where the spelling, case included, does not match. The
  // end of the input counts as a proper end of the word.
  expectRows({{"contract Foo", "|Foo"},
              {"contract{", "|{"},
              {"contract", "|"},
              {"contracts", "error\nt:1:9:\n  |\n1 | contracts\n  |         ^\nunexpected 's'\n"},
              {"Contract",
               "error\nt:1:1:\n  |\n1 | Contract\n  | ^^^^^^^^\nunexpected \"Contract\"\n"
               "expecting \"contract\"\n"},
              {"cont", "error\nt:1:1:\n  |\n1 | cont\n  | ^^^^\nunexpected \"cont\"\nexpecting \"contract\"\n"}},
             with(keyword(Keyword::Contract)));
  // typeKeyword(1) reads "int" here. The check after a type word lets an underscore through, so
  // "int_x" stops before "_x", but refuses a digit, so "int2" fails at column 4.
  expectRows(
      {{"int_x", "|_x"}, {"int[3]", "|[3]"}, {"int2", "error\nt:1:4:\n  |\n1 | int2\n  |    ^\nunexpected '2'\n"}},
      with(typeKeyword(1)));
  expectRows({{"if  /* c */ (", "|("}, {"if(", "|("}}, with(keyword(Keyword::If)));
  // Unlike the keywords above, this word has no check on what follows and takes no space after it:
  // "thisValue" succeeds and leaves "Value". A caller that needs a whole word has to look at the
  // next character itself.
  expectRows({{"thisValue", "this|Value"},
              {"this .x", "this| .x"},
              {"tHis", "error\nt:1:1:\n  |\n1 | tHis\n  | ^^^^\nunexpected \"tHis\"\nexpecting \"this\"\n"}},
             [](const std::string& text) { return runRest(thisWord(), text, showText); });
}

// statement = "require" "(" expression ")" requireEnd | "exit" "(" expression ")" exitEnd | "***"
const ParserOf<ParsedStatement>& testStatement() {
  // The two delimiters come before the inner parser in between's argument list, so the closing
  // parenthesis is the second argument although it is read last.
  static const ParserOf<ParsedExpr> parenthesised =
      between(lexeme(rawPunct(Punct::LParen)), lexeme(rawPunct(Punct::RParen)), expressionEntry());
  // andThen hands the parsed condition to a parser built from it, so the end of the statement is
  // read after the closing parenthesis and can put the expression into the node. withSourceRange
  // sits outside the whole choice, so the range starts at the keyword and includes the semicolon:
  // "exit(x);" is 1:1-1:9.
  static const ParserOf<ParsedStatement> parser = withSourceRange(choice(
      andThen(keepRight(keyword(Keyword::Require), parenthesised), [](const ParsedExpr& e) { return requireStatementEnd(e); }),
      andThen(keepRight(keyword(Keyword::Exit), parenthesised), [](const ParsedExpr& e) { return exitStatementEnd(e); }),
      codeSeparatorStatement()));
  return parser;
}

std::string showStatement(const ParsedStatement& statement) {
  // A null statement is shown as "_" before anything else, because the range on the next line is
  // read through the pointer.
  if (!statement) return "_";
  std::string range = "@" + rangeOf(annot(*statement));
  if (const auto* require = statement->getIf<Statement<SourceRange>::Require>()) {
    return "(require " + dump(require->verifyExpr) + ")" + range;
  }
  if (const auto* exit = statement->getIf<Statement<SourceRange>::Exit>()) {
    return "(exit " + dump(exit->statusExpr) + ")" + range;
  }
  if (statement->is<Statement<SourceRange>::CodeSeparator>()) return "***" + range;
  // Reached by a statement kind that none of the branches above names. The "?" then shows up in
  // the comparison as a mismatch instead of passing for one of the three known kinds.
  return "?";
}

// Covers what each statement needs at its end. "exit" fails at the "}" where its semicolon should
// be, but "***" alone is complete. For "*****  ;" the range is 1:1-1:6: the two extra stars belong
// to the separator, the spaces and the semicolon do not. On "**" the three alternatives all fail
// at column 1, so their expected items are merged into one list.
TEST(ParserExpressionsTest, StatementEnds) {
  expectRows(
      {{"exit(x);", "(exit x)@1:1-1:9"},
       {"require(a > 0);  // c", "(require (GreaterThan a 0))@1:1-1:16"},
       {"***", "***@1:1-1:4"},
       {"*****  ;", "***@1:1-1:6"},
       {"exit(x) }", "error\nt:1:9:\n  |\n1 | exit(x) }\n  |         ^\nunexpected '}'\nexpecting ';'\n"},
       {"**", "error\nt:1:1:\n  |\n1 | **\n  | ^^\nunexpected \"**\"\nexpecting \"***\", \"exit\", or \"require\"\n"}},
      [](const std::string& text) { return run(testStatement(), text, showStatement); });
}

// ---- Literals ----

TEST(ParserExpressionsTest, Literals) {
  // This has 78 digits and is larger than 2 to the power 256, so the rows that use it pass only if
  // the value is kept without a fixed integer width. The negated row checks the same for the sign.
  const std::string big = "123456789012345678901234567890123456789012345678901234567890123456789012345678";
  // A sign belongs to decimal literals alone: "-0x10" reads "-0", prints 0 and leaves "x10". The
  // prefix is lower case, so "0X1F" also stops after the zero. Once "0x" has matched there is no
  // way back to a plain 0, so "0xg" fails at column 3. Leading zeros do not mean octal: "007" is
  // 7.
  expectRows({{"42", "42|"},
              {"+7", "7|"},
              {"-3", "-3|"},
              {"- 3", "-3|"},
              {"0x1F", "31|"},
              {"0x 1F", "31|"},
              {"-0x10", "0|x10"},
              {"007", "7|"},
              {"0X1F", "0|X1F"},
              {big, big + "|"},
              {"-" + big, "-" + big + "|"},
              {"0xg", "error\nt:1:3:\n  |\n1 | 0xg\n  |   ^\nunexpected 'g'\nexpecting hexadecimal integer\n"},
              {"x", "error\nt:1:1:\n  |\n1 | x\n  | ^\nunexpected 'x'\nexpecting \"0x\", '+', '-', or integer\n"}},
             [](const std::string& text) { return runRest(intConstParser(), text, showPending); });
  // "truex" is an error for this parser, at column 5. The term parser reads the same text as a
  // variable name, so the failure here must leave other alternatives open.
  expectRows(
      {{"true", "true|"},
       {"false)", "false|)"},
       {"True", "error\nt:1:1:\n  |\n1 | True\n  | ^^^^\nunexpected \"True\"\nexpecting \"false\" or \"true\"\n"},
       {"truex", "error\nt:1:5:\n  |\n1 | truex\n  |     ^\nunexpected 'x'\n"}},
      [](const std::string& text) { return runRest(boolConstParser(), text, showPending); });
  // The range ends right after the closing quote, at column 8 for "b'00ff'", although the spaces
  // and the comment behind it are consumed. Digits are read in pairs: in "b'abc'" the "c" has no
  // partner, so the error falls on the quote at column 6. An empty literal is valid.
  expectRows({{"b'00ff'  /* c */ )", "b'00ff'@1:1-1:8|)"},
              {"b''", "b''@1:1-1:4|"},
              {"b'abc'", "error\nt:1:6:\n  |\n1 | b'abc'\n  |      ^\nunexpected '''\nexpecting hexadecimal digit\n"}},
             [](const std::string& text) { return runRest(annotatedBytesConst(), text, showRanged); });
}

// ---- Types ----

TEST(ParserExpressionsTest, TypeNames) {
  // "Sig" is a prefix of both "SigHashType" and "SigHashPreimage", so the full names come back
  // only if the parser does not settle for the short one first.
  const std::vector<std::string> names = {"bool", "int",    "bytes", "PrivKey",     "PubKey",     "Ripemd160",
                                          "Sha1", "Sha256", "Sig",   "SigHashType", "OpCodeType", "SigHashPreimage"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // Each name is tried before the end of the input, before a space, which is consumed, and
    // before "[", which is left for the array size to be read by another parser.
    EXPECT_EQ(runRest(typeParser(), name, showTypeValue), name + "|");
    EXPECT_EQ(runRest(typeParser(), name + " x", showTypeValue), name + "|x");
    EXPECT_EQ(runRest(typeParser(), name + "[", showTypeValue), name + "|[");
  }
  // The label "type" stands in for the list of names, and the place of the failure stays exact:
  // "integer" fails at column 4, after "int". When no name matches, the report quotes as many
  // characters as the longest candidate has. "SigHashPreimage" has 15, and so has the quoted
  // "Counter c = new". Shorter input such as "auto" is quoted up to its end.
  expectRows(
      {{"int_x", "int|_x"},
       {"int /* size */ x", "int|x"},
       {"integer", "error\nt:1:4:\n  |\n1 | integer\n  |    ^\nunexpected 'e'\nexpecting type\n"},
       {"SigHashTypes", "error\nt:1:12:\n  |\n1 | SigHashTypes\n  |            ^\nunexpected 's'\nexpecting type\n"},
       {"Counter c = new Counter();",
        "error\nt:1:1:\n  |\n1 | Counter c = new Counter();\n  | ^^^^^^^^^^^^^^^\n"
        "unexpected \"Counter c = new\"\nexpecting type\n"},
       {"auto", "error\nt:1:1:\n  |\n1 | auto\n  | ^^^^\nunexpected \"auto\"\nexpecting type\n"},
       {"INT", "error\nt:1:1:\n  |\n1 | INT\n  | ^^^\nunexpected \"INT\"\nexpecting type\n"},
       {"", "error\nt:1:1:\n  |\n1 | <empty line>\n  | ^\nunexpected end of input\nexpecting type\n"}},
      [](const std::string& text) { return runRest(labelledTypeParser(), text, showTypeValue); });
}

TEST(ParserExpressionsTest, DeclaredTypesAndParameters) {
  // A declared type takes at most one size in brackets: "int[3][2] x" stops before "[2]". Spaces
  // and comments may stand around the brackets, and a hexadecimal size is shown in decimal, so
  // "0x10" becomes 16. Zero is accepted, but a sign is not, so "int[-1]" fails on the sign at
  // column 5.
  expectRows(
      {{"int x", "int|x"},
       {"int[3] x", "int[3]|x"},
       {"int [ 3 ] x", "int[3]|x"},
       {"int/*c*/[3] x", "int[3]|x"},
       {"int[0x10]", "int[16]|"},
       {"int[0]", "int[0]|"},
       {"int[3][2] x", "int[3]|[2] x"},
       {"int[]", "error\nt:1:5:\n  |\n1 | int[]\n  |     ^\nunexpected ']'\nexpecting \"0x\" or integer\n"},
       {"int[-1]", "error\nt:1:5:\n  |\n1 | int[-1]\n  |     ^^\nunexpected \"-1\"\nexpecting \"0x\" or integer\n"},
       {"int[3 x", "error\nt:1:7:\n  |\n1 | int[3 x\n  |       ^\nunexpected 'x'\nexpecting ']'\n"},
       {"x", "error\nt:1:1:\n  |\n1 | x\n  | ^\nunexpected 'x'\nexpecting type\n"}},
      [](const std::string& text) { return runRest(declTypeParser(), text, showTypeValue); });
  // The range runs from the type to the last character of the name: in "int\n  x  // c" it ends at
  // 2:4, before the comment. A reserved word is found out after it has been read as a name, so the
  // error for "bytes int" lies at column 10, one past the word, and not at column 7 where the word
  // begins.
  expectRows(
      {{"bytes key", "bytes key@1:1-1:10|"},
       {"PubKey pk ;", "PubKey pk@1:1-1:10|;"},
       {"int\n  x  // c", "int x@1:1-2:4|"},
       {"int[2] xs", "int[2] xs@1:1-1:10|"},
       {"int[3]x", "int[3] x@1:1-1:8|"},
       {"int 9x", "error\nt:1:5:\n  |\n1 | int 9x\n  |     ^\nunexpected '9'\nexpecting '_' or letter\n"},
       {"bytes int", "error\nt:1:10:\n  |\n1 | bytes int\n  |          ^\nkeyword \"int\" cannot be an identifier\n"}},
      [](const std::string& text) { return runRest(annotatedParam(), text, showParam); });
}

// ---- Variable names ----

TEST(ParserExpressionsTest, VariableNames) {
  // A name has at most two parts, so "a.b.c" leaves ".c" and "this.a.b" leaves ".b". Space and
  // comments around the dot are dropped from the resulting text. "this" needs a member after it:
  // alone it is refused as a reserved word, and in "this x" a dot is expected at column 6. As the
  // start of a longer word, as in "this_x", it is an ordinary name.
  expectRows(
      {{"hash", "hash|"},
       {"_tmp1", "_tmp1|"},
       {"this.hash", "this.hash|"},
       {"this . hash", "this.hash|"},
       {"this/* c */.hash", "this.hash|"},
       {"SigHash.ALL", "SigHash.ALL|"},
       {"SigHash . ALL", "SigHash.ALL|"},
       {"a.b.c", "a.b|.c"},
       {"this.a.b", "this.a|.b"},
       {"a[0]", "a|[0]"},
       {"a.b(1)", "a.b|(1)"},
       {"thisx.y", "thisx.y|"},
       {"this_x", "this_x|"},
       {"5", "error\nt:1:1:\n  |\n1 | 5\n  | ^\nunexpected '5'\nexpecting \"this\", '_', or letter\n"},
       {"this", "error\nt:1:5:\n  |\n1 | this\n  |     ^\nkeyword \"this\" cannot be an identifier\n"},
       {"this x", "error\nt:1:6:\n  |\n1 | this x\n  |      ^\nunexpected 'x'\nexpecting '.'\n"},
       {"this.contract",
        "error\nt:1:14:\n  |\n1 | this.contract\n  |              ^\nkeyword \"contract\" cannot be an identifier\n"},
       {"a.loop", "error\nt:1:7:\n  |\n1 | a.loop\n  |       ^\nkeyword \"loop\" cannot be an identifier\n"},
       {"a.5", "error\nt:1:3:\n  |\n1 | a.5\n  |   ^\nunexpected '5'\nexpecting '_' or letter\n"},
       {"this.", "error\nt:1:6:\n  |\n1 | this.\n  |      ^\nunexpected end of input\nexpecting '_' or letter\n"},
       {"int", "error\nt:1:4:\n  |\n1 | int\n  |    ^\nkeyword \"int\" cannot be an identifier\n"}},
      [](const std::string& text) { return runRest(variableNameParser(), text, showText); });
}

// ---- Contract properties ----

std::string showParams(const std::vector<ParsedParam>& params) {
  std::string text;
  // The separator goes in front of each parameter except the first, so an empty list gives an
  // empty string.
  for (const ParsedParam& param : params) text += (text.empty() ? "" : " ") + showParam(param);
  return text;
}

TEST(ParserExpressionsTest, PropertyLists) {
  // Tokens take the space after them, not the space before, so blank lines and indentation at the
  // very start have to be consumed separately. Without this step the row that begins with two
  // newlines would fail at 1:1.
  static const ParserOf<std::vector<ParsedParam>> properties = keepRight(spaceConsumer(), propertyList());
  // The list ends without an error at the first thing that cannot start a property, such as "}" or
  // "static", and leaves it unread. Once a type has been read, the property must be completed:
  // "int a; int\n}" fails at 2:1 instead of returning the first property. The semicolon is
  // required but lies outside the range, so "int a;" gives 1:1-1:6.
  expectRows({{"}", "|}"},
              {"static int x", "|static int x"},
              {"int a; bytes b;", "int a@1:1-1:6 bytes b@1:8-1:15|"},
              {"\n\n    PubKey pk ;   // owner\n}", "PubKey pk@3:5-3:14|}"},
              {"int[3] xs;", "int[3] xs@1:1-1:10|"},
              {"int x }", "error\nt:1:7:\n  |\n1 | int x }\n  |       ^\nunexpected '}'\nexpecting ';'\n"},
              {"int x = 1;", "error\nt:1:7:\n  |\n1 | int x = 1;\n  |       ^\nunexpected '='\nexpecting ';'\n"},
              {"int ;", "error\nt:1:5:\n  |\n1 | int ;\n  |     ^\nunexpected ';'\nexpecting '_' or letter\n"},
              {"int a; int\n}", "error\nt:2:1:\n  |\n2 | }\n  | ^\nunexpected '}'\nexpecting '_' or letter\n"}},
             [](const std::string& text) { return runRest(properties, text, showParams); });
}

// ---- Inline script items ----

std::string showAsm(const std::vector<ParsedAsm>& items) {
  std::string text;
  for (const ParsedAsm& item : items) {
    // A space is added before every item but the first.
    if (!text.empty()) text += " ";
    // Each kind of item gets its own mark: an operator is printed as spelled, an operand in angle
    // brackets, a variable with "$".
    std::visit(
        [&text](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, Asm<SourceRange>::Operator>) {
            text += v.opName;
          } else if constexpr (std::is_same_v<V, Asm<SourceRange>::Operand>) {
            text += "<" + bytesText(v.bytes) + ">";
          } else {
            // This last branch takes every remaining alternative. One without a varName member
            // would stop the build here.
            text += "$" + v.varName;
          }
          text += "@" + rangeOf(v.annot);
        },
        item->variant());
  }
  return text;
}

// asmBody = "asm" "{" { item } "}" asmBodyEnd, as the function body reads it
const ParserOf<ParsedBody>& testAsmBody() {
  // withSourceRange wraps each alternative separately, so every item has its own range and a
  // refused alternative leaves none behind. The repetition ends where no item can start, which in
  // a well-formed block is the closing brace.
  static const ParserOf<std::vector<ParsedAsm>> items =
      many(choice(withSourceRange(ctorVarItem()), withSourceRange(operandItem()), withSourceRange(opcodeItem())));
  // The nested keepRight and keepLeft discard "asm" and both braces of the block, leaving the
  // items for asmBodyEnd. That parser still wants the brace that closes the function, so the rows
  // have two closing braces, and "asm { OP_DUP }" fails at column 15, the end of the input.
  static const ParserOf<ParsedBody> parser =
      andThen(keepRight(keepRight(keyword(Keyword::Asm), punct(Punct::LBrace)), keepLeft(items, punct(Punct::RBrace))),
              [](const std::vector<ParsedAsm>& read) { return asmBodyEnd(read); });
  return parser;
}

TEST(ParserExpressionsTest, InlineScriptItems) {
  // Operators keep their spelling, whatever the case, while operand digits are compared in lower
  // case: "AbCd" gives "<abcd>". Items need no space between them, since "deadbeefOP_DUP" splits
  // where the hexadecimal digits end. Within an item a space is an error: after "$", after "OP_",
  // or after an odd number of digits, as in "abc", where the fourth digit is expected at column
  // 10.
  expectRows(
      {{"asm { $sigHashType } }", "$sigHashType@1:7-1:19"},
       {"asm { OP_CHECKSIG op_checksig\n  Op_CheckSig } }",
        "OP_CHECKSIG@1:7-1:18 op_checksig@1:19-1:30 Op_CheckSig@2:3-2:14"},
       {"asm { OP_1ADD } }", "OP_1ADD@1:7-1:14"},
       {"asm { 41 3044 AbCd } }", "<41>@1:7-1:9 <3044>@1:10-1:14 <abcd>@1:15-1:19"},
       {"asm { deadbeefOP_DUP } }", "<deadbeef>@1:7-1:15 OP_DUP@1:15-1:21"},
       {"asm { } }", ""},
       {"asm { $ x } }",
        "error\nt:1:8:\n  |\n1 | asm { $ x } }\n  |        ^\nunexpected space\nexpecting '_' or letter\n"},
       {"asm { $this } }",
        "error\nt:1:12:\n  |\n1 | asm { $this } }\n  |            ^\nkeyword \"this\" cannot be an identifier\n"},
       {"asm { OP_ DUP } }",
        "error\nt:1:10:\n  |\n1 | asm { OP_ DUP } }\n  |          ^\nunexpected space\nexpecting alphanumeric "
        "character\n"},
       {"asm { OP_CHECK_SIG } }",
        "error\nt:1:15:\n  |\n1 | asm { OP_CHECK_SIG } }\n  |               ^\nunexpected '_'\n"
        "expecting \"op_\", '$', '}', alphanumeric character, or hexadecimal digit\n"},
       {"asm { abc } }",
        "error\nt:1:10:\n  |\n1 | asm { abc } }\n  |          ^\nunexpected space\nexpecting hexadecimal digit\n"},
       {"asm { OP_DUP }",
        "error\nt:1:15:\n  |\n1 | asm { OP_DUP }\n  |               ^\nunexpected end of input\n"
        "expecting '}'\n"}},
      [](const std::string& text) {
        return run(testAsmBody(), text, [](const ParsedBody& body) {
          return showAsm(body->getIf<FuncBody<SourceRange>::AsmBody>()->asmItems);
        });
      });
}

// ---- Imports and line recovery ----

// The value of a parse with recorded errors too: the value (when the parser succeeded), then the
// report of every error.
template <class T, class Show>
std::string runRecovering(const ParserOf<T>& parser, const std::string& text, Show show) {
  // A recovered parse can hold a value and errors together, and run would show just the errors.
  // Here the value comes first, with "failed" in its place if there is none, followed by the
  // report of all recorded errors.
  ParseResult<ParserState, T> result = runParser(parser, initialParserState, "t", text, parserTabWidth);
  std::string out = result.value ? show(*result.value) : "failed";
  if (!result.ok()) out += "\n" + syntaxErrorText("t", text, result.errors);
  return out;
}

// An import that was skipped by recovery is an empty optional and is shown as "_", so its place in
// the list stays visible.
std::string showImports(const std::vector<std::optional<std::string>>& imports) {
  std::string text = "[";
  // The text already holds "[", so a length above 1 means that an entry precedes and a comma is
  // due.
  for (const std::optional<std::string>& path : imports) text += (text.size() > 1 ? "," : "") + path.value_or("_");
  return text + "]";
}

TEST(ParserExpressionsTest, ImportLists) {
  // The import list has to stop by itself before "contract", which keepLeft then consumes. This
  // makes each row check both the list and the point where it ends.
  static const ParserOf<std::vector<std::optional<std::string>>> head =
      keepRight(spaceConsumer(), keepLeft(importList(), keyword(Keyword::Contract)));
  // A failed import becomes an empty entry, its error is recorded, and reading goes on at the next
  // line: "import lib;" gives "_" and the import after it is still read. Duplicates are kept, so
  // importing "a" twice gives "[a,a]". Quoted input is cut to the length of the longest word
  // tried: "contra" has the six letters of "import", and "x contra" the eight of "contract".
  expectRows({{"contract", "[]"},
              {"  // imports\ncontract", "[]"},
              {"import \"a.tarnex\"; import \"b.tarnex\";\ncontract", "[a.tarnex,b.tarnex]"},
              {"import\n\"lib.tarnex\"\n;\ncontract", "[lib.tarnex]"},
              {"import\"lib.tarnex\";contract", "[lib.tarnex]"},
              {"import \"a\";\nimport \"a\";\ncontract", "[a,a]"},
              {"import lib;\nimport \"b\";\ncontract",
               "[_,b]\nt:1:8:\n  |\n1 | import lib;\n  |        ^\nunexpected 'l'\nexpecting '\"'\n"},
              {"imports \"a.tarnex\";\ncontract",
               "[_]\nt:1:7:\n  |\n1 | imports \"a.tarnex\";\n  |       ^\nunexpected 's'\n"},
              {"contractor x;\ncontract",
               "[_]\nt:1:1:\n  |\n1 | contractor x;\n  | ^^^^^^\nunexpected \"contra\"\nexpecting \"import\"\n"},
              // The missing ";" is found on the next line, which is skipped with the contract head on it.
              {"import \"a.tarnex\"\ncontract C {\n}\ncontract",
               "[_,_]\nt:2:1:\n  |\n2 | contract C {\n  | ^\nunexpected 'c'\nexpecting ';'\n\n"
               "t:3:1:\n  |\n3 | }\n  | ^^\nunexpected \"}<newline>cont\"\nexpecting \"import\"\n"},
              // No line end after the failure: no recovery, and the end test's items join the failure.
              {"",
               "failed\nt:1:1:\n  |\n1 | <empty line>\n  | ^\nunexpected end of input\nexpecting \"contract\" or "
               "\"import\"\n"},
              {"import \"a\";\n// only comments\n",
               "failed\nt:3:1:\n  |\n3 | <empty line>\n  | ^\nunexpected end of input\nexpecting \"contract\" or "
               "\"import\"\n"},
              {"import x", "failed\nt:1:8:\n  |\n1 | import x\n  |        ^\nunexpected 'x'\nexpecting '\"'\n"},
              // ... and the import's error stands: the end test's items join it only where it failed
              // at the item's start.
              {"contracts",
               "failed\nt:1:1:\n  |\n1 | contracts\n  | ^^^^^^\nunexpected \"contra\"\nexpecting \"import\"\n"},
              {"import \"a\";\nimportx",
               "failed\nt:2:7:\n  |\n2 | importx\n  |       ^\nunexpected 'x'\nexpecting \"contract\"\n"},
              {"x contract",
               "failed\nt:1:1:\n  |\n1 | x contract\n  | ^^^^^^^^\nunexpected \"x contra\"\nexpecting \"contract\" or "
               "\"import\"\n"}},
             [](const std::string& text) { return runRecovering(head, text, showImports); });
  // This parser succeeds either way. A "}" is consumed together with the space after it and gives
  // a present value; anything else gives an absent one and stays unread, so the caller can go on
  // with a statement.
  expectRows({{"}", "present|"}, {"} ;", "present|;"}, {";", "absent|;"}}, [](const std::string& text) {
    return runRest(blockListEnd(), text,
                   [](const std::optional<Unit>& end) { return std::string(end ? "present" : "absent"); });
  });
}

// block = { statement slot } "}", the end tested before each statement
const ParserOf<std::vector<std::optional<ParsedStatement>>>& testBlock() {
  // recoverLine turns a failed statement into an empty optional, records the error and skips the
  // line, so the block can carry on.
  static const ParserOf<std::optional<ParsedStatement>> slot = recoverLine(testStatement());
  static const ParserOf<std::vector<std::optional<ParsedStatement>>> parser =
      fromSteps<ParserState, std::vector<std::optional<ParsedStatement>>>(
          [](Steps<ParserState>& s) -> std::optional<std::vector<std::optional<ParsedStatement>>> {
            std::vector<std::optional<ParsedStatement>> statements;
            while (true) {
              // Two layers of optional: the outer one is empty when the step failed, the inner one
              // when there was no "}" here. Confusing them would turn a failure into an ordinary
              // "block goes on".
              std::optional<std::optional<Unit>> end = s(blockListEnd());
              if (!end) return std::nullopt;
              // The end is tested before a statement is read, so an empty block is valid and "}"
              // is not reported as a bad statement.
              if (*end) return statements;
              std::optional<std::optional<ParsedStatement>> statement = s(slot);
              // Comes into play when even recovery fails, as at the end of the input. Leaving here
              // is what ends the loop for a block that is not closed.
              if (!statement) return std::nullopt;
              statements.push_back(std::move(*statement));
            }
          });
  return parser;
}

std::string showStatements(const std::vector<std::optional<ParsedStatement>>& statements) {
  std::string text;
  for (const std::optional<ParsedStatement>& statement : statements) {
    // A slot lost to recovery prints as "_", the same mark showStatement uses for a null
    // statement.
    text += (text.empty() ? "" : " ") + (statement ? showStatement(*statement) : "_");
  }
  return "[" + text + "]";
}

TEST(ParserExpressionsTest, LineRecoveryInStatementLists) {
  expectRows({{"require(a);\n  require(b);\n}", "[(require a)@1:1-1:12 (require b)@2:3-2:14]"},
              // The rest of the line from the failure on is dropped; the next line is read as usual.
              {"require(a);\nrequire(a *); exit(1);\nrequire(b);\n}",
               "[(require a)@1:1-1:12 _ (require b)@3:1-3:12]\n"
               "t:2:12:\n  |\n2 | require(a *); exit(1);\n  |            ^^^^^\nunexpected \"); ex\"\nexpecting "
               "operator or term\n"},
              // The failure lies on the next line, whose rest is skipped: "exit(b);" is lost without an error.
              {"require(a)\n  exit(b);\nrequire(c);\n}",
               "[_ (require c)@3:1-3:12]\nt:2:3:\n  |\n2 |   exit(b);\n  |   ^\nunexpected 'e'\nexpecting ';'\n"},
              {"require(;\nrequire(b);\nexit 1;\n}",
               "[_ (require b)@2:1-2:12 _]\nt:1:9:\n  |\n1 | require(;\n  |         ^^\nunexpected \";<newline>req\"\n"
               "expecting expression\n\n"
               "t:3:6:\n  |\n3 | exit 1;\n  |      ^\nunexpected '1'\nexpecting '('\n"},
              // A lone carriage return does not end the skipped line.
              {"require(a *);\rrequire(b);\nrequire(c);\n}",
               "[_ (require c)@2:1-2:12]\nt:1:12:\n  |\n1 | require(a *);\rrequire(b);\n  |            ^^^^^\n"
               "unexpected \");<carriage return>re\"\nexpecting operator or term\n"},
              // Blank lines and comment lines after the skipped line go with it.
              {"require(a *);\r\n\n  // note\n  require(c);\n}",
               "[_ (require c)@4:3-4:14]\nt:1:12:\n  |\n1 | require(a *);\r\n  |            ^^^^\n"
               "unexpected \");<carriage return><newline><newline>\"\nexpecting operator or term\n"},
              // A block left open: the last slot fails at the end of the input, where nothing is skipped.
              {"require(a);\n",
               "failed\nt:2:1:\n  |\n2 | <empty line>\n  | ^\nunexpected end of input\n"
               "expecting \"***\", \"exit\", \"require\", or '}'\n"},
              // A statement cut short by the end of a file without a final line end.
              {"require(a",
               "failed\nt:1:10:\n  |\n1 | require(a\n  |          ^\nunexpected end of input\n"
               "expecting ')', '[', '_', alphanumeric character, or operator\n"},
              // Recorded errors and the final one, in the order of their positions.
              {"require(a *);\nexit(b)",
               "failed\nt:1:12:\n  |\n1 | require(a *);\n  |            ^^^\nunexpected \");<newline>ex\"\n"
               "expecting operator or term\n\n"
               "t:2:8:\n  |\n2 | exit(b)\n  |        ^\nunexpected end of input\nexpecting ';'\n"}},
             [](const std::string& text) { return runRecovering(testBlock(), text, showStatements); });
}

// ---- Source ranges ----

TEST(ParserExpressionsTest, SourceRangesEndAtTheLastToken) {
  // The space is consumed before the node begins, so the range starts at the word: after a newline
  // and eight spaces that is 2:9, and the four letters of "true" end it at 2:13.
  static const ParserOf<ParsedExpr> leadingSpace = keepRight(spaceConsumer(), annotatedBoolConst());
  EXPECT_EQ(runRest(leadingSpace, "\n        true)", showRanged), "true@2:9-2:13|)");
  // The comment and the newline after "x" are consumed, as the unread "y" shows, yet the range
  // stops at 1:2. The end comes from the last token, not from the current position.
  EXPECT_EQ(runRest(annotatedVariable(), "x  // c\ny", showRanged), "x@1:1-1:2|y");
  EXPECT_EQ(runRest(annotatedVariable(), "x;", showRanged), "x@1:1-1:2|;");
  // Space inside a node does count: the digit stands at column 11, after the sign and the comment,
  // so the range ends at 12.
  EXPECT_EQ(runRest(annotatedIntConst(), "- /* c */ 5 ;", showRanged), "-5@1:1-1:12|;");
  // The end of a keyword token is recorded right after the word.
  static const ParserOf<ParsedExpr> keywordNode =
      withSourceRange(as(keyword(Keyword::If), AwaitingRange<ParsedExpr>([](SourceRange range) {
                           return share<E>(E::Var{"if", std::move(range)});
                         })));
  EXPECT_EQ(runRest(keywordNode, "if  /* c */ (", showRanged), "if@1:1-1:3|(");
  // A node that reads nothing ends where the token before it ended, or is empty at the start.
  static const ParserOf<ParsedExpr> nothing =
      withSourceRange(pure<ParserState>(AwaitingRange<ParsedExpr>([](SourceRange range) {
        return share<E>(E::Var{"none", std::move(range)});
      })));
  // The start is the current position, column 4 after the two spaces, while the end is that of the
  // last token, column 2. The range therefore runs backwards; code that measures a range must not
  // assume that the start comes first.
  EXPECT_EQ(runRest(keepRight(lexeme(identifier()), nothing), "x  y", showRanged), "none@1:4-1:2|y");
  EXPECT_EQ(runRest(keepRight(lexeme(identifier()), nothing), "x;", showRanged), "none@1:2-1:2|;");
  // No token has been read yet, so there is no earlier end to take over and both ends are 1:1.
  EXPECT_EQ(runRest(nothing, "y", showRanged), "none@1:1-1:1|y");
  // A failing wrapped parser reports as the bare one and lets the choice go on.
  EXPECT_EQ(runRest(choice(annotatedIntConst(), annotatedVariable()), "x", showRanged), "x@1:1-1:2|");
}

// ---- Operators ----

TEST(ParserExpressionsTest, OperatorPrecedenceAndGrouping) {
  // Postfix binds tighter than prefix, and prefix tighter than the binary operators. The rows then
  // fix two chains, tightest first: "*" over "+" over "<<", and "<" over "==" over "&" over "^"
  // over "|" over "&&" over "||". The conditional is loosest. Binary operators of one level group
  // to the left, as in (Sub (Sub a b) c), and the conditional groups to the right. An operator
  // placed at another level changes the nesting in one of these rows.
  expectRows({{"a + b * c;", "(Add a (Mul b c))"},
              {"a * b + c;", "(Add (Mul a b) c)"},
              {"a / b % c;", "(Mod (Div a b) c)"},
              {"a - b - c;", "(Sub (Sub a b) c)"},
              {"a < b < c;", "(LessThan (LessThan a b) c)"},
              {"a == b == c;", "(Equal (Equal a b) c)"},
              {"1 << 2 + 3;", "(LShift 1 (Add 2 3))"},
              {"a >> b << c;", "(LShift (RShift a b) c)"},
              {"a & b == c;", "(And a (Equal b c))"},
              {"a == b < c;", "(Equal a (LessThan b c))"},
              {"a != b >= c;", "(Neq a (GreaterThanOrEqual b c))"},
              {"a || b && c;", "(BoolOr a (BoolAnd b c))"},
              {"a | b ^ c & d;", "(Or a (Xor b (And c d)))"},
              {"a && b | c;", "(BoolAnd a (Or b c))"},
              {"-a * b;", "(Mul (Negate a) b)"},
              {"!a && b;", "(BoolAnd (Not a) b)"},
              {"~a + b;", "(Add (Invert a) b)"},
              {"-a[1];", "(Negate (index a 1))"},
              {"a<=b;", "(LessThanOrEqual a b)"},
              {"a>=b;", "(GreaterThanOrEqual a b)"},
              {"a<<b;", "(LShift a b)"},
              {"a>>b;", "(RShift a b)"},
              {"a&&b;", "(BoolAnd a b)"},
              {"a||b;", "(BoolOr a b)"},
              {"a<b;", "(LessThan a b)"},
              {"a--b;", "(Sub a (Negate b))"},
              {"c ? t : f;", "(? c t f)"},
              {"a ? b : c ? d : e;", "(? a b (? c d e))"},
              {"a ? b ? c : d : e;", "(? a (? b c d) e)"},
              {"a || b ? c : d;", "(? (BoolOr a b) c d)"},
              {"(a + b) * c;", "(Mul (Add a b) c)"}},
             [](const std::string& text) { return parseExpr(text); });
}

TEST(ParserExpressionsTest, StrictOperatorsAndNegation) {
  // After "a", the strict operators refuse a following punctuation or symbol character.
  const std::string atOperator = "\n  |  ^\n";
  // The name "a" ends directly before the operator, so another name character could still follow
  // and is listed. After a space those two items would be gone, as in the report for "c ? t f"
  // below.
  const std::string expectingAfterName = "expecting ';', '[', '_', alphanumeric character, or operator\n";
  for (const std::string op : {"+", "<", "&", "|"}) {
    for (const std::string next : {"(b);", "-1;", "!b;", "_b;", "/*c*/b;"}) {
      std::string text = "a" + op + next;
      if (op == "&" && next == "!b;") text = "a&!b;";
      SCOPED_TRACE(text);
      // The failure is placed on the operator at column 2, not on the character that made it
      // unacceptable, since the refused operator is given back. The report is put together from
      // the tried text because it quotes the whole line.
      EXPECT_EQ(parseExpr(text),
                "error\nt:1:2:\n  |\n1 | " + text + atOperator + "unexpected '" + op + "'\n" + expectingAfterName);
    }
  }
  // With a space after them the strict operators accept the same operands, and "-", "*", "==" and
  // "&&" need no space at all. A "-" directly before digits makes a signed literal, so "-5" has no
  // Negate node, but "-(5)" has one and "--5" negates the literal -5. After an operand "-" is
  // subtraction, as in "a -5". "-0x10" fails at column 3 because the literal ends after "-0".
  expectRows(
      {{"a + (b);", "(Add a b)"},
       {"a < -1;", "(LessThan a -1)"},
       {"a & !b;", "(And a (Not b))"},
       {"a + _b;", "(Add a _b)"},
       {"a-(b);", "(Sub a b)"},
       {"a*(b);", "(Mul a b)"},
       {"a==(b);", "(Equal a b)"},
       {"a&&(b);", "(BoolAnd a b)"},
       {"-5;", "-5"},
       {"- 5;", "-5"},
       {"- /* c */ 5;", "-5"},
       {"-0x10;", "error\nt:1:3:\n  |\n1 | -0x10;\n  |   ^\nunexpected 'x'\nexpecting ';', '[', digit, or operator\n"},
       {"-x;", "(Negate x)"},
       {"-(5);", "(Negate 5)"},
       {"a - 5;", "(Sub a 5)"},
       {"a -5;", "(Sub a 5)"},
       {"a - -5;", "(Sub a -5)"},
       {"a*-5;", "(Mul a -5)"},
       {"--5;", "(Negate -5)"},
       {"!-5;", "(Not -5)"},
       {"~5;", "(Invert 5)"},
       {"! b;", "(Not b)"},
       {"-(-x);", "(Negate (Negate x))"},
       {"!(!b);", "(Not (Not b))"},
       {"+5;", "5"},
       // One prefix operator per operand.
       {"!!b;", "error\nt:1:2:\n  |\n1 | !!b;\n  |  ^^^\nunexpected \"!b;\"\nexpecting term\n"},
       {"-!b;", "error\nt:1:2:\n  |\n1 | -!b;\n  |  ^^^\nunexpected \"!b;\"\nexpecting term\n"},
       {"~~x;", "error\nt:1:2:\n  |\n1 | ~~x;\n  |  ^^^\nunexpected \"~x;\"\nexpecting term\n"},
       // The second "-" begins a signed literal, which then lacks its digits.
       {"- -x;", "error\nt:1:4:\n  |\n1 | - -x;\n  |    ^\nunexpected 'x'\nexpecting integer\n"},
       {"+x;", "error\nt:1:2:\n  |\n1 | +x;\n  |  ^\nunexpected 'x'\nexpecting integer\n"}},
      [](const std::string& text) { return parseExpr(text); });
  // At the end of the input the guard passes; the operand is then missing.
  EXPECT_EQ(run(expressionEntry(), "a+", showRanged),
            "error\nt:1:3:\n  |\n1 | a+\n  |   ^\nunexpected end of input\nexpecting operator or term\n");
  EXPECT_EQ(run(expressionEntry(), "!", showRanged),
            "error\nt:1:2:\n  |\n1 | !\n  |  ^\nunexpected end of input\nexpecting term\n");
  // Run without the semicolon parser, so ';' is not listed. The ":" that is due after "t" is
  // reported under the label "operator".
  EXPECT_EQ(run(expressionEntry(), "c ? t f", showRanged),
            "error\nt:1:7:\n  |\n1 | c ? t f\n  |       ^\nunexpected 'f'\nexpecting '[' or operator\n");
  EXPECT_EQ(run(expressionEntry(), "c ? : f", showRanged),
            "error\nt:1:5:\n  |\n1 | c ? : f\n  |     ^^^\nunexpected \": f\"\nexpecting operator or term\n");
}

TEST(ParserExpressionsTest, OperatorRangesCoverTheSymbolAndTheSpaceAfterIt) {
  // An operator node's range covers its symbol up to where the next token starts, not its
  // operands: in "a + b" it is 1:3-1:5, and with a comment in between it stretches to 1:16. A
  // conditional takes the range of its "?". Parentheses leave no trace, so "((5))" is a plain 5 at
  // 1:3-1:4.
  expectRows(
      {{"a + b;", "(Add a@1:1-1:2 b@1:5-1:6)@1:3-1:5"},
       {"a+b;", "(Add a@1:1-1:2 b@1:3-1:4)@1:2-1:3"},
       {"a +\n  b;", "(Add a@1:1-1:2 b@2:3-2:4)@1:3-2:3"},
       {"a + /* note */ b;", "(Add a@1:1-1:2 b@1:16-1:17)@1:3-1:16"},
       {"a - b - c;", "(Sub (Sub a@1:1-1:2 b@1:5-1:6)@1:3-1:5 c@1:9-1:10)@1:7-1:9"},
       {"!x;", "(Not x@1:2-1:3)@1:1-1:2"},
       {"! x;", "(Not x@1:3-1:4)@1:1-1:3"},
       {"-x;", "(Negate x@1:2-1:3)@1:1-1:2"},
       {"c ? t : f;", "(? c@1:1-1:2 t@1:5-1:6 f@1:9-1:10)@1:3-1:5"},
       {"a ? b : c ? d : e;", "(? a@1:1-1:2 b@1:5-1:6 (? c@1:9-1:10 d@1:13-1:14 e@1:17-1:18)@1:11-1:13)@1:3-1:5"},
       {"(a + b);", "(Add a@1:2-1:3 b@1:6-1:7)@1:4-1:6"},
       {"((5));", "5@1:3-1:4"}},
      [](const std::string& text) { return parseExpr(text, true); });
}

// ---- Index and slice ----

TEST(ParserExpressionsTest, IndexAndSlice) {
  // Either bound of a slice may be left out. In "a[b ? c : d]" the conditional claims the colon,
  // so this is an index; a second colon makes it a slice. A bound that cannot be read to its end
  // counts as absent: in "a[1:2*]" the parser goes back to column 5 and expects ']' there. In
  // "a[1*:2]" no colon follows an absent lower bound, so the report is that of the index
  // expression. Parentheses allow a second bracket, as in "(a[1])[2]".
  expectRows(
      {{"a[i + 1];", "(index a (Add i 1))"},
       {"a[f(x)];", "(index a (call f x))"},
       {"a[b[0]];", "(index a (index b 0))"},
       {"a[1:2];", "(slice a 1 2)"},
       {"a[1:];", "(slice a 1 _)"},
       {"a[:2];", "(slice a _ 2)"},
       {"a[:];", "(slice a _ _)"},
       {"a /* c */ [ 1\n : // c\n 2 ];", "(slice a 1 2)"},
       {"a[b ? c : d];", "(index a (? b c d))"},
       {"a[b ? c : d : e];", "(slice a (? b c d) e)"},
       {"(a[1])[2];", "(index (index a 1) 2)"},
       {"f(x)[0];", "(index (call f x) 0)"},
       {"a[]", "error\nt:1:3:\n  |\n1 | a[]\n  |   ^\nunexpected ']'\nexpecting ':' or expression\n"},
       {"a[1 2];",
        "error\nt:1:5:\n  |\n1 | a[1 2];\n  |     ^\nunexpected '2'\nexpecting ':', '[', ']', or operator\n"},
       {"a[1:2 3];",
        "error\nt:1:7:\n  |\n1 | a[1:2 3];\n  |       ^\nunexpected '3'\nexpecting '[', ']', or operator\n"},
       {"a[1:2*];", "error\nt:1:5:\n  |\n1 | a[1:2*];\n  |     ^\nunexpected '2'\nexpecting ']'\n"},
       {"a[1*:2];",
        "error\nt:1:5:\n  |\n1 | a[1*:2];\n  |     ^^^^\nunexpected \":2];\"\nexpecting operator or term\n"},
       {"a[1:2:3];",
        "error\nt:1:6:\n  |\n1 | a[1:2:3];\n  |      ^\nunexpected ':'\nexpecting '[', ']', digit, or operator\n"},
       {"a[", "error\nt:1:3:\n  |\n1 | a[\n  |   ^\nunexpected end of input\nexpecting ':' or expression\n"},
       {"a[1:2",
        "error\nt:1:6:\n  |\n1 | a[1:2\n  |      ^\nunexpected end of input\nexpecting '[', ']', digit, or operator\n"},
       // One postfix operator per operand.
       {"a[1][2];", "error\nt:1:5:\n  |\n1 | a[1][2];\n  |     ^\nunexpected '['\nexpecting ';' or operator\n"},
       {"a[1:2][0];", "error\nt:1:7:\n  |\n1 | a[1:2][0];\n  |       ^\nunexpected '['\nexpecting ';' or operator\n"}},
      [](const std::string& text) { return parseExpr(text); });
  // The range runs from the "[" to where the next token begins.
  expectRows({{"a[1];", "(index a@1:1-1:2 1@1:3-1:4)@1:2-1:5"},
              {"a [1]  // c\n;", "(index a@1:1-1:2 1@1:4-1:5)@1:3-2:1"},
              {"a[1:2]  ;", "(slice a@1:1-1:2 1@1:3-1:4 2@1:5-1:6)@1:2-1:9"}},
             [](const std::string& text) { return parseExpr(text, true); });
}

// postfixBoth = slicePostfix | indexPostfix, as the operator table reads them one after the other
const ParserOf<UnaryNodeFunction<ParsedExpr>>& sliceOrIndex() {
  static const ParserOf<UnaryNodeFunction<ParsedExpr>> parser = choice(slicePostfix(), indexPostfix());
  return parser;
}

TEST(ParserExpressionsTest, BracketPostfixReadsLikeSliceThenIndex) {
  // Builds the same small grammar around either postfix parser: a variable, the postfix, then ";".
  // The postfix yields a function, which mapTuple applies to the variable to get the finished
  // node.
  auto with = [](const ParserOf<UnaryNodeFunction<ParsedExpr>>& postfix) {
    return keepLeft(mapTuple(sequence(annotatedVariable(), postfix),
                             [](ParsedExpr operand, UnaryNodeFunction<ParsedExpr> apply) { return apply(operand); }),
                    punct(Punct::Semi));
  };
  static const ParserOf<ParsedExpr> combined = with(bracketPostfix());
  static const ParserOf<ParsedExpr> separate = with(sliceOrIndex());
  // Well-formed and broken suffixes are mixed, among them inputs cut off inside a bracket, a call
  // or a comment, because the two parsers have to agree on the error reports as well as on the
  // trees.
  const std::vector<std::string> suffixes = {
      "[1];",     "[1:2];",     "[:];",     "[b ? c : d];",   "[b ? c : d : e];",
      "[];",      "[1 2];",     "[1:2 3];", "[1:2*];",        "[1*:2];",
      "[1:2:3];", "[",          "[1:2",     "[ : /* c",       "[1 + : 2];",
      "[[1,]];",  "[f(1,)];",   "[a[1]];",  "[a[1:]:a[:1]];", "[;",
      "[1;",      ";",          "[this];",  "[a.b.c];",       "[x]  // c\n;",
      "[(];",     "[1+/* open",
  };
  for (const std::string& suffix : suffixes) {
    std::string text = "a" + suffix;
    SCOPED_TRACE(text);
    // The two results are compared with each other, ranges included, and not with a written text.
    // A row therefore shows agreement; the correct trees and messages are fixed by the index and
    // slice rows above.
    EXPECT_EQ(run(combined, text, showRanged), run(separate, text, showRanged));
  }
}

// ---- Expression entries ----

TEST(ParserExpressionsTest, ExpressionEntries) {
  // If nothing of the expression could be read, the report says just "expression"; once part of it
  // has been read, the more exact items appear, as for "a + )" at column 13. An array that breaks
  // off is again reported under the general label, here at the end of the input.
  expectRows(
      {{"require();", "error\nt:1:9:\n  |\n1 | require();\n  |         ^^\nunexpected \");\"\nexpecting expression\n"},
       {"require(a + );",
        "error\nt:1:13:\n  |\n1 | require(a + );\n  |             ^^\nunexpected \");\"\n"
        "expecting operator or term\n"},
       {"require((a ;",
        "error\nt:1:12:\n  |\n1 | require((a ;\n  |            ^\nunexpected ';'\n"
        "expecting ')', '[', or operator\n"},
       {"require([1, 2",
        "error\nt:1:14:\n  |\n1 | require([1, 2\n  |              ^\nunexpected end of input\n"
        "expecting expression\n"}},
      [](const std::string& text) { return run(testStatement(), text, showStatement); });
  // An expression that fails halfway counts as absent and gives back all it has read: "1 + : 2" is
  // left whole. The slice's bounds rely on a result of this kind to tell an omitted bound from a
  // present one.
  expectRows({{"]", "absent|]"}, {":", "absent|:"}, {"1 + : 2", "absent|1 + : 2"}, {"1 + 2]", "(Add 1 2)|]"}},
             [](const std::string& text) {
               return runRest(optionalExpression(), text,
                              [](const std::optional<ParsedExpr>& e) { return e ? dump(*e) : std::string("absent"); });
             });
}

// ---- Calls, array literals and method calls ----

TEST(ParserExpressionsTest, CallsAndArrayLiterals) {
  // A call whose argument list fails is given up entirely and the name is read as a variable, so
  // "f(1,);" is reported at the "(" in column 2 and not at the trailing comma. Arrays have no such
  // second reading, and "[1, 2,];" is reported at column 7, behind the comma. Neither accepts a
  // trailing comma, and both may be empty.
  expectRows(
      {{"f();", "(call f)"},
       {"f (a, b);", "(call f a b)"},
       {"f(g(x), [1, 2], a[0]);", "(call f (call g x) (array 1 2) (index a 0))"},
       {"f(\n  a, // first\n  b /* second */ );", "(call f a b)"},
       {"[];", "(array)"},
       {"[[1, 2], [3]];", "(array (array 1 2) (array 3))"},
       {"[[[1]]];", "(array (array (array 1)))"},
       {"((((a))));", "a"},
       {"C.f(1);", "(dispatch C f 1)"},
       {"f(1, 2;",
        "error\nt:1:2:\n  |\n1 | f(1, 2;\n  |  ^\nunexpected '('\n"
        "expecting ';', '[', '_', alphanumeric character, or operator\n"},
       {"f(1,);",
        "error\nt:1:2:\n  |\n1 | f(1,);\n  |  ^\nunexpected '('\n"
        "expecting ';', '[', '_', alphanumeric character, or operator\n"},
       {"f(a +);",
        "error\nt:1:2:\n  |\n1 | f(a +);\n  |  ^\nunexpected '('\n"
        "expecting ';', '[', '_', alphanumeric character, or operator\n"},
       {"[1, 2,];", "error\nt:1:7:\n  |\n1 | [1, 2,];\n  |       ^^\nunexpected \"];\"\nexpecting expression\n"},
       {"[1 2];", "error\nt:1:4:\n  |\n1 | [1 2];\n  |    ^\nunexpected '2'\nexpecting expression\n"},
       {"[[1,]];", "error\nt:1:2:\n  |\n1 | [[1,]];\n  |  ^\nunexpected '['\nexpecting expression\n"},
       {"[1, 2", "error\nt:1:6:\n  |\n1 | [1, 2\n  |      ^\nunexpected end of input\nexpecting expression\n"},
       {"true(1);", "error\nt:1:5:\n  |\n1 | true(1);\n  |     ^\nunexpected '('\nexpecting ';', '[', or operator\n"}},
      [](const std::string& text) { return parseExpr(text); });
  // The range goes from the name to just after the closing parenthesis, without the space or
  // comment that follows; arrays do the same with their brackets.
  expectRows({{"f(1)  /* c */;", "(call f 1@1:3-1:4)@1:1-1:5"}, {"[1, 2] ;", "(array 1@1:2-1:3 2@1:5-1:6)@1:1-1:7"}},
             [](const std::string& text) { return parseExpr(text, true); });
}

TEST(ParserExpressionsTest, MethodCalls) {
  // Sets the name of the surrounding contract to "Token" for the rows below.
  auto inToken = [](const std::string& text) { return parseExpr(text, false, "Token"); };
  // A call on "this" becomes a plain call qualified with the contract's name, while any other
  // receiver gives a dispatch node; even "Token.m()" does, although it names the same contract.
  // Without parentheses both stay variable names, so "this.x" is not rewritten. Receivers have one
  // part, so "a.b.c(x)" fails at the second dot. Bad arguments send the text back to the variable
  // reading, hence the error at "(".
  expectRows(
      {{"this.m(1);", "(call Token.m 1)"},
       {"this . m ( 1 );", "(call Token.m 1)"},
       {"this.transfer(x, y);", "(call Token.transfer x y)"},
       {"c.m();", "(dispatch c m)"},
       {"c.m( );", "(dispatch c m)"},
       {"c.m(/* none */);", "(dispatch c m)"},
       {"c.m(1, x);", "(dispatch c m 1 x)"},
       {"c . m ( 1 , x );", "(dispatch c m 1 x)"},
       {"Token.m();", "(dispatch Token m)"},
       {"this.x;", "this.x"},
       {"a.b;", "a.b"},
       {"thisValue.m();",
        "error\nt:1:12:\n  |\n1 | thisValue.m();\n  |            ^\nunexpected '('\n"
        "expecting ';', '[', '_', alphanumeric character, or operator\n"},
       {"a.b.c(x);",
        "error\nt:1:4:\n  |\n1 | a.b.c(x);\n  |    ^\nunexpected '.'\n"
        "expecting ';', '[', '_', alphanumeric character, or operator\n"},
       {"true.m();", "error\nt:1:5:\n  |\n1 | true.m();\n  |     ^\nunexpected '.'\nexpecting ';', '[', or operator\n"},
       {"a.return();",
        "error\nt:1:9:\n  |\n1 | a.return();\n  |         ^\nkeyword \"return\" cannot be an identifier\n"},
       {"this.this();",
        "error\nt:1:10:\n  |\n1 | this.this();\n  |          ^\nkeyword \"this\" cannot be an identifier\n"},
       {"c.m(a,);",
        "error\nt:1:4:\n  |\n1 | c.m(a,);\n  |    ^\nunexpected '('\n"
        "expecting ';', '[', '_', alphanumeric character, or operator\n"}},
      inToken);
  // The callee is rewritten, but the range still covers the source text from "this" to the closing
  // parenthesis at column 9.
  EXPECT_EQ(parseExpr("this.m(1) ;", true, "Token"), "(call Token.m 1@1:8-1:9)@1:1-1:10");
  EXPECT_EQ(parseExpr("c.m()  // c\n;", true), "(dispatch c m)@1:1-1:6");
  // The receiver's and the method's failures, as the method call leaves them to the term.
  expectRows({{"c.m(,a)", "error\nt:1:5:\n  |\n1 | c.m(,a)\n  |     ^\nunexpected ','\nexpecting ')' or expression\n"},
              {"c.m(a,)", "error\nt:1:7:\n  |\n1 | c.m(a,)\n  |       ^\nunexpected ')'\nexpecting expression\n"},
              {"c.5()", "error\nt:1:3:\n  |\n1 | c.5()\n  |   ^\nunexpected '5'\nexpecting '_' or letter\n"}},
             [](const std::string& text) { return run(dispatchParser(), text, showPending); });
}

// ---- Terms ----

TEST(ParserExpressionsTest, Terms) {
  // Alternatives that share a beginning must back out: "bx" starts like a bytes literal and
  // "truex" like a boolean, and both end up as variables. "0x;" is the exception, since after the
  // prefix the literal has to be completed. Parentheses are not part of the range, so "(x)" gives
  // 1:2-1:3. A text that starts no term is reported with the single label "term".
  expectRows({{"(x)", "x@1:2-1:3|"},
              {"((5)) ;", "5@1:3-1:4|;"},
              {"(a+b)", "(Add a@1:2-1:3 b@1:4-1:5)@1:3-1:4|"},
              {"b'00' x", "b'00'@1:1-1:6|x"},
              {"bx", "bx@1:1-1:3|"},
              {"true", "true@1:1-1:5|"},
              {"truex", "truex@1:1-1:6|"},
              {"f (1)", "(call f 1@1:4-1:5)@1:1-1:6|"},
              {"f", "f@1:1-1:2|"},
              {"c.m(1)", "(dispatch c m 1@1:5-1:6)@1:1-1:7|"},
              {")", "error\nt:1:1:\n  |\n1 | )\n  | ^\nunexpected ')'\nexpecting term\n"},
              {"*", "error\nt:1:1:\n  |\n1 | *\n  | ^\nunexpected '*'\nexpecting term\n"},
              {"", "error\nt:1:1:\n  |\n1 | <empty line>\n  | ^\nunexpected end of input\nexpecting term\n"},
              {"[1 2]", "error\nt:1:4:\n  |\n1 | [1 2]\n  |    ^\nunexpected '2'\nexpecting term\n"},
              {"(a",
               "error\nt:1:3:\n  |\n1 | (a\n  |   ^\nunexpected end of input\n"
               "expecting ')', '[', '_', alphanumeric character, or operator\n"},
              {"()", "error\nt:1:2:\n  |\n1 | ()\n  |  ^\nunexpected ')'\nexpecting expression\n"},
              {"0x;", "error\nt:1:3:\n  |\n1 | 0x;\n  |   ^\nunexpected ';'\nexpecting hexadecimal integer\n"}},
             [](const std::string& text) { return runRest(termParser(), text, showRanged); });
}

// ---- Nesting ----

TEST(ParserExpressionsTest, DeepNestingIsReportedNotCrashed) {
  // The text is well formed at this depth, so the nesting itself is the one reason to refuse it. A
  // recursive parser with no limit would need 200000 levels of its call chain and could run out of
  // stack.
  const std::size_t depth = 200000;
  // One pair for each construct that can contain an expression again: group, array, index, call
  // and negated group. Each has its own path back into the expression parser, and each has to
  // respect the limit.
  for (const auto& [open, close] : std::vector<std::pair<std::string, std::string>>{
           {"(", ")"}, {"[", "]"}, {"a[", "]"}, {"f(", ")"}, {"-(", ")"}}) {
    SCOPED_TRACE(open);
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += open;
    text += "1";
    for (std::size_t i = 0; i < depth; ++i) text += close;
    text += ";";
    std::string result = parseExpr(text);
    // The message is searched for within the report, since the position depends on the limit. The
    // report may quote the very long source line, so a failing check prints just its first 200
    // characters.
    EXPECT_NE(result.find(std::string(nestingTooDeepMessage)), std::string::npos) << result.substr(0, 200);
  }
}

TEST(ParserExpressionsTest, NestedIndexesAreReadOnce) {
  // Each level would double the work if the index read its expression again after the slice.
  const std::size_t depth = 40;
  std::string index, slice, expected;
  for (std::size_t i = 0; i < depth; ++i) {
    index += "a[";
    slice += "a[1:";
  }
  index += "0";
  slice += "0";
  expected = "0";
  for (std::size_t i = 0; i < depth; ++i) {
    index += "]";
    slice += "]";
    // Wraps the text from the inside out, so after the loop it holds 40 nested index nodes around
    // "0".
    expected = "(index a " + expected + ")";
  }
  EXPECT_EQ(parseExpr(index + ";"), expected);
  // For the slices the two outermost levels are checked and not the whole tree. That the parse
  // ends at all is the other half of the check.
  EXPECT_NE(parseExpr(slice + ";").find("(slice a 1 (slice a 1 "), std::string::npos);
  // A failure at the innermost level is reported once, at its place.
  std::string broken = index;
  // Each level contributes the two characters "a[", so offset 2 * 40 = 80 is the innermost "0".
  // Replacing it with ';' puts the failure at column 81, as columns count from 1.
  broken[2 * depth] = ';';
  // The first 13 characters are "error" with its newline, 6, and "t:1:81:", 7. The quoted source
  // line and the expected items are left out of the comparison.
  EXPECT_EQ(parseExpr(broken + ";").substr(0, 13), "error\nt:1:81:");
}

}  // namespace
}  // namespace tarnex
