// Compile benchmark: the whole road from source text to the plain script document (parse with the
// standard library, check, both lowering passes, expansion, optimiser, JSON text) over generated
// contracts of N require statements for N = 1,000 to 64,000, and over a contract that uses every
// construct. Each size runs in a child process, so that its peak resident memory is its own.
//
//     CompileBench [--stages] [largest N]        (default 64000; --stages: the time of each stage too)

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "CodeGen.hpp"
#include "Json.hpp"
#include "Lexer.hpp"
#include "Optimizer.hpp"
#include "Parser.hpp"
#include "Script.hpp"
#include "Semantic.hpp"
#include "Stdlib.hpp"
#include "support/JsonValue.hpp"

namespace {

using namespace tarnex;

// A contract with `count` require statements over three parameters and a property.
std::string requireContract(int count) {
  std::string text = "contract Bench {\n  int p;\n  public function f(int a, int b, bytes s) {\n";
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    text += "    require(a + " + n + " < b * 2 + this.p || sha256(s) == s[" + std::to_string(i % 7) + ":]);\n";
  }
  text += "  }\n}\n";
  return text;
}

// A contract with every statement and expression form, calls, `new`, loops, asm and statics.
std::string everyConstruct() {
  return R"(contract Helper {
  int a;
  int[2] b;
  static int LIMIT = 100;
  constructor(int v) { this.a = v; this.b[1] = v + 1; }
  function total(int k): int { return this.a + this.b[1] + k; }
  static function twice(int x): int { int y = x + x; return y; }
  static function inc(int x): int { asm { OP_1ADD } }
}
contract Every {
  int p;
  bytes q;
  constructor(int p, bytes q) { this.p = p; this.q = q; }
  public function one(int x, int[3] v, bytes s, bool c) {
    int y = x * 2 - Helper.LIMIT;
    auto w = [x, y, 3];
    Helper h = new Helper(x);
    if (c) { y = y + h.total(1); } else if (x > 0) y = Helper.twice(y); else { exit(false); }
    loop (3) { y = y + v[1] + w[2]; }
    ***
    bytes t = s[1:4] + s[:2] + s[3:] + this.q;
    require(sha256(t) != s || !c && y >= 0);
    require(c ? Helper.inc(x) == v[x] : [1, 2, 3][x] < y % 5);
    require(-x <= y / 3 && ~s != t);
  }
  public function two(Sig sig, PubKey key, SigHashPreimage tx) {
    require(Tx.checkPreimage(tx));
    P2PKH k = new P2PKH(Ripemd160(b'0011223344556677889900112233445566778899'));
    require(k.spend(sig, key) && SigHash.ALL == SigHashType(b'01'));
  }
}
)";
}

// The stages of one compile, in order, and the seconds each took in the best round.
constexpr const char* stageNames[] = {"parse", "check", "lowering", "expansion", "optimiser", "document"};
constexpr int stageCount = 6;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point& mark) {
  const Clock::time_point now = Clock::now();
  const double seconds = std::chrono::duration<double>(now - mark).count();
  mark = now;
  return seconds;
}

// The checked contracts of `text` behind the standard library; the parsed trees are let go here,
// as the compile driver lets go of them once they are checked. The seconds of parsing and of
// checking (with reading out the errors) go to `stages`.
CheckedContracts checkedContracts(const std::string& text, double* stages, Clock::time_point& mark) {
  ProgramParse library = parseProgram("std", stdlibSource);
  ProgramParse own = parseProgram("bench", text);
  if (!library.ok() || !own.ok()) {
    std::fprintf(stderr, "%s", syntaxErrorText("bench", text, own.errors).c_str());
    std::exit(1);
  }
  ParsedContracts contracts = library.program->programContracts;
  contracts.insert(contracts.end(), own.program->programContracts.begin(), own.program->programContracts.end());
  stages[0] = secondsSince(mark);
  auto [checked, state] = checkProgram(contracts, initialCheckerState(contracts));
  if (state.errorCount > 0) {
    const CheckError& first = checkErrors(checked).front();
    std::fprintf(stderr, "%s %s\n", rangeText(first.range).c_str(), errorMessage(*first.error).c_str());
    std::exit(1);
  }
  stages[1] = secondsSince(mark);
  return checked;
}

// The plain script document of `text` compiled behind the standard library; the seconds of each
// stage go to `stages`. Each stage's input is let go once the next stage has its value, as
// `generateCode` lets go of the items once they are expanded.
std::string compileToDocument(const std::string& text, double* stages) {
  Clock::time_point mark = Clock::now();
  const CheckedContracts checked = checkedContracts(text, stages, mark);
  std::vector<OpCodePos> records;
  {
    const std::vector<IRItem> items = lowerProgram(checked);
    stages[2] = secondsSince(mark);
    records = generateScript(items);
  }
  stages[3] = secondsSince(mark);
  records = optimize(std::move(records));
  stages[4] = secondsSince(mark);
  std::string document = renderJson(plainAsmJson(records));
  stages[5] = secondsSince(mark);
  return document;
}

// Whether to print the time of each stage under each size (`--stages`).
bool showStages = false;

long residentKilobytes() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Compiles `text` in a child process `rounds` times and prints the best time and the peak memory.
void measure(const char* label, const std::string& text, int rounds) {
  std::fflush(stdout);
  pid_t child = fork();
  if (child == 0) {
    const long before = residentKilobytes();
    double best = 1e9;
    double bestStages[stageCount] = {};
    std::size_t outputBytes = 0;
    for (int round = 0; round < rounds; ++round) {
      auto start = std::chrono::steady_clock::now();
      std::string document;
      double stages[stageCount] = {};
      try {
        document = compileToDocument(text, stages);
      } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", label, error.what());
        std::_Exit(1);
      }
      double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (seconds < best) std::copy(stages, stages + stageCount, bestStages);
      best = std::min(best, seconds);
      outputBytes = document.size();
    }
    const double peak = static_cast<double>(residentKilobytes() - before) * 1024.0;
    const double megabytes = static_cast<double>(text.size()) / 1e6;
    std::printf("%-14s %8.3f MB source  %9.2f ms  %7.2f MB/s  output %8.2f MB  peak +%7.1f MB = %6.1f bytes per source byte\n",
                label, megabytes, best * 1e3, megabytes / best, static_cast<double>(outputBytes) / 1e6, peak / 1e6,
                peak / static_cast<double>(text.size()));
    if (showStages) {
      std::printf("%-14s", "");
      for (int stage = 0; stage < stageCount; ++stage) std::printf(" %s %.2f ms", stageNames[stage], bestStages[stage] * 1e3);
      std::printf("\n");
    }
    std::fflush(stdout);
    std::_Exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::printf("%s: failed\n", label);
}

}  // namespace

int main(int argc, char** argv) {
  int largest = 64000;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--stages") {
      showStages = true;
    } else {
      largest = std::atoi(argv[i]);
    }
  }
  measure("every construct", everyConstruct(), 20);
  for (int count = 1000; count <= largest; count *= 2) {
    const std::string label = "N = " + std::to_string(count);
    measure(label.c_str(), requireContract(count), count <= 8000 ? 5 : 2);
  }
  return 0;
}
