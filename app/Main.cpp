// tarnexc: parses the command line, then prints the version line or compiles one source. A compile
// runs on a thread with a large stack; it prints the compile errors (exit status 1), or writes each
// requested document once it is built whole and prints a notice for it. A run that ends
// abnormally flushes standard output and prints "tarnexc: " + the reason on standard error (status 1).
// Memory that one stage frees stays with the process for the next (support/ProgramAllocator.hpp).

#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "Cli.hpp"
#include "driver/Compiler.hpp"
#include "support/Fatal.hpp"
#include "support/Files.hpp"
#include "support/JsonValue.hpp"
#include "support/ProgramAllocator.hpp"

namespace tarnex {

// The version and the source revision of this build, generated when the program is built.
extern const std::string_view buildVersion;
extern const std::string_view buildRevision;

namespace {

constexpr int failureStatus = 1;

// "Version: 0.1.0+commit." and the first seven characters of the revision.
std::string versionText() {
  return "Version: " + std::string(buildVersion) + "+commit." + std::string(buildRevision.substr(0, 7));
}

// Each error as "Error: " + context, its message, then an empty line.
void reportErrors(const ErrorList& errors) {
  for (const ReportedError& error : errors) std::cout << "Error: " << error.context << '\n' << error.message << "\n\n";
}

// Prints `document` into the file `path`, then the notice `label` + " written to `" + path + "`".
// The text goes straight into a temporary file beside `path` that replaces it once complete: the
// syntax-tree document of a deeply nested source is far larger than its tree.
void writeDocument(const std::string& path, const JsonValue& document, std::string_view label) {
  replaceFileContent(path, [&document](TextSink& sink) { renderJson(document, sink); });
  std::cout << label << " written to `" << path << "`\n";
}

// The `compile` sub-command; the status it ends with.
int runCompile(const Compile& options) {
  const std::string sourceName = options.cSource.value_or("stdin");
  CompileResult result = compileSource(sourceName, {options.cRecurse, options.cStd}, std::cin);
  if (!result.ok()) {
    reportErrors(result.errors);
    return failureStatus;
  }
  const std::string baseName = outputBaseName(sourceName);
  if (options.cAsm) {
    // Without a syntax-tree document to write, the trees go once they are lowered.
    JsonValue document = options.cAst ? scriptDocument(result, options.cDebug)
                                      : takeScriptDocument(std::move(result), options.cDebug);
    writeDocument(outputPath(options.cDest, baseName, "_asm.json"), document, "ASM");
  }
  if (options.cAst) {
    JsonValue document = syntaxTreeDocument(result.trees);
    writeDocument(outputPath(options.cDest, baseName, "_ast.json"), document, "AST");
  }
  if (!options.cAsm && !options.cAst) {
    std::cout << "Compile succeeded, but no output requested. Did you forget --asm and/or --ast option?\n";
  }
  return 0;
}

// Ends an abnormal run: what stands on standard output first, then the reason on standard error.
int endAbnormally(std::string_view reason) {
  std::cout.flush();
  std::cerr << "tarnexc: " << reason << '\n';
  return failureStatus;
}

// The name the program was invoked by: the last "/" component of `argv0`.
std::string programName(const char* argv0) {
  std::string_view name = argv0 != nullptr && *argv0 != '\0' ? argv0 : "tarnexc";
  std::size_t slash = name.rfind('/');
  return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

int run(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto parsed = parseOptions(programName(argc > 0 ? argv[0] : nullptr), args);
  if (auto* exit = std::get_if<CommandLineExit>(&parsed)) {
    (exit->toStandardError ? std::cerr : std::cout) << exit->text;
    return exit->status;
  }
  const Options& options = std::get<Options>(parsed);
  if (std::holds_alternative<Version>(options)) {
    std::cout << versionText() << '\n';
    return 0;
  }
  try {
    return runStages([&] { return runCompile(std::get<Compile>(options)); });
  } catch (const FatalError& error) {
    return endAbnormally(error.what());
  } catch (const std::bad_alloc&) {
    return endAbnormally("out of memory");
  } catch (const std::exception& error) {
    return endAbnormally(error.what());
  }
}

}  // namespace

}  // namespace tarnex

int main(int argc, char** argv) { return tarnex::run(argc, argv); }
