// tests/posix/CommonDialogsTest.cpp: message boxes, the save-file dialog, the folder browser and
// opening a folder, answered by a host handler (or by nobody).
#include <windows.h>
#include <commdlg.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Gbk.h"
#include "tesselwin.h"
#include "ui/CommonDialogs.h"

using tdvtest::Gbk;

namespace {

// What the host was asked, and what it answers.
struct HostScript {
  std::vector<std::string> boxes;
  std::vector<UINT> boxTypes;
  int boxAnswer = IDOK;
  bool saveChosen = true;
  std::string saveAnswer;
  std::string saveTitle, saveFilter, saveDefExt, savePreset;
  DWORD saveFlags = 0, saveFilterIndex = 0;
  bool folderChosen = true;
  std::string folderAnswer, folderTitle;
  std::vector<std::string> opened;
  int openShow = -1;
};

// Stands in for the host's message box. The text and type are appended before the scripted
// boxAnswer goes back, so a test sets boxAnswer before the call and reads the question afterwards.
int Box(void* c, HWND, const char* text, const char*, UINT type) {
  HostScript* s = static_cast<HostScript*>(c);
  s->boxes.push_back(text);
  s->boxTypes.push_back(type);
  return s->boxAnswer;
}

// Plays the user in the save dialog. It first copies what the caller put into the structure, then
// either cancels or types saveAnswer into the caller's buffer.
BOOL Save(void* c, OPENFILENAMEA* ofn) {
  HostScript* s = static_cast<HostScript*>(c);
  s->saveTitle = ofn->lpstrTitle ? ofn->lpstrTitle : "";
  s->saveFilter.clear();
  const char* f = ofn->lpstrFilter;
  while (f && *f) {  // pairs of zero-terminated texts, ended by an empty one
    s->saveFilter += f;
    s->saveFilter += '|';
    // Skips the text and its terminator. The kFilter of these tests therefore becomes "Text
    // Files(*.xls)|*.xls|All Files(*.*)|*.*|", which can be compared as one ordinary string.
    f += strlen(f) + 1;
  }
  s->saveDefExt = ofn->lpstrDefExt ? ofn->lpstrDefExt : "";
  // The preset has to be read here, because the answer is written into the same buffer below.
  s->savePreset = ofn->lpstrFile;
  s->saveFlags = ofn->Flags;
  s->saveFilterIndex = ofn->nFilterIndex;
  // A cancel returns before the buffer is touched, as a real dialog leaves it without a choice.
  if (!s->saveChosen) return FALSE;
  snprintf(ofn->lpstrFile, ofn->nMaxFile, "%s", s->saveAnswer.c_str());
  return TRUE;
}

int Browse(void* c, HWND, const char* title, char* path, size_t size) {
  HostScript* s = static_cast<HostScript*>(c);
  s->folderTitle = title;
  if (!s->folderChosen) return 0;
  snprintf(path, size, "%s", s->folderAnswer.c_str());
  return 1;
}

void Open(void* c, HWND, const char* operation, const char* file, const char*, const char*,
          int show) {
  HostScript* s = static_cast<HostScript*>(c);
  s->opened.push_back(std::string(operation) + ":" + file);
  s->openShow = show;
}

class CommonDialogsTest : public ::testing::Test {
 protected:
  // Routes the four host calls to the functions above, with m_host as their context. They read
  // m_host at the moment of each call, so a test may change its answers after installing.
  void Install() {
    TwHostHandler h = {};
    h.context = &m_host;
    h.messageBox = Box;
    h.getSaveFileName = Save;
    h.browseForFolder = Browse;
    h.shellExecute = Open;
    TwSetHostHandler(&h);
  }
  // The handler must be removed here, since its context points into this fixture object, which is
  // gone once the test ends.
  void TearDown() override {
    TwSetHostHandler(nullptr);
    for (const std::string& f : m_files) unlink(f.c_str());
  }
  std::string TempDir() {
    // mkdtemp overwrites the six X in place, so this has to be a writable array. The return value
    // is a std::string copy that outlives it.
    char dir[] = "/tmp/twdlgXXXXXX";
    EXPECT_NE(mkdtemp(dir), nullptr);
    return dir;
  }
  HostScript m_host;
  std::vector<std::string> m_files;
};

// The explicit length keeps the embedded zeros, at which the constructor would otherwise stop. The
// four texts with their zeros take 18 + 6 + 15 + 4 = 43 bytes, and the string's own terminator
// supplies the empty text that ends the list.
const std::string kFilter("Text Files(*.xls)\0*.xls\0All Files(*.*)\0*.*\0", 43);

TEST_F(CommonDialogsTest, WithoutAHandlerBoxesTakeTheirFirstButtonAndChoosersCancel) {
  struct Case {
    UINT type;
    int answer;
  } cases[] = {{MB_OK, IDOK},
               {MB_OKCANCEL, IDOK},
               {MB_YESNO | MB_ICONWARNING, IDYES},
               {MB_YESNOCANCEL, IDYES},
               {MB_RETRYCANCEL, IDRETRY}};
  for (const Case& c : cases) EXPECT_EQ(MessageBoxA(NULL, "t", "c", c.type), c.answer) << c.type;
  // A marker value, so that a chooser which writes to the path although it reports a cancel is
  // noticed.
  std::string path = "unchanged";
  EXPECT_FALSE(SaveFileDialog(NULL, "title", kFilter, "xls", &path));
  EXPECT_FALSE(BrowseForFolder(NULL, "title", &path));
  EXPECT_EQ(path, "unchanged");
  EXPECT_TRUE(ShellOpenFolder(NULL, "/tmp/"));
}

TEST_F(CommonDialogsTest, MessageBoxReachesTheHost) {
  Install();
  ShowMessageBox(NULL, Gbk("输入的股票无效"));
  ASSERT_EQ(m_host.boxes.size(), 1u);
  EXPECT_EQ(m_host.boxes[0], Gbk("输入的股票无效"));
  EXPECT_EQ(m_host.boxTypes[0], static_cast<UINT>(MB_OK));
}

TEST_F(CommonDialogsTest, SaveDialogAddsTheDefaultExtension) {
  Install();
  std::string dir = TempDir();
  struct Case {
    std::string answer, expected;
  } cases[] = {
      {dir + "/res", dir + "/res.xls"},
      {dir + "/res.txt", dir + "/res.txt"},
      {dir + "/res.", dir + "/res."},
      {dir + "/a.b/res", dir + "/a.b/res.xls"},  // a dot in a folder name is no extension
      {dir + Gbk("/结果"), dir + Gbk("/结果.xls")},
      // A double-byte character whose second byte is '\\' is part of the name.
      {dir + "/\xB5\x5C", dir + "/\xB5\x5C.xls"},
  };
  for (const Case& c : cases) {
    // Each case is answered through the same installed handler. The extension is judged on the
    // last path component: "/res" gains ".xls", while "/res.txt" and even the bare dot of "/res."
    // stay as typed.
    m_host.saveAnswer = c.answer;
    std::string path;
    ASSERT_TRUE(SaveFileDialog(NULL, Gbk("我的文件保存对话框"), kFilter, "xls", &path)) << c.answer;
    EXPECT_EQ(path, c.expected);
  }
  EXPECT_EQ(m_host.saveTitle, Gbk("我的文件保存对话框"));
  EXPECT_EQ(m_host.saveFilter, "Text Files(*.xls)|*.xls|All Files(*.*)|*.*|");
  EXPECT_EQ(m_host.saveFilterIndex, 1u);
  EXPECT_EQ(m_host.saveDefExt, "xls");
  EXPECT_EQ(m_host.savePreset, "");
  EXPECT_EQ(m_host.saveFlags, static_cast<DWORD>(OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY));
  EXPECT_TRUE(m_host.boxes.empty());  // none of them existed
  // Works only on an empty folder, which holds because the dialog merely returns a name and
  // creates no file.
  rmdir(dir.c_str());
}

// An answer can be confirmed by the host and still be refused. The long name is 5 + (MAX_PATH - 7)
// = MAX_PATH - 2 characters, which fits with its terminator, but ".xls" would bring it to MAX_PATH
// + 2.
TEST_F(CommonDialogsTest, SaveDialogRefusesWhatIsNoFileName) {
  Install();
  struct Case {
    const char* name;
    std::string answer;
  } cases[] = {
      {"a folder", "/tmp/"},
      {"an empty answer", ""},
      {"no room for the extension", "/tmp/" + std::string(MAX_PATH - 7, 'n')},
  };
  for (const Case& c : cases) {
    m_host.saveAnswer = c.answer;
    std::string path = "before";
    EXPECT_FALSE(SaveFileDialog(NULL, "t", kFilter, "xls", &path)) << c.name;
    EXPECT_EQ(path, "before") << c.name;
  }
}

TEST_F(CommonDialogsTest, SaveDialogCancelLeavesThePath) {
  Install();
  m_host.saveChosen = false;
  std::string path = "before";
  EXPECT_FALSE(SaveFileDialog(NULL, "t", kFilter, "xls", &path));
  EXPECT_EQ(path, "before");
}

TEST_F(CommonDialogsTest, ReplacingAnExistingFileIsAskedFirst) {
  Install();
  std::string dir = TempDir();
  std::string file = dir + "/res.xls";
  FILE* f = fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  // Registered for TearDown so that the file is also removed when an ASSERT below leaves the test
  // early.
  m_files.push_back(file);
  m_host.saveAnswer = dir + "/res";  // becomes res.xls, which exists

  // Answering No must count as a cancel: the function returns false although the host itself
  // reported a chosen file.
  m_host.boxAnswer = IDNO;
  std::string path;
  EXPECT_FALSE(SaveFileDialog(NULL, "t", kFilter, "xls", &path));
  ASSERT_EQ(m_host.boxes.size(), 1u);
  // The mask drops icon and default-button bits, so the test fixes only which buttons are offered.
  EXPECT_EQ(m_host.boxTypes[0] & MB_TYPEMASK, static_cast<UINT>(MB_YESNO));
  // Position 0 means the question starts with the full path including the added ".xls", so the
  // user is asked about the file that would really be replaced.
  EXPECT_EQ(m_host.boxes[0].find(file), 0u);

  m_host.boxAnswer = IDYES;
  EXPECT_TRUE(SaveFileDialog(NULL, "t", kFilter, "xls", &path));
  EXPECT_EQ(path, file);
  // The boxes accumulate over both calls: one question for the No and one for the Yes.
  EXPECT_EQ(m_host.boxes.size(), 2u);
  // The file has to go before its folder can be removed. TearDown's second unlink then finds
  // nothing and fails harmlessly.
  unlink(file.c_str());
  rmdir(dir.c_str());
}

TEST_F(CommonDialogsTest, FolderBrowserGivesThePathOrNothing) {
  Install();
  m_host.folderAnswer = Gbk("/home/用户/导出");
  std::string path;
  ASSERT_TRUE(BrowseForFolder(NULL, Gbk("请选择保存文件的位置"), &path));
  EXPECT_EQ(path, Gbk("/home/用户/导出"));
  EXPECT_EQ(m_host.folderTitle, Gbk("请选择保存文件的位置"));
  m_host.folderChosen = false;
  // Overwrites the earlier success, so the cancelled call is checked against a value that it could
  // not have produced.
  path = "kept";
  EXPECT_FALSE(BrowseForFolder(NULL, "t", &path));
  EXPECT_EQ(path, "kept");
}

TEST_F(CommonDialogsTest, OpeningAFolderIsReported) {
  Install();
  EXPECT_TRUE(ShellOpenFolder(NULL, "/data/Zivived/DataOutPut/"));
  ASSERT_EQ(m_host.opened.size(), 1u);
  EXPECT_EQ(m_host.opened[0], "open:/data/Zivived/DataOutPut/");
  // openShow starts at -1, so this value can only have come from the call.
  EXPECT_EQ(m_host.openShow, SW_SHOWNORMAL);
}

}  // namespace
