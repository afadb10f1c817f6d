// tests/shell/Folder_test.cpp: the folder utilities against a temporary folder tree.
#include "util/Folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "util/Gbk.h"

namespace {

// Runs the folder utilities on a real directory tree and the separator helpers on plain strings,
// with double-byte GBK characters in both. Each FolderTest case works below its own temporary
// root, made in SetUp and deleted with all its contents in TearDown. The FolderSeparators cases
// touch no disk.
class FolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tdv-folder-XXXXXX";
    // mkdtemp replaces the X characters in place, so the template must be a writable array and is
    // copied to root_ only afterwards.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + root_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  static bool IsDir(const std::string& p) {
    // Asks the system directly, so that checks on created folders do not depend on FolderExists,
    // which is itself under test.
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  std::string root_;
};

TEST_F(FolderTest, ExistsOnlyForFolders) {
  EXPECT_FALSE(FolderExists(""));
  EXPECT_TRUE(FolderExists(root_));  // empty folder: its "." entry counts
  EXPECT_TRUE(FolderExists(root_ + "/"));
  EXPECT_FALSE(FolderExists(root_ + "/missing"));
  std::string file = root_ + "/file";
  FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_FALSE(FolderExists(file));
}

TEST_F(FolderTest, CreatesEveryMissingLevelWithOrWithoutFinalSeparator) {
  for (const std::string& tail : {std::string("/a/b"), std::string("/c/d/")}) {
    std::string path = root_ + tail;
    std::string copy = path;
    EXPECT_TRUE(CreateFolderTree(path));
    EXPECT_EQ(path, copy);  // the caller's text is not changed
    // The first two characters are the top level, "/a" or "/c", which has to be created before the
    // level below it.
    EXPECT_TRUE(IsDir(root_ + tail.substr(0, 2)));
    EXPECT_TRUE(IsDir(root_ + tail));
  }
  EXPECT_TRUE(CreateFolderTree(root_ + "/a/b"));  // existing: true at once
  EXPECT_FALSE(CreateFolderTree(""));
}

TEST_F(FolderTest, GbkNamesWithBackslashTrailBytes) {
  // "表" is B1 ED, "\x95\x5c" has a trail byte that equals '\'; neither splits a folder name.
  std::string name = std::string("\xB1\xED") + "\x95\x5C" + "x";
  std::string path = root_ + "/" + name + "/inner/";
  ASSERT_TRUE(CreateFolderTree(path));
  EXPECT_TRUE(IsDir(root_ + "/" + name + "/inner"));
}

TEST_F(FolderTest, RelativePathIsCreatedBelowTheCurrentFolder) {
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(root_.c_str()), 0);
  bool ok = CreateFolderTree("rel/one/two");
  // The current folder belongs to the whole process, so it is restored before the result is
  // checked; otherwise a failure could leave later tests inside a folder that TearDown deletes.
  ASSERT_EQ(chdir(old), 0);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(IsDir(root_ + "/rel/one/two"));
}

TEST_F(FolderTest, FirstFailureEndsWithFalseAndKeepsWhatWasMade) {
  std::string file = root_ + "/made/blocker";
  ASSERT_TRUE(CreateFolderTree(root_ + "/made/"));
  FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  // The blocker is a regular file, so no folder can be made below it, while its parent from the
  // earlier call stays.
  EXPECT_FALSE(CreateFolderTree(file + "/below/deeper"));
  EXPECT_TRUE(IsDir(root_ + "/made"));
  EXPECT_FALSE(IsDir(file + "/below"));
}

TEST(FolderSeparators, ScanningStepsOverDoubleByteCharacters) {
  const std::string trail = std::string("\x95\x5C");  // a character ending in 0x5C
  // The bytes are 95 5C 5C 61: the 5C at index 1 belongs to the character, so the first separator
  // is at index 2.
  EXPECT_EQ(tdv::FindSeparator(trail + "\\a", '\\'), 2u);
  // Starting at 3 skips the separator at 2 and finds the one at 4.
  EXPECT_EQ(tdv::FindSeparator("ab\\c\\", '\\', 3), 4u);
  EXPECT_EQ(tdv::FindSeparator(trail, '\\'), std::string::npos);
  EXPECT_TRUE(tdv::EndsWithSeparator("C:\\out\\", '\\'));
  EXPECT_FALSE(tdv::EndsWithSeparator("C:\\out" + trail, '\\'));
  EXPECT_TRUE(tdv::EndsWithSeparator("C:\\out" + trail + "\\", '\\'));
  EXPECT_FALSE(tdv::EndsWithSeparator("", '\\'));
}

TEST(FolderSeparators, FolderPartEndsAtTheLastRealSeparator) {
  const std::string trail = std::string("\x95\x5C");  // a character ending in 0x5C
  struct Case {
    std::string path, folder;
  };
  const Case cases[] = {
      {"C:\\out\\a.txt", "C:\\out\\"},
      {"C:\\out\\", "C:\\out\\"},
      {"C:\\out" + trail, "C:\\"},  // the trail byte is no separator
      {"C:\\" + trail + "\\x", "C:\\" + trail + "\\"},
      {"name", ""},
      {"", ""},
      {"C:\\a\x81", "C:\\"},  // a lead byte at the end stands alone
  };
  for (const Case& c : cases) EXPECT_EQ(tdv::FolderPart(c.path, '\\'), c.folder) << c.path;
  // The arguments are text, length and index. A lead byte in the last position has no trail byte,
  // so it counts as one byte.
  EXPECT_EQ(tdv::GbkCharSize("a\x81", 2, 1), 1u);
  EXPECT_EQ(tdv::GbkCharSize("\x81\x40", 2, 0), 2u);
  // 0x80 and 0xFF do not start a pair, unlike 0x81 above, even though a byte follows them.
  EXPECT_EQ(tdv::GbkCharSize("\x80\x40", 2, 0), 1u);
  EXPECT_EQ(tdv::GbkCharSize("\xFF\x40", 2, 0), 1u);
}

}  // namespace
