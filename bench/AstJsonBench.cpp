// Syntax-tree document benchmark: generates a large valid source (many contracts using every construct), parses
// it, then measures the check followed by the document's text, the document alone (encoding and printing) and the
// encoding alone, at two sizes, one twice the other. Speeds are in MB of source per second.
//
//     AstJsonBench [megabytes]        (default 1: sizes of 1 MB and 2 MB)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "document/Json.hpp"
#include "driver/Compiler.hpp"
#include "parse/Lexer.hpp"
#include "parse/Parser.hpp"

namespace {

using namespace tarnex;

const char* const libContract =
    "contract Lib {\n"
    "    int k;\n"
    "\n"
    "    public function check(int x) {\n"
    "        require(x == this.k);\n"
    "    }\n"
    "}\n\n";

// Appends contract number `index`: properties, statics, a constructor, a private, an asm and four public functions.
void appendContract(std::string& out, int index) {
  const std::string name = "Counter" + std::to_string(index);
  out += "contract " + name + " {\n    int start;\n    bytes tag;\n    PubKey owner;\n\n";
  out += "    static int LIMIT = 10;\n    static auto MASK = 0xff;\n\n";
  out += "    constructor(int start, bytes tag, PubKey owner) {\n        this.start = start;\n"
         "        this.tag = tag;\n        this.owner = owner;\n    }\n\n";
  out += "    function bump(int x): int {\n        return x + " + name + ".LIMIT;\n    }\n\n";
  out += "    static function twice(int x): int {\n        asm {\n            OP_DUP 00ff OP_DROP $x OP_DROP OP_ADD\n"
         "        }\n    }\n\n";
  for (int f = 0; f < 4; ++f) {
    out += "    public function spend" + std::to_string(f) + "(Sig sig, int x, bool flag) {\n";
    out += "        int[3] arr = [1, x, -2];\n        arr[1] = x * 2;\n";
    out += "        auto y = flag ? arr[0] : this.bump(x);\n";
    out += "        bytes head = this.tag[0:2] + b'00ff';\n        bytes tail = this.tag[1:];\n";
    out += "        bytes first = tail[:1];\n        Lib lib = new Lib(x);\n";
    out += "        if (y > 0) {\n            y = y - 1;\n        } else y = -y;\n";
    out += "        if (x < 0) exit(false);\n";
    out += "        loop (3) {\n            y = y + " + name + ".twice(" + name + ".MASK) % 7;\n        }\n";
    out += "        ***\n";
    out += "        require(!(y == 5) && len(head) >= 2 || checkSig(sig, this.owner));\n";
    out += "        require(lib.check(x) && sha256(first) != sha256(b''));\n    }\n\n";
  }
  out += "}\n\n";
}

// A valid source of at least `bytes` bytes.
std::string generateSource(std::size_t bytes) {
  std::string out = libContract;
  for (int index = 0; out.size() < bytes; ++index) appendContract(out, index);
  return out;
}

struct Measurement {
  double checkAndDocument = 1e100;  // check, encode and print
  double document = 1e100;          // encode and print
  double encode = 1e100;            // encode alone
  std::size_t textBytes = 0;
};

template <class Body>
double seconds(Body body) {
  auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Measurement measure(const std::string& source, int rounds) {
  ProgramParse parsed = runStages([&] { return parseProgram("bench", source); });
  if (!parsed.ok()) {
    std::fprintf(stderr, "the generated source does not parse:\n%s\n",
                 syntaxErrorText("bench", source, parsed.errors).c_str());
    std::exit(1);
  }
  Measurement result;
  for (int round = 0; round < rounds; ++round) {
    ProgramPtr<CheckedAnnotation> checked;
    result.checkAndDocument = std::min(result.checkAndDocument, seconds([&] {
      checked = runStages([&] { return checkProgramTree(*parsed.program, initialCheckerState({})).first; });
      result.textBytes = renderJson(runStages([&] { return astMapJson({{"bench", checked}}); })).size();
    }));
    if (!checkErrors(checked->programContracts).empty()) {
      std::fprintf(stderr, "the generated source does not check\n");
      std::exit(1);
    }
    // The encoder needs the stages' stack; the printer needs none.
    auto encode = [&] { return runStages([&] { return astMapJson({{"bench", checked}}); }); };
    result.document = std::min(result.document, seconds([&] { renderJson(encode()); }));
    result.encode = std::min(result.encode, seconds(encode));
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  double megabytes = argc > 1 ? std::atof(argv[1]) : 1.0;
  if (megabytes <= 0) {
    std::fprintf(stderr, "usage: AstJsonBench [megabytes]\n");
    return 1;
  }
  const std::string small = generateSource(static_cast<std::size_t>(megabytes * 1e6));
  const std::string large = generateSource(2 * small.size());
  Measurement first = measure(small, 5);
  Measurement second = measure(large, 5);
  auto print = [](const std::string& source, const Measurement& m) {
    double mb = static_cast<double>(source.size()) / 1e6;
    std::printf("%6.2f MB source, %6.2f MB text:  check + document %6.3f s = %5.2f MB/s;  document %6.3f s = %5.2f MB/s;"
                "  encoding alone %6.3f s\n",
                mb, static_cast<double>(m.textBytes) / 1e6, m.checkAndDocument, mb / m.checkAndDocument, m.document,
                mb / m.document, m.encode);
  };
  print(small, first);
  print(large, second);
  std::printf("time ratio (double size / single size): check + document %.2f, document %.2f\n",
              second.checkAndDocument / first.checkAndDocument, second.document / first.document);
  return 0;
}
