// The contract sources of the Script-interpreter cases (tests/vm/cases) parse, so that they stay
// valid Tarnex while the program that compiles them for the interpreter is not built.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Parser.hpp"

namespace tarnex {
namespace {

TEST(VmCaseSources, EveryCaseSourceParses) {
  const std::filesystem::path casesDir = std::filesystem::path(TARNEX_SOURCE_DIR) / "tests" / "vm" / "cases";
  int sources = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(casesDir)) {
    if (entry.path().extension() != ".tarnex") continue;
    SCOPED_TRACE(entry.path().string());
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_TRUE(parseProgram(entry.path().filename().string(), text).ok());
    ++sources;
  }
  EXPECT_GT(sources, 0);
}

}  // namespace
}  // namespace tarnex
