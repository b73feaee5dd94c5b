// The contract sources of the Script-interpreter cases (tests/vm/cases) compile to a script document,
// so that they stay valid Tarnex where Node.js is missing and the interpreter does not run them.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "Compiler.hpp"
#include "support/JsonValue.hpp"
#include "support/LargeStack.hpp"

namespace tarnex {
namespace {

TEST(VmCaseSources, EveryCaseSourceCompiles) {
  const std::filesystem::path casesDir = std::filesystem::path(TARNEX_SOURCE_DIR) / "tests" / "vm" / "cases";
  int sources = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(casesDir)) {
    if (entry.path().extension() != ".tarnex") continue;
    SCOPED_TRACE(entry.path().string());
    std::istringstream noInput;
    const std::string document = runOnLargeStack([&] {
      const CompileResult result = compileSource(entry.path().string(), CompileFlags{}, noInput);
      for (const ReportedError& error : result.errors) ADD_FAILURE() << error.message << " at " << error.context;
      return result.ok() ? renderJson(scriptDocument(result)) : std::string();
    });
    EXPECT_NE(document.find("OP_"), std::string::npos);
    ++sources;
  }
  EXPECT_GT(sources, 0);
}

}  // namespace
}  // namespace tarnex
