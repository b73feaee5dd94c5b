// The contract sources of the Script-interpreter cases (tests/vm/cases) compile to a script document,
// so that they stay valid Tarnex where Node.js is missing and the interpreter does not run them. A file
// that only others import, whose last contract has no public function, has no script of its own: it
// checks clean, and making its script stops.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>

#include "driver/Compiler.hpp"
#include "helpers/FatalMessage.hpp"
#include "support/JsonValue.hpp"
#include "support/LargeStack.hpp"

namespace tarnex {
namespace {

TEST(VmCaseSources, EveryCaseSourceCompiles) {
  const std::filesystem::path casesDir = std::filesystem::path(TARNEX_SOURCE_DIR) / "tests" / "vm" / "cases";
  int sources = 0;
  int libraries = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(casesDir)) {
    if (entry.path().extension() != ".tarnex") continue;
    SCOPED_TRACE(entry.path().string());
    std::istringstream noInput;
    bool library = false;
    const std::string document = runOnLargeStack([&] {
      const CompileResult result = compileSource(entry.path().string(), CompileFlags{}, noInput);
      for (const ReportedError& error : result.errors) ADD_FAILURE() << error.message << " at " << error.context;
      if (!result.ok()) return std::string();
      const auto& functions = result.merged->programContracts.back()->contractFunctions;
      library = std::none_of(functions.begin(), functions.end(),
                             [](const auto& function) { return function->funcVisibility == Visibility::Public; });
      return library ? testutil::fatalMessage([&] { scriptDocument(result, false); })
                     : renderJson(scriptDocument(result, false));
    });
    if (library) {
      EXPECT_TRUE(document.ends_with(" has no public function: its script could be spent by anyone")) << document;
      ++libraries;
    } else {
      EXPECT_NE(document.find("OP_"), std::string::npos);
    }
    ++sources;
  }
  EXPECT_GT(sources, libraries);
}

}  // namespace
}  // namespace tarnex
