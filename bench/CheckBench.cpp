// Check benchmark: generates valid sources of 1, 2 and 4 MB (times the factor given) in which every construct of
// the language occurs, parses each behind the standard library, checks it, and prints the check's throughput,
// the growth of its (processor) time with the input, and the heap held by the checked tree against the parsed tree's.
//
//     CheckBench [megabytes]        (default 1: sizes of 1, 2 and 4 MB)

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "check/Semantic.hpp"
#include "driver/Compiler.hpp"
#include "driver/Stdlib.hpp"
#include "parse/Lexer.hpp"
#include "parse/Parser.hpp"

#include "HeapAccounting.hpp"

namespace {

// ---- Source generator ----

class Lcg {
 public:
  // The state wraps modulo 2^64. The shift keeps its upper 31 bits, because the low bits of such a
  // generator repeat with short periods. The result lies in 0 to bound - 1, so bound must not be
  // zero.
  unsigned next(unsigned bound) {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<unsigned>((state_ >> 33) % bound);
  }

 private:
  // The fixed seed makes each new generator draw the same sequence, so runs can be compared.
  unsigned long long state_ = 42;
};

// An int expression of depth at most `depth` over x, t, this.a and the contract's statics and helpers.
void appendIntExpr(std::string& out, Lcg& random, int depth, const std::string& self) {
  static const char* const atoms[] = {"x", "t", "this.a", "7", "0x1f", "-3"};
  // The blanks keep a minus apart from the atom -3, as in `x - -3`.
  static const char* const operators[] = {" + ", " - ", " * ", " / ", " % "};
  // Each recursive call passes depth - 1, so the recursion ends here. Only case 0 recurses twice,
  // which bounds an expression of depth 4 to 16 leaves.
  if (depth == 0) {
    out += atoms[random.next(6)];
    return;
  }
  switch (random.next(6)) {
    case 0:
      out += '(';
      appendIntExpr(out, random, depth - 1, self);
      out += operators[random.next(5)];
      appendIntExpr(out, random, depth - 1, self);
      out += ')';
      break;
    case 1:
      out += self + ".twice(";
      appendIntExpr(out, random, depth - 1, self);
      out += ")";
      break;
    case 2:
      out += "(x > 1 ? ";
      appendIntExpr(out, random, depth - 1, self);
      out += " : t)";
      break;
    case 3:
      out += "min(abs(";
      appendIntExpr(out, random, depth - 1, self);
      out += "), " + self + ".K)";
      break;
    case 4:
      // Ends the branch early whatever depth is left. It needs an array named arr in the enclosing
      // function, which appendContract declares.
      out += "arr[1] + len(this.b[1:]) + unpack(pack(t))";
      break;
    default:
      out += "(t * ";
      appendIntExpr(out, random, depth - 1, self);
      out += ")";
      break;
  }
}

// Declared names get a number of their own, so none repeats in a body.
unsigned declared = 0;

// One counter serves all stems and is not reset between sources, so larger sources carry longer
// numbers. A stem must not produce a fixed local's name: "p" would give p2 at number 2.
std::string fresh(const char* stem) { return std::string(stem) + std::to_string(++declared); }

// Appends one statement, which may hold others. Later statements read only the fixed names x, t,
// arr, p2, sig and the properties, not the freshly declared ones, so a declaration inside a block
// is not missed outside it.
void appendStatement(std::string& out, Lcg& random, const std::string& indent, int nesting, const std::string& self) {
  out += indent;
  // Cases 10 and up hold nested statements and can be drawn only while nesting is above 0. Each
  // passes nesting - 1, so blocks go at most two deep from appendContract's 2.
  switch (random.next(nesting > 0 ? 13 : 10)) {
    case 0:
      out += "int " + fresh("v") + " = ";
      appendIntExpr(out, random, 4, self);
      out += ";\n";
      break;
    case 1:
      out += "t = ";
      appendIntExpr(out, random, 3, self);
      out += ";\n";
      break;
    case 2:
      out += "bytes " + fresh("c") + " = this.b[0:2] + b'00ff' + sha256(this.b) + (~this.b << 2) + (this.b & b'0f' | b'f0' ^ b'01');\n";
      break;
    case 3:
      out += "auto " + fresh("ok") + " = checkSig(sig, this.pk) && t != 0 || !(hash160(this.pk) == Ripemd160(b'00'));\n";
      break;
    case 4:
      out += "arr[1] = t + arr[2];\n";
      break;
    case 5:
      out += "P2PKH " + fresh("cc") + " = new P2PKH(hash160(this.pk));\n";
      break;
    case 6:
      out += "require(t >= 0 || x < 5 && x <= t && t > 1);\n";
      break;
    case 7:
      out += "bool " + fresh("pp") + " = p2.spend(sig, this.pk) && Tx.checkPreimage(SigHashPreimage(this.b));\n";
      break;
    case 8:
      out += "SigHashType " + fresh("sh") + " = SigHash.ALL | SigHash.FORKID;\n";
      break;
    case 9:
      out += "***\n";
      break;
    case 10:
      out += "if (t > 2) {\n";
      appendStatement(out, random, indent + "    ", nesting - 1, self);
      appendStatement(out, random, indent + "    ", nesting - 1, self);
      out += indent + "} else exit(t == 1);\n";
      break;
    case 11:
      out += "loop (3) {\n";
      appendStatement(out, random, indent + "    ", nesting - 1, self);
      out += indent + "}\n";
      break;
    default:
      out += "{\n";
      appendStatement(out, random, indent + "    ", nesting - 1, self);
      out += indent + "}\n";
      break;
  }
}

// Writes the names the random parts rely on: the properties, K and twice for expressions, and t,
// arr and p2 at the head of each function, before the 40 random statements that use them.
void appendContract(std::string& out, Lcg& random, int index) {
  std::string name = "Bench" + std::to_string(index);
  out += "contract " + name + " {\n";
  out += "    int a;\n    bytes b;\n    PubKey pk;\n";
  out += "    static int K = 7;\n    static auto M = " + name + ".K * 0x10;\n";
  out += "    constructor(int a, bytes b, PubKey pk) {\n";
  out += "        this.a = a;\n        this.b = b;\n        this.pk = pk;\n    }\n";
  for (int f = 0; f < 4; ++f) {
    out += "    public function spend" + std::to_string(f) + "(Sig sig, int x) {\n";
    out += "        int t = x;\n        int[3] arr = [1, t, x * 2];\n";
    out += "        P2PKH p2 = new P2PKH(hash160(this.pk));\n";
    for (int s = 0; s < 40; ++s) appendStatement(out, random, "        ", 2, name);
    out += "        require(checkSig(sig, this.pk));\n    }\n";
  }
  out += "    static function twice(int x): int {\n        return x * 2;\n    }\n";
  out += "    static function raw(int x): int {\n        asm {\n            OP_DUP OP_ADD 00ff $x\n"
         "            op_drop\n        }\n    }\n";
  out += "}\n\n";
}

// Adds whole contracts until the size is reached, so the text overshoots by less than one
// contract. The generator starts afresh on each call, so a larger source repeats the smaller one's
// draws and differs there only in the numbers of declared names.
std::string generateSource(std::size_t bytes) {
  std::string out;
  Lcg random;
  for (int index = 0; out.size() < bytes; ++index) appendContract(out, random, index);
  return out;
}

// ---- Measuring ----

// The processor time of the process: on a busy machine it counts the check's own work, not its waiting.
double cpuSeconds() {
  // The process clock adds up all threads, so the check is counted whichever thread runStages runs
  // it on.
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Measurement {
  // Starts huge so that the first round's time replaces it.
  double seconds = 1e100;
  long long parsedBytes = 0;   // held by the parsed tree
  long long checkedBytes = 0;  // held by the checked tree on top of it
};

// Reports the shortest time over the rounds, but the byte counts of the last one.
Measurement measure(const std::string& text, int rounds) {
  Measurement result;
  // Parsed once, before any base reading, so the library's tree is not counted in parsedBytes.
  tarnex::ParsedContracts library =
      tarnex::runStages([] { return tarnex::parseProgram("std", tarnex::stdlibSource); }).program->programContracts;
  for (int round = 0; round < rounds; ++round) {
    // Read inside the loop, after the previous round's trees have gone out of scope.
    long long base = liveBytes.load();
    tarnex::ProgramParse parsed = tarnex::runStages([&] { return tarnex::parseProgram("bench", text); });
    if (!parsed.ok()) {
      std::fprintf(stderr, "the generated source does not parse:\n%s\n",
                   tarnex::syntaxErrorText("bench", text, parsed.errors).c_str());
      std::exit(1);
    }
    tarnex::ParsedContracts contracts = library;
    contracts.insert(contracts.end(), parsed.program->programContracts.begin(),
                     parsed.program->programContracts.end());
    long long afterParse = liveBytes.load();
    // Built before the clock starts but after afterParse is read: its heap counts towards
    // checkedBytes, its time does not count.
    tarnex::CheckerState state = tarnex::initialCheckerState(contracts);
    double start = cpuSeconds();
    auto [checked, checkedState] = tarnex::runStages([&] { return tarnex::checkProgram(contracts, state); });
    double stop = cpuSeconds();
    // The parsed tree, the contract list and the checked result are all still alive here, so the
    // difference is what checking added.
    long long afterCheck = liveBytes.load();
    if (checkedState.errorCount > 0) {
      std::vector<tarnex::CheckError> errors = tarnex::checkErrors(checked);
      std::fprintf(stderr, "the generated source has %zu errors, the first: %s %s\n", errors.size(),
                   tarnex::rangeText(errors[0].range).c_str(), tarnex::errorMessage(*errors[0].error).c_str());
      std::exit(1);
    }
    result.seconds = std::min(result.seconds, stop - start);
    result.parsedBytes = afterParse - base;
    result.checkedBytes = afterCheck - afterParse;
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  // atof gives 0 for text that is not a number, which then ends in the usage message, as a
  // negative size does.
  double megabytes = argc > 1 ? std::atof(argv[1]) : 1.0;
  if (megabytes <= 0) {
    std::fprintf(stderr, "usage: CheckBench [megabytes]\n");
    return 1;
  }
  // Zero marks that there is no earlier row, so the first row prints no ratio.
  double previous = 0;
  // Each size doubles the one before, so a time ratio near 2 means the check grows linearly; 0.40
  // s followed by 1.00 s would print 2.50.
  for (int factor : {1, 2, 4}) {
    const std::string text = generateSource(static_cast<std::size_t>(factor * megabytes * 1e6));
    Measurement m = measure(text, 3);
    // Taken from the real length, since the generator overshoots the size asked for.
    double mb = static_cast<double>(text.size()) / 1e6;
    // The last figure divides the checked tree's own heap by the parsed tree's: 75 MB over 50 MB
    // prints 1.50x.
    std::printf("check %6.2f MB  %7.3f s  %7.2f MB/s  parsed tree %7.1f MB  checked tree %7.1f MB (%.2fx)",
                mb, m.seconds, mb / m.seconds, static_cast<double>(m.parsedBytes) / 1e6,
                static_cast<double>(m.checkedBytes) / 1e6,
                static_cast<double>(m.checkedBytes) / static_cast<double>(m.parsedBytes));
    if (previous > 0) std::printf("  time ratio %.2f", m.seconds / previous);
    std::printf("\n");
    previous = m.seconds;
  }
  return 0;
}
