/*
 * Exercises reading and replacing files on the real file system, inside a folder that the fixture
 * makes for each test. The tests look at more than content: permission bits, links that must stay
 * links, and the number of directory entries, which reveals a temporary file left behind. Failures
 * are expected as FatalError, and for replacements the message must name the path the caller
 * passed.
 */
#include "support/Files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/Fatal.hpp"

namespace tarnex {
namespace {

namespace fs = std::filesystem;

// A fresh folder for one test, removed afterwards.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests running in parallel processes out of each other's
    // folders.
    folder_ = fs::temp_directory_path() / ("tarnex-files-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run with the same process id may have left; a missing folder is no
    // error here.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string path(const std::string& name) const { return (folder_ / name).string(); }
  // Counts direct entries only, so files inside subfolders need a count of their own.
  std::size_t entryCount() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()));
  }

  fs::path folder_;
};

TEST_F(FilesTest, ExistenceMeansAnEntryThatIsNoDirectory) {
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before it is examined.
  std::ofstream(path("a.txt")) << "x";
  fs::create_directory(path("sub"));
  EXPECT_TRUE(isExistingNonDirectory(path("a.txt")));
  EXPECT_FALSE(isExistingNonDirectory(path("sub")));
  EXPECT_FALSE(isExistingNonDirectory(path("missing")));
  EXPECT_FALSE(isExistingNonDirectory(""));
  // The name with a NUL byte is not the file its first part names.
  EXPECT_FALSE(isExistingNonDirectory(path("a.txt") + std::string(1, '\0') + "b"));
}

TEST_F(FilesTest, ReadsWholeFilesAndStreamsByteForByte) {
  // The explicit length 11 keeps the NUL and the "tail" after it; without it the string would end
  // at the NUL.
  const std::string content = std::string("line\r\n\0tail", 11) + std::string(200000, 'z');
  std::ofstream(path("a.bin"), std::ios::binary) << content;
  EXPECT_EQ(readWholeFile(path("a.bin")), content);
  std::istringstream in(content);
  EXPECT_EQ(readWholeStream(in, "input"), content);
  std::istringstream empty("");
  EXPECT_EQ(readWholeStream(empty, "input"), "");
  EXPECT_THROW(readWholeFile(path("missing")), FatalError);
}

TEST_F(FilesTest, ReplacingWritesTheWholeTextAndKeepsPermissions) {
  replaceFileContent(path("out.json"), "[]");
  EXPECT_EQ(readWholeFile(path("out.json")), "[]");
  ::chmod(path("out.json").c_str(), 0640);
  replaceFileContent(path("out.json"), "[\n    \"OP_DUP\"\n]");
  EXPECT_EQ(readWholeFile(path("out.json")), "[\n    \"OP_DUP\"\n]");
  struct stat info {};
  ASSERT_EQ(::stat(path("out.json").c_str(), &info), 0);
  // The mask drops the file-type bits of st_mode and leaves the permissions to compare.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(entryCount(), 1u);  // no temporary file left behind
}

TEST_F(FilesTest, AFailedReplaceNamesThePathAndLeavesNothingBehind) {
  fs::create_directory(path("dir"));
  std::ofstream(path("plain")) << "keep";
  // Three different obstacles: the parent folder is missing, the target is itself a directory, and
  // the parent is a plain file.
  for (const std::string& target : {path("missing/out.json"), path("dir"), path("plain/out.json")}) {
    SCOPED_TRACE(target);
    try {
      replaceFileContent(target, "text");
      ADD_FAILURE() << "no error";
    } catch (const FatalError& error) {
      // Includes the closing quote and colon, so the full path must appear with the reason after
      // it.
      EXPECT_NE(std::string(error.what()).find("cannot write `" + target + "': "), std::string::npos) << error.what();
    }
  }
  EXPECT_EQ(entryCount(), 2u);
  EXPECT_FALSE(fs::exists(path("missing")));
  EXPECT_EQ(readWholeFile(path("plain")), "keep");
}

TEST_F(FilesTest, ATextWrittenInPiecesReplacesTheFileOnlyWhenItsProducerFinishes) {
  replaceFileContent(path("out.json"), "old");
  replaceFileContent(path("out.json"), [](TextSink& sink) {
    sink.write("[");
    // 3 << 20 is 3145728 blanks, which with the two brackets gives the 3145730 bytes checked again
    // after the failed write.
    sink.write(std::string(3 << 20, ' '));
    sink.write("]");
  });
  EXPECT_EQ(readWholeFile(path("out.json")), "[" + std::string(3 << 20, ' ') + "]");
  // A producer that stops half-way leaves the earlier content and no temporary file.
  EXPECT_THROW(replaceFileContent(path("out.json"),
                                  [](TextSink& sink) {
                                    sink.write("partial");
                                    fatal("stopped");
                                  }),
               FatalError);
  EXPECT_EQ(readWholeFile(path("out.json")).size(), (3u << 20) + 2);
  EXPECT_EQ(entryCount(), 1u);
}

TEST_F(FilesTest, ALinkIsWrittenThroughAndStaysALink) {
  fs::create_directory(path("real"));
  std::ofstream(path("real/doc.json")) << "old";
  ::chmod(path("real/doc.json").c_str(), 0640);
  // A relative link is read from its own folder; a chain of links is followed to its end.
  fs::create_symlink("real/doc.json", path("relative.json"));
  // This makes a chain: absolute.json leads to relative.json, which leads to real/doc.json.
  fs::create_symlink(path("relative.json"), path("absolute.json"));
  for (const std::string& link : {path("relative.json"), path("absolute.json")}) {
    SCOPED_TRACE(link);
    // The text contains the link's own path, so the second round cannot pass on content left by
    // the first.
    replaceFileContent(link, "new " + link);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readWholeFile(path("real/doc.json")), "new " + link);
  }
  struct stat info {};
  ASSERT_EQ(::stat(path("real/doc.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  // A temporary file made beside the link's target would land in this subfolder, which
  // entryCount() does not look into.
  EXPECT_EQ(std::distance(fs::directory_iterator(path("real")), fs::directory_iterator()), 1);
  // A link to nothing yet makes the file it names.
  fs::create_symlink("real/made.json", path("dangling.json"));
  replaceFileContent(path("dangling.json"), "made");
  EXPECT_TRUE(fs::is_symlink(path("dangling.json")));
  EXPECT_EQ(readWholeFile(path("real/made.json")), "made");
}

TEST_F(FilesTest, ALinkLoopIsAFailureThatNamesThePath) {
  fs::create_symlink("b.json", path("a.json"));
  fs::create_symlink("a.json", path("b.json"));
  try {
    replaceFileContent(path("a.json"), "text");
    ADD_FAILURE() << "no error";
  } catch (const FatalError& error) {
    EXPECT_NE(std::string(error.what()).find("cannot write `" + path("a.json") + "': "), std::string::npos);
  }
  // Only the two links remain.
  EXPECT_EQ(entryCount(), 2u);
}

TEST_F(FilesTest, AFolderThatTakesNoNewFileHasItsWritableFileRewrittenInPlace) {
  if (::geteuid() == 0) GTEST_SKIP() << "folder permissions do not bind the superuser";
  fs::create_directory(path("locked"));
  std::ofstream(path("locked/doc.json")) << "old";
  std::ofstream(path("locked/fixed.json")) << "old";
  ::chmod(path("locked/fixed.json").c_str(), 0444);
  ::chmod(path("locked").c_str(), 0555);
  // The folder's mode 0555 forbids new entries, so no temporary file can be made there, but
  // doc.json itself is still writable. fixed.json has mode 0444 and absent.json would need a new
  // entry, so both of those fail.
  replaceFileContent(path("locked/doc.json"), "new");
  EXPECT_EQ(readWholeFile(path("locked/doc.json")), "new");
  EXPECT_THROW(replaceFileContent(path("locked/fixed.json"), "new"), FatalError);
  EXPECT_THROW(replaceFileContent(path("locked/absent.json"), "new"), FatalError);
  EXPECT_EQ(readWholeFile(path("locked/fixed.json")), "old");
  ::chmod(path("locked").c_str(), 0755);
  // The folder is writable again by now, which TearDown needs in order to delete its entries; the
  // two are doc.json and fixed.json.
  EXPECT_EQ(std::distance(fs::directory_iterator(path("locked")), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace tarnex
