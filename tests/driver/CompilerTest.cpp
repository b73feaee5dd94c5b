/*
 * Checks the way from a source name to loaded files, a checked compile result and the JSON
 * documents made from it. Tests of plain functions pass names or error lists straight in, while
 * the fixture's tests first write small sources to disk and then load or compile them by relative
 * name. That makes the process's current folder shared state: it is set before a test body and put
 * back after it. Loads are mostly compared as lists of source names, so one comparison covers
 * order, spelling and failure text. Loading and compiling mostly go through a large stack, because
 * nested sources and import chains can run deep.
 */
#include "driver/Compiler.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "helpers/FatalMessage.hpp"
#include "support/Fatal.hpp"
#include "support/LargeStack.hpp"

namespace tarnex {
namespace {

namespace fs = std::filesystem;

// A contract named `name`, after the given import lines.
std::string contractSource(const std::string& name, const std::vector<std::string>& imports = {}) {
  std::string text;
  for (const std::string& entry : imports) text += "import \"" + entry + "\";\n";
  return text + "contract " + name + " {\n    public function f() {\n        require(true);\n    }\n}\n";
}

// Runs each test in a fresh current folder, so source names are short relative paths.
class CompilerTest : public ::testing::Test {
 protected:
  // The process id and the test name together keep test processes that run at the same time out of
  // each other's folders.
  void SetUp() override {
    previous_ = fs::current_path();
    folder_ = fs::temp_directory_path() / ("tarnex-compiler-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A process id can come round again, so a folder left by an aborted run is cleared first.
    // Otherwise its files could satisfy an import that a test expects to be missing.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    fs::current_path(folder_);
  }
  // The current folder is restored before the delete, so the process is not left standing in a
  // folder that no longer exists.
  void TearDown() override {
    fs::current_path(previous_);
    fs::remove_all(folder_);
  }

  // Creates missing parent folders, so a test can name "src/lib.tarnex" directly. The name is
  // relative and lands in the test's own folder. Binary mode keeps bytes such as 0xFF as given,
  // and the temporary stream closes at the end of its statement, so the text is on disk before a
  // load begins.
  static void write(const std::string& name, const std::string& text) {
    fs::path path(name);
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream(name, std::ios::binary) << text;
  }

  // The source names of the loaded list, or "failure: " + the failure's text.
  static std::vector<std::string> loadedNames(const std::string& mainName, const std::string& input = "") {
    // The input stream is new for each call, so one load cannot use up the standard input of the
    // next.
    std::istringstream in(input);
    LoadResult result = runOnLargeStack([&] { return loadProgram(mainName, in); });
    // A failure becomes a list of one element, which lets a test compare success and failure with
    // the same kind of expectation.
    if (auto* failure = std::get_if<LoadFailure>(&result)) return {"failure: " + failure->text};
    std::vector<std::string> names;
    for (const LoadedFile& file : std::get<LoadedFiles>(result)) names.push_back(file.sourceName);
    return names;
  }

  // Runs the whole compile with its own input stream. Flags are given by position, recursion first
  // and the library second; by default both documents concern the main file alone.
  static CompileResult compile(const std::string& mainName, const CompileFlags& flags = {},
                               const std::string& input = "") {
    std::istringstream in(input);
    return runOnLargeStack([&] { return compileSource(mainName, flags, in); });
  }

  fs::path previous_;
  fs::path folder_;
};

using Names = std::vector<std::string>;

// ---- File names ----

TEST(CompilerPathsTest, ImportsResolveAgainstTheImportersDirectory) {
  // Each row is importer, import entry, resolved name. The importer's folder is put in front, then
  // "." parts and doubled slashes go: "src//a/main.tarnex" with ".//b/./lib.tarnex" gives
  // "src/a/b/lib.tarnex". A backslash is an ordinary character, so "C:\proj\main.tarnex" has no
  // folder part, and an empty entry in the top folder gives ".".
  const std::vector<std::tuple<std::string, std::string, std::string>> rows{
      {"main.tarnex", "lib.tarnex", "lib.tarnex"},
      {"./main.tarnex", "./lib.tarnex", "lib.tarnex"},
      {"stdin", "util/lib.tarnex", "util/lib.tarnex"},
      {"src/main.tarnex", "lib.tarnex", "src/lib.tarnex"},
      {"src//a/main.tarnex", ".//b/./lib.tarnex", "src/a/b/lib.tarnex"},
      {"main.tarnex", "", "."},
      {"/main.tarnex", "lib.tarnex", "/lib.tarnex"},
      {"src//main.tarnex", "lib.tarnex", "src/lib.tarnex"},
      {"src/main.tarnex", "C:\\lib\\x.tarnex", "src/C:\\lib\\x.tarnex"},
      {"C:\\proj\\main.tarnex", "lib.tarnex", "lib.tarnex"},
  };
  for (const auto& [importer, entry, resolved] : rows) {
    SCOPED_TRACE(importer + " imports " + entry);
    EXPECT_EQ(resolveImport(importer, entry), resolved);
  }
}

TEST(CompilerPathsTest, OutputFilesTakeTheBaseNameIntoTheOutputDirectory) {
  // The part up to the last slash goes first, then the last dot and what follows it. So
  // "demo.test.tarnex" keeps "demo.test", and the dot in "a.b/c" does no harm because it sits in
  // the folder part. ".tarnex" gives an empty name, unlike std::filesystem's stem, which would
  // keep it whole.
  const std::vector<std::pair<std::string, std::string>> bases{
      {"contracts/demo.tarnex", "demo"}, {"demo.test.tarnex", "demo.test"}, {"demo.", "demo"},
      {"Makefile", "Makefile"},          {"stdin", "stdin"},                {".tarnex", ""},
      {"dir\\demo.tarnex", "dir\\demo"}, {"dir/", ""},                      {"a.b/c", "c"},
  };
  for (const auto& [source, base] : bases) {
    SCOPED_TRACE(source);
    EXPECT_EQ(outputBaseName(source), base);
  }
  // The folder is tidied before the file name is joined on: "./out//sub/." becomes "out/sub",
  // while "." and "" add no prefix at all. A leading ".." stays, and "//data" shrinks to "/data".
  // The base name is not treated as a path, so ".." only makes the odd file name ".._asm.json".
  const std::vector<std::tuple<std::string, std::string, std::string>> paths{
      {".", "demo", "demo_asm.json"},        {"out", "demo", "out/demo_asm.json"},
      {"out/", "demo", "out/demo_asm.json"}, {"./out//sub/.", "demo", "out/sub/demo_asm.json"},
      {"../x", "demo", "../x/demo_asm.json"}, {"//data", "demo", "/data/demo_asm.json"},
      {"", "demo", "demo_asm.json"},
      // An empty or dotted base name still names a file inside the folder.
      {".", "", "_asm.json"},                {"out", "", "out/_asm.json"},
      {"out/", "", "out/_asm.json"},         {"out", ".", "out/._asm.json"},
      {"out", "..", "out/.._asm.json"},
  };
  for (const auto& [directory, base, path] : paths) {
    SCOPED_TRACE(directory + " + " + base);
    EXPECT_EQ(outputPath(directory, base, "_asm.json"), path);
  }
}

// ---- Loading ----

TEST_F(CompilerTest, LoadsTheLibraryFirstImportsDepthFirstAndTheMainFileLast) {
  write("m.tarnex", contractSource("M", {"a.tarnex", "b.tarnex"}));
  write("a.tarnex", contractSource("A", {"c.tarnex"}));
  write("b.tarnex", contractSource("B", {"c.tarnex", "a.tarnex"}));
  write("c.tarnex", contractSource("C"));
  // A file is listed once its imports are done. m goes into a, and a into c, so c comes first,
  // then a; b then finds both of its imports already loaded and follows them, and m closes the
  // list.
  EXPECT_EQ(loadedNames("m.tarnex"), (Names{"std", "c.tarnex", "a.tarnex", "b.tarnex", "m.tarnex"}));
  // The main file keeps its name as given; its imports get their resolved names.
  EXPECT_EQ(loadedNames("./c.tarnex"), (Names{"std", "./c.tarnex"}));
  write("src/main.tarnex", contractSource("Main", {"lib.tarnex", "../c.tarnex"}));
  write("src/lib.tarnex", contractSource("Lib"));
  // The ".." part is kept in the name instead of being folded away, so "../c.tarnex" from src is
  // listed as "src/../c.tarnex".
  EXPECT_EQ(loadedNames("src/main.tarnex"), (Names{"std", "src/lib.tarnex", "src/../c.tarnex", "src/main.tarnex"}));
}

TEST_F(CompilerTest, StandardInputIsTheSourceStdinAndResolvesAgainstTheCurrentFolder) {
  write("lib.tarnex", contractSource("Lib"));
  EXPECT_EQ(loadedNames("stdin", contractSource("Main", {"lib.tarnex"})), (Names{"std", "lib.tarnex", "stdin"}));
  // A source of that name on disk is not read.
  write("stdin", "not a program");
  // The file on disk holds text that does not parse, so reading it by mistake would show up as a
  // failure.
  EXPECT_EQ(loadedNames("stdin", contractSource("Main")), (Names{"std", "stdin"}));
}

TEST_F(CompilerTest, TheFirstFailureEndsTheLoad) {
  // The missing import stands before the broken one, so the broken file's syntax error must not
  // appear.
  write("main.tarnex", contractSource("Main", {"missing.tarnex", "broken.tarnex"}));
  write("broken.tarnex", "contract {");
  // Writing a file inside it is what creates the folder "dir", which is then loaded by name: a
  // folder counts as a file not found.
  write("dir/.keep", "");
  write("bad.tarnex", "contract X {\n  int\n}\n");
  write("badmain.tarnex", "contract {\n" + contractSource("Main", {"missing.tarnex"}));
  EXPECT_EQ(loadedNames("main.tarnex"), (Names{"failure: File not found: missing.tarnex"}));
  EXPECT_EQ(loadedNames("nowhere.tarnex"), (Names{"failure: File not found: nowhere.tarnex"}));
  EXPECT_EQ(loadedNames("dir"), (Names{"failure: File not found: dir"}));
  write("src/main.tarnex", contractSource("Main", {"lib.tarnex"}));
  // The message carries the resolved name, not the entry as written in the source.
  EXPECT_EQ(loadedNames("src/main.tarnex"), (Names{"failure: File not found: src/lib.tarnex"}));
  // A syntax error in the main file comes before any import is read.
  Names names = loadedNames("badmain.tarnex");
  ASSERT_EQ(names.size(), 1u);
  // Only the start is compared, which fixes the place of the error but leaves the parser's wording
  // free.
  EXPECT_TRUE(names[0].starts_with("failure: badmain.tarnex:1:10:\n")) << names[0];
  // An empty source does not parse.
  write("empty.tarnex", "");
  EXPECT_EQ(loadedNames("empty.tarnex"),
            (Names{"failure: empty.tarnex:1:1:\n  |\n1 | <empty line>\n  | ^\nunexpected end of input\n"
                   "expecting \"contract\" or \"import\"\n"}));
}

TEST_F(CompilerTest, AFileImportedAlongSeveralPathsIsLoadedOnce) {
  write("m.tarnex", contractSource("M", {"a.tarnex", "b.tarnex"}));
  write("a.tarnex", contractSource("A", {"d.tarnex"}));
  write("b.tarnex", contractSource("B", {"d.tarnex", "./d.tarnex"}));
  write("d.tarnex", contractSource("D"));
  // d is reached three times, through a, through b and as "./d.tarnex", yet it is listed once, at
  // the place of its first visit.
  EXPECT_EQ(loadedNames("m.tarnex"), (Names{"std", "d.tarnex", "a.tarnex", "b.tarnex", "m.tarnex"}));
  // Standard input, imported twice, is read once: a second read would find it empty.
  write("x.tarnex", contractSource("X", {"stdin", "y.tarnex"}));
  write("y.tarnex", contractSource("Y", {"stdin"}));
  EXPECT_EQ(loadedNames("x.tarnex", contractSource("In")), (Names{"std", "stdin", "y.tarnex", "x.tarnex"}));
}

// Files are told apart by what they are, not by how they are spelt: a `..` path, a symbolic link to
// the file and a path through a linked folder all reach one file, which keeps the first name met.
TEST_F(CompilerTest, EverySpellingOfOneFileIsThatFile) {
  write("lib.tarnex", contractSource("Lib"));
  write("sub/inner.tarnex", contractSource("Inner", {"../lib.tarnex"}));
  write("m.tarnex", contractSource("M", {"lib.tarnex", "sub/inner.tarnex"}));
  // inner's "../lib.tarnex" resolves to "sub/../lib.tarnex", which is the lib already loaded, so
  // no second entry appears. The next case swaps the imports, and the longer spelling is then met
  // first and kept.
  EXPECT_EQ(loadedNames("m.tarnex"), (Names{"std", "lib.tarnex", "sub/inner.tarnex", "m.tarnex"}));
  write("n.tarnex", contractSource("N", {"sub/inner.tarnex", "lib.tarnex"}));
  EXPECT_EQ(loadedNames("n.tarnex"), (Names{"std", "sub/../lib.tarnex", "sub/inner.tarnex", "n.tarnex"}));
  fs::create_symlink("lib.tarnex", "link.tarnex");
  write("s.tarnex", contractSource("S", {"link.tarnex", "lib.tarnex", "./link.tarnex"}));
  EXPECT_EQ(loadedNames("s.tarnex"), (Names{"std", "link.tarnex", "s.tarnex"}));
  fs::create_directory_symlink("sub", "alias");
  // "alias" leads to sub, so "alias/.." is sub's parent, where lib stands. Both alias paths thus
  // reach files that were loaded under their "sub" names.
  write("f.tarnex", contractSource("F", {"sub/inner.tarnex", "alias/inner.tarnex", "alias/../lib.tarnex"}));
  EXPECT_EQ(loadedNames("f.tarnex"), (Names{"std", "sub/../lib.tarnex", "sub/inner.tarnex", "f.tarnex"}));
  // The whole compile goes through: no contract is defined twice.
  for (const char* name : {"m.tarnex", "n.tarnex", "s.tarnex", "f.tarnex"}) {
    SCOPED_TRACE(name);
    // Loading one file twice would define its contract twice and end in a "Symbol already defined"
    // error, which a look at the names alone would not prove absent.
    CompileResult result = compile(name);
    EXPECT_TRUE(result.ok()) << (result.errors.empty() ? "" : result.errors[0].message);
  }
}

// A cycle reached through another spelling of a file in progress is a cycle, named as it was met.
TEST_F(CompilerTest, ACycleThroughAnotherSpellingIsACycle) {
  write("a.tarnex", contractSource("A", {"sub/b.tarnex"}));
  write("sub/b.tarnex", contractSource("B", {"../a.tarnex"}));
  write("m.tarnex", contractSource("M", {"a.tarnex"}));
  // The chain starts at the file that was met again, so m, which only leads into the cycle, is
  // left out.
  EXPECT_EQ(loadedNames("m.tarnex"), (Names{"failure: Import cycle: a.tarnex -> sub/b.tarnex -> sub/../a.tarnex"}));
  // Started from the other end, the names grow by resolution: a is met as "sub/../a.tarnex", so
  // its import "sub/b.tarnex" resolves against "sub/.." and becomes "sub/../sub/b.tarnex". It is
  // still the file that began the load.
  EXPECT_EQ(loadedNames("./sub/b.tarnex"),
            (Names{"failure: Import cycle: ./sub/b.tarnex -> sub/../a.tarnex -> sub/../sub/b.tarnex"}));
  // A link in another folder to a file in progress, whose imports would resolve elsewhere, is that file.
  write("lib/x.tarnex", contractSource("X", {"../other/y.tarnex"}));
  fs::create_directories("other");
  // A link's target is read relative to the link's own folder, hence the "../" that leads from
  // other to lib.
  fs::create_symlink("../lib/x.tarnex", "other/y.tarnex");
  EXPECT_EQ(loadedNames("lib/x.tarnex"), (Names{"failure: Import cycle: lib/x.tarnex -> lib/../other/y.tarnex"}));
  fs::create_directory_symlink("lib", "alias");
  // z imports itself through the linked folder, so the folder part of the path differs while the
  // file is the same.
  write("lib/z.tarnex", contractSource("Z", {"../alias/z.tarnex"}));
  EXPECT_EQ(loadedNames("lib/z.tarnex"), (Names{"failure: Import cycle: lib/z.tarnex -> lib/../alias/z.tarnex"}));
}

TEST_F(CompilerTest, AnImportCycleIsOneErrorNamingItsFiles) {
  write("self.tarnex", contractSource("S", {"self.tarnex"}));
  write("a.tarnex", contractSource("A", {"b.tarnex"}));
  write("b.tarnex", contractSource("B", {"c.tarnex"}));
  write("c.tarnex", contractSource("C", {"a.tarnex"}));
  write("m.tarnex", contractSource("M", {"a.tarnex"}));
  write("loop/x.tarnex", contractSource("X", {"../loop/x.tarnex"}));
  EXPECT_EQ(loadedNames("self.tarnex"), (Names{"failure: Import cycle: self.tarnex -> self.tarnex"}));
  EXPECT_EQ(loadedNames("./self.tarnex"), (Names{"failure: Import cycle: ./self.tarnex -> self.tarnex"}));
  EXPECT_EQ(loadedNames("m.tarnex"),
            (Names{"failure: Import cycle: a.tarnex -> b.tarnex -> c.tarnex -> a.tarnex"}));
  // Standard input takes part in cycle detection like a file, although it has no path on disk.
  EXPECT_EQ(loadedNames("stdin", contractSource("In", {"stdin"})), (Names{"failure: Import cycle: stdin -> stdin"}));
  // Another name of a file in progress, whose imports resolve against the same folder, is a cycle too.
  EXPECT_EQ(loadedNames("loop/x.tarnex"), (Names{"failure: Import cycle: loop/x.tarnex -> loop/../loop/x.tarnex"}));
  // The link points at its own folder, so "here/l.tarnex" is l itself; a load going by spelling
  // would find a longer name at each step.
  fs::create_directory_symlink(".", "here");
  write("l.tarnex", contractSource("L", {"here/l.tarnex"}));
  EXPECT_EQ(loadedNames("l.tarnex"), (Names{"failure: Import cycle: l.tarnex -> here/l.tarnex"}));
}

TEST_F(CompilerTest, TheNameStdIsReadFromDiskAndThenDroppedForTheLibrary) {
  // A source named "std" is still looked up on disk, so without such a file the import fails even
  // though the library is present.
  write("m.tarnex", contractSource("M", {"std"}));
  EXPECT_EQ(loadedNames("m.tarnex"), (Names{"failure: File not found: std"}));
  write("std", contractSource("Other", {"lib.tarnex"}));
  write("lib.tarnex", contractSource("Lib"));
  // The file "std" is read far enough for its import to be loaded, but its own contract gives way
  // to the library, which keeps first place.
  EXPECT_EQ(loadedNames("m.tarnex"), (Names{"std", "lib.tarnex", "m.tarnex"}));
  // With "std" as the main file the usual rule that the main file comes last does not show, since
  // its entry is dropped as well.
  EXPECT_EQ(loadedNames("std"), (Names{"std", "lib.tarnex"}));
}

TEST_F(CompilerTest, ImportNamesNoFileCanCarryAreNotFound) {
  // A NUL would cut the name short and a surrogate has no encoding; neither reaches the file system.
  write("a", contractSource("A"));
  // The doubled backslash writes an escape into the source, which becomes a NUL when the import
  // string is read. The file "a" exists so that a name cut at the NUL would be found, and the test
  // would fail.
  write("m.tarnex", "import \"a\\0b\";\n" + contractSource("M"));
  // The NUL is added as a counted string, because a literal converted from a character pointer
  // would end at it.
  EXPECT_EQ(loadedNames("m.tarnex"), (Names{"failure: File not found: a" + std::string(1, '\0') + "b"}));
  write("s.tarnex", "import \"a\\xD800\";\n" + contractSource("S"));
  EXPECT_EQ(loadedNames("s.tarnex"), (Names{"failure: File not found: a\xED\xA0\x80"}));
}

TEST_F(CompilerTest, ASourceThatIsNotUtf8StopsTheProgram) {
  // The text "contract A {" takes bytes 0 to 11, so the bad byte is at offset 12, as the message
  // counts from zero.
  write("bad.tarnex", "contract A {\xFF}");
  write("m.tarnex", contractSource("M", {"bad.tarnex"}));
  // Loading the bad file directly or through m gives the same message, naming the file at fault.
  // The error is thrown instead of coming back as a load failure.
  for (const char* name : {"bad.tarnex", "m.tarnex"}) {
    std::istringstream in("");
    try {
      loadProgram(name, in);
      ADD_FAILURE() << "no error for " << name;
    } catch (const FatalError& error) {
      EXPECT_EQ(std::string(error.what()), "cannot decode `bad.tarnex': not UTF-8 text (byte 12)");
    }
  }
  // 0xC3 opens a two-byte UTF-8 sequence, so input that ends there is cut short.
  std::istringstream in("\xC3");
  EXPECT_THROW(loadProgram("stdin", in), FatalError);
}

// ---- Pipeline ----

TEST(CompilerPipelineTest, DropsNeighbouringErrorsWithEqualMessages) {
  // Messages alone are compared, not ranges. The first three are one run and leave their first
  // entry; the last has the same message but stays, because the array error stands between.
  const ErrorList errors{{"Variable not in scope: x", "m:5:9:5:10"}, {"Variable not in scope: x", "m:5:1:5:11"},
                         {"Variable not in scope: x", "m:6:1:6:11"}, {"Array cannot be empty", "m:7:3:7:5"},
                         {"Variable not in scope: x", "m:8:1:8:2"}};
  EXPECT_EQ(dropRepeatedErrors(errors), (ErrorList{{"Variable not in scope: x", "m:5:9:5:10"},
                                                   {"Array cannot be empty", "m:7:3:7:5"},
                                                   {"Variable not in scope: x", "m:8:1:8:2"}}));
  EXPECT_EQ(dropRepeatedErrors({}), ErrorList{});
}

TEST_F(CompilerTest, ALoadFailureIsOneSyntaxErrorWithoutContext) {
  CompileResult result = compile("missing.tarnex", {true, true});
  // The loader's text gains the prefix "Syntax error: ", and the place stays empty. Both flags are
  // set to show that they bring no trees after a failure.
  EXPECT_EQ(result.errors, (ErrorList{{"Syntax error: File not found: missing.tarnex", ""}}));
  EXPECT_EQ(result.merged, nullptr);
  EXPECT_TRUE(result.trees.empty());
}

TEST_F(CompilerTest, SemanticErrorsComeInLoadOrderWithTheirRangesAndNoTrees) {
  // The import's contract is checked before the main file's, and the main file's name conflict with it is the
  // main contract's own error, after those of its members.
  write("lib/a.tarnex", "contract A {\n    public function f() {\n        require(x);\n    }\n}\n");
  write("m.tarnex", "import \"lib/a.tarnex\";\n"
                    "contract A {\n    public function g(int n) {\n        require(n == y);\n        require(y);\n    }\n}\n");
  CompileResult result = compile("m.tarnex", {true, true});
  EXPECT_EQ(result.errors, (ErrorList{{"Variable not in scope: x", "lib/a.tarnex:3:17:3:18"},
                                      {"Variable not in scope: y", "m.tarnex:4:22:4:23"},
                                      {"Symbol already defined: A", "m.tarnex:2:1:7:2"}}));
  EXPECT_EQ(result.merged, nullptr);
  EXPECT_TRUE(result.trees.empty());
}

TEST_F(CompilerTest, TheTreesShownFollowRecursiveAndStd) {
  write("m.tarnex", contractSource("M", {"a.tarnex"}));
  write("a.tarnex", contractSource("A"));
  struct Row {
    bool recurse;
    bool withStd;
    Names names;
  };
  // The library flag changes nothing without recursion. When shown, "std" comes after the other
  // names although it is loaded first: the trees come out in name order here, not load order.
  const std::vector<Row> rows{
      {false, false, {"m.tarnex"}},
      {false, true, {"m.tarnex"}},
      {true, false, {"a.tarnex", "m.tarnex"}},
      {true, true, {"a.tarnex", "m.tarnex", "std"}},
  };
  for (const Row& row : rows) {
    // Shows the two flags as digits, so "10" is recursion without the library.
    SCOPED_TRACE(std::to_string(row.recurse) + std::to_string(row.withStd));
    CompileResult result = compile("m.tarnex", {row.recurse, row.withStd});
    ASSERT_TRUE(result.ok());
    Names names;
    for (const auto& [name, tree] : result.trees) names.push_back(name);
    EXPECT_EQ(names, row.names);
  }
}

TEST_F(CompilerTest, TheMergedProgramHoldsEveryContractInLoadOrderUnderTheMainFilesRange) {
  write("m.tarnex", contractSource("M", {"a.tarnex"}));
  write("a.tarnex", contractSource("A"));
  CompileResult result = compile("m.tarnex", {true, false});
  ASSERT_TRUE(result.ok());
  const auto& contracts = result.merged->programContracts;
  // The library brings at least one contract, and A and M one each. The check also protects the
  // index size() - 2 below, which would wrap round on a shorter list.
  ASSERT_GE(contracts.size(), 3u);
  EXPECT_EQ(contracts[0]->contractName, "P2PKH");
  EXPECT_EQ(contracts[contracts.size() - 2]->contractName, "A");
  EXPECT_EQ(contracts.back()->contractName, "M");
  // Merging has already brought the imported contracts in, so no import entries remain here,
  // unlike in the main file's own tree below.
  EXPECT_TRUE(result.merged->programImports.empty());
  EXPECT_EQ(result.merged->annot.range.srcStart.sourceName, "m.tarnex");
  EXPECT_TRUE(result.merged->annot.result.isType());
  // Each file's tree keeps its imports and holds the checked contracts of its own names.
  const CheckedTree& main = result.trees.at("m.tarnex");
  EXPECT_EQ(main->programImports, (std::vector<std::optional<std::string>>{"a.tarnex"}));
  ASSERT_EQ(main->programContracts.size(), 1u);
  EXPECT_EQ(main->programContracts[0], contracts.back());
}

TEST_F(CompilerTest, DeepNestingEndsWithATreeOrTooDeeplyNestedAndNeverACrash) {
  const std::size_t depth = 200000;
  write("deep.tarnex", "contract D {\n    public function f() {\n        require(" + std::string(depth, '(') + "true" +
                           std::string(depth, ')') + ");\n    }\n}\n");
  // A stop names a place in the nesting on line 3; it is never a syntax error.
  auto expectStopInNesting = [](const FatalError& error) {
    std::optional<testutil::StopPlace> place = testutil::stopPlace(error.what(), "deep.tarnex", "too deeply nested");
    // Inside a lambda this leaves the lambda alone, so the rest of the test still runs.
    ASSERT_TRUE(place) << error.what();
    EXPECT_EQ(place->line, 3u);
  };
  CompileResult result;
  try {
    result = compile("deep.tarnex", {true, true});
    EXPECT_TRUE(result.ok());
  } catch (const FatalError& error) {
    expectStopInNesting(error);
  }
  // If the compile stopped, result is still the default one, so the merged program is checked
  // before a document is made from it.
  if (result.ok() && result.merged) {
    // The unary plus turns both lambdas into plain function pointers of one type, which a braced
    // list in a loop needs.
    for (auto document : {+[](const CompileResult& r) { return scriptDocument(r, false); },
                          +[](const CompileResult& r) { return syntaxTreeDocument(r.trees); }}) {
      try {
        // Building and rendering recurse through the nesting too, so they run on the large stack
        // and may stop in the same way.
        EXPECT_FALSE(runOnLargeStack([&] { return renderJson(document(result)); }).empty());
      } catch (const FatalError& error) {
        expectStopInNesting(error);
      }
    }
  }
  // A long chain of imports loads too.
  const int files = 300;
  for (int i = 0; i < files; ++i) {
    // File i imports file i + 1, and the last, chain299, imports nothing.
    write("chain" + std::to_string(i) + ".tarnex",
          contractSource("C" + std::to_string(i), i + 1 < files ? Names{"chain" + std::to_string(i + 1) + ".tarnex"} : Names{}));
  }
  Names names = loadedNames("chain0.tarnex");
  // The 300 files plus the library make 301 names. The deepest file is finished first and so
  // follows the library at index 1.
  ASSERT_EQ(names.size(), static_cast<std::size_t>(files) + 1);
  EXPECT_EQ(names[1], "chain" + std::to_string(files - 1) + ".tarnex");
}

TEST_F(CompilerTest, TheScriptDocumentIsThePlainListOrWithDebugTheRecords) {
  write("m.tarnex", "contract M {\n    public function f(int a) {\n        require(a == 1);\n    }\n}\n");
  CompileResult plain = compile("m.tarnex");
  ASSERT_TRUE(plain.ok());
  // Traced with a = 1: the stack [1] becomes [1, 1] after OP_DUP and [1, 1, 1] after OP_1;
  // OP_NUMEQUAL leaves [1, 1], and OP_NIP removes the argument under the result.
  EXPECT_EQ(renderJson(scriptDocument(plain, false)), "[\n    \"OP_DUP\",\n    \"OP_1\",\n    \"OP_NUMEQUAL\",\n    \"OP_NIP\"\n]");
  // Searching backwards from position 0 can match only at the start, so this tests a prefix
  // without fixing the records that follow.
  EXPECT_EQ(renderJson(scriptDocument(plain, true)).rfind("{\n    \"sources\": [\n        \"m.tarnex\"\n    ],\n    \"output\": [", 0), 0u);
  // The syntax-tree document holds the selected files by source name, the main file alone here.
  std::string trees = renderJson(syntaxTreeDocument(plain.trees));
  EXPECT_EQ(trees.rfind("{\n    \"m.tarnex\": {\n", 0), 0u) << trees;
  EXPECT_EQ(trees.find("\"std\""), std::string::npos);
  EXPECT_EQ(trees.back(), '}');
}

// The script of a contract without a public function would leave its last push on the stack, so
// anyone could spend it: making it stops, naming the contract. Only the compiled contract counts.
TEST_F(CompilerTest, TheScriptOfAContractWithoutAPublicFunctionStops) {
  write("keys.tarnex",
        "contract Keys {\n    static function same(int a, int b): bool {\n        return a == b;\n    }\n}\n");
  const std::string helpers = "import \"keys.tarnex\";\n\ncontract Empty {\n}\n\n";
  write("m.tarnex",
        helpers + "contract M {\n    int n;\n\n    function g(): int {\n        return this.n;\n    }\n}\n");
  for (bool debug : {false, true}) {
    SCOPED_TRACE(debug);
    // Compiled anew in each round, because the last step of the round moves the result away.
    CompileResult result = compile("m.tarnex");
    ASSERT_TRUE(result.ok());
    const std::string stop = "m.tarnex:6:1: Contract M has no public function: its script could be spent by anyone";
    EXPECT_EQ(testutil::fatalMessage([&] { scriptDocument(result, debug); }), stop);
    // The syntax-tree document is made all the same.
    EXPECT_EQ(renderJson(syntaxTreeDocument(result.trees)).rfind("{\n    \"m.tarnex\": {\n", 0), 0u);
    // Comes last because it takes the result over. It must stop with the same message as the call
    // that leaves the result in place.
    EXPECT_EQ(testutil::fatalMessage([&] { takeScriptDocument(std::move(result), debug); }), stop);
  }
  // Imported contracts and those before the compiled one need none.
  write("n.tarnex",
        helpers + "contract N {\n    public function f(int a) {\n        require(Keys.same(a, 1));\n    }\n}\n");
  CompileResult result = compile("n.tarnex");
  ASSERT_TRUE(result.ok());
  // An empty message means that nothing stopped: N has a public function, and the contracts before
  // it are not held to that rule.
  EXPECT_EQ(testutil::fatalMessage([&] { scriptDocument(result, false); }), "");
}

}  // namespace
}  // namespace tarnex
