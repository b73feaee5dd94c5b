// Compile benchmark: the whole road from source text to the plain script document (parse with the
// standard library, check, both lowering passes, expansion, optimiser, JSON text) over generated
// contracts of N require statements for N = 1,000 to 64,000, over a contract that uses every
// construct, and over large arrays: two arrays of n elements compared (n = 1,024 to 16,384),
// checkMultiSig over n keys (n = 4,096 to 65,536) and an array of arrays of n entries built by
// doubling (`[a, a]`, n = 1,024 to 16,384). Each round runs in a fresh child process with the
// allocator of tarnexc, which runs one compile per process, so that its time and peak resident
// memory are those of one such compile. Each row of a series after its first ends with its time and
// peak memory over those of the row before, the size having doubled.
//
//     CompileBench [--stages] [--arrays LARGEST] [largest N]
//
// largest N: of the require series (default 64000; 0 for none); --arrays: the largest n of the
// comparison and doubling series, four times it for checkMultiSig (default 16384; 0 for none);
// --stages: the time of each stage too.

#include <malloc.h>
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

#include "check/Semantic.hpp"
#include "codegen/CodeGen.hpp"
#include "document/Json.hpp"
#include "driver/Stdlib.hpp"
#include "parse/Lexer.hpp"
#include "parse/Parser.hpp"
#include "script/Optimizer.hpp"
#include "script/Script.hpp"
#include "support/JsonValue.hpp"
#include "support/LargeBlocks.hpp"
#include "support/LargeStack.hpp"
#include "support/ProgramAllocator.hpp"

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

// A contract comparing two parameters, arrays of `size` integers.
std::string arrayEquality(int size) {
  const std::string n = std::to_string(size);
  return "contract Equal {\n  public function f(int[" + n + "] a, int[" + n + "] b) {\n    require(a == b);\n  }\n}\n";
}

// A contract calling checkMultiSig over two signatures and `size` keys.
std::string multiSig(int size) {
  return "contract Multi {\n  public function f(Sig[2] sigs, PubKey[" + std::to_string(size) +
         "] keys) {\n    require(checkMultiSig(sigs, keys));\n  }\n}\n";
}

// A contract building an array of arrays of 2^`levels` + 1 entries by doubling, `[a, a]` at each level.
std::string doubledArrays(int levels) {
  std::string text = "contract Doubled {\n  public function f(int x) {\n    auto a0 = [x, x];\n";
  for (int level = 1; level <= levels; ++level) {
    const std::string below = "a" + std::to_string(level - 1);
    text += "    auto a" + std::to_string(level) + " = [" + below + ", " + below + "];\n";
  }
  text += "    require(a0[1] == x);\n  }\n}\n";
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
    const std::vector<CheckError> errors = checkErrors(checked);
    const CheckError& first = errors.front();
    std::fprintf(stderr, "%s %s\n", rangeText(first.range).c_str(), errorMessage(*first.error).c_str());
    std::exit(1);
  }
  stages[1] = secondsSince(mark);
  return checked;
}

// The plain script document of `text` compiled behind the standard library; the seconds of each
// stage go to `stages`. Each stage's input is let go once the next stage has its value, as
// `generateCode` lets go of the checked trees once they are lowered and of the items once they are
// expanded.
std::string compileToDocument(const std::string& text, double* stages) {
  Clock::time_point mark = Clock::now();
  std::vector<OpCodePos> records;
  {
    CheckedContracts checked = checkedContracts(text, stages, mark);
    const std::vector<IRItem> items = lowerProgram(checked, false);
    checked = CheckedContracts();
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

// What one round reports to the parent.
struct Round {
  double seconds = 0;
  double stages[stageCount] = {};
  std::size_t outputBytes = 0;
  double peakBytes = 0;
};

// Compiles `text` once in a fresh child process; false when the child failed.
bool runRound(const char* label, const std::string& text, Round& round) {
  int channel[2];
  if (pipe(channel) != 0) return false;
  returnFreeLargeBlockPages();  // the child faults its pages in as tarnexc does
  malloc_trim(0);
  std::fflush(stdout);
  pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    Round result;
    const long before = residentKilobytes();
    auto start = Clock::now();
    try {
      // On one large stack, as tarnexc runs its compile; the stages' own calls then start no thread.
      result.outputBytes = runOnLargeStack([&] { return compileToDocument(text, result.stages).size(); });
    } catch (const std::exception& error) {
      std::fprintf(stderr, "%s: %s\n", label, error.what());
      std::_Exit(1);
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.peakBytes = static_cast<double>(residentKilobytes() - before) * 1024.0;
    bool sent = write(channel[1], &result, sizeof result) == static_cast<ssize_t>(sizeof result);
    std::_Exit(sent ? 0 : 1);
  }
  close(channel[1]);
  bool received = child > 0 && read(channel[0], &round, sizeof round) == static_cast<ssize_t>(sizeof round);
  close(channel[0]);
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
  return received && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The best time and the largest peak memory of the row before in the same series, none (0) at the
// start of a series.
struct Previous {
  double seconds = 0;
  double peakBytes = 0;
};

// Compiles `text` `rounds` times and prints the best time and the largest peak memory, with their
// ratios to `previous`, which they then replace.
void measure(const char* label, const std::string& text, int rounds, Previous& previous) {
  Round best;
  best.seconds = 1e9;
  double peak = 0;
  for (int count = 0; count < rounds; ++count) {
    Round round;
    if (!runRound(label, text, round)) {
      std::printf("%s: failed\n", label);
      return;
    }
    if (round.seconds < best.seconds) best = round;
    peak = std::max(peak, round.peakBytes);
  }
  const double megabytes = static_cast<double>(text.size()) / 1e6;
  std::printf("%-14s %8.3f MB source  %9.2f ms  %7.2f MB/s  output %8.2f MB  peak +%7.1f MB = %6.1f bytes per source byte",
              label, megabytes, best.seconds * 1e3, megabytes / best.seconds, static_cast<double>(best.outputBytes) / 1e6,
              peak / 1e6, peak / static_cast<double>(text.size()));
  if (previous.seconds > 0 && previous.peakBytes > 0) {
    std::printf("  x%.2f time x%.2f peak", best.seconds / previous.seconds, peak / previous.peakBytes);
  }
  std::printf("\n");
  previous = Previous{best.seconds, peak};
  if (showStages) {
    std::printf("%-14s", "");
    for (int stage = 0; stage < stageCount; ++stage) std::printf(" %s %.2f ms", stageNames[stage], best.stages[stage] * 1e3);
    std::printf("\n");
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  int largest = 64000;
  int largestArray = 16384;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--stages") {
      showStages = true;
    } else if (std::string(argv[i]) == "--arrays" && i + 1 < argc) {
      largestArray = std::atoi(argv[++i]);
    } else {
      largest = std::atoi(argv[i]);
    }
  }
  Previous none;
  measure("every construct", everyConstruct(), 20, none);
  Previous previous;
  for (int count = 1000; count <= largest; count *= 2) {
    const std::string label = "N = " + std::to_string(count);
    measure(label.c_str(), requireContract(count), count <= 8000 ? 5 : 2, previous);
  }
  previous = Previous();
  for (int size = 1024; size <= largestArray; size *= 2) {
    const std::string label = "a == b " + std::to_string(size);
    measure(label.c_str(), arrayEquality(size), size <= 4096 ? 3 : 1, previous);
  }
  previous = Previous();
  for (int size = 4096; size <= 4 * largestArray; size *= 2) {
    const std::string label = "multisig " + std::to_string(size);
    measure(label.c_str(), multiSig(size), size <= 16384 ? 3 : 1, previous);
  }
  previous = Previous();
  for (int levels = 9; (1 << (levels + 1)) <= largestArray; ++levels) {
    const std::string label = "[a, a] " + std::to_string(1 << (levels + 1));
    measure(label.c_str(), doubledArrays(levels), levels <= 11 ? 3 : 1, previous);
  }
  return 0;
}
