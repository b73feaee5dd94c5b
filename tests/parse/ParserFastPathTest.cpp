// The fast reader against the combinator parser: whenever the fast reader returns a tree, the full
// parser must succeed on the same text with an equal tree, every range included. Checked on a table
// of valid programs, on the grammar's surprising corners, on random programs and their mutants, and
// through the public entry `parseProgram`.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parse/ParserFastPath.hpp"
#include "driver/Stdlib.hpp"
#include "helpers/ExprDump.hpp"
#include "helpers/ProgramGenerator.hpp"
#include "parse/Lexer.hpp"
#include "parse/Parser.hpp"
#include "support/Fatal.hpp"
#include "support/LargeStack.hpp"
#include "support/Utf8.hpp"
#include "syntax/SyntaxEquality.hpp"

namespace tarnex {
namespace {

using namespace testutil;
using Tree = ProgramPtr<SourceRange>;
using namespace std::string_literals;

const std::string sourceName = "fast.tarnex";

// ---- Tree dumps ----
//
// A mismatch is reported as the first place where the dumps of the two trees part, every node with
// its range, so the report shows what each reader built there.

std::string dumpType(const Type& type) { return testutil::typeText(type); }

std::string dumpExpr(const ParsedExpr& expr) { return testutil::dump(expr, true); }

std::string dumpStatements(const std::vector<ParsedStatement>& statements) {
  return statements.empty() ? "" : " " + testutil::dumpStatements(statements, true);
}

std::string dumpParams(const std::vector<ParsedParam>& params) {
  std::string text;
  for (const ParsedParam& p : params) {
    text += " " + dumpType(p->paramType) + " " + p->paramName + "@" + rangeOf(p->annot);
  }
  return text;
}

std::string dumpAsm(const ParsedAsm& item) {
  using I = Asm<SourceRange>;
  return std::visit(
      [](const auto& v) -> std::string {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, I::Operator>) {
          return v.opName + "@" + rangeOf(v.annot);
        } else if constexpr (std::is_same_v<V, I::Operand>) {
          return testutil::bytesText(v.bytes) + "@" + rangeOf(v.annot);
        } else {
          return "$" + v.varName + "@" + rangeOf(v.annot);
        }
      },
      item->variant());
}

std::string dumpFunction(const Function<SourceRange>& f) {
  using B = FuncBody<SourceRange>;
  std::string text = "\n  (function " + showVisibility(f.funcVisibility) + (f.funcStatic ? " static " : " ") +
                     f.funcName + " (" + dumpParams(f.funcParams) + ") " + dumpType(f.funcReturnType);
  if (const auto* body = f.funcBody->getIf<B::RegularBody>()) {
    text += dumpStatements(body->bodyStmts) + " (return " + dumpExpr(body->bodyReturn) + ")";
  } else {
    text += " (asm";
    for (const ParsedAsm& item : f.funcBody->getIf<B::AsmBody>()->asmItems) text += " " + dumpAsm(item);
    text += ")";
  }
  return text + ")@" + rangeOf(f.annot);
}

// The whole tree as text, one line per contract member.
std::string dumpProgram(const Program<SourceRange>& program) {
  std::string text = "(program";
  for (const std::optional<std::string>& path : program.programImports) text += " (import " + path.value_or("_") + ")";
  for (const ContractPtr<SourceRange>& c : program.programContracts) {
    text += "\n (contract " + c->contractName + " (" + dumpParams(c->contractParams) + ")";
    for (const StaticPtr<SourceRange>& s : c->contractStatics) {
      text += "\n  (static " + dumpType(s->staticType) + " " + s->staticName + " " + dumpExpr(s->staticExpr) + ")@" +
              rangeOf(s->annot);
    }
    if (const ConstructorPtr<SourceRange>& ctor = c->contractConstructor) {
      text += "\n  (constructor (" + dumpParams(ctor->ctorParams) + ")" + dumpStatements(ctor->ctorBody) + ")@" +
              rangeOf(ctor->annot);
    }
    for (const FunctionPtr<SourceRange>& f : c->contractFunctions) text += dumpFunction(*f);
    text += ")@" + rangeOf(c->annot);
  }
  return text + ")@" + rangeOf(program.annot);
}

// ---- Comparing the two readers ----

// `text` as a C++ string literal, so a failing input can be pasted into a test: control characters
// and bytes that are not UTF-8 as escapes, other characters as they are.
std::string literal(std::string_view text) {
  auto octal = [](unsigned char c) {
    // Three digits, so that a following digit cannot extend the escape.
    return "\\" + std::to_string(c >> 6) + std::to_string((c >> 3) & 7) + std::to_string(c & 7);
  };
  std::string out = "\"";
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t from = at;
    const char32_t cp = decodeUtf8(text, at);
    const auto c = static_cast<unsigned char>(text[from]);
    if (c >= 0x80) {
      const bool invalid = cp == 0xFFFD && text.substr(from, at - from) != "\xef\xbf\xbd";
      out += invalid ? octal(c) : std::string(text.substr(from, at - from));
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '"' || c == '\\') {
      out += "\\" + std::string(1, static_cast<char>(c));
    } else if (c < 0x20 || c == 0x7f) {
      out += octal(c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

bool sameTree(const Program<SourceRange>& a, const Program<SourceRange>& b) {
  return eqProgram([](const SourceRange& x, const SourceRange& y) { return x == y; }, a, b);
}

// Where the dumps of two unequal trees part, with some text on either side.
std::string treeDifference(const Program<SourceRange>& full, const Program<SourceRange>& fast) {
  const std::string a = dumpProgram(full);
  const std::string b = dumpProgram(fast);
  if (a == b) return "the trees differ where their dumps agree:\n" + a;
  if (a.size() + b.size() < 1200) return "full parser: " + a + "\nfast reader: " + b;
  std::size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  const std::size_t from = at > 60 ? at - 60 : 0;
  return "full parser: ..." + a.substr(from, 140) + "\nfast reader: ..." + b.substr(from, 140);
}

std::string fullVerdict(const std::string& text, const ProgramParse& full) {
  return full.ok() ? "full parser: a tree" : "full parser:\n" + syntaxErrorText(sourceName, text, full.errors);
}

// How the fast reader broke its contract on a text.
enum class FaultKind {
  Threw,          // the fast reader threw
  NullTree,       // it returned a null tree
  FullRejects,    // it returned a tree where the full parser fails
  TreesDiffer,    // it returned a tree unequal to the full parser's
  GaveUp,         // it gave up where the full parser reads the text (a fault only where acceptance is due)
};

struct Fault {
  FaultKind kind;
  std::string message;
};

// What the fast reader gave on a text: a tree, nothing (it gave up), or the text of what it threw.
struct FastRun {
  std::optional<Tree> tree;
  std::optional<std::string> thrown;
};

FastRun runFast(const std::string& text) {
  FastRun run;
  try {
    run.tree = parseProgramFast(sourceName, text);
  } catch (const std::exception& e) {
    run.thrown = std::string("the fast reader threw: ") + e.what();
  } catch (...) {
    run.thrown = "the fast reader threw an exception of unknown type";
  }
  return run;
}

// The breach of the fast reader's contract on `text`, where it gave `fast`, or nothing: it may give
// up anywhere, but a tree it returns must be the full parser's, and it never throws. With
// `mustAccept`, giving up on a text that the full parser reads is a breach too. `knownFull` is the
// full parser's result when the caller has it already.
std::optional<Fault> faultOf(const std::string& text, const FastRun& fast, bool mustAccept,
                             const ProgramParse* knownFull = nullptr) {
  if (fast.thrown) return Fault{FaultKind::Threw, *fast.thrown};
  if (fast.tree && !*fast.tree) return Fault{FaultKind::NullTree, "the fast reader returned a null tree"};
  if (!fast.tree && !mustAccept) return std::nullopt;
  ProgramParse computed;
  if (!knownFull) computed = parseProgramFull(sourceName, text);
  const ProgramParse& full = knownFull ? *knownFull : computed;
  if (!fast.tree) {
    if (full.ok()) return Fault{FaultKind::GaveUp, "the fast reader gave up; the full parser reads it"};
    return std::nullopt;
  }
  if (!full.ok()) {
    return Fault{FaultKind::FullRejects, "the fast reader returned a tree, but the " + fullVerdict(text, full)};
  }
  if (!sameTree(*full.program, **fast.tree)) {
    return Fault{FaultKind::TreesDiffer, "the trees differ\n" + treeDifference(*full.program, **fast.tree)};
  }
  return std::nullopt;
}

std::optional<Fault> faultOf(const std::string& text, bool mustAccept, const ProgramParse* knownFull = nullptr) {
  return faultOf(text, runFast(text), mustAccept, knownFull);
}

// ---- Shrinking ----

// The failure message of `fault` on `text`: the smallest text found that shows a fault of the same
// kind, and the start of `text`.
std::string faultReport(const std::string& text, const Fault& fault, bool mustAccept) {
  const std::function<bool(const std::string&)> sameKind = [&](const std::string& t) {
    std::optional<Fault> f = faultOf(t, mustAccept);
    return f && f->kind == fault.kind;
  };
  const std::string small = Shrinker(sameKind, 2000).run(text);
  std::string report = fault.message + "\non: " + literal(text.size() > 400 ? text.substr(0, 400) + "..." : text);
  if (small != text) report += "\nshrunk to: " + literal(small) + "\nwhere " + faultOf(small, mustAccept)->message;
  return report;
}

// Checks the contract on `text`; `mustAccept` as for `faultOf`.
void expectNoFault(const std::string& text, bool mustAccept) {
  if (std::optional<Fault> fault = faultOf(text, mustAccept)) ADD_FAILURE() << faultReport(text, *fault, mustAccept);
}

void expectSafe(const std::string& text) { expectNoFault(text, false); }
void expectAgreement(const std::string& text) { expectNoFault(text, true); }

// ---- Program texts ----

// `statements` as the body of a public function of contract C, which has a property x.
std::string inBody(const std::string& statements) {
  return "contract C {\n  int x;\n  public function f(int y) {\n    " + statements + "\n  }\n}\n";
}

// `expr` as the condition of a require statement in `inBody`.
std::string inRequire(const std::string& expr) { return inBody("require(" + expr + ");"); }

std::string repeated(const std::string& part, std::size_t count, const std::string& separator = "") {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += (i ? separator : "") + part;
  return text;
}

// ---- Valid programs ----

// Small programs over every construct and many layouts; the full parser reads each.
std::vector<std::string> validPrograms() {
  std::vector<std::string> programs = {
      // Imports, contracts and their members.
      "contract C {}",
      "import \"a.tarnex\";\nimport \"dir/b.tarnex\" ;\ncontract A {}\ncontract B {}\n",
      "import \"\xc3\xa9/\xce\xb4.tarnex\";import\"\";contract A{}",
      "contract C { bool a; int b; bytes c; PrivKey d; PubKey e; Ripemd160 f; Sha1 g; Sha256 h; Sig i;"
      " SigHashType j; OpCodeType k; SigHashPreimage l; int[3] m; bytes [ 0x2 ] n; bool[0] o; }",
      "contract C { static int N = 10; static auto M = C.N + 1; static bytes[2] B = [b'00', b'ff'];"
      " static PubKey K = PubKey(b'02'); }",
      "contract C { int x; constructor(int x) { this.x = x; } }",
      "contract C { constructor() {} }",
      "contract C { int x; static int N = 1; constructor(int x, bytes[2] b) { this.x = x; *** }\n"
      "  public function f(int y) { require(y == this.x); }\n"
      "  function g(): int { return C.N; }\n"
      "  static function h(bytes b): bytes { int z = 1; return b; }\n"
      "  public function k() { require(this.g() > 0); }\n}\n",
      "contract A { function g(): bool { return this.h(); } }\ncontract B { function g(): bool { return this.h(); } }",
      "contract C { int x; static int N = 1; constructor(int x) { this.x = x; } }",
      "contract A { static int N = this.f(); constructor() { x = this.g(1); } }\n"
      "contract B { static int M = this.f() + B.N; function f(): int { return this.f(); } }",
      "contract C { static int N = 1; public function f() { require(true); } }",
      // Inline script bodies in every kind of function.
      "contract C { public function f(int x) { asm { OP_1 op_add Op_Dup oP_1ADD $x 00ff 0a OP_CHECKSIG } } }",
      "contract C { function g(): int { asm { } } static function h(bytes b): bytes { asm { $b OP_CAT } } }",
      "contract C{public function f(int x){asm{$x 00ffOP_1 0a$y$z OP_\xc3\xa9 DEADbeef}}}",
      "contract C { public function f() { asm {\n  OP_1 // one\n  /* two */ OP_2\n} } }",
      "contract C { public function f() { asm { $xOP_1 } } }",
      // Statements.
      inBody("int z = 1; auto w = y; int[3] a = [1, 2, 3]; bytes[0x2] bs = [b'', b'00']; PubKey pk = PubKey(b'00');"),
      inBody("bool b = true; Sig s = Sig(b'30'); SigHashPreimage p = SigHashPreimage(b'');"),
      inBody("Foo foo = new Foo(1, y); Foo bar = new Bar(); Foo baz = new Foo ( ) ;"),
      inBody("x = 2; a.b = 1; this.x = 1; x[2] = 1; this.xs[0x1] = 3; a.b[0] = y; this . x = 4; a . b [ 1 ] = 5;"),
      inBody("require(y); exit(true); exit(y + 1);"),
      inBody("if (y) x = 1;"),
      inBody("if (y) { x = 1; } else { x = 2; }"),
      inBody("if (a) if (b) x = 1; else x = 2;"),
      inBody("if (a) x = 1; else if (b) x = 2; else x = 3;"),
      inBody("if (a) {} else {}"),
      inBody("{ } { { x = 1; } } {{}}"),
      inBody("loop (3) x = x + 1; loop (0x10) { x = 1; } loop (-1) {} loop (+2) {} loop ( 0 ) ***"),
      inBody("*** **** ***** x = 1; ***"),
      inBody("integer = 1; ifx = iffy; loopy = 2; exits = 3; requirement = 4; autox = 5; newt = 6;"
             " trueish = falsey; thisx = 1; contractor = 1; returned = 1; bytesize = 1; imports = 1;"
             " staticky = 1; publicity = 1; functional = 1; elsewhere = 1; constructors = 1;"),
      inBody("int\xce\xb4 = 1; if\xc3\xa9 = 2; this_x = 3; _ = 4; asmx = 5; x = asm;"),
      inBody("x = 1; asm = 2; boolean = 3;"),
      inBody("int asm = 1; bytes bool = b'';"),
      // Expressions: every operator row, separately and mixed.
      inRequire("a * b / c % d"),
      inRequire("a + b - c"),
      inRequire("a << b >> c"),
      inRequire("a < b == c <= d != e > f >= g"),
      inRequire("a & b ^ c | d && e || f"),
      inRequire("a || b && c | d ^ e & f == g < h << i + j * k"),
      inRequire("a*b/c%d+e-f<<g>>h<=i>=j==k!=l^m&&n||o"),
      inRequire("a+b<c&d|e>f"),
      inRequire("a&&b||c&&!d"),
      inRequire("a + -1 == a - -1 && a--1 < a*-1 && a-1 > -1-a"),
      inRequire("a<<-b && a<=-b && a>=-1 && a^-1 && a==-1 && a!=!b && a>>~b"),
      inRequire("(a + b) * (c - d) / ((e))"),
      // Prefix operators and signed numbers.
      inRequire("-a == !b && ~c == -(1) && - a == -a[1] && !a[1:2]"),
      inRequire("-(0x5) + -5 + - 5 + -/*c*/5 + +5 + + 5 + -0"),
      inRequire("!(a) && ~(b) && -(-a) && -f(x) && !this.g() && -o.m()"),
      inRequire("- -5 == - +5"),
      // Postfix index and slice.
      inRequire("a[1] + a[y + 1] + a[1:2] + a[:2] + a[1:] + a[ 1 : 2 ]"),
      inRequire("f(x)[0] + [1, 2][0] + (a)[0] + this.x[0] + b'0011'[0:1] + o.m()[1]"),
      inRequire("a[c ? 1 : 2] + a[c ? 1 : 2 : 3] + a[1 : c ? 2 : 3]"),
      inRequire("a[-1] + a[!b] + a[(1)]"),
      // The conditional.
      inRequire("a ? b : c"),
      inRequire("a ? b : c ? d : e"),
      inRequire("a ? b ? c : d : e"),
      inRequire("a || b ? c + 1 : d && e"),
      inRequire("(a ? b : c) ? d : e"),
      inRequire("a?b:c?d:e"),
      // Literals.
      inRequire("true != false"),
      inRequire("0 + 7 + 123456789012345678901234567890 + 007 + 0x1F + 0xabcdef0123456789 + 0xABC + 0x0"),
      // Around the word's limits, where the fast reader's numbers change form.
      inRequire("999999999999999999 + 1000000000000000000 + -999999999999999999 + -1000000000000000000"),
      inRequire("9223372036854775807 + 9223372036854775808 + -9223372036854775808 + -9223372036854775809"),
      inRequire("18446744073709551615 + 18446744073709551616 + 00000000000000000000000000042 + -000"),
      inRequire("0x7fffffffffffffff + 0x8000000000000000 + 0xFFFFFFFFFFFFFFFF + 0x10000000000000000"),
      inRequire("0x0000000000000000000001 + 0x00000000000000000000000000000000000000ff"),
      inRequire("b'' == b'00FFaa' && b'DEADbeef' != b'00'"),
      inRequire("[] == [1] && [[1, 2], [3]] == [ [ ] ]"),
      // Calls, method calls and variables.
      inRequire("f() && f(1, a, b'00') && this.g(1) && o.m(1, 2) && this . g ( 1 ) && o . m()"),
      inRequire("PubKey(b'00') == Sig(b'') && bool(1) && f(g(h(x)))"),
      inRequire("a && a.b && this.a && this . a && _a && a_1 && o.m(a.b, this.c)"),
      // Layouts: comments everywhere a skip is allowed.
      "/*0*/contract/*1*/C/*2*/{/*3*/int/*4*/x/*5*/;/*6*/public/*7*/function/*8*/f/*9*/(/*a*/int/*b*/y/*c*/)"
      "/*d*/{/*e*/require/*f*/(/*g*/y/*h*/==/*i*/this/*j*/./*k*/x/*l*/)/*m*/;/*n*/}/*o*/}/*p*/",
      "// head\ncontract // a\nC // b\n{ // c\nint // d\nx // e\n; // f\npublic // g\nfunction // h\nf // i\n"
      "( // j\n) // k\n{ // l\nrequire // m\n( // n\nx // o\n+ // p\n1 // q\n) // r\n; // s\n} // t\n} // u",
      "contract C { public function f() { require(a /* x */ + /* y */ b /* z */ * /**/ c /***/ -/* -- */d); } }",
      "contract C { public function f() { require(f(/*a*/1/*b*/,/*c*/2/*d*/)/*e*/[/*f*/0/*g*/]); } }",
      "contract C { public function f() { require(a/*?*/?/*:*/b/*:*/:/*?*/c); } }",
      "contract C { public function f() { x/*a*/[/*b*/1/*c*/]/*d*/=/*e*/1/*f*/; } }",
      "contract C { public function f() { Foo/**/f/**/=/**/new/**/Foo/**/(/**/)/**/; } }",
      "contract C { public function f() { if/**/(/**/a/**/)/**/x=1;/**/else/**/x=2; loop/**/(/**/3/**/)/**/{} } }",
      "contract C { public function f() { require(b'' == b'/**/00'); require(0x/**/1F == 0x 1f); } }",
      "contract C { public function f() { require(a/**/./**/b == this/**/./**/c && o/**/./**/m/**/()); } }",
      "contract C { public function f() { require(a /* multi\n line\n comment */ == b); } } /* tail\n */",
      "contract C { public function f() { require(a // end of line\n == b); } } // no line feed at the end",
      "contract C { public function f() { require(a /* nested /* opener */ == b); /**/ /***/ /*/ x */ } }",
      // Tabs count to two-column stops.
      "contract C {\n\tint x;\n\tpublic function f(int y) {\n\t\trequire(y\t==\tthis.x);\n\t}\n}\n",
      "contract C { public function f() {\n x\t=\t1;\n  x \t= 1;\n\t \tx\t\t= 1; require(\ta\t+\tb\t); } }",
      "\t\tcontract\tC\t{\t}\t",
      // Line ends: CRLF, lone CR, form feed and vertical tab.
      "contract C {\r\n  int x;\r\n  public function f(int y) {\r\n    require(y == this.x); // c\r\n  }\r\n}\r\n",
      "contract C {\r  public function f() {\r    require(true);\r  }\r}\r",
      "contract C {\f public function f() {\v require(true); } }",
      // No white space where none is needed.
      "contract C{int x;constructor(int x){this.x=x;}public function f(int y){require(y==this.x&&y>0);}"
      "function g():int{return this.x;}static function h():int{return 1;}}contract D{}",
      "import\"a\";contract C{static int N=1;public function f(int y){if(y)x=1;else{x=2;}loop(3)***"
      "Foo f=new Foo();x[1]=2;require(a?b:c);exit(-1);}}",
      // Non-ASCII letters, marks and numbers in names; non-ASCII in comments; Unicode white space.
      "// \xc3\xbc \xc3\xaf \xc3\xb6 \xc3\xa9 \xe2\x98\x83 \xe5\x90\x8d\xe5\x89\x8d\n"
      "contract \xc4\x88 { int \xc3\xb1; public function \xc6\x92(int \xce\xb4) {"
      " require(\xce\xb4 == this.\xc3\xb1); /* \xe2\x98\x83 */ } }",
      "contract \xe5\x90\x8d\xe5\x89\x8d { public function f() { cafe\xcc\x81 = x\xd9\xa3 + y\xe2\x85\xab + z\xc2\xb2"
      " + \xc7\x85x + a\xca\xb0 + \xf0\x9d\x92\x9c; require(\xf0\x9d\x92\x9c.\xce\xb4(1)); } }",
      "contract\xc2\xa0K\xe3\x80\x80{\xe2\x80\x83public\xe1\x9a\x80\n"
      "function f()\xe2\x80\xaf{ require(true);\xe2\x81\x9f} }",
      "contract C { public function f() { require(\xce\xb1\xce\xb2 == \xe4\xb8\x80\xe4\xba\x8c); } }\n"
      "// \xf0\x9f\x98\x80",
      // Leading and trailing skips.
      "\n\n  // head\n /* block */ contract C {} // tail",
      "contract C {} /* end */ \n\n",
      // Long chains.
      inRequire(repeated("a", 300, " + ")),
      inRequire(repeated("a", 200, "&&")),
      inRequire(std::string(100, '(') + "1" + std::string(100, ')')),
      inRequire(repeated("c ? a :", 100, " ") + " b"),
      inRequire(repeated("f(", 100) + repeated(")", 100)),
      inRequire(repeated("[", 100) + repeated("]", 100)),
      inBody(repeated("if (a) x = 1; else ", 100) + "x = 2;"),
      inBody(repeated("{", 100) + repeated("}", 100)),
      inBody(repeated("if (a) ", 100) + "x = 1;"),
      inBody(repeated("loop (1) ", 100) + "x = 1;"),
      inBody(repeated("x = x + 1;", 300, "\n    ")),
      repeated("contract C {}", 60, "\n"),
      inBody("x = " + std::string(1000, 'a') + ";"),
      inRequire(std::string(1000, '9') + " == 0x" + std::string(1000, 'f')),
      inRequire("b'" + repeated("0f", 500) + "'"),
      "contract C { public function f() { asm { " + repeated("OP_1 00ff $x", 200, " ") + " } } }",
  };
  programs.push_back(std::string(stdlibSource));
  return programs;
}

TEST(FastReader, AgreesWithTheFullParserOnValidPrograms) {
  for (const std::string& text : validPrograms()) {
    SCOPED_TRACE(literal(text.substr(0, 200)));
    ProgramParse full = parseProgramFull(sourceName, text);
    EXPECT_TRUE(full.ok()) << syntaxErrorText(sourceName, text, full.errors);
    if (full.ok()) expectAgreement(text);
  }
}

// ---- Corners of the grammar ----

enum class Full { Reads, Rejects };

struct Corner {
  std::string text;
  Full full;  // what the full parser makes of it, pinned so the row keeps testing its corner
};

// Near-misses and surprising readings.
std::vector<Corner> corners() {
  const std::string bom = "\xef\xbb\xbf";
  return {
      // The strict operators + < > & | refuse an operator character right after them.
      {inRequire("a+(b)"), Full::Rejects},
      {inRequire("a+-1"), Full::Rejects},
      {inRequire("a+_b"), Full::Rejects},
      {inRequire("a+/*c*/b"), Full::Rejects},
      {inRequire("a+ /*c*/b"), Full::Reads},
      {inRequire("a <-b"), Full::Rejects},
      {inRequire("a<(b)"), Full::Rejects},
      {inRequire("a>-1"), Full::Rejects},
      {inRequire("a&-1"), Full::Rejects},
      {inRequire("a|!b"), Full::Rejects},
      {inRequire("a+\"b"), Full::Rejects},
      {inRequire("a+$b"), Full::Rejects},
      {inRequire("a+\xc2\xa7y"), Full::Rejects},
      {inRequire("a+\xe2\x82\xacy"), Full::Rejects},
      {inRequire("a+\xc2\xa0y"), Full::Reads},
      {inRequire("a&&b"), Full::Reads},
      {inRequire("a & &b"), Full::Rejects},
      {inRequire("a&&&b"), Full::Rejects},
      {inRequire("a||b"), Full::Reads},
      {inRequire("a|||b"), Full::Rejects},
      {inRequire("a<<b"), Full::Reads},
      {inRequire("a< <b"), Full::Rejects},
      {inRequire("a<=b"), Full::Reads},
      {inRequire("a !== b"), Full::Rejects},
      {inRequire("a ! = b"), Full::Rejects},
      {inRequire("a != "), Full::Rejects},
      {inRequire("a =! b"), Full::Rejects},
      {inBody("x != 1;"), Full::Rejects},
      // Keywords end where no alphanumeric character follows, and "_" is not one.
      {inBody("int_x = 1;"), Full::Reads},
      {inBody("auto_x = 1;"), Full::Reads},
      {inBody("require_ = 1;"), Full::Reads},
      {inBody("exit_ = 1;"), Full::Reads},
      {inBody("loop_ = 1;"), Full::Reads},
      {inBody("if_ = 1;"), Full::Reads},
      {inBody("require_(x);"), Full::Rejects},
      {inBody("requirex(x);"), Full::Rejects},
      {inRequire("true_x"), Full::Rejects},
      {inRequire("false_"), Full::Rejects},
      {inBody("intx = 1;"), Full::Reads},
      {inBody("int\xc2\xb2 = 1;"), Full::Reads},
      {inBody("int\xcc\x81 x = 1;"), Full::Rejects},
      {inBody("x\xc2\xa7 = 1;"), Full::Rejects},
      {inRequire("true\xcc\x81"), Full::Reads},
      {inBody("SigHashType_x = b'';"), Full::Reads},
      {inBody("Sig_x = b'';"), Full::Reads},
      {inBody("int_[3] x = 1;"), Full::Rejects},
      {inBody("int_x[2] = 1;"), Full::Rejects},
      {inBody("intx[3] = 1;"), Full::Reads},
      {inBody("this_.x = 1;"), Full::Reads},
      {"contract C { int_x; static int_y = 1; }", Full::Reads},
      {"contract PubKey { public function f() { require(this.g()); } }", Full::Reads},
      {inBody("Foo PubKey = new Foo();"), Full::Reads},
      {inBody("PubKey Foo = new Foo();"), Full::Rejects},
      {inRequire("this_.x"), Full::Reads},
      {"contractC {}", Full::Rejects},
      {"contract_ C {}", Full::Rejects},
      {"contract C { public_ function f() { require(true); } }", Full::Rejects},
      {"contract C { publicfunction f() { require(true); } }", Full::Rejects},
      // "this" as a receiver is plain text.
      {inRequire("thisX.f()"), Full::Rejects},
      {inRequire("this_x.f()"), Full::Rejects},
      {inRequire("thisx"), Full::Reads},
      {inBody("this_x = 1;"), Full::Reads},
      {inBody("thisx = 1;"), Full::Reads},
      {inRequire("this.f"), Full::Reads},
      {inRequire("this"), Full::Rejects},
      {inRequire("this.f.g()"), Full::Rejects},
      {inRequire("this.this"), Full::Rejects},
      {inRequire("this.if()"), Full::Rejects},
      {inRequire("this .f( )"), Full::Reads},
      // One prefix and one postfix operator per operand.
      {inRequire("- -x"), Full::Rejects},
      {inRequire("!!x"), Full::Rejects},
      {inRequire("-!x"), Full::Rejects},
      {inRequire("~-x"), Full::Rejects},
      {inRequire("- -5"), Full::Reads},
      {inRequire("-(-x)"), Full::Reads},
      {inRequire("a[1][2]"), Full::Rejects},
      {inRequire("a[1:2][0]"), Full::Rejects},
      {inRequire("(a[1])[2]"), Full::Reads},
      {inRequire("-a[1]"), Full::Reads},
      // Signs belong to decimal numbers.
      {inRequire("-0x5"), Full::Rejects},
      {inRequire("-(0x5)"), Full::Reads},
      {inRequire("- 5"), Full::Reads},
      {inRequire("-/*c*/5"), Full::Reads},
      {inRequire("-//c\n5"), Full::Reads},
      {inRequire("+ 5"), Full::Reads},
      {inRequire("+x"), Full::Rejects},
      {inRequire("a- -5"), Full::Reads},
      {inRequire("a--5"), Full::Reads},
      {inRequire("a - - 5"), Full::Reads},
      // Slices and indexes.
      {inRequire("x[:]"), Full::Reads},
      {inRequire("x[1:]"), Full::Reads},
      {inRequire("x[:1]"), Full::Reads},
      {inRequire("x[]"), Full::Rejects},
      {inRequire("x[1:2:3]"), Full::Rejects},
      {inRequire("x[1,2]"), Full::Rejects},
      {inRequire("x [ : ]"), Full::Reads},
      {inRequire("x[c ? 1 : 2 : 3]"), Full::Reads},
      {inRequire("x[::]"), Full::Rejects},
      {inRequire("[][0]"), Full::Reads},
      // Numbers and bytes.
      {inRequire("0X1F"), Full::Rejects},
      {inRequire("0x"), Full::Rejects},
      {inRequire("0xg"), Full::Rejects},
      {inRequire("0x 1F"), Full::Reads},
      {inRequire("0x/*c*/1F"), Full::Reads},
      {inRequire("0x1F1"), Full::Reads},
      {inRequire("1a"), Full::Rejects},
      {inRequire("1 a"), Full::Rejects},
      {inRequire("00"), Full::Reads},
      {inRequire("1_000"), Full::Rejects},
      {inRequire("b' 00'"), Full::Reads},
      {inRequire("b'/**/00'"), Full::Reads},
      {inRequire("b'00 '"), Full::Rejects},
      {inRequire("b'0'"), Full::Rejects},
      {inRequire("b'0g'"), Full::Rejects},
      {inRequire("b'00"), Full::Rejects},
      {inRequire("B'00'"), Full::Rejects},
      {inRequire("b '00'"), Full::Rejects},
      {inRequire("b'00'b'11'"), Full::Rejects},
      {inRequire("b'//c\n00'"), Full::Reads},
      {inRequire("- 0x5"), Full::Rejects},
      {inRequire("-+5"), Full::Reads},
      {inRequire("-5[1]"), Full::Reads},
      // Comments.
      {"contract C {} /* never closed", Full::Rejects},
      {"/* open contract C {}", Full::Rejects},
      {"contract C {} /* closed */ */", Full::Rejects},
      {"contract C {} /", Full::Rejects},
      {inRequire("a//b\n"), Full::Reads},
      {inRequire("a/ /b"), Full::Rejects},
      {inRequire("a/**/b"), Full::Rejects},
      {inRequire("a /*/ b"), Full::Rejects},
      {inRequire("a/*b*/"), Full::Reads},
      {inRequire("a / /**/ b"), Full::Reads},
      {"contract C {} // \r still a comment \r", Full::Reads},
      {"contract C {} //\0 nul"s, Full::Reads},
      {"contract C {} \0"s, Full::Rejects},
      // Functions and their bodies.
      {"contract C { public function f() {} }", Full::Rejects},
      {"contract C { public function f() { return true; } }", Full::Rejects},
      {"contract C { public function f(): bool { require(true); } }", Full::Rejects},
      {"contract C { function f() { return 1; } }", Full::Rejects},
      {"contract C { function f(): int { } }", Full::Rejects},
      {"contract C { function f(): int { return 1 } }", Full::Rejects},
      {"contract C { function f(): int { return 1; x = 1; } }", Full::Rejects},
      {"contract C { function f(): int[2] { return x; } }", Full::Rejects},
      {"contract C { function f(): auto { return x; } }", Full::Rejects},
      {"contract C { static function f(): int { return 1; } }", Full::Reads},
      {"contract C { static function }", Full::Rejects},
      {"contract C { public static function f() { require(true); } }", Full::Rejects},
      {"contract C { static public function f() { require(true); } }", Full::Rejects},
      {"contract C { function f(int x,): int { return x; } }", Full::Rejects},
      {"contract C { function f(auto x): int { return x; } }", Full::Rejects},
      {"contract C { function f(Foo x): int { return x; } }", Full::Rejects},
      // Members out of order, and static properties.
      {"contract C { function f(): int { return 1; } static int N = 1; }", Full::Rejects},
      {"contract C { static int N = 1; int x; }", Full::Rejects},
      {"contract C { constructor() {} int x; }", Full::Rejects},
      {"contract C { constructor() {} constructor() {} }", Full::Rejects},
      {"contract C { static int function = 1; }", Full::Rejects},
      {"contract C { static functionx = 1; }", Full::Rejects},
      {"contract C { static int functionx = 1; }", Full::Reads},
      {"contract C { static int N; }", Full::Rejects},
      {"contract C { int x = 1; }", Full::Rejects},
      {"contract C { auto x; }", Full::Rejects},
      // "asm" is a name except at the start of a function body.
      {inBody("asm = 1;"), Full::Rejects},
      {inBody("x = 1; asm = 2;"), Full::Reads},
      {inBody("int asm = 1;"), Full::Reads},
      {inRequire("asm"), Full::Reads},
      {"contract C { public function f() { asm { OP_CHECK_SIG } } }", Full::Rejects},
      {"contract C { public function f() { asm { abc } } }", Full::Rejects},
      {"contract C { public function f() { asm { $ x } } }", Full::Rejects},
      {"contract C { public function f() { asm { OP_ } } }", Full::Rejects},
      {"contract C { public function f() { asm { op _add } } }", Full::Rejects},
      {"contract C { public function f() { asm { OP_1 } }", Full::Rejects},
      {"contract C { public function f() { asm { OP_1 } require(true); } }", Full::Rejects},
      {"contract C { public function f() { asm { 0x00 } } }", Full::Rejects},
      {"contract C { public function f() { asm { b'00' } } }", Full::Rejects},
      {"contract C { public function f() { asm { $if } } }", Full::Rejects},
      {"contract C { public function f() { asm { OP_1OP_2 } } }", Full::Rejects},
      {"contract C { public function f() { asm { 00 11OP_1$x$y } } }", Full::Reads},
      // The conditional.
      {inRequire("c ? a : b ? d : e"), Full::Reads},
      {inRequire("c ? a ? b : d : e"), Full::Reads},
      {inRequire("c ? a"), Full::Rejects},
      {inRequire("c ? : a"), Full::Rejects},
      {inRequire("a ? b : c : d"), Full::Rejects},
      {inRequire("a ?? b : c"), Full::Rejects},
      // Reserved words and type words as names.
      {inBody("int contract = 1;"), Full::Rejects},
      {"contract if {}", Full::Rejects},
      {"contract C { int return; }", Full::Rejects},
      {inBody("auto this = 1;"), Full::Rejects},
      {inRequire("new"), Full::Rejects},
      {inRequire("import"), Full::Rejects},
      {inRequire("int(1)"), Full::Rejects},
      {inRequire("PubKey"), Full::Reads},
      {inRequire("Sig(b'00')"), Full::Reads},
      {inBody("PubKey = 1;"), Full::Rejects},
      {inBody("bool = 1;"), Full::Rejects},
      {inBody("Sig s = new Sig();"), Full::Rejects},
      {inBody("int f = new Foo();"), Full::Rejects},
      {inBody("Foo f = new Foo;"), Full::Rejects},
      {inBody("Foo f = Foo();"), Full::Rejects},
      {inBody("Foo f = new Foo(),"), Full::Rejects},
      {inBody("Foo f;"), Full::Rejects},
      {inBody("Foo.x f = new Foo();"), Full::Rejects},
      // Declarations and assignments.
      {inBody("int[2][3] a = x;"), Full::Rejects},
      {inBody("int [3] a = x;"), Full::Reads},
      {inBody("int[-1] a = x;"), Full::Rejects},
      {inBody("int[0x3] a = x;"), Full::Reads},
      {inBody("int[x] a = x;"), Full::Rejects},
      {inBody("auto[2] a = x;"), Full::Rejects},
      {inBody("int a;"), Full::Rejects},
      {inBody("x[i] = 1;"), Full::Rejects},
      {inBody("x[-1] = 1;"), Full::Rejects},
      {inBody("x[0x1] = 1;"), Full::Reads},
      {inBody("x[1][2] = 1;"), Full::Rejects},
      {inBody("x[1:2] = 1;"), Full::Rejects},
      {inBody("a.b.c = 1;"), Full::Rejects},
      {inBody("this.a.b = 1;"), Full::Rejects},
      {inBody("x = 1"), Full::Rejects},
      {inBody("x == 1;"), Full::Rejects},
      {inBody("x += 1;"), Full::Rejects},
      {inBody("f(x);"), Full::Rejects},
      {inBody(";"), Full::Rejects},
      // Calls.
      {inRequire("a.b.c()"), Full::Rejects},
      {inRequire("f (x)"), Full::Reads},
      {inRequire("f(x,)"), Full::Rejects},
      {inRequire("f(,)"), Full::Rejects},
      {inRequire("f(x"), Full::Rejects},
      {inRequire("(f)(x)"), Full::Rejects},
      {inRequire("o.m"), Full::Reads},
      {inRequire("o.m()()"), Full::Rejects},
      {inRequire("[1,]"), Full::Rejects},
      {inRequire("()"), Full::Rejects},
      // Statements.
      {inBody("**"), Full::Rejects},
      {inBody("*** *"), Full::Rejects},
      {inBody("***;"), Full::Rejects},
      {inBody("******"), Full::Reads},
      {inBody("loop (x) {}"), Full::Rejects},
      {inBody("loop 3 {}"), Full::Rejects},
      {inBody("loop (1 + 1) {}"), Full::Rejects},
      {inBody("loop (3)"), Full::Rejects},
      {inBody("loop (- 3) {}"), Full::Reads},
      {inBody("if x {}"), Full::Rejects},
      {inBody("if (x) else {}"), Full::Rejects},
      {inBody("if (x) {} else"), Full::Rejects},
      {inBody("if (x) {} else else {}"), Full::Rejects},
      {inBody("ifx = 1;"), Full::Reads},
      {inBody("require x;"), Full::Rejects},
      {inBody("require(x)"), Full::Rejects},
      {inBody("exit(x) ;"), Full::Reads},
      {inBody("{"), Full::Rejects},
      {inBody("}"), Full::Rejects},
      // Names.
      {inBody("_ = 1;"), Full::Reads},
      {inBody("1x = 1;"), Full::Rejects},
      {inBody("\xd9\xa3x = 1;"), Full::Rejects},
      {inBody("\xcc\x81x = 1;"), Full::Rejects},
      {inBody("x\xf0\x9e\xa4\x80 = 1;"), Full::Rejects},
      {inBody("x\xe2\x80\x8b = 1;"), Full::Rejects},
      // White space outside ASCII: Zs characters are white space, others are not.
      {"contract\xc2\xa0K {}", Full::Reads},
      {"contract\xe3\x80\x80K {}", Full::Reads},
      {"contract\xe1\xa0\x8eK {}", Full::Rejects},
      {"contract\xe2\x80\x8bK {}", Full::Rejects},
      {"contract\xe2\x80\xa8K {}", Full::Rejects},
      {"contract C {}\xc2\x85", Full::Rejects},
      {bom + "contract C {}", Full::Rejects},
      // Bytes that are not UTF-8 each count as one character, so the columns after them move.
      {"contract C {} // \xff", Full::Reads},
      {"contract C {} /* \xc3 */", Full::Reads},
      {"/* \xe2\x82 */ contract C {}", Full::Reads},
      {"/* \xff\xfe */contract C {}", Full::Reads},
      {"/*\xf0\x9f\x98*/contract C{}", Full::Reads},
      {"/* \xc0\xaf */ contract C {}", Full::Reads},
      {"/* \xed\xa0\x80 */ contract C {}", Full::Reads},
      {"/* \xf4\x90\x80\x80 */ contract C {}", Full::Reads},
      {"import \"\xff\xe2\x82\"; contract C {}", Full::Reads},
      {"contract C\xff {}", Full::Rejects},
      {"contract\xffK {}", Full::Rejects},
      {"contract C {} \xe2\x82", Full::Rejects},
      {"contract C {} /* \xe2\x82", Full::Rejects},
      {inRequire("a+\xffy"), Full::Rejects},
      {inRequire("a+ \xffy"), Full::Rejects},
      {inBody("x\xed\xa0\x80 = 1;"), Full::Rejects},
      // NUL is a character like any other, not the end of the text.
      {"import \"a\0b\"; contract C {}"s, Full::Reads},
      {"contract C {} /* \0 */"s, Full::Reads},
      {"contract C\0 {}"s, Full::Rejects},
      {inBody("x = 1;\0"s), Full::Rejects},
      // Imports and string literals. A character and the empty escapes after it are read from a
      // window of ten characters, so a fifth empty escape after a plain character is refused.
      {"import \"a\\\"b\"; contract C {}", Full::Reads},
      {"import \"a\\nb\\t\\\\\"; contract C {}", Full::Reads},
      {"import \"\\x41\\65\\o101\\^A\\NUL\\SOH\\&\"; contract C {}", Full::Reads},
      {"import \"\\q\"; contract C {}", Full::Rejects},
      {"import \"a\\0b\"; contract C {}", Full::Reads},
      {"import \"a\\&\\&\\&\\&b\"; contract C {}", Full::Reads},
      {"import \"a\\&\\&\\&\\&\\&b\"; contract C {}", Full::Rejects},
      {"import \"\xc3\xa9\\&x\\1114111\\1114112\"; contract C {}", Full::Rejects},
      {"import \"\xc3\xa9\\&x\\1114111\\DEL\\SP\\SO\\^_\"; contract C {}", Full::Reads},
      {"import \"\\&a\"; contract C {}", Full::Rejects},
      {"import \"\\x0000000000041\"; contract C {}", Full::Reads},
      {"import \"\\x000000041\"; contract C {}", Full::Reads},
      {"import \"a; contract C {}", Full::Rejects},
      {"import \"a\"\ncontract C {}", Full::Rejects},
      {"import 'a'; contract C {}", Full::Rejects},
      {"import \"a\"; import \"b\";", Full::Rejects},
      {"contract A {} import \"x\";", Full::Rejects},
      {"import\"a\"; contract C {}", Full::Reads},
      {"import \"a\tb\nc\"; contract C {}", Full::Reads},
      {"import \"\xe5\x90\x8d\t\"; contract C {}", Full::Reads},
      {"importx \"a\"; contract C {}", Full::Rejects},
      {"importx \"a\";", Full::Rejects},
      {"import \"a\"; importx \"b\";", Full::Rejects},
      {"contracts A {}", Full::Rejects},
      {"import \"a\";\ncontracts A {} // c", Full::Rejects},
      {"contracts A {}\n", Full::Rejects},
      // Whole files.
      {"", Full::Rejects},
      {"  \n\t", Full::Rejects},
      {"// only a comment", Full::Rejects},
      {"contract C {} x", Full::Rejects},
      {"contract C {};", Full::Rejects},
      {"contract C {}}", Full::Rejects},
      {"contract C {", Full::Rejects},
      {"contract {}", Full::Rejects},
      {"contract C", Full::Rejects},
      {"contract C {} contract", Full::Rejects},
  };
}

TEST(FastReader, IsSafeOnTheCornersOfTheGrammar) {
  for (const Corner& corner : corners()) {
    SCOPED_TRACE(literal(corner.text));
    ProgramParse full = parseProgramFull(sourceName, corner.text);
    EXPECT_EQ(full.ok(), corner.full == Full::Reads) << syntaxErrorText(sourceName, corner.text, full.errors);
    expectSafe(corner.text);
  }
}

TEST(FastReader, ReadsTheCornersTheFullParserReads) {
  for (const Corner& corner : corners()) {
    if (corner.full != Full::Reads) continue;
    SCOPED_TRACE(literal(corner.text));
    expectAgreement(corner.text);
  }
}

// ---- Random programs ----

TEST(FastReader, AgreesOnRandomPrograms) {
  int shown = 0;
  int faults = 0;
  for (std::uint64_t seed = 1; seed <= randomSeedCount(3); ++seed) {
    Random random(seed);
    ProgramGenerator generator(random, false);
    for (int i = 0; i < 120; ++i) {
      const TokenText program = generator.program();
      const std::string text = program.text();
      ProgramParse full = parseProgramFull(sourceName, text);
      if (!full.ok()) {
        ADD_FAILURE() << "seed " << seed << ", program " << i << ": the generator made a text the full parser rejects: "
                      << literal(text) << "\n" << syntaxErrorText(sourceName, text, full.errors);
        continue;
      }
      if (std::optional<Fault> fault = faultOf(text, true, &full)) {
        ++faults;
        if (shown++ < 3) {
          ADD_FAILURE() << "seed " << seed << ", program " << i << ": "
                        << faultReport(text, *fault, true);
        }
      }
    }
  }
  EXPECT_EQ(faults, 0) << "programs with faults (the first few are shown above)";
}

// ---- Mutants ----

TEST(FastReader, IsSafeOnMutantsOfRandomPrograms) {
  int shown = 0;
  int faults = 0;
  int mutants = 0;
  int readByFast = 0;
  for (std::uint64_t seed = 11; seed < 11 + randomSeedCount(3); ++seed) {
    Random random(seed);
    ProgramGenerator generator(random, true);
    for (int i = 0; i < 150; ++i) {
      const TokenText program = generator.program();
      for (int m = 0; m < 10; ++m) {
        TokenText mutant = program;
        std::string text = mutate(program, random);
        // Now and then a second edit on top of the first.
        if (random.chance(25)) {
          mutant.tokens = {text};
          mutant.gaps = {"", ""};
          text = mutate(mutant, random);
        }
        ++mutants;
        std::optional<Fault> fault = faultOf(text, false);
        if (!fault) {
          readByFast += parseProgramFast(sourceName, text).has_value();
          continue;
        }
        ++faults;
        if (shown++ < 3) {
          ADD_FAILURE() << "seed " << seed << ", program " << i << ": " << faultReport(text, *fault, false);
        }
      }
    }
  }
  EXPECT_EQ(faults, 0) << "of " << mutants << " mutants (the first few are shown above)";
  // Enough mutants stay valid that the comparison of trees is exercised too.
  EXPECT_GT(readByFast, mutants / 20);
}

// ---- Nesting ----

// Runs `work` on a thread with a stack of `stackBytes`.
void runWithStack(std::size_t stackBytes, const std::function<void()>& work) {
  runOnThreadWithStack([](void* job) { (*static_cast<const std::function<void()>*>(job))(); },
                       const_cast<std::function<void()>*>(&work), stackBytes);
}

std::vector<std::string> deeplyNestedPrograms(std::size_t depth) {
  return {
      inBody(repeated("{", depth) + repeated("}", depth)),
      inRequire(repeated("(", depth) + "1" + repeated(")", depth)),
      inRequire(repeated("[", depth) + repeated("]", depth)),
      inRequire(repeated("f(", depth) + repeated(")", depth)),
      inRequire(repeated("a[", depth) + "0" + repeated("]", depth)),
      inRequire(repeated("c ? a : ", depth) + "b"),
      inRequire(repeated("-(", depth) + "x" + repeated(")", depth)),
      inBody(repeated("if (a) ", depth) + "x = 1;"),
      inBody(repeated("if (a) x = 1; else ", depth) + "x = 2;"),
      inBody(repeated("loop (1) ", depth) + "x = 1;"),
      // Long but flat: a left-nested chain of operators.
      inRequire(repeated("a", depth, " + ")),
  };
}

TEST(FastReader, IsSafeOnDeepNestingOnASmallStack) {
  // The fast reader runs on the caller's thread; where that stack is too small it must give up.
  // Only the reader runs on the small stack: the comparison and the dumps of a failure recurse too.
  for (const std::string& text : deeplyNestedPrograms(5000)) {
    SCOPED_TRACE(literal(text.substr(0, 120)));
    FastRun fast;
    runWithStack(std::size_t{256} << 10, [&] { fast = runFast(text); });
    std::optional<Fault> fault = faultOf(text, fast, false);
    EXPECT_FALSE(fault) << fault->message;
  }
}

TEST(FastReader, AgreesOnModerateNesting) {
  for (const std::string& text : deeplyNestedPrograms(500)) {
    SCOPED_TRACE(literal(text.substr(0, 120)));
    // Both readers recurse on their caller's stack, which the compile makes large.
    runOnLargeStack([&] { expectAgreement(text); });
  }
}

// Valid nesting deeper than the full parser's stack allows (it ends with "too deeply nested" from some
// 86,000 levels of "[" on): the fast reader's frames are smaller, so the entry reads it and the tree
// holds every level.
TEST(ParseProgram, ReadsNestingDeeperThanTheFullParserCan) {
  constexpr std::size_t depth = 150000;
  const std::string text = inRequire(repeated("[", depth) + repeated("]", depth));
  ProgramParse entry = runOnLargeStack([&] { return parseProgram(sourceName, text); });
  ASSERT_TRUE(entry.ok());
  const auto& body = std::get<FuncBody<SourceRange>::RegularBody>(
      entry.program->programContracts.at(0)->contractFunctions.at(0)->funcBody->variant());
  const auto* require = body.bodyStmts.at(0)->getIf<Statement<SourceRange>::Require>();
  ASSERT_NE(require, nullptr);
  std::size_t levels = 0;
  for (const Expr<SourceRange>* at = require->verifyExpr.get(); at != nullptr;) {
    const auto* array = at->getIf<Expr<SourceRange>::ArrayConst>();
    ASSERT_NE(array, nullptr);
    ++levels;
    at = array->arrayVal.empty() ? nullptr : array->arrayVal.front().get();
  }
  EXPECT_EQ(levels, depth);
}

// ---- Every valid source of the project ----

// The source files the project holds: the standard library, the examples and the test cases.
std::vector<std::filesystem::path> projectSources() {
  std::vector<std::filesystem::path> files;
  const std::filesystem::path root = TARNEX_SOURCE_DIR;
  for (const char* folder : {"stdlib", "examples", "tests"}) {
    if (!std::filesystem::is_directory(root / folder)) continue;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
      if (entry.is_regular_file() && entry.path().extension() == ".tarnex") files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// A source the full parser reads that the fast reader gives up on shows the two readers drifting
// apart: every valid source of the project must be read by the fast reader, to the same tree.
TEST(FastReader, ReadsEveryValidSourceOfTheProject) {
  std::vector<std::filesystem::path> files = projectSources();
  ASSERT_FALSE(files.empty());
  std::size_t valid = 0;
  for (const std::filesystem::path& file : files) {
    SCOPED_TRACE(file.string());
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A source nested deeper than the full parser can go stops it, and is no valid source either.
    ProgramParse full;
    try {
      full = runOnLargeStack([&] { return parseProgramFull(sourceName, text); });
    } catch (const FatalError&) {
      continue;
    }
    if (!full.ok()) continue;
    ++valid;
    std::optional<Fault> fault = faultOf(text, true, &full);
    EXPECT_FALSE(fault) << fault->message;
  }
  EXPECT_GE(valid, 1U);
  EXPECT_FALSE(faultOf(std::string(stdlibSource), true)) << "the embedded standard library";
}

// ---- Source names ----

TEST(FastReader, AgreesUnderAnySourceName) {
  const std::string text = "contract C { int x; public function f(int y) { require(y == this.x); } }";
  for (const std::string name : {"", "null", "std", "dir/\xc3\xa9.tarnex", "a b"}) {
    SCOPED_TRACE(literal(name));
    ProgramParse full = parseProgramFull(name, text);
    std::optional<Tree> fast = parseProgramFast(name, text);
    ASSERT_TRUE(full.ok());
    ASSERT_TRUE(fast && *fast);
    EXPECT_TRUE(sameTree(*full.program, **fast)) << treeDifference(*full.program, **fast);
  }
}

// ---- The public entry ----

// `parseProgram` must give what the full parser gives: the same tree, or the same errors.
void expectEntryMatchesFull(const std::string& text) {
  SCOPED_TRACE(literal(text.substr(0, 300)));
  ProgramParse entry = runOnLargeStack([&] { return parseProgram(sourceName, text); });
  ProgramParse full = runOnLargeStack([&] { return parseProgramFull(sourceName, text); });
  ASSERT_EQ(entry.ok(), full.ok()) << fullVerdict(text, full);
  if (full.ok()) {
    ASSERT_TRUE(entry.program);
    EXPECT_TRUE(sameTree(*entry.program, *full.program)) << treeDifference(*full.program, *entry.program);
  } else {
    EXPECT_EQ(entry.program, nullptr);
    EXPECT_EQ(entry.errors.size(), full.errors.size());
    EXPECT_EQ(syntaxErrorText(sourceName, text, entry.errors), syntaxErrorText(sourceName, text, full.errors));
  }
}

TEST(ParseProgram, GivesWhatTheFullParserGives) {
  for (const std::string& text : validPrograms()) expectEntryMatchesFull(text);
  for (const Corner& corner : corners()) expectEntryMatchesFull(corner.text);
  for (const std::string& text : deeplyNestedPrograms(5000)) expectEntryMatchesFull(text);
  Random random(21);
  ProgramGenerator generator(random, true);
  for (int i = 0; i < 60; ++i) {
    const TokenText program = generator.program();
    expectEntryMatchesFull(program.text());
    for (int m = 0; m < 4; ++m) expectEntryMatchesFull(mutate(program, random));
  }
}

}  // namespace
}  // namespace tarnex
