// tests/wine/DialogsTest.cpp
// Both dialogs of the module as real Win32 reports them: the module loaded by the host's
// session over a market bundle, the windows made by the system from the module's templates.
// Every control's class, text, visibility and enabled state after opening, during a run and
// after it. Run under Wine: tdv_wine_dialog_tests.exe --market-dir DIR (a market bundle).
// With TDV_SHOT_DIR set, each state is also held on screen for a screenshot (see shots.sh).
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DialogDriver.h"
#include "HostPaths.h"
#include "HostUi.h"
#include "PluginSession.h"
#include "market/Bundle.h"
#include "resource.h"
#include "services/HostServices.h"
#include "services/TextCodec.h"
#include "win/CommandMenu.h"

namespace tessel {
namespace {

std::string g_marketDir;

// One host for every test: the market, the services, the main window and the plug-in.
struct Host {
  Market market;
  std::string hostDir;
  std::unique_ptr<HostServices> services;
  std::unique_ptr<HostUi> ui;
  std::unique_ptr<PluginSession> session;
  std::string error;
};
Host* g_host = nullptr;

class HostEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_host = new Host;
    BundleError bundleError;
    ASSERT_TRUE(ReadBundle(g_marketDir, g_host->market, bundleError)) << bundleError.Text();
    char cwd[MAX_PATH] = {0};
    GetCurrentDirectoryA(sizeof cwd, cwd);
    g_host->hostDir = WithTrailingSeparator(cwd) + "dialogs-host\\";
    ASSERT_TRUE(MakeFolders(g_host->hostDir, g_host->error)) << g_host->error;
    g_host->services = std::make_unique<HostServices>(g_host->market, g_host->hostDir);
    g_host->ui = std::make_unique<HostUi>(std::cerr);
    ASSERT_TRUE(g_host->ui->Create(g_host->error)) << g_host->error;
    g_host->services->SetMainWindow(g_host->ui->MainWindow());
    g_host->session = std::make_unique<PluginSession>();
    ASSERT_TRUE(g_host->session->Load(DefaultModulePath(), g_host->error) &&
                g_host->session->Begin(*g_host->services, g_host->error))
        << g_host->error;
    ASSERT_TRUE(AttachCommandMenu(g_host->ui->MainWindow(), *g_host->session));
  }
  void TearDown() override {
    if (!g_host) return;
    if (g_host->ui) DetachCommandMenu(g_host->ui->MainWindow());
    g_host->session.reset();
    g_host->ui.reset();
    g_host->services.reset();
    delete g_host;
    g_host = nullptr;
  }
};

std::string Gbk(const char* utf8) { return Utf8ToGbk(utf8); }

std::string ClassName(HWND window) {
  char name[64] = {0};
  GetClassNameA(window, name, sizeof name);
  return name;
}

uint32_t LatestTradingDay() {
  uint32_t latest = 0;
  for (uint32_t d : g_host->market.tradingDays) latest = d > latest ? d : latest;
  return latest;
}

// Holds the dialog on screen while shots.sh takes its picture: writes NAME.ready with the
// window's rectangle and waits for NAME.done. The thread handles no message meanwhile, so a
// run stays where it is (its worker waits for its next control update).
// With also, the picture takes in that window too, as it lies over or beside the dialog.
void Shot(HWND dialog, const char* name, HWND also = nullptr) {
  const char* dir = std::getenv("TDV_SHOT_DIR");
  if (!dir || !*dir) return;
  // In front of any other window (the file browser an export opened), without taking focus.
  if (!also)
    SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  RedrawWindow(dialog, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  GdiFlush();
  RECT r, other;
  GetWindowRect(dialog, &r);
  if (also && GetWindowRect(also, &other)) UnionRect(&r, &r, &other);
  std::string base = WithTrailingSeparator(dir) + name;
  {
    std::ofstream ready(base + ".ready.tmp");
    ready << (r.right - r.left) << "x" << (r.bottom - r.top) << "+" << r.left << "+" << r.top
          << "\n";
  }
  MoveFileA((base + ".ready.tmp").c_str(), (base + ".ready").c_str());
  // The wait takes no message (a sent one would let a run go on) but puts the drawing on the
  // screen, which a plain sleep does not.
  for (int i = 0;
       i < 600 && GetFileAttributesA((base + ".done").c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, 0);
  if (!also)
    SetWindowPos(dialog, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// Handles this thread's messages one at a time until done() holds (at most timeoutMs), so that
// a run's first progress step can be seen before its end message, which comes after it.
bool PumpOneByOne(const std::function<bool()>& done, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > timeoutMs) return false;
    MSG msg;
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    } else {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
  }
  return true;
}

// Pumps until done() holds, at most 120 s.
bool PumpUntil(const std::function<bool()>& done) {
  return g_host->ui->PumpUntil(done, 120000, 20);
}

// What Windows reports for one control.
struct ControlState {
  int id;
  const char* cls;   // window class, as GetClassName gives it
  const char* text;  // UTF-8; nullptr: not compared
  bool shown;
  bool enabled;
};

void ExpectControls(HWND dialog, const std::vector<ControlState>& table, const char* state) {
  for (const ControlState& c : table) {
    SCOPED_TRACE(std::string(state) + ", control " + std::to_string(c.id));
    HWND control = GetDlgItem(dialog, c.id);
    ASSERT_NE(control, nullptr);
    EXPECT_STREQ(ClassName(control).c_str(), c.cls);
    if (c.text) {
      EXPECT_EQ(GbkToUtf8Lossy(WindowText(control)), c.text);
    }
    EXPECT_EQ(IsWindowVisible(control) != FALSE, c.shown);
    EXPECT_EQ(IsWindowEnabled(control) != FALSE, c.enabled);
  }
}

// The client area in pixels against the template's size in dialog units.
void ExpectTemplateSize(HWND dialog, int width, int height) {
  RECT units = {0, 0, width, height};
  ASSERT_TRUE(MapDialogRect(dialog, &units));
  RECT client;
  GetClientRect(dialog, &client);
  EXPECT_EQ(client.right, units.right);
  EXPECT_EQ(client.bottom, units.bottom);
}

HWND OpenCommand(int32_t command, const char* title) {
  HostCommandItem* item = g_host->session->FindCommand(command);
  if (!item) return nullptr;
  g_host->session->ExecuteCommand(item);
  g_host->ui->PumpPending();
  return FindDialog(Gbk(title));
}

TEST(AnalysisDialog, ControlsAfterOpeningDuringARunAndWithResults) {
  HWND dialog = OpenCommand(kCommandDataAnalysis, "数据分析");
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(IsWindowVisible(dialog));
  EXPECT_EQ(GbkToUtf8Lossy(WindowText(dialog)), "数据分析");
  ExpectTemplateSize(dialog, 572, 340);
  LONG style = GetWindowLongA(dialog, GWL_STYLE);
  EXPECT_TRUE((style & WS_CAPTION) == WS_CAPTION && (style & WS_SYSMENU) && (style & WS_POPUP));

  const std::vector<ControlState> idle = {
      {IDC_COMPUTE, "Button", "计算", true, true},
      {IDCANCEL, "Button", "关闭", true, true},
      {IDC_LIST_RESULT, "SysListView32", nullptr, true, true},
      {IDC_PROGRESS, "msctls_progress32", nullptr, false, true},
      {IDC_DATE, "SysDateTimePick32", nullptr, true, true},
      {IDC_STATUS, "Static", "", true, true},
      {IDC_EXPORT, "Button", "导出", true, true},
      {IDC_SCOPE, "ComboBox", nullptr, true, true},
      {IDC_STOCK_CODE, "Edit", nullptr, false, true},
  };
  ExpectControls(dialog, idle, "after opening");
  EXPECT_EQ(ControlText(dialog, IDC_STOCK_CODE), "");
  EXPECT_EQ(GetWindowLongA(GetDlgItem(dialog, IDC_COMPUTE), GWL_STYLE) & 0x0F, BS_DEFPUSHBUTTON);
  EXPECT_EQ(PickerDate(dialog, IDC_DATE), LatestTradingDay());

  HWND scope = GetDlgItem(dialog, IDC_SCOPE);
  ASSERT_EQ(SendMessageA(scope, CB_GETCOUNT, 0, 0), 2);
  char entry[32] = {0};
  SendMessageA(scope, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(entry));
  EXPECT_EQ(GbkToUtf8Lossy(entry), "全部");
  SendMessageA(scope, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(entry));
  EXPECT_EQ(GbkToUtf8Lossy(entry), "个股");
  EXPECT_EQ(SendMessageA(scope, CB_GETCURSEL, 0, 0), 0);

  HWND list = GetDlgItem(dialog, IDC_LIST_RESULT);
  ListContents contents = ReadList(dialog, IDC_LIST_RESULT);
  const std::vector<std::string> columns = {"序号", "+Top", "-Top", "+Low", "-Low"};
  ASSERT_EQ(contents.columns.size(), columns.size());
  for (size_t c = 0; c < columns.size(); ++c) {
    EXPECT_EQ(GbkToUtf8Lossy(contents.columns[c]), columns[c]);
    EXPECT_EQ(SendMessageA(list, LVM_GETCOLUMNWIDTH, c, 0), c == 0 ? 70 : 185);
  }
  EXPECT_TRUE(contents.rows.empty());
  LRESULT ex = SendMessageA(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0);
  EXPECT_TRUE((ex & LVS_EX_GRIDLINES) && (ex & LVS_EX_FULLROWSELECT));
  EXPECT_EQ(GetWindowLongA(list, GWL_STYLE) & LVS_TYPEMASK, LVS_REPORT);
  Shot(dialog, "analysis-idle");

  // "个股" shows the code box, "全部" hides it again and keeps its text.
  ASSERT_TRUE(SelectComboEntry(dialog, IDC_SCOPE, Gbk("个股")));
  EXPECT_TRUE(IsControlShown(dialog, IDC_STOCK_CODE));
  SetControlText(dialog, IDC_STOCK_CODE, "SHHQ600000");
  ASSERT_TRUE(SelectComboEntry(dialog, IDC_SCOPE, Gbk("全部")));
  EXPECT_FALSE(IsControlShown(dialog, IDC_STOCK_CODE));
  EXPECT_EQ(ControlText(dialog, IDC_STOCK_CODE), "SHHQ600000");

  // A run: the press starts the worker, which waits for this thread to take its first update.
  ClickButton(dialog, IDC_COMPUTE);
  const std::vector<ControlState> running = {
      {IDC_COMPUTE, "Button", "取消", true, true},
      {IDCANCEL, "Button", "关闭", true, true},
      {IDC_PROGRESS, "msctls_progress32", nullptr, true, true},
      {IDC_DATE, "SysDateTimePick32", nullptr, true, false},
      {IDC_EXPORT, "Button", "导出", true, true},
      {IDC_SCOPE, "ComboBox", nullptr, true, false},
      {IDC_STOCK_CODE, "Edit", nullptr, false, false},
  };
  ExpectControls(dialog, running, "during a run");
  auto idleAgain = [&] {
    return ControlText(dialog, IDC_COMPUTE) == Gbk("计算") &&
           IsControlEnabled(dialog, IDC_COMPUTE) && !IsControlShown(dialog, IDC_PROGRESS);
  };
  // Let the run reach its pair phase, with progress on screen, for the picture. A small market
  // may end first: the picture is then left out.
  const std::string pairPhase = Gbk("相关性");
  PumpOneByOne(
      [&] {
        return idleAgain() ||
               (ReadProgress(dialog, IDC_PROGRESS).position > 0 &&
                ControlText(dialog, IDC_STATUS).compare(0, pairPhase.size(), pairPhase) == 0);
      },
      60000);
  if (!idleAgain()) {
    ExpectControls(dialog, running, "during a run, with progress");
    Shot(dialog, "analysis-running");
  }

  ASSERT_TRUE(PumpUntil(idleAgain));
  g_host->ui->PumpPending();
  ExpectControls(dialog, idle, "after the run");
  contents = ReadList(dialog, IDC_LIST_RESULT);
  EXPECT_GT(contents.rows.size(), 1u);
  ASSERT_FALSE(contents.rows.empty());
  // Each horizon's block opens with its name, e.g. "3日涨跌幅".
  const std::string label = GbkToUtf8Lossy(contents.rows[0][0]);
  EXPECT_NE(label.find("日涨跌幅"), std::string::npos) << label;
  Shot(dialog, "analysis-results");

  // Two presses: a run, then its cancel; the button stays "取消" and greyed until the run ends.
  ClickButton(dialog, IDC_COMPUTE);
  ClickButton(dialog, IDC_COMPUTE);
  EXPECT_EQ(GbkToUtf8Lossy(ControlText(dialog, IDC_COMPUTE)), "取消");
  EXPECT_FALSE(IsControlEnabled(dialog, IDC_COMPUTE));
  ASSERT_TRUE(PumpUntil(idleAgain));
  ExpectControls(dialog, idle, "after a cancelled run");

  // The close button hides the dialog; the command shows the same window again.
  ClickButton(dialog, IDCANCEL);
  EXPECT_FALSE(IsWindowVisible(dialog));
  EXPECT_EQ(OpenCommand(kCommandDataAnalysis, "数据分析"), dialog);
  EXPECT_TRUE(IsWindowVisible(dialog));
  ClickButton(dialog, IDCANCEL);
}

// The status label takes the pair count of a whole market on one line: no word wrap, and the
// widest text fits the label, which lies between the progress bar and "计算".
TEST(AnalysisDialog, StatusLabelHoldsTheLongestProgressTextOnOneLine) {
  HWND dialog = OpenCommand(kCommandDataAnalysis, "数据分析");
  ASSERT_NE(dialog, nullptr);
  HWND label = GetDlgItem(dialog, IDC_STATUS);
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(GetWindowLongA(label, GWL_STYLE) & SS_TYPEMASK, SS_LEFTNOWORDWRAP);
  RECT labelRect, bar, compute;
  GetWindowRect(label, &labelRect);
  GetWindowRect(GetDlgItem(dialog, IDC_PROGRESS), &bar);
  GetWindowRect(GetDlgItem(dialog, IDC_COMPUTE), &compute);
  EXPECT_GE(labelRect.left, bar.right);
  EXPECT_LE(labelRect.right, compute.left);

  HDC dc = GetDC(label);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(label, WM_GETFONT, 0, 0)));
  SIZE extent = {0, 0};
  const std::string widest = Gbk("相关性14049999/14050000");
  GetTextExtentPoint32A(dc, widest.c_str(), static_cast<int>(widest.size()), &extent);
  SelectObject(dc, old);
  ReleaseDC(label, dc);
  RECT client;
  GetClientRect(label, &client);
  EXPECT_GT(extent.cx, 0);
  EXPECT_LE(extent.cx, client.right) << "the text is " << extent.cx << " pixels wide";
  EXPECT_GE(client.bottom, extent.cy);
  ClickButton(dialog, IDCANCEL);
}

// The date box shows the whole long date of the locale beside its drop button, and after a run
// every column is as wide as its title and each pair text of the horizons (the combined row's
// lists aside), so no text loses its end.
TEST(AnalysisDialog, TheDateTheTitlesAndEveryPairTextFit) {
  HWND dialog = OpenCommand(kCommandDataAnalysis, "数据分析");
  ASSERT_NE(dialog, nullptr);
  HWND picker = GetDlgItem(dialog, IDC_DATE);
  char shown[128] = {0};
  GetWindowTextA(picker, shown, sizeof shown);
  SYSTEMTIME st = {};
  ASSERT_EQ(SendMessageA(picker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&st)), GDT_VALID);
  char longDate[128] = {0};
  ASSERT_GT(
      GetDateFormatA(LOCALE_USER_DEFAULT, DATE_LONGDATE, &st, nullptr, longDate, sizeof longDate),
      0);
  HDC dc = GetDC(picker);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(picker, WM_GETFONT, 0, 0)));
  SIZE extent = {0, 0};
  GetTextExtentPoint32A(dc, longDate, static_cast<int>(std::strlen(longDate)), &extent);
  SelectObject(dc, old);
  ReleaseDC(picker, dc);
  RECT client;
  GetClientRect(picker, &client);
  const int button = GetSystemMetrics(SM_CXVSCROLL);
  EXPECT_LE(extent.cx + button + 4, client.right)
      << "the date " << GbkToUtf8Lossy(longDate) << " (shown: " << GbkToUtf8Lossy(shown) << ") is "
      << extent.cx << " pixels wide, the box " << client.right << " with a button of " << button;

  auto idleAgain = [&] {
    return ControlText(dialog, IDC_COMPUTE) == Gbk("计算") &&
           IsControlEnabled(dialog, IDC_COMPUTE) && !IsControlShown(dialog, IDC_PROGRESS);
  };
  ClickButton(dialog, IDC_COMPUTE);
  ASSERT_TRUE(PumpUntil(idleAgain));
  g_host->ui->PumpPending();
  HWND list = GetDlgItem(dialog, IDC_LIST_RESULT);
  const ListContents contents = ReadList(dialog, IDC_LIST_RESULT);
  ASSERT_GT(contents.rows.size(), 1u);
  auto width = [&](const std::string& text) {
    return static_cast<int>(
        SendMessageA(list, LVM_GETSTRINGWIDTHA, 0, reinterpret_cast<LPARAM>(text.c_str())));
  };
  const std::string common = Gbk("1,3,5,10共含股票");
  int cells = 0, cut = 0;
  for (size_t c = 0; c < contents.columns.size(); ++c) {
    const int column = static_cast<int>(SendMessageA(list, LVM_GETCOLUMNWIDTH, c, 0));
    EXPECT_LE(width(contents.columns[c]) + 12, column) << "the title of column " << c;
    for (const auto& row : contents.rows) {
      if (row[0] == common && c > 0) continue;
      ++cells;
      if (width(row[c]) + 12 > column) {
        ++cut;
        ADD_FAILURE() << "cut in column " << c << " (" << column
                      << " pixels): " << GbkToUtf8Lossy(row[c]);
      }
    }
  }
  std::printf("%d of %d cells do not fit\n", cut, cells);
  Shot(dialog, "analysis-fit");
  ClickButton(dialog, IDCANCEL);
}

// Makes dialog the active window with the focus on control id (none for 0).
void FocusControl(HWND dialog, int id) {
  SetForegroundWindow(dialog);
  SetActiveWindow(dialog);
  if (id)
    SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, id)), TRUE);
  else
    SetFocus(nullptr);
  g_host->ui->PumpPending();
}

// Enter in a box, as the keyboard gives it: the host's message loop takes it to the dialog.
// Handles messages one at a time until started() holds (the run's first state, seen before the
// run can end), at most 10 s.
bool PressEnter(HWND dialog, int id, const std::function<bool()>& started) {
  PostMessageA(GetDlgItem(dialog, id), WM_KEYDOWN, VK_RETURN, 0x001C0001);
  PostMessageA(GetDlgItem(dialog, id), WM_KEYUP, VK_RETURN, 0xC01C0001);
  return PumpOneByOne(started, 10000);
}

// The run disables the box that had the focus; when it ends, the focus is back in that box, or
// on "计算" when no control of the dialog had it. A hidden dialog takes no focus.
TEST(AnalysisDialog, FocusGoesBackToTheControlThatHadItWhenARunEnds) {
  HWND dialog = OpenCommand(kCommandDataAnalysis, "数据分析");
  ASSERT_NE(dialog, nullptr);
  auto idleAgain = [&] {
    return ControlText(dialog, IDC_COMPUTE) == Gbk("计算") &&
           IsControlEnabled(dialog, IDC_COMPUTE) && !IsControlShown(dialog, IDC_PROGRESS);
  };
  FocusControl(dialog, IDC_DATE);
  ASSERT_EQ(GetActiveWindow(), dialog);
  ASSERT_EQ(GetFocus(), GetDlgItem(dialog, IDC_DATE));
  auto running = [&] { return ControlText(dialog, IDC_COMPUTE) == Gbk("取消"); };
  ASSERT_TRUE(PressEnter(dialog, IDC_DATE, running)) << "Enter started no run";
  EXPECT_FALSE(IsControlEnabled(dialog, IDC_DATE));
  ASSERT_TRUE(PumpUntil(idleAgain));
  g_host->ui->PumpPending();
  EXPECT_EQ(GetFocus(), GetDlgItem(dialog, IDC_DATE)) << "after a run started in the date box";

  // The code box of a single-stock run.
  std::string code;
  for (const Goods& g : g_host->market.goods)
    if (g.code.compare(0, 5, "SHHQ6") == 0) {
      code = g.code;
      break;
    }
  ASSERT_FALSE(code.empty());
  ASSERT_TRUE(SelectComboEntry(dialog, IDC_SCOPE, Gbk("个股")));
  SetControlText(dialog, IDC_STOCK_CODE, code);
  FocusControl(dialog, IDC_STOCK_CODE);
  ASSERT_EQ(GetFocus(), GetDlgItem(dialog, IDC_STOCK_CODE));
  ASSERT_TRUE(PressEnter(dialog, IDC_STOCK_CODE, running)) << "Enter started no run";
  ASSERT_TRUE(PumpUntil(idleAgain));
  g_host->ui->PumpPending();
  EXPECT_EQ(GetFocus(), GetDlgItem(dialog, IDC_STOCK_CODE))
      << "after a run started in the code box";
  ASSERT_TRUE(SelectComboEntry(dialog, IDC_SCOPE, Gbk("全部")));

  // No control had the focus: it goes to "计算".
  FocusControl(dialog, 0);
  ASSERT_EQ(GetFocus(), nullptr);
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_COMPUTE, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_COMPUTE)));
  g_host->ui->PumpPending();
  ASSERT_TRUE(PumpUntil(idleAgain));
  g_host->ui->PumpPending();
  EXPECT_EQ(GetFocus(), GetDlgItem(dialog, IDC_COMPUTE));

  // A run cancelled with "取消" (which it greys): the focus goes back to the button.
  ClickButton(dialog, IDC_COMPUTE);
  ClickButton(dialog, IDC_COMPUTE);
  ASSERT_TRUE(PumpUntil(idleAgain));
  g_host->ui->PumpPending();
  EXPECT_EQ(GetFocus(), GetDlgItem(dialog, IDC_COMPUTE));

  // Closed during its run, the dialog stays hidden and takes no focus at the end.
  FocusControl(dialog, IDC_DATE);
  ASSERT_TRUE(PressEnter(dialog, IDC_DATE, running)) << "Enter started no run";
  ClickButton(dialog, IDCANCEL);
  EXPECT_FALSE(IsWindowVisible(dialog));
  ASSERT_TRUE(PumpUntil(idleAgain));
  g_host->ui->PumpPending();
  EXPECT_FALSE(IsWindowVisible(dialog));
  EXPECT_FALSE(GetFocus() && IsChild(dialog, GetFocus()));
}

// The code box takes the usual forms of a code (600018, sh600018, 600018.SH) as the host's own
// (SHHQ600018): the same list each time, no message. A code no goods has is refused with a
// message, and the list of the run before stays as it was.
TEST(AnalysisDialog, TheUsualCodeFormsAndARefusedCodeThatKeepsTheResults) {
  HWND dialog = OpenCommand(kCommandDataAnalysis, "数据分析");
  ASSERT_NE(dialog, nullptr);
  auto idleAgain = [&] {
    return ControlText(dialog, IDC_COMPUTE) == Gbk("计算") &&
           IsControlEnabled(dialog, IDC_COMPUTE) && !IsControlShown(dialog, IDC_PROGRESS);
  };
  std::string code;
  for (const Goods& g : g_host->market.goods)
    if (g.code.compare(0, 5, "SHHQ6") == 0) {
      code = g.code;
      break;
    }
  ASSERT_FALSE(code.empty());
  const std::string digits = code.substr(4);
  ASSERT_TRUE(SelectComboEntry(dialog, IDC_SCOPE, Gbk("个股")));
  auto runWith = [&](const std::string& typed) {
    SetControlText(dialog, IDC_STOCK_CODE, typed);
    ClickButton(dialog, IDC_COMPUTE);
    EXPECT_TRUE(PumpUntil(idleAgain)) << typed;
    g_host->ui->PumpPending();
    return ReadList(dialog, IDC_LIST_RESULT).rows;
  };
  const int boxes = g_host->ui->MessageBoxCount();
  const auto own = runWith(code);
  ASSERT_GT(own.size(), 4u) << "the four horizons and their pairs";
  for (const std::string& typed : {digits, "sh" + digits, digits + ".SH"}) {
    EXPECT_EQ(runWith(typed), own) << typed;
  }
  EXPECT_EQ(g_host->ui->MessageBoxCount(), boxes) << "no form was refused";
  for (const std::string& typed : {std::string("999999"), "SHHQ" + digits + "9"}) {
    EXPECT_EQ(runWith(typed), own) << typed << ": the refused run cleared the list";
  }
  EXPECT_EQ(g_host->ui->MessageBoxCount(), boxes + 2) << "each refused code said so";
  ASSERT_TRUE(SelectComboEntry(dialog, IDC_SCOPE, Gbk("全部")));
  ClickButton(dialog, IDCANCEL);
}

TEST(ExportDialog, ControlsAfterOpeningDuringARunAndAfterIt) {
  HWND dialog = OpenCommand(kCommandDataExport, "Brisen数据输出");
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(IsWindowVisible(dialog));
  ExpectTemplateSize(dialog, 341, 101);
  LONG style = GetWindowLongA(dialog, GWL_STYLE);
  EXPECT_TRUE((style & WS_CAPTION) == WS_CAPTION && (style & WS_SYSMENU) && (style & WS_POPUP));

  const std::string folder = GbkToUtf8Lossy(g_host->hostDir) + "Zivived\\DataOutPut\\";
  const std::vector<ControlState> idle = {
      {IDC_OUT_DATE_LABEL, "Static", "请选择日期:", true, true},
      {IDC_OUT_DATE, "SysDateTimePick32", nullptr, true, true},
      {IDC_OUT_STATUS, "Static", nullptr, false, true},
      {IDC_OUT_PATH_LABEL, "Static", "导出文件位置:", true, true},
      {IDC_OUT_PATH, "Edit", folder.c_str(), true, true},
      {IDC_OUT_PROGRESS, "msctls_progress32", nullptr, false, true},
      {IDC_OUT_CHOOSE, "Button", "修改路径", true, true},
      {IDOK, "Button", "确定", true, true},
      {IDCANCEL, "Button", "取消", true, true},
  };
  ExpectControls(dialog, idle, "after opening");
  EXPECT_TRUE(GetWindowLongA(GetDlgItem(dialog, IDC_OUT_PATH), GWL_STYLE) & ES_READONLY);
  EXPECT_EQ(GetWindowLongA(GetDlgItem(dialog, IDOK), GWL_STYLE) & 0x0F, BS_DEFPUSHBUTTON);
  EXPECT_EQ(PickerDate(dialog, IDC_OUT_DATE), LatestTradingDay());
  Shot(dialog, "export-idle");

  HostCommandItem* item = g_host->session->FindCommand(kCommandDataExport);
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(g_host->session->UpdateCommandState(item));
  ClickButton(dialog, IDOK);
  const std::vector<ControlState> running = {
      {IDC_OUT_DATE_LABEL, "Static", nullptr, false, true},
      {IDC_OUT_DATE, "SysDateTimePick32", nullptr, false, true},
      {IDC_OUT_STATUS, "Static", nullptr, true, true},
      {IDC_OUT_PATH_LABEL, "Static", nullptr, false, true},
      {IDC_OUT_PATH, "Edit", nullptr, false, true},
      {IDC_OUT_PROGRESS, "msctls_progress32", nullptr, true, true},
      {IDC_OUT_CHOOSE, "Button", nullptr, false, true},
      {IDOK, "Button", nullptr, false, true},
      {IDCANCEL, "Button", "取消", true, true},
  };
  ExpectControls(dialog, running, "during a run");
  EXPECT_FALSE(g_host->session->UpdateCommandState(item)) << "数据导出 is greyed during a run";
  ProgressState bar = ReadProgress(dialog, IDC_OUT_PROGRESS);
  EXPECT_EQ(bar.low, 0);
  EXPECT_GT(bar.high, 3);
  // Posted steps come one at a time, the end message after the last: a third of the way is
  // normally still during the run.
  PumpOneByOne(
      [&] {
        ProgressState now = ReadProgress(dialog, IDC_OUT_PROGRESS);
        return IsControlShown(dialog, IDOK) || (now.position > 0 && now.position >= now.high / 3);
      },
      60000);
  if (!IsControlShown(dialog, IDOK)) {
    ExpectControls(dialog, running, "during a run, with progress");
    Shot(dialog, "export-running");
  }

  ASSERT_TRUE(PumpUntil([&] { return IsControlShown(dialog, IDOK); }));
  g_host->ui->PumpPending();
  ExpectControls(dialog, idle, "after the run");
  EXPECT_TRUE(g_host->session->UpdateCommandState(item));
  const std::string date = std::to_string(LatestTradingDay());
  const std::string out = g_host->hostDir + "Zivived\\DataOutPut\\" + date;
  EXPECT_NE(GetFileAttributesA((out + "_OutPutFile_Board.txt").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(GetFileAttributesA((out + "_OutPutFile_Stock.txt").c_str()), INVALID_FILE_ATTRIBUTES);
  // The end opens the folder with the shell: the system's file browser shows a window named
  // after it, in a process of its own.
  HWND browser = nullptr;
  g_host->ui->PumpUntil([&] { return (browser = FindWindowA(nullptr, "DataOutPut")) != nullptr; },
                        30000, 50);
  ASSERT_NE(browser, nullptr);
  DWORD process = 0;
  GetWindowThreadProcessId(browser, &process);
  EXPECT_NE(process, GetCurrentProcessId());
  Shot(dialog, "export-done", browser);
  ClickButton(dialog, IDCANCEL);
  EXPECT_FALSE(IsWindowVisible(dialog));
}

TEST(ExportDialog, EscapeDuringARunHidesItAndTheStopWaitKeepsHandlingTheWorkersUpdates) {
  HWND dialog = OpenCommand(kCommandDataExport, "Brisen数据输出");
  ASSERT_NE(dialog, nullptr);
  HostCommandItem* item = g_host->session->FindCommand(kCommandDataExport);
  ASSERT_NE(item, nullptr);
  ClickButton(dialog, IDOK);
  ASSERT_FALSE(IsControlShown(dialog, IDOK)) << "the run did not start";
  // The worker now waits for this thread to take its status text. Escape, as the keyboard
  // gives it to the progress bar, reaches the dialog through the host's message loop.
  PostMessageA(GetDlgItem(dialog, IDC_OUT_PROGRESS), WM_KEYDOWN, VK_ESCAPE, 0);
  DWORD start = GetTickCount();
  g_host->ui->PumpPending();
  DWORD spent = GetTickCount() - start;
  EXPECT_FALSE(IsWindowVisible(dialog));
  // The stop wait ends when the worker does; a wait that let no update through would only end
  // at its 10 s limit, with the worker still blocked.
  EXPECT_LT(spent, 9000u);
  EXPECT_TRUE(g_host->session->UpdateCommandState(item));
  // The next command replaces the dialog with a fresh one in its idle state.
  HWND fresh = OpenCommand(kCommandDataExport, "Brisen数据输出");
  ASSERT_NE(fresh, nullptr);
  EXPECT_TRUE(IsControlShown(fresh, IDOK));
  EXPECT_FALSE(IsControlShown(fresh, IDC_OUT_PROGRESS));
  ClickButton(fresh, IDCANCEL);
}

// A whole export, then exports stopped by Escape, by the close box and by "取消" (shown during
// the run) as soon as they have started: each stop ends the run (the dialog's wait returns once the
// worker has ended, long before its 10 s limit), the stopped run's stock file is the start of the
// whole one, shorter, and no temporary file is left. The times are printed; bench/wine measures
// them on a large market at a quarter and at half of a run.
TEST(ExportDialog, AWholeExportAndExportsStoppedMidRun) {
  const std::string date = std::to_string(LatestTradingDay());
  const std::string folder = g_host->hostDir + "Zivived\\DataOutPut\\";
  const std::string stockFile = folder + date + "_OutPutFile_Stock.txt";
  auto contents = [&] {
    std::ifstream in(stockFile, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  auto temporaries = [&] {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA((folder + "*.tmp").c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return names;
    do names.push_back(data.cFileName);
    while (FindNextFileA(h, &data));
    FindClose(h);
    return names;
  };
  HWND dialog = OpenCommand(kCommandDataExport, "Brisen数据输出");
  ASSERT_NE(dialog, nullptr);
  DWORD start = GetTickCount();
  ClickButton(dialog, IDOK);
  ASSERT_TRUE(PumpOneByOne([&] { return IsControlShown(dialog, IDOK); }, 120000));
  const DWORD whole = GetTickCount() - start;
  const ProgressState end = ReadProgress(dialog, IDC_OUT_PROGRESS);
  EXPECT_EQ(end.position, end.high) << "every index had its bar and every stock its block";
  const std::string wholeFile = contents();
  ASSERT_FALSE(wholeFile.empty());
  std::printf("whole export: %lu ms\n", static_cast<unsigned long>(whole));
  ClickButton(dialog, IDCANCEL);

  const struct {
    const char* name;
    UINT msg;
    WPARAM wParam;
  } stops[] = {{"Escape", WM_KEYDOWN, VK_ESCAPE},
               {"close box", WM_SYSCOMMAND, SC_CLOSE},
               {"取消", BM_CLICK, 0}};
  for (const auto& stop : stops) {
    SCOPED_TRACE(stop.name);
    dialog = OpenCommand(kCommandDataExport, "Brisen数据输出");
    ASSERT_NE(dialog, nullptr);
    ClickButton(dialog, IDOK);
    ASSERT_FALSE(IsControlShown(dialog, IDOK)) << "the export did not start";
    // As the system queues them: the key for the focused control, the click for the window.
    HWND target = stop.msg == WM_KEYDOWN ? GetDlgItem(dialog, IDC_OUT_PROGRESS)
                  : stop.msg == BM_CLICK ? GetDlgItem(dialog, IDCANCEL)
                                         : dialog;
    PostMessageA(target, stop.msg, stop.wParam, 0);
    start = GetTickCount();
    ASSERT_TRUE(PumpOneByOne([&] { return !IsWindowVisible(dialog); }, 60000));
    const DWORD spent = GetTickCount() - start;
    std::printf("%s at the start of the export: stopped in %lu ms\n", stop.name,
                static_cast<unsigned long>(spent));
    EXPECT_LT(spent, 9000u) << "the stop waited for its limit, not for the worker's end";
    const std::string stopped = contents();
    EXPECT_LT(stopped.size(), wholeFile.size()) << "the run went on to its end";
    EXPECT_EQ(wholeFile.compare(0, stopped.size(), stopped), 0)
        << "the stopped file is the start of the whole one";
    EXPECT_EQ(temporaries(), std::vector<std::string>());
  }
}

// Enter in the date box starts the export, which hides every input; when the inputs come back
// the focus is in the date box again (seen at once: the folder's window opens after that).
TEST(ExportDialog, FocusGoesBackToTheDateBoxWhenTheExportEnds) {
  HWND dialog = OpenCommand(kCommandDataExport, "Brisen数据输出");
  ASSERT_NE(dialog, nullptr);
  // The file browsers that exports open (other processes) come up late and take the activation,
  // and then no control of the dialog should take the focus. A run counts when the dialog is
  // still the active window after it; without one in five runs the test is skipped.
  int counted = 0;
  for (int attempt = 0; attempt < 5 && counted == 0; ++attempt) {
    for (HWND browser; (browser = FindWindowA(nullptr, "DataOutPut")) != nullptr;) {
      PostMessageA(browser, WM_CLOSE, 0, 0);
      if (!g_host->ui->PumpUntil([&] { return !IsWindow(browser); }, 10000, 50)) break;
    }
    FocusControl(dialog, IDC_OUT_DATE);
    if (GetActiveWindow() != dialog) continue;
    ASSERT_EQ(GetFocus(), GetDlgItem(dialog, IDC_OUT_DATE));
    ASSERT_TRUE(PressEnter(dialog, IDC_OUT_DATE, [&] { return !IsControlShown(dialog, IDOK); }))
        << "Enter started no export";
    EXPECT_FALSE(IsControlShown(dialog, IDC_OUT_DATE));
    ASSERT_TRUE(PumpOneByOne([&] { return IsControlShown(dialog, IDOK); }, 60000));
    if (GetActiveWindow() == dialog) {
      ++counted;
      EXPECT_EQ(GetFocus(), GetDlgItem(dialog, IDC_OUT_DATE)) << "attempt " << attempt + 1;
    }
    // This run's browser comes up later; it must not do so during the next run.
    g_host->ui->PumpUntil([&] { return FindWindowA(nullptr, "DataOutPut") != nullptr; }, 30000, 50);
  }
  ClickButton(dialog, IDCANCEL);
  // Judged only where the system let the dialog keep the activation through a run.
  if (counted == 0) GTEST_SKIP() << "no run ended with the dialog the active window";
}

// An export that cannot write a file: the status line keeps the failure and a message box
// names the file in full.
TEST(ExportDialog, AFailedFileIsNamedInAMessageBoxAndOnTheStatusLine) {
  const std::string date = std::to_string(LatestTradingDay());
  const std::string folder = g_host->hostDir + "Zivived\\DataOutPut\\";
  const std::string board = folder + date + "_OutPutFile_Board.txt";
  // A folder where the board file goes: the file cannot be created.
  DeleteFileA(board.c_str());
  ASSERT_TRUE(CreateDirectoryA(board.c_str(), nullptr));
  HWND dialog = OpenCommand(kCommandDataExport, "Brisen数据输出");
  ASSERT_NE(dialog, nullptr);
  g_host->ui->TakeNotes();
  const int boxes = g_host->ui->MessageBoxCount();
  ClickButton(dialog, IDOK);
  ASSERT_TRUE(PumpUntil(
      [&] { return IsControlShown(dialog, IDOK) && g_host->ui->MessageBoxCount() > boxes; }));
  g_host->ui->PumpPending();
  const std::string failure = "导出失败：" + GbkToUtf8Lossy(board);
  EXPECT_EQ(GbkToUtf8Lossy(ControlText(dialog, IDC_OUT_STATUS)), failure);
  EXPECT_TRUE(IsControlShown(dialog, IDC_OUT_STATUS));
  EXPECT_EQ(g_host->ui->MessageBoxCount(), boxes + 1);
  // The box names the file on a line of its own and the system's reason under it.
  bool named = false;
  const std::string file = "\r\n" + GbkToUtf8Lossy(board) + "\r\n  原因：";
  for (const std::string& note : g_host->ui->TakeNotes())
    if (note.find("导出失败：") != std::string::npos && note.find(file) != std::string::npos &&
        note.size() > note.find(file) + file.size())
      named = true;
  EXPECT_TRUE(named) << "no message box named " << board << " and a reason";

  // The status line lies clear of every other control and in the dialog, and its text shows
  // whole: broken into lines as the label breaks it, it is no taller than the label.
  HWND status = GetDlgItem(dialog, IDC_OUT_STATUS);
  RECT line, client;
  GetWindowRect(status, &line);
  for (int id : {IDC_OUT_DATE_LABEL, IDC_OUT_DATE, IDC_OUT_PATH_LABEL, IDC_OUT_PATH, IDC_OUT_CHOOSE,
                 IDOK, IDCANCEL}) {
    RECT other, both;
    GetWindowRect(GetDlgItem(dialog, id), &other);
    EXPECT_FALSE(IntersectRect(&both, &line, &other)) << "the status line overlaps control " << id;
  }
  GetClientRect(dialog, &client);
  MapWindowPoints(dialog, nullptr, reinterpret_cast<POINT*>(&client), 2);
  RECT inside;
  IntersectRect(&inside, &line, &client);
  EXPECT_TRUE(EqualRect(&inside, &line)) << "the status line reaches out of the dialog";
  EXPECT_TRUE(GetWindowLongA(status, GWL_STYLE) & SS_EDITCONTROL);
  GetClientRect(status, &client);
  RECT needed = client;
  HDC dc = GetDC(status);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(status, WM_GETFONT, 0, 0)));
  const std::string text = ControlText(dialog, IDC_OUT_STATUS);
  DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &needed,
            DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(status, dc);
  EXPECT_LE(needed.bottom, client.bottom) << "the status text needs " << needed.bottom
                                          << " pixels of height, the line has " << client.bottom;
  EXPECT_LE(needed.right, client.right);
  Shot(dialog, "export-failed");
  ClickButton(dialog, IDCANCEL);
  RemoveDirectoryA(board.c_str());
}

// The main window's menu as Windows reports it, after the menu was opened (which refreshes it).
struct MenuItemState {
  std::string text;  // UTF-8
  bool greyed;
};
std::vector<MenuItemState> OpenedCommandMenu() {
  HWND main = g_host->ui->MainWindow();
  HMENU bar = GetMenu(main);
  HMENU popup = bar ? GetSubMenu(bar, 0) : nullptr;
  std::vector<MenuItemState> items;
  if (!popup) return items;
  SendMessageA(main, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), 0);
  for (int i = 0, n = GetMenuItemCount(popup); i < n; ++i) {
    char text[128] = {0};
    GetMenuStringA(popup, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
    UINT state = GetMenuState(popup, static_cast<UINT>(i), MF_BYPOSITION);
    items.push_back({GbkToUtf8Lossy(text), (state & MF_GRAYED) != 0});
  }
  return items;
}

TEST(HostMenu, HoldsThePluginsCommandsGreyedAsThePluginSaysAndRunsThem) {
  HMENU bar = GetMenu(g_host->ui->MainWindow());
  ASSERT_NE(bar, nullptr);
  char title[32] = {0};
  GetMenuStringA(bar, 0, title, sizeof title, MF_BYPOSITION);
  EXPECT_EQ(GbkToUtf8Lossy(title), "插件");
  std::vector<MenuItemState> items = OpenedCommandMenu();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].text, "数据分析");
  EXPECT_EQ(items[1].text, "数据导出");
  EXPECT_FALSE(items[0].greyed);
  EXPECT_FALSE(items[1].greyed);

  // Choosing "数据导出" opens the export dialog; during its run the item is greyed.
  PostMessageA(g_host->ui->MainWindow(), WM_COMMAND, kFirstCommandMenuId + 1, 0);
  g_host->ui->PumpPending();
  HWND dialog = FindDialog(Gbk("Brisen数据输出"));
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(IsWindowVisible(dialog));
  ClickButton(dialog, IDOK);
  ASSERT_FALSE(IsControlShown(dialog, IDOK)) << "the run did not start";
  items = OpenedCommandMenu();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_FALSE(items[0].greyed);
  EXPECT_TRUE(items[1].greyed);
  ASSERT_TRUE(PumpUntil([&] { return IsControlShown(dialog, IDOK); }));
  items = OpenedCommandMenu();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_FALSE(items[1].greyed);
  ClickButton(dialog, IDCANCEL);

  // Choosing "数据分析" shows the analysis dialog.
  PostMessageA(g_host->ui->MainWindow(), WM_COMMAND, kFirstCommandMenuId, 0);
  g_host->ui->PumpPending();
  HWND analysis = FindDialog(Gbk("数据分析"));
  ASSERT_NE(analysis, nullptr);
  EXPECT_TRUE(IsWindowVisible(analysis));
  ClickButton(analysis, IDCANCEL);
}

}  // namespace
}  // namespace tessel

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--market-dir") tessel::g_marketDir = argv[i + 1];
  if (tessel::g_marketDir.empty()) {
    std::fprintf(stderr, "usage: tdv_wine_dialog_tests.exe --market-dir DIR\n");
    return 2;
  }
  ::testing::AddGlobalTestEnvironment(new tessel::HostEnvironment);
  return RUN_ALL_TESTS();
}
