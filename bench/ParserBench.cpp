// Parse benchmark: generates large valid sources (many contracts, long statement lists, deep but bounded
// expressions), parses them at two sizes, one twice the other, and prints throughput and peak heap use; then
// the same for the combinator parser alone (the road of files with syntax errors) at the smaller size.
//
//     ParserBench [megabytes]        (default 1: sizes of 1 MB and 2 MB)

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

#include "Compiler.hpp"
#include "Lexer.hpp"
#include "Parser.hpp"
#include "ParserFastPath.hpp"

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

}  // namespace

int main(int argc, char** argv) {
  double megabytes = argc > 1 ? std::atof(argv[1]) : 1.0;
  if (megabytes <= 0) {
    std::fprintf(stderr, "usage: ParserBench [megabytes]\n");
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
