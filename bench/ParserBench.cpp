// Parse benchmark: generates large valid sources (many contracts, long statement lists, deep but bounded
// expressions), parses them at two sizes, one twice the other, and prints throughput and peak heap use; then
// the same for the combinator parser alone (the road of files with syntax errors) at the smaller size.
// `--depths` instead prints, per nesting construct, the deepest valid nesting that each reader accepts on the
// parse's large stack, as found by search (to within a percent).
//
//     ParserBench [megabytes]        (default 1: sizes of 1 MB and 2 MB)
//     ParserBench --depths [levels]  (searched up to levels, default 4000000)

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "driver/Compiler.hpp"
#include "parse/Lexer.hpp"
#include "parse/Parser.hpp"
#include "parse/ParserDeclarations.hpp"
#include "parse/ParserFastPath.hpp"
#include "support/Fatal.hpp"
#include "support/LargeStack.hpp"

#include "HeapAccounting.hpp"

namespace {

// ---- Source generator ----

// A small deterministic generator, so every run parses the same text.
class Lcg {
 public:
  unsigned next(unsigned bound) {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<unsigned>((state_ >> 33) % bound);
  }

 private:
  unsigned long long state_ = 42;
};

// Appends an integer expression of nesting depth at most `depth` over the names `x` and `this.a`.
void appendExpr(std::string& out, Lcg& random, int depth) {
  static const char* const atoms[] = {"x", "this.a", "7", "0x1f", "-3", "t"};
  static const char* const operators[] = {" + ", " - ", " * ", " / ", " % ", " << ", " & ", " | ", " ^ "};
  if (depth == 0) {
    out += atoms[random.next(6)];
    return;
  }
  switch (random.next(4)) {
    case 0:
      out += '(';
      appendExpr(out, random, depth - 1);
      out += operators[random.next(9)];
      appendExpr(out, random, depth - 1);
      out += ')';
      break;
    case 1:
      out += "this.helper(";
      appendExpr(out, random, depth - 1);
      out += ")";
      break;
    case 2:
      out += "(x > 1 ? ";
      appendExpr(out, random, depth - 1);
      out += " : t)";
      break;
    default:
      appendExpr(out, random, depth - 1);
      out += operators[random.next(9)];
      out += atoms[random.next(6)];
      break;
  }
}

// Appends one statement of a public function body, indented by `indent`.
void appendStatement(std::string& out, Lcg& random, const std::string& indent, int nesting) {
  out += indent;
  switch (random.next(nesting > 0 ? 10 : 8)) {
    case 0:
      out += "int v = ";
      appendExpr(out, random, 5);
      out += ";\n";
      break;
    case 1:
      out += "t = ";
      appendExpr(out, random, 4);
      out += ";  // update\n";
      break;
    case 2:
      out += "bytes c = this.b[0:2] + b'00ff' + sha256(this.b);\n";
      break;
    case 3:
      out += "auto ok = checkSig(sig, this.pk) && t != 0;\n";
      break;
    case 4:
      out += "int[3] arr = [1, t, x * 2];\n";
      break;
    case 5:
      out += "arr[1] = t;\n";
      break;
    case 6:
      out += "Counter cc = new Counter(1, t, this.b);\n";
      break;
    case 7:
      out += "require(t >= 0 || x < 5);\n";
      break;
    case 8:
      out += "if (t > 2) {\n";
      appendStatement(out, random, indent + "    ", nesting - 1);
      appendStatement(out, random, indent + "    ", nesting - 1);
      out += indent + "} else t = t + 1;\n";
      break;
    default:
      out += "loop (3) {\n";
      appendStatement(out, random, indent + "    ", nesting - 1);
      out += indent + "}\n";
      break;
  }
}

// Appends contract number `index` with properties, statics, a constructor and several functions.
void appendContract(std::string& out, Lcg& random, int index) {
  std::string name = "Bench" + std::to_string(index);
  out += "contract " + name + " {\n";
  out += "    int a;\n    bytes b;\n    PubKey pk;\n";
  out += "    static int K = 7;\n    static auto M = 0x10;\n";
  out += "    constructor(int a, bytes b, PubKey pk) {\n";
  out += "        this.a = a;\n        this.b = b;\n        this.pk = pk;\n    }\n";
  for (int f = 0; f < 4; ++f) {
    out += "    /* spending path " + std::to_string(f) + " */\n";
    out += "    public function spend" + std::to_string(f) + "(Sig sig, int x) {\n";
    out += "        int t = x;\n";
    for (int s = 0; s < 40; ++s) appendStatement(out, random, "        ", 2);
    out += "        require(checkSig(sig, this.pk));\n    }\n";
  }
  out += "    function helper(int x): int {\n        return x * 2 + this.a;\n    }\n";
  out += "    static function raw(int x): int {\n        asm {\n            OP_DUP OP_ADD 00ff $x\n"
         "            op_drop\n        }\n    }\n";
  out += "}\n\n";
}

// A valid source of at least `bytes` bytes.
std::string generateSource(std::size_t bytes) {
  std::string out = "import \"lib.tarnex\";\n\n";
  Lcg random;
  for (int index = 0; out.size() < bytes; ++index) appendContract(out, random, index);
  return out;
}

// ---- Timing ----

struct Measurement {
  double seconds;
  long long peakBytes;
  long long treeBytes;  // held by the returned tree alone
};

using ParseFunction = tarnex::ProgramParse (*)(std::string, std::string_view);

// Parses `text` with `parse` `rounds` times; returns the best time and the largest heap peak above the level
// before each parse.
Measurement measure(const std::string& text, int rounds, ParseFunction parse = tarnex::parseProgram) {
  Measurement result{1e100, 0, 0};
  for (int round = 0; round < rounds; ++round) {
    long long base = liveBytes.load();
    peakBytes.store(base);
    auto start = std::chrono::steady_clock::now();
    auto parsed = tarnex::runStages([&] { return parse("bench", text); });
    auto stop = std::chrono::steady_clock::now();
    if (!parsed.ok()) {
      std::fprintf(stderr, "the generated source does not parse:\n%s\n",
                   tarnex::syntaxErrorText("bench", text, parsed.errors).c_str());
      std::exit(1);
    }
    result.seconds = std::min(result.seconds, std::chrono::duration<double>(stop - start).count());
    result.peakBytes = std::max(result.peakBytes, peakBytes.load() - base);
    result.treeBytes = liveBytes.load() - base;
  }
  return result;
}

// ---- Nesting depths ----

// A nesting construct: the source nested `levels` deep, as a whole file.
struct Nesting {
  const char* what;
  std::string (*source)(std::size_t levels);
};

std::string repeated(std::string_view part, std::size_t count) {
  std::string text;
  text.reserve(part.size() * count);
  for (std::size_t i = 0; i < count; ++i) text += part;
  return text;
}

std::string inBody(const std::string& statements) {
  return "contract C {\n  int x;\n  public function f(int a, bool c) {\n    " + statements + "\n  }\n}\n";
}

std::string inRequire(const std::string& expr) { return inBody("require(" + expr + ");"); }

const Nesting nestings[] = {
    {"blocks { ... }", [](std::size_t n) { return inBody(repeated("{", n) + repeated("}", n)); }},
    {"if (c) ... without braces", [](std::size_t n) { return inBody(repeated("if (c) ", n) + "x = 1;"); }},
    {"loop (1) ... without braces", [](std::size_t n) { return inBody(repeated("loop (1) ", n) + "x = 1;"); }},
    {"else if chains", [](std::size_t n) { return inBody(repeated("if (c) x = 1; else ", n) + "x = 2;"); }},
    {"if (c) { ... }", [](std::size_t n) { return inBody(repeated("if (c) {", n) + repeated("}", n)); }},
    {"parentheses ( ... )", [](std::size_t n) { return inRequire(repeated("(", n) + "c" + repeated(")", n)); }},
    {"calls f( ... )", [](std::size_t n) { return inRequire(repeated("f(", n) + "c" + repeated(")", n)); }},
    {"unary minus -( ... )", [](std::size_t n) { return inRequire(repeated("-(", n) + "a" + repeated(")", n)); }},
    {"array literals [ ... ]", [](std::size_t n) { return inRequire(repeated("[", n) + repeated("]", n)); }},
    {"right operands a + ( ... )",
     [](std::size_t n) { return inRequire(repeated("a + (", n) + "a" + repeated(")", n)); }},
    {"indexing a[ ... ]", [](std::size_t n) { return inRequire(repeated("a[", n) + "0" + repeated("]", n)); }},
    {"conditionals c ? a : ...", [](std::size_t n) { return inRequire(repeated("c ? a : ", n) + "a"); }},
};

// Answers whether a reader takes `text` whole on a stack of `stackBytes`: the fast reader (it gives
// up past its depth), or the combinator parser, which stops with "too deeply nested". On the parse's
// own stack the combinator parser runs as `parseProgramFull` runs it.
using Reader = bool (*)(const std::string& text, std::size_t stackBytes);

bool fastReaderTakes(const std::string& text, std::size_t stackBytes) {
  return tarnex::runOnLargeStack([&] { return tarnex::parseProgramFast("depth", text).has_value(); }, stackBytes);
}

[[noreturn]] void failNotParsed(const std::string& text, const std::vector<tarnex::FailureReport>& errors) {
  const std::string shown = text.substr(0, 300);
  std::fprintf(stderr, "a nested source does not parse:\n%s\n",
               tarnex::syntaxErrorText("depth", shown, errors).c_str());
  std::exit(1);
}

bool combinatorParserTakes(const std::string& text, std::size_t stackBytes) {
  if (stackBytes != tarnex::largeStackBytes) {
    auto result =
        tarnex::runOnLargeStack([&] { return tarnex::parseText(tarnex::programParser(), "depth", text); }, stackBytes);
    if (!result.ok() && !result.nestingTooDeep) failNotParsed(text, result.errors);
    return result.ok();
  }
  try {
    tarnex::ProgramParse parse = tarnex::parseProgramFull("depth", text);
    if (!parse.ok()) failNotParsed(text, parse.errors);
    return true;
  } catch (const tarnex::FatalError&) {
    return false;
  }
}

// The deepest nesting of `nesting` that `read` takes on `stackBytes`, between 1 and `largest` (0 when
// not even one level is taken), to within a percent. Starts from the guess `from` and brackets the
// depth with steps that double from 3% of it, then halves the bracket. Each probe of a failing depth
// costs as much as a parse to the deepest level, so a close guess saves most of the time.
std::size_t deepestTaken(const Nesting& nesting, Reader read, std::size_t stackBytes, std::size_t largest,
                         std::size_t from) {
  auto takes = [&](std::size_t levels) { return read(nesting.source(levels), stackBytes); };
  std::size_t taken = 0;
  std::size_t failed = largest + 1;
  std::size_t at = std::clamp<std::size_t>(from, 1, largest);
  std::size_t step = std::max<std::size_t>(at / 33, 1);
  if (takes(at)) {
    for (taken = at; taken < largest; step *= 2) {
      at = std::min(taken + step, largest);
      if (!takes(at)) {
        failed = at;
        break;
      }
      taken = at;
    }
  } else {
    for (failed = at; failed > 1; step *= 2) {
      at = failed > step ? failed - step : 1;
      if (takes(at)) {
        taken = at;
        break;
      }
      failed = at;
    }
  }
  while (taken > 0 && failed - taken > taken / 100 + 1) {
    std::size_t middle = taken + (failed - taken) / 2;
    (takes(middle) ? taken : failed) = middle;
  }
  return taken;
}

// The deepest nesting that `read` takes on the parse's stack: searched first on a stack a sixteenth
// as large, where each probe is cheap, and then on the parse's stack from sixteen times that depth.
std::size_t deepestOnParseStack(const Nesting& nesting, Reader read, std::size_t largest) {
  constexpr std::size_t scale = 16;
  const std::size_t small = deepestTaken(nesting, read, tarnex::largeStackBytes / scale, largest, 1000);
  return deepestTaken(nesting, read, tarnex::largeStackBytes, largest, small * scale);
}

// `levels` with thousands separated, "+" where the search stopped at `largest`.
std::string levelsText(std::size_t levels, std::size_t largest) {
  std::string digits = std::to_string(levels);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return levels >= largest ? text + "+" : text;
}

// Prints, per construct, the deepest nesting that the fast reader and the combinator parser take.
int printDepths(std::size_t largest) {
  std::printf("deepest valid nesting taken on the parse's stack of %zu MiB (to within 1%%, searched up to %s)\n",
              tarnex::largeStackBytes >> 20, levelsText(largest, largest + 1).c_str());
  std::printf("%-30s %14s %18s\n", "construct", "fast reader", "combinator parser");
  const auto start = std::chrono::steady_clock::now();
  for (const Nesting& nesting : nestings) {
    std::size_t fast = deepestOnParseStack(nesting, fastReaderTakes, largest);
    std::size_t full = deepestOnParseStack(nesting, combinatorParserTakes, largest);
    std::printf("%-30s %14s %18s\n", nesting.what, levelsText(fast, largest).c_str(),
                levelsText(full, largest).c_str());
    std::fflush(stdout);
  }
  std::printf("searched in %.0f s\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--depths") {
    long long largest = argc > 2 ? std::atoll(argv[2]) : 4000000;
    if (largest < 1) {
      std::fprintf(stderr, "usage: ParserBench --depths [levels]\n");
      return 1;
    }
    return printDepths(static_cast<std::size_t>(largest));
  }
  double megabytes = argc > 1 ? std::atof(argv[1]) : 1.0;
  if (megabytes <= 0) {
    std::fprintf(stderr, "usage: ParserBench [megabytes] | --depths [levels]\n");
    return 1;
  }
  const std::string small = generateSource(static_cast<std::size_t>(megabytes * 1e6));
  const std::string large = generateSource(2 * small.size());
  Measurement first = measure(small, 5);
  Measurement second = measure(large, 5);
  auto print = [](const char* what, const std::string& text, const Measurement& m) {
    double mb = static_cast<double>(text.size()) / 1e6;
    double size = static_cast<double>(text.size());
    std::printf("%-6s %8.2f MB  %8.3f s  %7.2f MB/s  peak heap %8.1f MB = %5.1f bytes per source byte (tree %5.1f)\n",
                what, mb, m.seconds, mb / m.seconds, static_cast<double>(m.peakBytes) / 1e6,
                static_cast<double>(m.peakBytes) / size, static_cast<double>(m.treeBytes) / size);
  };
  print("parse", small, first);
  print("parse", large, second);
  std::printf("time ratio (double size / single size): %.2f\n", second.seconds / first.seconds);
  // A file with a syntax error is read by the combinator parser alone, which keeps what reports need.
  print("full", small, measure(small, 1, tarnex::parseProgramFull));
  return 0;
}
