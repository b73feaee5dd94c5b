// The whole-compile fuzz target: one input is the text of a main source, compiled with the standard
// library and a fixed set of import files as tarnexc compiles it for `--asm`, `--asm -d` and
// `--ast -r -s`. It stops the process (abort) where a property that every compile must keep fails:
// - the compile ends with errors or with documents, never both, never neither;
// - a stop (`FatalError`) and every error carry a message;
// - the plain script is the optimiser's fixed point of the debug script's opcodes, and a stop of
//   the code generator is the same stop in both forms;
// - the same input compiled twice gives the same texts.
// Crashes, sanitizer reports and hangs are the fuzzer's own to catch. A debug script too large to
// print in a fuzzer's time is checked by its records alone.
//
// The main source is written to "main.tarnex" in a temporary folder of the process, beside the import
// files, so the loader reads files as it does for tarnexc. An input whose imports would reach any
// other existing file (a device, the tree it runs in) is rejected unread.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "codegen/CodeGen.hpp"
#include "document/Json.hpp"
#include "driver/Compiler.hpp"
#include "parse/Parser.hpp"
#include "script/Optimizer.hpp"
#include "support/Fatal.hpp"
#include "support/Files.hpp"
#include "support/JsonValue.hpp"
#include "support/LargeStack.hpp"
#include "support/Utf8.hpp"

namespace tarnex {
namespace {

namespace fs = std::filesystem;

// The import files beside the main source: a diamond (a, b, c), a cycle through the main file
// (lib/a -> lib/b -> main), statics, a constructor with a private function, a syntax error and a
// semantic error. Their names are those the repository's own sources import.
struct ImportFile {
  std::string_view name;
  std::string_view text;
};

constexpr ImportFile importFiles[] = {
    {"a.tarnex", "import \"c.tarnex\";\ncontract A {\n    public function f() {\n        require(true);\n    }\n}\n"},
    {"b.tarnex",
     "import \"c.tarnex\";\nimport \"a.tarnex\";\ncontract B {\n    public function f(int x) {\n"
     "        require(x > 0);\n    }\n}\n"},
    {"c.tarnex", "contract C {\n    public function f() {\n        require(true);\n    }\n}\n"},
    {"lib.tarnex", "contract Lib {\n    int k;\n\n    public function check(int x) {\n        require(x == this.k);\n    }\n}\n"},
    {"broken.tarnex", "contract Broken {\n    public function f( {\n}\n"},
    {"lib/keys.tarnex",
     "contract Keys {\n    static int THRESHOLD = 2;\n\n    static function enough(int signatures): bool {\n"
     "        return signatures >= Keys.THRESHOLD;\n    }\n}\n"},
    {"lib/wallet.tarnex",
     "contract Wallet {\n    PubKey owner;\n    int limit;\n\n    constructor(PubKey owner, int limit) {\n"
     "        this.owner = owner;\n        this.limit = limit;\n    }\n\n"
     "    function allows(Sig sig, int amount): bool {\n"
     "        return amount <= this.limit && checkSig(sig, this.owner);\n    }\n}\n"},
    {"lib/util.tarnex", "contract Util {\n    public function f(int x) {\n        require(x + true);\n    }\n}\n"},
    {"lib/a.tarnex", "import \"b.tarnex\";\ncontract LibA {\n    public function f() {\n        require(true);\n    }\n}\n"},
    {"lib/b.tarnex", "import \"../main.tarnex\";\ncontract LibB {\n    public function f() {\n        require(true);\n    }\n}\n"},
};

constexpr std::string_view mainFileName = "main.tarnex";

// Prints `what` and `detail`, then aborts: the fuzzer keeps the input as a crash.
[[noreturn]] void violated(std::string_view what, std::string_view detail = {}) {
  std::fprintf(stderr, "compile fuzz: %.*s\n", static_cast<int>(what.size()), what.data());
  if (!detail.empty()) std::fprintf(stderr, "%.*s\n", static_cast<int>(detail.size()), detail.data());
  std::abort();
}

void require(bool holds, std::string_view what, std::string_view detail = {}) {
  if (!holds) violated(what, detail);
}

// The stop of `make()`, or none when it returns; `make` is run on the caller's stack.
template <class Make>
std::optional<std::string> stopOf(Make&& make) {
  try {
    make();
  } catch (const FatalError& error) {
    require(error.what()[0] != '\0', "a stop without a message");
    return std::string(error.what());
  }
  return std::nullopt;
}

// The process's folder of sources: the import files, written once, and the main file of each input.
class SourceFolder {
 public:
  SourceFolder() {
    std::error_code failed;
    fs::path base = fs::temp_directory_path(failed);
    if (failed) base = "/tmp";
    std::string pattern = (base / "tarnex-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) violated("cannot make the temporary folder", pattern);
    folder_ = pattern;
    for (const ImportFile& file : importFiles) {
      fs::path path = folder_ / file.name;
      fs::create_directories(path.parent_path());
      replaceFileContent(path.string(), file.text);
      if (auto identity = fileIdentity(path.string())) known_.push_back(*identity);
    }
    mainPath_ = (folder_ / mainFileName).string();
  }

  ~SourceFolder() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  SourceFolder(const SourceFolder&) = delete;
  SourceFolder& operator=(const SourceFolder&) = delete;

  const std::string& mainPath() const { return mainPath_; }

  // Writes `text` as the main file, a new file each time: replacing or truncating a file makes some
  // file systems write it out to disk at once, which would cost more than most compiles.
  void writeMain(std::string_view text) {
    std::error_code ignored;
    fs::remove(mainPath_, ignored);
    std::ofstream out(mainPath_, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out.flush()) violated("cannot write the main file", mainPath_);
  }

  // Whether every import of the main file `text`, written already, names one of this folder's files
  // or no readable file at all (the loader then reports it missing).
  bool importsStayInside(std::string_view text) const {
    if (firstInvalidUtf8(text) != text.size()) return true;  // the loader stops before parsing
    ProgramParse parsed;
    // A parse that stops here stops the compile the same way, before any import.
    if (stopOf([&] { parsed = runOnLargeStack([&] { return parseProgram(mainPath_, text); }); })) return true;
    if (!parsed.ok()) return true;
    std::optional<FileIdentity> mainIdentity = fileIdentity(mainPath_);
    for (const std::optional<std::string>& entry : parsed.program->programImports) {
      if (!entry) continue;
      std::string resolved = resolveImport(mainPath_, *entry);
      if (!isExistingNonDirectory(resolved)) continue;
      std::optional<FileIdentity> identity = fileIdentity(resolved);
      if (!identity) return false;
      bool known = identity == mainIdentity;
      for (const FileIdentity& file : known_) known = known || file == *identity;
      if (!known) return false;
    }
    return true;
  }

 private:
  fs::path folder_;
  std::string mainPath_;
  std::vector<FileIdentity> known_;
};

// What one compile gives: the errors as tarnexc prints them, or the documents, each of the two
// kinds (script, syntax tree) made or stopped; or the stop of the compile itself.
struct CompileOutcome {
  std::optional<std::string> compileStop;
  std::string errors;
  std::string plainScript;
  std::string debugScript;
  std::optional<std::string> scriptStop;
  std::string syntaxTree;
  std::optional<std::string> treeStop;

  friend bool operator==(const CompileOutcome&, const CompileOutcome&) = default;
};

std::string describe(const CompileOutcome& outcome) {
  auto stop = [](const std::optional<std::string>& message) { return message.value_or("(none)"); };
  return "compile stop: " + stop(outcome.compileStop) + "\nerrors:\n" + outcome.errors +
         "plain script: " + outcome.plainScript + "\ndebug script: " + std::to_string(outcome.debugScript.size()) +
         " bytes\nscript stop: " + stop(outcome.scriptStop) + "\nsyntax tree: " +
         std::to_string(outcome.syntaxTree.size()) + " bytes\ntree stop: " + stop(outcome.treeStop) + "\n";
}

// The most stack names, summed over the records, of a debug script whose text is made. The text
// lists the stack at every record, so it grows with the product of the two: an array of a thousand
// entries makes hundreds of megabytes, far past the time a fuzzer gives one input.
constexpr std::size_t debugStackNameBudget = std::size_t{1} << 20;

// The script documents of the checked program of `result`: the debug one first, then the plain
// one, which must be the optimised debug opcodes and stop where the debug one stops.
void makeScripts(const CompileResult& result, CompileOutcome& outcome) {
  std::vector<OpCodePos> debugRecords;
  std::optional<std::string> debugStop = stopOf([&] {
    debugRecords = scriptRecords(result.merged->programContracts, true);
    std::size_t stackNames = 0;
    for (const OpCodePos& record : debugRecords) stackNames += record.stack.size();
    outcome.debugScript = stackNames <= debugStackNameBudget
                              ? renderJson(asmJson(debugRecords))
                              : std::to_string(debugRecords.size()) + " records, not printed";
  });
  std::optional<std::string> plainStop = stopOf([&] { outcome.plainScript = renderJson(scriptDocument(result, false)); });
  if (debugStop || plainStop) {
    require(debugStop == plainStop, "the plain and the debug script stop differently",
            "debug: " + debugStop.value_or("(none)") + "\nplain: " + plainStop.value_or("(none)"));
    outcome.scriptStop = debugStop;
    return;
  }
  std::vector<OpCodePos> optimised = optimize(debugRecords);
  require(renderJson(plainAsmJson(optimised)) == outcome.plainScript,
          "the plain script is not the optimised debug script", outcome.plainScript);
  require(optimizePass(optimised) == optimised, "the optimised script is no fixed point of a pass");
}

// One compile of the main file, on a large stack as tarnexc runs it.
CompileOutcome compileOnce(const std::string& mainPath) {
  return runOnLargeStack([&] {
    CompileOutcome outcome;
    std::istringstream noInput;
    CompileResult result;
    outcome.compileStop = stopOf([&] { result = compileSource(mainPath, {true, true}, noInput); });
    if (outcome.compileStop) return outcome;
    if (!result.ok()) {
      require(result.merged == nullptr && result.trees.empty(), "a compile with errors and a program");
      for (const ReportedError& error : result.errors) {
        require(!error.message.empty(), "an error without a message", error.context);
        outcome.errors += "Error: " + error.context + "\n" + error.message + "\n\n";
      }
      return outcome;
    }
    require(result.merged != nullptr && !result.trees.empty(), "a compile with neither errors nor a program");
    makeScripts(result, outcome);
    outcome.treeStop = stopOf([&] { outcome.syntaxTree = renderJson(syntaxTreeDocument(result.trees)); });
    return outcome;
  });
}

}  // namespace
}  // namespace tarnex

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnex;
  static SourceFolder folder;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  folder.writeMain(text);
  if (!folder.importsStayInside(text)) return -1;
  CompileOutcome first = compileOnce(folder.mainPath());
  CompileOutcome second = compileOnce(folder.mainPath());
  require(first == second, "the same input compiled twice gives different texts",
          "first:\n" + describe(first) + "second:\n" + describe(second));
  return 0;
}
