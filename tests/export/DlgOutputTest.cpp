// tests/export/DlgOutputTest.cpp: the export dialog of the loaded module, driven through the
// Win32 API on the stand-in host's services over the fixture market. This thread is the
// user-interface thread; the module's worker writes the files.
#include <windows.h>
#include <commctrl.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "DialogTestSupport.h"
#include "ExportHarness.h"
#include "FixtureFiles.h"
#include "FixtureMarket.h"
#include "resource.h"
#include "shell/PluginApi.h"
#include "tesselwin.h"

using namespace tdvtest;
using tessel::ClickButton;
using tessel::ControlText;
using tessel::PickerDate;
using tessel::SetPickerDate;

namespace {

// A stop wait the tests give a dialog whose worker is meant to outlast it.
const unsigned kShortStopWaitMs = 300;

// Answers of a person: the folder browser, the opening of a folder and message boxes.
struct Answers {
  std::string folder;                 // empty: the browser is cancelled
  std::vector<std::string> opened;    // folders the plug-in opened
  std::vector<std::string> messages;  // texts of the message boxes shown
  std::vector<HWND> messageOwners;
};
Answers g_answers;

int MessageAnswer(void*, HWND owner, const char* text, const char*, UINT) {
  g_answers.messages.push_back(text ? text : "");
  g_answers.messageOwners.push_back(owner);
  return IDOK;
}

int BrowseAnswer(void*, HWND, const char*, char* path, size_t size) {
  if (g_answers.folder.empty() || g_answers.folder.size() + 1 > size) return 0;
  std::memcpy(path, g_answers.folder.c_str(), g_answers.folder.size() + 1);
  return 1;
}
void ShellAnswer(void*, HWND, const char*, const char* file, const char*, const char*, int) {
  g_answers.opened.push_back(file ? file : "");
}

// Lets a test act inside the worker when the worker asks for a goods' capital flow.
class HookedGoodsData : public IGoodsDataService {
 public:
  IGoodsDataService* inner = nullptr;
  std::function<void(IGoods*)> hook;  // called on the worker thread
  IGoodsData* GetGoodsData(int32_t kind, IGoods* goods) override {
    if (hook) hook(goods);
    return inner->GetGoodsData(kind, goods);
  }
};

// The host as the plug-in sees it: the stand-in host's services with a hooked capital flow.
class TestHost : public IPluginHost {
 public:
  IPluginHost* inner = nullptr;
  HookedGoodsData flow;
  void GetHostPath(char* buffer, int32_t size) override { inner->GetHostPath(buffer, size); }
  int32_t QueryService(int32_t number, void** service) override {
    int32_t r = inner->QueryService(number, service);
    if (r && number == kServiceGoodsData) {
      flow.inner = static_cast<IGoodsDataService*>(*service);
      *service = &flow;
    }
    return r;
  }
  ICommandItemRegistry* GetCommandItemRegistry(int32_t id) override {
    return inner->GetCommandItemRegistry(id);
  }
  HWND GetMainWindow() override { return inner->GetMainWindow(); }
};

// The loaded module with its plug-in object initialised on a host over market.
class ModuleSession {
 public:
  explicit ModuleSession(const tessel::Market& market) : m_market(market) {
    services.Reset(m_market, hostDir.Path() + "/");
    host.inner = services->Host();
    TwHostHandler handler = {};
    handler.browseForFolder = BrowseAnswer;
    handler.shellExecute = ShellAnswer;
    handler.messageBox = MessageAnswer;
    TwSetHostHandler(&handler);
    g_answers = Answers();
    module = dlopen(TDV_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!module) return;
    auto factory =
        reinterpret_cast<PFN_DllGetPluginObject2017>(dlsym(module, "DllGetPluginObject2017"));
    if (!factory) return;
    plugin = static_cast<IPlugin*>(factory(1, 0));
    if (!plugin || !plugin->Initialize(&host)) return;
    plugin->OnEvent(kEventAddCommands);
    for (tessel::HostCommandItem* item : services->Commands())
      if (item->GetCommandId() == kCommandDataExport) exportItem = item;
  }
  ~ModuleSession() {
    if (plugin) plugin->Release();
    host.flow.hook = nullptr;
    if (module) dlclose(module);
    TwSetHostHandler(nullptr);
  }

  bool Ready() const { return exportItem != nullptr; }
  std::string OutputFolder() const { return hostDir.Path() + "/Zivived/DataOutPut/"; }

  // The export command, as the host runs it; returns the new dialog.
  HWND OpenDialog() {
    exportItem->Provider()->ExecuteCommand(exportItem);
    return FindWindowA(NULL, Gbk("Brisen数据输出").c_str());
  }
  int CommandEnabled() {
    exportItem->Provider()->UpdateCommandState(exportItem);
    return exportItem->Enabled();
  }

  // Handles this thread's messages until done() holds; false after 20 s.
  bool PumpUntil(HWND dialog, const std::function<bool()>& done) {
    return PumpMessagesUntil(done, std::chrono::seconds(20), 20, dialog);
  }
  // Presses OK and waits until the idle controls are back.
  bool Export(HWND dialog) {
    ClickButton(dialog, IDOK);
    return PumpUntil(dialog, [&] {
      return StyleVisible(GetDlgItem(dialog, IDOK)) &&
             !StyleVisible(GetDlgItem(dialog, IDC_OUT_PROGRESS));
    });
  }

  TempDir hostDir;
  tessel::Market m_market;
  tdvtest::ServicesOnPath services;
  TestHost host;
  void* module = nullptr;
  IPlugin* plugin = nullptr;
  tessel::HostCommandItem* exportItem = nullptr;
};

void ChooseFolder(HWND dialog, const std::string& folder) {
  g_answers.folder = folder;
  ClickButton(dialog, IDC_OUT_CHOOSE);
  g_answers.folder.clear();
}

PBRANGE Range(HWND dialog) {
  PBRANGE r = {};
  SendMessageA(GetDlgItem(dialog, IDC_OUT_PROGRESS), PBM_GETRANGE, FALSE,
               reinterpret_cast<LPARAM>(&r));
  return r;
}
LRESULT Position(HWND dialog) {
  return SendMessageA(GetDlgItem(dialog, IDC_OUT_PROGRESS), PBM_GETPOS, 0, 0);
}

// The two files of the fixture day with every record in them.
std::string FullBoardFile() {
  return GbkLines(BoardFile({kLineSH, kLineSZZ}, {kLineBank, kLineEstate, kLineBroker}));
}
std::string FullStockFile() { return GbkLines(StockFile({kLineS1, kLineS2, kLineS3})); }

// Holds the worker inside its first capital-flow lookup until release is set or `ms` have
// passed; counts every lookup.
struct WorkerHold {
  std::atomic<bool> inside{false}, release{false};
  std::atomic<int> calls{0};
  std::function<void(IGoods*)> Hook(int ms) {
    return [this, ms](IGoods*) {
      ++calls;
      if (inside.exchange(true)) return;
      for (int i = 0; i < ms && !release; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
  }
};

// The module over `market` (the fixture market unless a test changes it first) with its export
// dialog open.
class ExportDialog : public ::testing::Test {
 protected:
  void Open() {
    s = std::make_unique<ModuleSession>(market);
    ASSERT_TRUE(s->Ready());
    dialog = s->OpenDialog();
    ASSERT_TRUE(dialog);
  }
  // Opened, on the fixture day, writing into `folder` (empty: into `out`).
  void OpenForExport(const std::string& folder = std::string()) {
    ASSERT_NO_FATAL_FAILURE(Open());
    SetPickerDate(dialog, IDC_OUT_DATE, kExportDay);
    ChooseFolder(dialog, folder.empty() ? out.Path() : folder);
  }
  // Presses OK with the worker held (see WorkerHold) and waits until it is inside the hold.
  bool StartHeld(HWND on, int ms) {
    s->host.flow.hook = hold.Hook(ms);
    ClickButton(on, IDOK);
    return s->PumpUntil(on, [&] { return hold.inside.load(); });
  }
  std::string OutFile(const char* kind) const {
    return out.Path() + "/20240105_OutPutFile_" + kind + ".txt";
  }

  tessel::Market market = FixtureMarket();
  WorkerHold hold;  // outlives the session, whose worker may still call its hook
  std::unique_ptr<ModuleSession> s;
  HWND dialog = NULL;
  TempDir out;
};

}  // namespace

TEST_F(ExportDialog, OpensOnTheLastTradingDayWithTheDefaultFolder) {
  ASSERT_NO_FATAL_FAILURE(Open());
  EXPECT_TRUE(IsWindowVisible(dialog));
  // The list is sorted: the host's order is not.
  EXPECT_EQ(PickerDate(dialog, IDC_OUT_DATE), 20240108u);
  EXPECT_EQ(ControlText(dialog, IDC_OUT_PATH), s->OutputFolder());
  for (int id : {IDC_OUT_DATE_LABEL, IDC_OUT_DATE, IDC_OUT_PATH_LABEL, IDC_OUT_PATH, IDC_OUT_CHOOSE,
                 IDOK, IDCANCEL})
    EXPECT_TRUE(StyleVisible(GetDlgItem(dialog, id))) << id;
  for (int id : {IDC_OUT_STATUS, IDC_OUT_PROGRESS})
    EXPECT_FALSE(StyleVisible(GetDlgItem(dialog, id))) << id;
  EXPECT_EQ(s->CommandEnabled(), 1);
}

TEST_F(ExportDialog, DateChangesSnapToTradingDaysAndResetTheFolder) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const struct {
    uint32_t picked, shown;
  } cases[] = {
      {20240106, 20240105},  // a Saturday: the trading day before it
      {20240104, 20240104},
      {20231229, 20240102},  // before the first trading day
      {20240301, 20240108},  // after the last
  };
  for (const auto& c : cases) {
    ChooseFolder(dialog, s->hostDir.Path());
    EXPECT_EQ(ControlText(dialog, IDC_OUT_PATH), s->hostDir.Path());
    SetPickerDate(dialog, IDC_OUT_DATE, c.picked);
    EXPECT_EQ(PickerDate(dialog, IDC_OUT_DATE), c.shown) << c.picked;
    EXPECT_EQ(ControlText(dialog, IDC_OUT_PATH), s->OutputFolder()) << c.picked;
  }
}

TEST_F(ExportDialog, ExportWritesBothFilesAndOpensTheFolder) {
  ASSERT_NO_FATAL_FAILURE(OpenForExport());
  ASSERT_TRUE(s->Export(dialog));
  EXPECT_EQ(ReadFile(OutFile("Board")), FullBoardFile());
  EXPECT_EQ(ReadFile(OutFile("Stock")), FullStockFile());
  EXPECT_EQ(g_answers.opened, (std::vector<std::string>{out.Path() + "/"}));
  // The whole range is the total of the run; the bar stops where the last step left it.
  PBRANGE r = Range(dialog);
  EXPECT_EQ(r.iLow, 0);
  EXPECT_EQ(r.iHigh, 16);
  EXPECT_EQ(Position(dialog), 14);

  // A second export in the same dialog starts from zeroed records: the same bytes again.
  ASSERT_TRUE(s->Export(dialog));
  EXPECT_EQ(ReadFile(OutFile("Board")), FullBoardFile());
  EXPECT_EQ(ReadFile(OutFile("Stock")), FullStockFile());
  EXPECT_EQ(g_answers.opened.size(), 2u);
  EXPECT_TRUE(s->services->Counters().Balanced());
}

TEST_F(ExportDialog, UnwritableFolderIsNamedOnTheStatusLineAndInAMessageBoxAndNotOpened) {
  const std::string missing = out.Path() + "/missing";
  ASSERT_NO_FATAL_FAILURE(OpenForExport(missing));
  ASSERT_TRUE(s->Export(dialog));
  EXPECT_TRUE(g_answers.opened.empty());
  EXPECT_TRUE(StyleVisible(GetDlgItem(dialog, IDC_OUT_STATUS)));
  const std::string failure = Gbk("导出失败：") + missing + "/20240105_OutPutFile_Board.txt; " +
                              missing + "/20240105_OutPutFile_Stock.txt";
  EXPECT_EQ(ControlText(dialog, IDC_OUT_STATUS), failure);
  // The box: each file on a line of its own, the system's reason under it.
  const std::string reason = Gbk("  原因：") + std::strerror(ENOENT);
  const std::string box = Gbk("导出失败：") + "\r\n" + missing +
                          "/20240105_OutPutFile_Board.txt\r\n" + reason + "\r\n" + missing +
                          "/20240105_OutPutFile_Stock.txt\r\n" + reason;
  EXPECT_EQ(g_answers.messages, std::vector<std::string>{box});
  EXPECT_EQ(g_answers.messageOwners, std::vector<HWND>{dialog});
  EXPECT_EQ(s->CommandEnabled(), 1);

  // An export that succeeds afterwards shows no message box.
  ChooseFolder(dialog, out.Path());
  ASSERT_TRUE(s->Export(dialog));
  EXPECT_EQ(g_answers.messages.size(), 1u);
  EXPECT_EQ(g_answers.opened.size(), 1u);
}

TEST_F(ExportDialog, EscapeDuringARunLeavesShorterFilesAndNoOpenedFolder) {
  ASSERT_NO_FATAL_FAILURE(OpenForExport());
  // While the first board sums its second member, the user presses Escape. The worker goes on
  // once the dialog's thread is inside its stop wait (it then carries out this send); it waits
  // for the dialog to hide for as long as any load may delay it.
  std::atomic<bool> pressed{false};
  s->host.flow.hook = [&](IGoods* g) {
    if (pressed || std::string(g->GetCode()) != "SZHQ000001") return;
    pressed = true;
    PostMessageA(dialog, WM_KEYDOWN, VK_ESCAPE, 0);
    for (int i = 0; i < 60000 && IsWindowVisible(dialog); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    SendMessageA(dialog, WM_GETTEXTLENGTH, 0, 0);
  };
  ClickButton(dialog, IDOK);
  ASSERT_TRUE(s->PumpUntil(dialog, [&] { return StyleVisible(GetDlgItem(dialog, IDOK)); }));
  EXPECT_TRUE(pressed);
  EXPECT_FALSE(IsWindowVisible(dialog));
  EXPECT_EQ(ReadFile(OutFile("Board")), GbkLines(BoardFile({kLineSH, kLineSZZ}, {})));
  EXPECT_EQ(ReadFile(OutFile("Stock")), GbkLines(StockFile({})));
  EXPECT_TRUE(g_answers.opened.empty());
  EXPECT_EQ(s->CommandEnabled(), 1);
  s->host.flow.hook = nullptr;  // it refers to this test's locals
}

TEST_F(ExportDialog, CommandIsGreyedWhileRunningAndEnterStartsNothing) {
  ASSERT_NO_FATAL_FAILURE(OpenForExport());
  ASSERT_TRUE(StartHeld(dialog, 10000));
  EXPECT_EQ(s->CommandEnabled(), 0);
  EXPECT_TRUE(StyleVisible(GetDlgItem(dialog, IDC_OUT_PROGRESS)));
  EXPECT_FALSE(StyleVisible(GetDlgItem(dialog, IDOK)));
  // Enter during the run: OK is refused.
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  hold.release = true;
  ASSERT_TRUE(s->PumpUntil(dialog, [&] { return StyleVisible(GetDlgItem(dialog, IDOK)); }));
  EXPECT_EQ(s->CommandEnabled(), 1);
  EXPECT_EQ(g_answers.opened.size(), 1u);
  // One lookup per member of the 沪市 section (深成 has no bar, 深综 no members), per board
  // member (2 + 0 + 1) and per listed stock (5): the refused OK started no second run.
  EXPECT_EQ(hold.calls.load(), 2 + 3 + 5);
}

TEST_F(ExportDialog, ACommandDuringARunReplacesTheDialog) {
  ASSERT_NO_FATAL_FAILURE(OpenForExport());
  HWND first = dialog;
  ASSERT_TRUE(StartHeld(first, 200));
  HWND second = s->OpenDialog();
  EXPECT_FALSE(IsWindow(first));
  ASSERT_TRUE(second);
  EXPECT_TRUE(IsWindowVisible(second));
  EXPECT_EQ(s->CommandEnabled(), 1);
  EXPECT_TRUE(g_answers.opened.empty());
  s->host.flow.hook = nullptr;
  EXPECT_TRUE(s->services->Counters().Balanced());
}

// What reaches a control during a run: its window procedure replaced by one that notes the
// progress and text messages before handing them on.
struct ControlTraffic {
  WNDPROC inner = nullptr;
  std::vector<LRESULT> positions;  // the bar's position after each progress message
  std::vector<std::string> texts;  // texts set
};
ControlTraffic g_bar, g_status;

LRESULT CALLBACK BarSpy(HWND h, UINT msg, WPARAM w, LPARAM l) {
  const LRESULT r = g_bar.inner(h, msg, w, l);
  if (msg == PBM_SETPOS || msg == PBM_STEPIT || msg == PBM_DELTAPOS)
    g_bar.positions.push_back(g_bar.inner(h, PBM_GETPOS, 0, 0));
  return r;
}

LRESULT CALLBACK StatusSpy(HWND h, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_SETTEXT) g_status.texts.push_back(reinterpret_cast<const char*>(l));
  return g_status.inner(h, msg, w, l);
}

void Spy(HWND control, ControlTraffic& traffic, WNDPROC spy) {
  traffic = ControlTraffic();
  traffic.inner = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(spy)));
}

TEST_F(ExportDialog, ProgressRangeAbove65535DoesNotWrapAndTakesFewMessages) {
  // 70000 empty entries in the stock category: cheap steps, a large total.
  tessel::Category& stocks = market.categories[0];
  for (int i = 0; i < 70000; ++i) {
    stocks.positions.push_back(100 + i);
    stocks.codes.push_back("");
  }
  ASSERT_NO_FATAL_FAILURE(OpenForExport());
  Spy(GetDlgItem(dialog, IDC_OUT_PROGRESS), g_bar, BarSpy);
  ASSERT_TRUE(s->Export(dialog));
  EXPECT_EQ(Range(dialog).iHigh, 16 + 70000);
  EXPECT_EQ(Position(dialog), 14 + 70000);
  // The bar is told a new position only when its shown step (a thousandth) moves, and the
  // last position always; never backwards.
  ASSERT_FALSE(g_bar.positions.empty());
  EXPECT_LE(g_bar.positions.size(), 1002u);
  EXPECT_EQ(g_bar.positions.back(), 14 + 70000);
  EXPECT_TRUE(std::is_sorted(g_bar.positions.begin(), g_bar.positions.end()));
}

TEST_F(ExportDialog, StatusTextsAreThinnedButTheLastIsShown) {
  ASSERT_NO_FATAL_FAILURE(OpenForExport());
  Spy(GetDlgItem(dialog, IDC_OUT_STATUS), g_status, StatusSpy);
  ASSERT_TRUE(s->Export(dialog));
  // Eleven goods are named during the run (three indices, three boards, five stocks), within
  // a few milliseconds: the first is shown, then at most one per 40 ms, and the last always.
  ASSERT_GE(g_status.texts.size(), 2u);
  EXPECT_LT(g_status.texts.size(), 11u);
  EXPECT_NE(std::find(g_status.texts.begin(), g_status.texts.end(), Gbk("上证指数")),
            g_status.texts.end());
  EXPECT_EQ(g_status.texts.back(), Gbk("无行情"));
  EXPECT_EQ(ReadFile(OutFile("Stock")), FullStockFile());
}

TEST_F(ExportDialog, WithoutTradingDaysThePickedDateIsKept) {
  market.tradingDays.clear();
  ASSERT_NO_FATAL_FAILURE(Open());
  SetPickerDate(dialog, IDC_OUT_DATE, 20240106);
  EXPECT_EQ(PickerDate(dialog, IDC_OUT_DATE), 20240106u);
  SetPickerDate(dialog, IDC_OUT_DATE, kExportDay);
  ChooseFolder(dialog, out.Path());
  ASSERT_TRUE(s->Export(dialog));
  EXPECT_EQ(ReadFile(OutFile("Stock")), FullStockFile());
}

// The host keeps the worker busy past the stop wait (set short here).
TEST_F(ExportDialog, AWorkerOutlastingTheStopWaitKeepsItsOwnRun) {
  ASSERT_NO_FATAL_FAILURE(OpenForExport());
  HWND first = dialog;
  SetExportStopWait(first, kShortStopWaitMs);
  ASSERT_TRUE(StartHeld(first, 30000));
  // The old dialog gives up on its worker after the bounded wait and is freed.
  const auto started = std::chrono::steady_clock::now();
  HWND second = s->OpenDialog();
  EXPECT_GE(std::chrono::steady_clock::now() - started,
            std::chrono::milliseconds(kShortStopWaitMs - 10));
  EXPECT_FALSE(IsWindow(first));
  ASSERT_TRUE(second);
  EXPECT_EQ(s->CommandEnabled(), 1);
  // The worker goes on with its own run: it sees the stop, ends, hands everything back.
  hold.release = true;
  // Its files replace the old ones only once complete: the stock file is the last step.
  ASSERT_TRUE(s->PumpUntil(second, [&] {
    return s->services->Counters().Balanced() && !ReadFile(OutFile("Stock")).empty();
  }));
  EXPECT_EQ(ReadFile(OutFile("Stock")), GbkLines(StockFile({})));
  EXPECT_TRUE(g_answers.opened.empty());
  // The new dialog exports as usual.
  SetPickerDate(second, IDC_OUT_DATE, kExportDay);
  ChooseFolder(second, out.Path());
  ASSERT_TRUE(s->Export(second));
  EXPECT_EQ(ReadFile(OutFile("Stock")), FullStockFile());
}

// The host releases the plug-in and unloads the module while a worker it could not wait for
// (the stop wait set short) is still busy: the module stays loaded until that worker has ended,
// and goes away then.
TEST_F(ExportDialog, AWorkerOutlastingTheReleaseKeepsTheModuleLoaded) {
  ASSERT_NO_FATAL_FAILURE(OpenForExport());
  SetExportStopWait(dialog, kShortStopWaitMs);
  ASSERT_TRUE(StartHeld(dialog, 60000));
  auto loaded = [] {
    void* h = dlopen(TDV_MODULE_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
  };
  // Release gives up on the worker after the bounded wait; then the host unloads the module.
  s->plugin->Release();
  s->plugin = nullptr;
  EXPECT_FALSE(IsWindow(dialog));
  ASSERT_EQ(dlclose(s->module), 0);
  s->module = nullptr;
  EXPECT_TRUE(loaded());
  // The worker goes on in the module's code, sees the stop, ends and lets the module go.
  hold.release = true;
  ASSERT_TRUE(PumpMessagesUntil([&] { return !loaded() && s->services->Counters().Balanced(); },
                                std::chrono::seconds(20), 20));
  EXPECT_EQ(ReadFile(OutFile("Stock")), GbkLines(StockFile({})));
  EXPECT_TRUE(g_answers.opened.empty());
}

TEST_F(ExportDialog, AFolderEndingInItsSeparatorGetsASecondOne) {
  // As a folder picked at a drive's root comes back: with its separator already.
  ASSERT_NO_FATAL_FAILURE(OpenForExport(out.Path() + "/"));
  EXPECT_EQ(ControlText(dialog, IDC_OUT_PATH), out.Path() + "/");
  ASSERT_TRUE(s->Export(dialog));
  EXPECT_EQ(g_answers.opened, (std::vector<std::string>{out.Path() + "//"}));
  EXPECT_EQ(ReadFile(OutFile("Stock")), FullStockFile());
}
