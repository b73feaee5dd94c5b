#include "driver/Compiler.hpp"

#include <algorithm>
#include <istream>
#include <unordered_map>
#include <unordered_set>

#include "document/Json.hpp"
#include "driver/Backend.hpp"
#include "driver/Stdlib.hpp"
#include "parse/Parser.hpp"
#include "support/Fatal.hpp"
#include "support/Files.hpp"
#include "support/JsonValue.hpp"
#include "support/LargeStack.hpp"
#include "support/Utf8.hpp"

namespace tarnex {

namespace {

constexpr std::string_view standardInputName = "stdin";
constexpr std::string_view stdlibPath = "stdlib/std.tarnex";
constexpr std::string_view stdlibName = "std";

// The annotation of a program: the success `Void` with the program's range.
CheckedAnnotation programAnnotation(const SourceRange& range) { return {Type(Type::Void{}), range}; }

// ---- Reading sources ----

// Whether the UTF-8 text `name` holds an encoded surrogate code point, which no file name can carry.
bool holdsSurrogate(std::string_view name) {
  for (std::size_t at = 0; at + 1 < name.size(); ++at) {
    if (static_cast<unsigned char>(name[at]) == 0xED && (static_cast<unsigned char>(name[at + 1]) & 0xE0) == 0xA0) {
      return true;
    }
  }
  return false;
}

// Stops the program unless `text`, read from `name`, is UTF-8.
void requireUtf8(std::string_view text, std::string_view name) {
  std::size_t bad = firstInvalidUtf8(text);
  if (bad != text.size()) {
    fatal("cannot decode `" + std::string(name) + "': not UTF-8 text (byte " + std::to_string(bad) + ")");
  }
}

// The directory of the source name `name`: up to its last "/" (kept when it is all there is), or ".".
std::string directoryOf(std::string_view name) {
  std::size_t slash = name.rfind('/');
  if (slash == std::string_view::npos) return ".";
  std::string_view directory = name.substr(0, slash + 1);
  std::size_t last = directory.find_last_not_of('/');
  return std::string(last == std::string_view::npos ? directory : directory.substr(0, last + 1));
}

// What one source is, whatever name reaches it: the built-in library, standard input, a file by its
// identity on the file system (so a `..` path, a symbolic link and a linked folder all reach the same
// file), or, for a file whose identity cannot be asked for, its normalised name.
struct SourceKey {
  enum class Kind { Library, StandardInput, File, Name };
  Kind kind = Kind::Name;
  FileIdentity file;
  std::string name;

  friend bool operator==(const SourceKey&, const SourceKey&) = default;
};

struct SourceKeyHash {
  std::size_t operator()(const SourceKey& key) const {
    std::size_t hash = std::hash<std::string>()(key.name);
    hash = hash * 31 + std::hash<unsigned long long>()(key.file.device);
    hash = hash * 31 + std::hash<unsigned long long>()(key.file.node);
    return hash * 31 + static_cast<std::size_t>(key.kind);
  }
};

// The key of the source named `name`, which is read from the file system unless it is "stdin".
SourceKey sourceKey(const std::string& name) {
  if (name == standardInputName) return {SourceKey::Kind::StandardInput, {}, {}};
  if (auto file = fileIdentity(name)) return {SourceKey::Kind::File, *file, {}};
  return {SourceKey::Kind::Name, {}, resolveImport(".", name)};
}

// The loader of one compile: files in load order, and what it has read so far.
class Loader {
 public:
  explicit Loader(std::istream& standardInput) : standardInput_(standardInput) {}

  // Loads the main source, the standard library and all imports.
  LoadResult loadMain(std::string_view name) {
    const std::string path(name);
    std::optional<LoadFailure> failure = loadSource(path, sourceKey(path), SourceRole::Main);
    if (failure) return *std::move(failure);
    return std::move(files_);
  }

 private:
  // The text of `name`, or the failure "File not found: " + `name`.
  std::variant<std::string, LoadFailure> readSource(const std::string& name) {
    std::string text;
    if (name == standardInputName) {
      text = readWholeStream(standardInput_, "standard input");
    } else if (!isExistingNonDirectory(name)) {
      return LoadFailure{"File not found: " + name};
    } else {
      text = readWholeFile(name);
    }
    requireUtf8(text, name);
    return text;
  }

  // What a source is to the compile: the main file, after which the library is loaded, or one it needs.
  enum class SourceRole { Main, Dependency };

  // Loads one source, `key` telling which: `path` from the file system or standard input, or the
  // built-in library text; then, for the main file, the library; then its imports; then lists it
  // unless its name is listed.
  std::optional<LoadFailure> loadSource(const std::string& path, const SourceKey& key, SourceRole role) {
    if (limit_.reached()) stopNestingTooDeep();
    const bool builtin = key.kind == SourceKey::Kind::Library;
    std::string text;
    if (builtin) {
      text = stdlibSource;
    } else {
      auto read = readSource(path);
      if (auto* failure = std::get_if<LoadFailure>(&read)) return *failure;
      text = std::get<std::string>(std::move(read));
    }
    const std::string sourceName = builtin ? std::string(stdlibName) : path;
    ProgramParse parsed = parseProgram(sourceName, text);
    if (!parsed.ok()) return LoadFailure{syntaxErrorText(sourceName, text, parsed.errors)};
    text = {};
    if (role == SourceRole::Main) {
      const SourceKey library{SourceKey::Kind::Library, {}, {}};
      if (auto failure = loadSource(std::string(stdlibPath), library, SourceRole::Dependency)) return failure;
    }
    inProgress_.push_back({sourceName, key});
    for (const std::optional<std::string>& entry : parsed.program->programImports) {
      if (auto failure = loadImport(sourceName, *entry)) return failure;
    }
    inProgress_.pop_back();
    if (listed_.insert(sourceName).second) files_.push_back({sourceName, parsed.program});
    return std::nullopt;
  }

  // Loads the import `entry` of `importer` unless this compile has taken up that source already,
  // under whatever name; a source whose imports are being loaded is a cycle.
  std::optional<LoadFailure> loadImport(const std::string& importer, const std::string& entry) {
    std::string resolved = resolveImport(importer, entry);
    if (entry.find('\0') != std::string::npos || holdsSurrogate(entry)) {
      return LoadFailure{"File not found: " + resolved};
    }
    SourceKey key = sourceKey(resolved);
    auto cycleStart = std::find_if(inProgress_.begin(), inProgress_.end(),
                                   [&](const InProgress& source) { return source.key == key; });
    if (cycleStart != inProgress_.end()) {
      std::string cycle = "Import cycle: ";
      for (auto at = cycleStart; at != inProgress_.end(); ++at) cycle += at->name + " -> ";
      return LoadFailure{cycle + resolved};
    }
    if (!read_.insert(key).second) return std::nullopt;
    return loadSource(resolved, key, SourceRole::Dependency);
  }

  // A source whose imports are being loaded: its name and what it is.
  struct InProgress {
    std::string name;
    SourceKey key;
  };

  std::istream& standardInput_;
  StackLimit limit_;
  LoadedFiles files_;
  std::unordered_set<std::string> listed_;             // the names in `files_`
  std::unordered_set<SourceKey, SourceKeyHash> read_;  // the imports taken up so far
  std::vector<InProgress> inProgress_;                 // the chain of imports being loaded, the main file first
};

}  // namespace

// ---- Loading ----

LoadResult loadProgram(std::string_view mainName, std::istream& standardInput) {
  return Loader(standardInput).loadMain(mainName);
}

std::string resolveImport(std::string_view importer, std::string_view entry) {
  return combinePaths(directoryOf(importer), entry);
}

// ---- Pipeline ----

CompileResult compileSource(std::string_view sourceName, const CompileFlags& flags, std::istream& standardInput) {
  CheckOutcome outcome = loadAndCheck(sourceName, standardInput);
  CompileResult result;
  if (!outcome.errors.empty()) {
    result.errors = std::move(outcome.errors);
    return result;
  }
  result.merged = std::move(outcome.merged);
  result.trees = selectAsts(flags.recurse, flags.withStd, outcome.trees);
  return result;
}

CheckOutcome loadAndCheck(std::string_view sourceName, std::istream& standardInput) {
  LoadResult loaded = loadProgram(sourceName, standardInput);
  if (auto* failure = std::get_if<LoadFailure>(&loaded)) {
    return {{{errorMessage(Error{Error::SyntaxError{std::move(failure->text)}}), ""}}, nullptr, {}};
  }
  const LoadedFiles& files = std::get<LoadedFiles>(loaded);
  ParsedContracts contracts = collectContracts(files);
  auto [checked, state] = checkProgram(contracts, initialCheckerState(contracts));
  auto merged = share(Program<CheckedAnnotation>{{}, checked, programAnnotation(files.back().program->annot)});
  if (state.errorCount > 0) {
    ErrorList errors = dropRepeatedErrors(annotationErrors(*merged));
    if (!errors.empty()) return {std::move(errors), nullptr, {}};
  }
  return {{}, std::move(merged), attachCheckedContracts(checked, files)};
}

ParsedContracts collectContracts(const LoadedFiles& files) {
  ParsedContracts contracts;
  for (const LoadedFile& file : files) {
    const auto& own = file.program->programContracts;
    contracts.insert(contracts.end(), own.begin(), own.end());
  }
  return contracts;
}

// The program's own annotation, last in fold order, is a success by construction: the errors are
// those of its contracts.
ErrorList annotationErrors(const Program<CheckedAnnotation>& merged) {
  ErrorList errors;
  for (const CheckError& found : checkErrors(merged.programContracts)) {
    errors.push_back({errorMessage(*found.error), rangeText(found.range)});
  }
  return errors;
}

ErrorList dropRepeatedErrors(const ErrorList& errors) {
  ErrorList kept;
  for (const ReportedError& error : errors) {
    if (kept.empty() || kept.back().message != error.message) kept.push_back(error);
  }
  return kept;
}

std::vector<CheckedFile> attachCheckedContracts(const CheckedContracts& checked,
                                                                          const LoadedFiles& files) {
  std::unordered_map<std::string_view, ContractPtr<CheckedAnnotation>> firstByName;
  for (const auto& contract : checked) firstByName.try_emplace(contract->contractName, contract);
  std::vector<CheckedFile> trees;
  trees.reserve(files.size());
  for (const LoadedFile& file : files) {
    CheckedContracts contracts;
    contracts.reserve(file.program->programContracts.size());
    for (const auto& contract : file.program->programContracts) contracts.push_back(firstByName.at(contract->contractName));
    trees.emplace_back(file.sourceName, share(Program<CheckedAnnotation>{file.program->programImports, std::move(contracts),
                                                                         programAnnotation(file.program->annot)}));
  }
  return trees;
}

TreeMap selectAsts(bool recurse, bool withStd, const std::vector<CheckedFile>& trees) {
  TreeMap selected;
  if (trees.empty()) return selected;
  if (!recurse) {
    selected.insert(trees.back());
    return selected;
  }
  for (std::size_t at = withStd ? 0 : 1; at < trees.size(); ++at) selected.insert(trees[at]);
  return selected;
}

// ---- Documents ----

namespace {

// Stops the program when `contract`, the one the script is made of, has no public function: its
// script would leave its last push on the stack, so anyone could spend it.
void requirePublicFunction(const Contract<CheckedAnnotation>& contract) {
  for (const auto& function : contract.contractFunctions) {
    if (function->funcVisibility == Visibility::Public) return;
  }
  fatal(messageAt(contract.annot.range.srcStart, "Contract " + contract.contractName +
                                                     " has no public function: its script could be spent by anyone"));
}

}  // namespace

JsonValue scriptDocument(const CompileResult& result, bool debug) {
  CompileResult contracts;  // the checked contracts only, not the errors and trees
  contracts.merged = result.merged;
  return takeScriptDocument(std::move(contracts), debug);
}

std::vector<OpCodePos> scriptRecords(CheckedContracts contracts, bool debug) {
  if (!contracts.empty()) requirePublicFunction(*contracts.back());
  return generateCode(std::move(contracts), debug);
}

JsonValue takeScriptDocument(CompileResult&& result, bool debug) {
  CheckedContracts contracts = result.merged->programContracts;
  result = CompileResult();
  std::vector<OpCodePos> records = scriptRecords(std::move(contracts), debug);
  return debug ? asmJson(records) : plainAsmJson(records);
}

JsonValue syntaxTreeDocument(const TreeMap& trees) {
  return astMapJson(std::vector<CheckedFile>(trees.begin(), trees.end()));
}

// ---- Output files ----

std::string outputBaseName(std::string_view sourceName) {
  std::size_t slash = sourceName.rfind('/');
  std::string_view component = slash == std::string_view::npos ? sourceName : sourceName.substr(slash + 1);
  std::size_t dot = component.rfind('.');
  return std::string(dot == std::string_view::npos ? component : component.substr(0, dot));
}

std::string outputPath(std::string_view directory, std::string_view baseName, std::string_view suffix) {
  std::string fileName(baseName);
  fileName += suffix;
  return combinePaths(directory, fileName);
}

}  // namespace tarnex
