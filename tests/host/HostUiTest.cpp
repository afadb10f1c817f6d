// tests/host/HostUiTest.cpp: the host's user-interface thread: its pump and its answers to what a
// person would answer, reached through the window layer's own functions as the dialogs reach them.
#include <commdlg.h>
#include <gtest/gtest.h>
#include <shellapi.h>
#include <shlobj.h>

#include <atomic>
#include <cstring>
#include <sstream>
#include <thread>

#include "Gbk.h"
#include "HostUi.h"

namespace {

std::atomic<int> g_received{0};

LRESULT CALLBACK CountingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_USER + 1) {
    g_received.fetch_add(1);
    return static_cast<LRESULT>(wParam) * 2;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

class HostUiTest : public ::testing::Test {
 protected:
  HostUiTest() : ui(err) {}
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(ui.Create(error)) << error;
    WNDCLASSA wc;
    std::memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = CountingProc;
    wc.lpszClassName = "HostUiTestWindow";
    RegisterClassA(&wc);
    window = CreateWindowExA(0, "HostUiTestWindow", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                             nullptr);
    ASSERT_NE(window, nullptr);
    g_received = 0;
  }
  void TearDown() override { DestroyWindow(window); }

  std::ostringstream err;
  tessel::HostUi ui;
  HWND window = nullptr;
};

TEST_F(HostUiTest, PumpCarriesOutAWorkersSentMessages) {
  ASSERT_NE(ui.MainWindow(), nullptr);
  std::atomic<bool> allAnswered{true};
  std::thread worker([&] {
    for (int i = 0; i < 50; ++i)
      if (SendMessageA(window, WM_USER + 1, static_cast<WPARAM>(i), 0) != i * 2)
        allAnswered = false;
    PostMessageA(window, WM_USER + 1, 0, 0);
  });
  // The worker blocks on each send until this thread handles it inside the pump.
  EXPECT_TRUE(ui.PumpUntil([] { return g_received.load() == 51; }, 20000));
  worker.join();
  EXPECT_TRUE(allAnswered.load());
}

TEST_F(HostUiTest, PumpGivesUpAfterItsTimeout) {
  EXPECT_FALSE(ui.PumpUntil([] { return false; }, 120));
  bool checked = false;
  EXPECT_TRUE(ui.PumpUntil([&] { return checked = true; }, 0));
  EXPECT_TRUE(checked);
}

TEST_F(HostUiTest, MessageBoxesArePrintedAndAnsweredOk) {
  int answer = 0;
  // From a worker, as the analysis run shows its message boxes.
  std::thread worker(
      [&] { answer = MessageBoxA(window, tdvtest::Gbk("输入的股票无效").c_str(), "", MB_OK); });
  worker.join();
  EXPECT_EQ(answer, IDOK);
  EXPECT_EQ(ui.MessageBoxCount(), 1);
  // Kept for the user-interface thread to print: nothing written from the worker.
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(ui.TakeNotes(), std::vector<std::string>{"message: 输入的股票无效"});
  EXPECT_TRUE(ui.TakeNotes().empty());
  // A question (the save dialog's replace prompt) is answered yes and is no message of the run.
  EXPECT_EQ(MessageBoxA(window, "replace?", "t", MB_YESNO), IDYES);
  EXPECT_EQ(ui.MessageBoxCount(), 1);
  EXPECT_EQ(ui.TakeNotes(), std::vector<std::string>{"question: replace? -> yes"});
}

TEST(HostUiNotes, NotesNotTakenArePrintedWhenTheHostUiGoes) {
  std::ostringstream err;
  {
    tessel::HostUi ui(err);
    std::string error;
    ASSERT_TRUE(ui.Create(error)) << error;
    MessageBoxA(ui.MainWindow(), "late", "", MB_OK);
  }
  EXPECT_EQ(err.str(), "message: late\n");
}

TEST_F(HostUiTest, SaveFileDialogTakesTheAnswerOrCancels) {
  char file[260] = {0};
  OPENFILENAMEA ofn;
  std::memset(&ofn, 0, sizeof ofn);
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = window;
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrDefExt = "xls";
  ofn.Flags = OFN_HIDEREADONLY;
  EXPECT_FALSE(GetSaveFileNameA(&ofn));  // no answer set: cancel
  std::string path = ::testing::TempDir() + "host_ui_res";
  ui.SetSaveFileAnswer(path);
  ASSERT_TRUE(GetSaveFileNameA(&ofn));
  EXPECT_EQ(std::string(file), path + ".xls");  // the layer adds the default extension
  EXPECT_EQ(ui.SaveFileAsked(), 2);
  ui.SetSaveFileAnswer(std::string(300, 'x'));  // longer than the dialog's buffer: cancel
  EXPECT_FALSE(GetSaveFileNameA(&ofn));
  std::vector<std::string> notes = ui.TakeNotes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("too long"), std::string::npos);
}

TEST_F(HostUiTest, FolderBrowserAndOpeningAFolder) {
  BROWSEINFOA info;
  std::memset(&info, 0, sizeof info);
  info.hwndOwner = window;
  info.ulFlags = BIF_RETURNONLYFSDIRS;
  EXPECT_EQ(SHBrowseForFolderA(&info), nullptr);  // no answer: cancel
  ui.SetFolderAnswer("/tmp/chosen");
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderA(&info);
  ASSERT_NE(chosen, nullptr);
  char path[MAX_PATH] = {0};
  ASSERT_TRUE(SHGetPathFromIDListA(chosen, path));
  EXPECT_STREQ(path, "/tmp/chosen");
  CoTaskMemFree(chosen);

  ShellExecuteA(window, "open", "/tmp/chosen/", nullptr, nullptr, SW_SHOWNORMAL);
  EXPECT_EQ(ui.OpenedFolders(), std::vector<std::string>{"/tmp/chosen/"});
}

}  // namespace
