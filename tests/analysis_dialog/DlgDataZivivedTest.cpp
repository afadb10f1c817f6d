// tests/analysis_dialog/DlgDataZivivedTest.cpp: the analysis dialog driven as a person would,
// through the Win32 API on the POSIX window layer, with the stand-in host's services over a
// small market built here. The plug-in is linked in whole, so a test can also look at the
// dialog's own state (the chosen date, the lists behind the result list). This thread is the
// user-interface thread; the run happens on the dialog's worker.
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DialogTestSupport.h"
#include "Gbk.h"
#include "RecordPath.h"
#include "dialogs/DlgDataZivived.h"
#include "market/Market.h"
#include "resource.h"
#include "services/HostServices.h"
#include "shell/PluginApi.h"
#include "shell/PluginObject.h"
#include "tesselwin.h"

using tdvtest::Gbk;
using tdvtest::StyleVisible;
using tessel::ClickButton;
using tessel::PickerDate;
using tessel::SetPickerDate;
using tessel::WindowText;

// The module's one export, linked in here with the rest of the plug-in.
extern "C" IGeneric* DllGetPluginObject2017(int32_t version, int32_t number);

// Lists of a test's own making, laid into the dialog's run as a finished run leaves them.
class CZivivedRunLists {
 public:
  static CRelativeArray* Plus(CZivivedRun& run) { return run.m_arrPlusRelative; }
  static CRelativeArray* Minus(CZivivedRun& run) { return run.m_arrMinusRelative; }
  static CRelativeTypeArray& Combined(CZivivedRun& run) { return run.m_arrRelativeType; }
};

namespace {

const uint32_t kLastDay = 20260508;  // a Friday
const uint32_t kFirstDay = 20260202;
const char kCategory[] = "内地股市\\沪深A股";

// ---- the market ----------------------------------------------------------------------------

int Weekday(uint32_t date) {  // 0 Monday .. 6 Sunday
  int64_t y = date / 10000, m = date / 100 % 100, d = date % 100;
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t z = era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
  const int64_t w = (z + 3) % 7;
  return static_cast<int>(w < 0 ? w + 7 : w);
}

uint32_t NextDay(uint32_t date) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  uint32_t y = date / 10000, m = date / 100 % 100, d = date % 100;
  if (++d > static_cast<uint32_t>(kDays[m - 1])) {
    d = 1;
    if (++m > 12) {
      m = 1;
      ++y;
    }
  }
  return y * 10000 + m * 100 + d;
}

std::vector<uint32_t> Weekdays(uint32_t first, uint32_t last) {
  std::vector<uint32_t> out;
  for (uint32_t d = first; d <= last; d = NextDay(d))
    if (Weekday(d) < 5) out.push_back(d);
  return out;
}

struct Lcg {
  uint64_t x;
  double Next() {  // [-1, 1)
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(x >> 11) * (2.0 / 9007199254740992.0) - 1.0;
  }
};

// Two groups of stocks that follow one factor, the first with it and the second against it, so
// that every horizon has many strong coefficients of both signs. The category also holds an
// empty entry. The host's trading days come newest first.
tessel::Market TwoGroupMarket(int perGroup = 16) {
  tessel::Market m;
  const std::vector<uint32_t> days = Weekdays(kFirstDay, kLastDay);
  Lcg factor{7};
  std::vector<double> f;
  for (size_t t = 0; t < days.size(); ++t) f.push_back(factor.Next());
  tessel::Category cat;
  cat.path = kCategory;
  for (int g = 0; g < 2; ++g) {
    for (int k = 0; k < perGroup; ++k) {
      tessel::Goods goods;
      char code[16], name[32];
      std::snprintf(code, sizeof code, g == 0 ? "SHHQ6000%02d" : "SZHQ0000%02d", k);
      std::snprintf(name, sizeof name, g == 0 ? "甲股%02d" : "乙股%02d", k);
      goods.code = code;
      goods.name = name;
      Lcg noise{static_cast<uint64_t>(1000 + g * 100 + k)};
      for (size_t t = 0; t < days.size(); ++t) {
        tessel::Bar bar;
        bar.date = days[t];
        const double close = 100.0 + (g == 0 ? 10.0 : -10.0) * f[t] + 0.8 * noise.Next();
        bar.v[0] = bar.v[1] = bar.v[2] = bar.v[3] = close;
        bar.v[5] = 1000;
        bar.v[6] = close * 1000;
        bar.v[7] = 1e6;
        goods.bars.push_back(bar);
      }
      cat.positions.push_back(static_cast<int64_t>(cat.positions.size()));
      cat.codes.push_back(goods.code);
      m.goods.push_back(goods);
    }
    if (g == 0) {
      cat.positions.push_back(static_cast<int64_t>(cat.positions.size()));
      cat.codes.push_back("");
    }
  }
  m.categories.push_back(cat);
  m.tradingDays.assign(days.rbegin(), days.rend());
  return m;
}

// ---- a person's answers ------------------------------------------------------------------------

struct MessageBoxSeen {
  std::string text;  // GBK
  UINT type;
};

struct Answers {
  std::vector<MessageBoxSeen> boxes;
  int saveAsked = 0;
  std::string saveAnswer;  // empty: the save-file dialog is cancelled
  std::string title, defExt, initialFile;
  std::string filter;  // up to and including the double zero
  DWORD flags = 0;
  DWORD filterIndex = 0;
};
Answers g_answers;

int MessageBoxAnswer(void*, HWND, const char* text, const char*, UINT type) {
  g_answers.boxes.push_back({text ? text : "", type});
  return (type & MB_TYPEMASK) == MB_YESNO ? IDYES : IDOK;
}

BOOL SaveFileAnswer(void*, OPENFILENAMEA* ofn) {
  ++g_answers.saveAsked;
  g_answers.title = ofn->lpstrTitle ? ofn->lpstrTitle : "";
  g_answers.defExt = ofn->lpstrDefExt ? ofn->lpstrDefExt : "";
  g_answers.initialFile = ofn->lpstrFile ? ofn->lpstrFile : "";
  g_answers.flags = ofn->Flags;
  g_answers.filterIndex = ofn->nFilterIndex;
  g_answers.filter.clear();
  if (const char* p = ofn->lpstrFilter) {
    size_t n = 0;
    while (p[n] || p[n + 1]) ++n;
    g_answers.filter.assign(p, n + 2);
  }
  if (g_answers.saveAnswer.empty() || g_answers.saveAnswer.size() + 1 > ofn->nMaxFile) return FALSE;
  std::memcpy(ofn->lpstrFile, g_answers.saveAnswer.c_str(), g_answers.saveAnswer.size() + 1);
  return TRUE;
}

// ---- files -----------------------------------------------------------------------------------

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/tdv_analysis_XXXXXX";
    if (const char* d = mkdtemp(tmpl)) m_path = d;
  }
  ~TempDir() {
    if (!m_path.empty()) std::system(("rm -rf '" + m_path + "'").c_str());
  }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> SplitCrLf(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    const size_t p = bytes.find("\r\n", start);
    if (p == std::string::npos) break;
    lines.push_back(bytes.substr(start, p - start));
    start = p + 2;
  }
  EXPECT_EQ(start, bytes.size()) << "bytes after the last CR LF";
  return lines;
}

// ---- the driver --------------------------------------------------------------------------------

struct Cells {
  std::vector<std::string> titles;
  std::vector<std::vector<std::string>> rows;
};

// The loaded plug-in object on a host over market, with the analysis command ready.
class Session {
 public:
  explicit Session(tessel::Market market, tessel::HostPart refused = tessel::HostPart::kCount)
      : m_market(std::move(market)) {
    services.Reset(m_market, hostDir.Path() + "/");
    if (refused != tessel::HostPart::kCount) services->Refuse(refused);
    TwHostHandler handler = {};
    handler.messageBox = MessageBoxAnswer;
    handler.getSaveFileName = SaveFileAnswer;
    TwSetHostHandler(&handler);
    g_answers = Answers();
    plugin = static_cast<IPlugin*>(DllGetPluginObject2017(1, 0));
    if (!plugin || !plugin->Initialize(services->Host())) return;
    plugin->OnEvent(kEventAddCommands);
    for (tessel::HostCommandItem* item : services->Commands())
      if (item->GetCommandId() == kCommandDataAnalysis) command = item;
  }
  ~Session() {
    if (plugin) plugin->Release();
    PumpPending();
    TwSetHostHandler(nullptr);
  }

  bool Ready() const { return command != nullptr; }

  // The analysis command as the host runs it; the dialog's window.
  HWND Open() {
    command->Provider()->ExecuteCommand(command);
    PumpPending();
    return FindWindowA(NULL, Gbk("数据分析").c_str());
  }
  CDlgDataZivived* Dialog() const { return g_pPlugin ? g_pPlugin->m_pDlgDataZivived : nullptr; }
  void Release() {
    plugin->Release();
    plugin = nullptr;
  }

  void PumpPending() {
    MSG msg;
    for (int round = 0; round < 3; ++round) {
      while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
    }
  }
  // Handles this thread's messages until done() holds; false after a minute (a hang).
  bool PumpUntil(const std::function<bool()>& done) {
    return tdvtest::PumpMessagesUntil(done, std::chrono::seconds(60), 10);
  }

  TempDir hostDir;
  tessel::Market m_market;
  tdvtest::ServicesOnPath services;
  IPlugin* plugin = nullptr;
  tessel::HostCommandItem* command = nullptr;
};

void SelectScope(HWND dialog, int index) {
  HWND combo = GetDlgItem(dialog, IDC_SCOPE);
  SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_SCOPE, CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(combo));
}

std::string ScopeText(HWND dialog) {
  HWND combo = GetDlgItem(dialog, IDC_SCOPE);
  const int sel = static_cast<int>(SendMessageA(combo, CB_GETCURSEL, 0, 0));
  if (sel < 0) return std::string();
  char buffer[64] = {};
  SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(buffer));
  return buffer;
}

void TypeCode(HWND dialog, const std::string& code) {
  SetWindowTextA(GetDlgItem(dialog, IDC_STOCK_CODE), code.c_str());
}

// One text of the list, read through item (a column or an item record) into a zeroed buffer.
template <class Item>
std::string ListText(HWND list, UINT message, int which, Item item, int size) {
  std::vector<char> buffer(static_cast<size_t>(size), '\0');
  item.pszText = buffer.data();
  item.cchTextMax = size;
  SendMessageA(list, message, static_cast<WPARAM>(which), reinterpret_cast<LPARAM>(&item));
  return buffer.data();
}

Cells ReadList(HWND dialog) {
  HWND list = GetDlgItem(dialog, IDC_LIST_RESULT);
  Cells cells;
  HWND header = reinterpret_cast<HWND>(SendMessageA(list, LVM_GETHEADER, 0, 0));
  const int columns = static_cast<int>(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0));
  for (int c = 0; c < columns; ++c) {
    LVCOLUMNA col = {};
    col.mask = LVCF_TEXT;
    cells.titles.push_back(ListText(list, LVM_GETCOLUMNA, c, col, 256));
  }
  const int rows = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
  for (int r = 0; r < rows; ++r) {
    std::vector<std::string> row;
    for (int c = 0; c < columns; ++c) {
      LVITEMA it = {};
      it.iSubItem = c;
      row.push_back(ListText(list, LVM_GETITEMTEXTA, r, it, 8192));
    }
    cells.rows.push_back(row);
  }
  return cells;
}

// The inputs a run disables while it lasts.
const int kRunLockedControls[] = {IDC_DATE, IDC_SCOPE, IDC_STOCK_CODE};

bool Idle(HWND dialog) {
  HWND button = GetDlgItem(dialog, IDC_COMPUTE);
  return WindowText(button) == Gbk("计算") && IsWindowEnabled(button) &&
         !StyleVisible(GetDlgItem(dialog, IDC_PROGRESS));
}

// Handles messages until the run has ended and its result has arrived.
bool AwaitRunEnd(Session& s, HWND dialog) {
  if (!s.PumpUntil([&] { return Idle(dialog) && !s.Dialog()->IsRunning(); })) return false;
  s.PumpPending();
  return true;
}

// Presses the compute button and waits for the run's end and result.
bool Compute(Session& s, HWND dialog) {
  ClickButton(dialog, IDC_COMPUTE);
  return AwaitRunEnd(s, dialog);
}

// The pair text of the result list for a ranked entry, formatted here on its own.
std::string Pair(const SRelativeInfo& e) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, "%s-%s(%0.6f)", e.pGoodsA->GetName(), e.pGoodsB->GetName(),
                e.dRelative);
  return buffer;
}

std::string HeaderLine() { return Gbk("序号") + "\t+Top\t-Top\t+Low\t-Low\r\n"; }

// Each test: a session over a market (two groups of 16 unless it says otherwise) with the
// analysis dialog open.
class AnalysisDialog : public ::testing::Test {
 protected:
  void Open(tessel::Market market = TwoGroupMarket(),
            tessel::HostPart refused = tessel::HostPart::kCount) {
    s.reset();  // an earlier one goes first: it unhooks the window layer's answers as it goes
    s = std::make_unique<Session>(std::move(market), refused);
    ASSERT_TRUE(s->Ready());
    dialog = s->Open();
    ASSERT_TRUE(dialog);
  }

  std::unique_ptr<Session> s;
  HWND dialog = NULL;
};

}  // namespace

// ---- opening -------------------------------------------------------------------------------

TEST_F(AnalysisDialog, RightAfterOpening) {
  ASSERT_NO_FATAL_FAILURE(Open());
  EXPECT_TRUE(IsWindowVisible(dialog));
  CDlgDataZivived* dlg = s->Dialog();
  ASSERT_TRUE(dlg);

  EXPECT_EQ(ScopeText(dialog), Gbk("全部"));
  EXPECT_EQ(SendMessageA(GetDlgItem(dialog, IDC_SCOPE), CB_GETCOUNT, 0, 0), 2);
  EXPECT_FALSE(StyleVisible(GetDlgItem(dialog, IDC_STOCK_CODE)));
  EXPECT_FALSE(StyleVisible(GetDlgItem(dialog, IDC_PROGRESS)));
  EXPECT_EQ(WindowText(GetDlgItem(dialog, IDC_STATUS)), "");
  EXPECT_EQ(WindowText(GetDlgItem(dialog, IDC_COMPUTE)), Gbk("计算"));

  Cells cells = ReadList(dialog);
  EXPECT_EQ(cells.titles, (std::vector<std::string>{Gbk("序号"), "+Top", "-Top", "+Low", "-Low"}));
  EXPECT_TRUE(cells.rows.empty());
  HWND list = GetDlgItem(dialog, IDC_LIST_RESULT);
  const int widths[] = {70, 185, 185, 185, 185};
  for (int c = 0; c < 5; ++c) {
    EXPECT_EQ(SendMessageA(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(c), 0), widths[c]) << c;
    LVCOLUMNA col = {};
    col.mask = LVCF_FMT;
    SendMessageA(list, LVM_GETCOLUMNA, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&col));
    EXPECT_EQ(col.fmt & 0x3, LVCFMT_CENTER) << c;  // the alignment bits
  }
  const LRESULT ex = SendMessageA(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0);
  EXPECT_EQ(ex & (LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT),
            LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);

  // The host gave its days newest first: the dialog holds them ascending and starts on the last.
  EXPECT_EQ(PickerDate(dialog, IDC_DATE), kLastDay);
  EXPECT_EQ(dlg->Run().Date(), kLastDay);
  std::vector<uint32_t> ascending = Weekdays(kFirstDay, kLastDay);
  EXPECT_EQ(dlg->m_arrDates, ascending);
  EXPECT_EQ(dlg->Run().Scope(), Gbk("全部"));
  EXPECT_TRUE(dlg->Run().StockCode().empty());
}

TEST_F(AnalysisDialog, TradingDaysOutOfOrderEndOnTheLatest) {
  tessel::Market m = TwoGroupMarket(2);
  m.tradingDays = {20260505, 20260503, 20260504};
  ASSERT_NO_FATAL_FAILURE(Open(m));
  EXPECT_EQ(s->Dialog()->m_arrDates, (std::vector<uint32_t>{20260503, 20260504, 20260505}));
  EXPECT_EQ(s->Dialog()->Run().Date(), 20260505u);
  EXPECT_EQ(PickerDate(dialog, IDC_DATE), 20260505u);
}

TEST_F(AnalysisDialog, ASecondCommandShowsTheSameWindowWhereItWas) {
  ASSERT_NO_FATAL_FAILURE(Open());
  SetWindowPos(dialog, NULL, 13, 17, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  TypeCode(dialog, "SHHQ600001");
  ClickButton(dialog, IDCANCEL);
  EXPECT_FALSE(IsWindowVisible(dialog));
  CDlgDataZivived* first = s->Dialog();

  EXPECT_EQ(s->Open(), dialog);
  EXPECT_EQ(s->Dialog(), first);
  EXPECT_TRUE(IsWindowVisible(dialog));
  RECT r = {};
  GetWindowRect(dialog, &r);
  EXPECT_EQ(r.left, 13);
  EXPECT_EQ(r.top, 17);
  EXPECT_EQ(WindowText(GetDlgItem(dialog, IDC_STOCK_CODE)), "SHHQ600001");
}

// ---- the date box ------------------------------------------------------------------------------

TEST_F(AnalysisDialog, DatesAfterTheLatestTradingDayAreHeldToIt) {
  struct Case {
    uint32_t picked;
    uint32_t shown;   // what the box shows afterwards
    uint32_t chosen;  // m_nDate
  };
  const Case cases[] = {
      {20260511, kLastDay, kLastDay},  // the Monday after the last Friday
      {20270101, kLastDay, kLastDay},
      {kLastDay, kLastDay, kLastDay},
      {20260503, 20260503, 20260503},  // a Sunday before it: taken as it is
      {20260415, 20260415, 20260415},
      {19991231, 19991231, 19991231},  // before every bar: taken as it is
  };
  ASSERT_NO_FATAL_FAILURE(Open(TwoGroupMarket(2)));
  for (const Case& c : cases) {
    SetPickerDate(dialog, IDC_DATE, c.picked);
    EXPECT_EQ(PickerDate(dialog, IDC_DATE), c.shown) << c.picked;
    EXPECT_EQ(s->Dialog()->Run().Date(), c.chosen) << c.picked;
  }
}

TEST_F(AnalysisDialog, WithoutTradingDaysThePickedDateIsTakenAsItIs) {
  struct Variant {
    const char* what;
    bool noDays;
    tessel::HostPart refused;
  };
  const Variant variants[] = {{"no trading days", true, tessel::HostPart::kCount},
                              {"no catalog", false, tessel::HostPart::kCatalog}};
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.what);
    tessel::Market m = TwoGroupMarket(2);
    if (v.noDays) m.tradingDays.clear();
    ASSERT_NO_FATAL_FAILURE(Open(m, v.refused));
    EXPECT_TRUE(s->Dialog()->m_arrDates.empty());
    EXPECT_EQ(s->Dialog()->Run().Date(), 0u);
    for (uint32_t d : {20260511u, 20240229u}) {
      SetPickerDate(dialog, IDC_DATE, d);
      EXPECT_EQ(PickerDate(dialog, IDC_DATE), d);
      EXPECT_EQ(s->Dialog()->Run().Date(), d);
    }
  }
}

// The run works on the date the box settled on: a clamped Monday is the Friday (the chosen stock
// has its bar there), a Sunday stays a Sunday (no bar, the run's message).
TEST_F(AnalysisDialog, TheRunUsesTheDateTheBoxSettledOn) {
  ASSERT_NO_FATAL_FAILURE(Open());
  SelectScope(dialog, 1);
  TypeCode(dialog, "SHHQ600000");

  SetPickerDate(dialog, IDC_DATE, 20260503);
  ASSERT_TRUE(Compute(*s, dialog));
  ASSERT_EQ(g_answers.boxes.size(), 1u);
  EXPECT_EQ(g_answers.boxes[0].text, Gbk("当日未开盘或没有30日以上的K线数据！"));
  Cells sunday = ReadList(dialog);
  ASSERT_EQ(sunday.rows.size(), 4u);  // the four titles of the single-stock layout
  EXPECT_EQ(sunday.rows[3][0], Gbk("10日涨跌幅"));

  SetPickerDate(dialog, IDC_DATE, 20260511);
  ASSERT_TRUE(Compute(*s, dialog));
  EXPECT_EQ(g_answers.boxes.size(), 1u);
  Cells friday = ReadList(dialog);
  ASSERT_GT(friday.rows.size(), 4u);
  EXPECT_EQ(friday.rows[0][0], Gbk("1日涨跌幅"));
  EXPECT_EQ(friday.rows[0][1].rfind(Gbk("甲股00-"), 0), 0u) << tdvtest::Utf8(friday.rows[0][1]);
}

// ---- the scope box
// -------------------------------------------------------------------------------

TEST_F(AnalysisDialog, ScopeSwitchingShowsAndHidesTheCodeBoxAndKeepsItsText) {
  ASSERT_NO_FATAL_FAILURE(Open(TwoGroupMarket(2)));
  HWND code = GetDlgItem(dialog, IDC_STOCK_CODE);

  SelectScope(dialog, 1);
  EXPECT_TRUE(StyleVisible(code));
  EXPECT_EQ(s->Dialog()->Run().Scope(), Gbk("个股"));
  TypeCode(dialog, "SZHQ000001");

  SelectScope(dialog, 0);
  EXPECT_FALSE(StyleVisible(code));
  EXPECT_EQ(s->Dialog()->Run().Scope(), Gbk("全部"));
  EXPECT_EQ(WindowText(code), "SZHQ000001");
  EXPECT_EQ(s->Dialog()->Run().StockCode(), "SZHQ000001");

  SelectScope(dialog, 1);
  EXPECT_TRUE(StyleVisible(code));
  EXPECT_EQ(WindowText(code), "SZHQ000001");
}

// ---- runs ------------------------------------------------------------------------------------

// A full run of the scope "全部": four blocks of 50 rows (plus the combined row when a pair
// stands in the same place in all lists), cells as the ranked lists give them.
TEST_F(AnalysisDialog, AllStocksRunFillsTheListFromTheRankedLists) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_TRUE(Compute(*s, dialog));
  EXPECT_TRUE(g_answers.boxes.empty());
  EXPECT_EQ(WindowText(GetDlgItem(dialog, IDC_STATUS)), "");
  for (int id : kRunLockedControls) EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, id))) << id;

  CDlgDataZivived* dlg = s->Dialog();
  const char* titles[] = {"1日涨跌幅", "3日涨跌幅", "5日涨跌幅", "10日涨跌幅"};
  for (int k = 0; k < 4; ++k) {
    ASSERT_EQ(dlg->Run().PlusLists()[k].size(), 100u) << k;
    ASSERT_EQ(dlg->Run().MinusLists()[k].size(), 100u) << k;
  }
  Cells cells = ReadList(dialog);
  const size_t common = dlg->Run().Combined().empty() ? 0 : 1;
  ASSERT_EQ(cells.rows.size(), 200u + common);
  for (int k = 0; k < 4; ++k) {
    const CRelativeArray& P = dlg->Run().PlusLists()[k];
    const CRelativeArray& N = dlg->Run().MinusLists()[k];
    for (int j = 0; j < 50; ++j) {
      const std::vector<std::string>& row = cells.rows[static_cast<size_t>(k * 50 + j)];
      EXPECT_EQ(row[0], j == 0 ? Gbk(titles[k]) : std::string()) << k << "/" << j;
      EXPECT_EQ(row[1], Pair(P[j])) << k << "/" << j;
      EXPECT_EQ(row[2], Pair(N[99 - j])) << k << "/" << j;
      EXPECT_EQ(row[3], Pair(P[99 - j])) << k << "/" << j;
      EXPECT_EQ(row[4], Pair(N[j])) << k << "/" << j;
    }
  }
  if (common) {
    EXPECT_EQ(cells.rows.back()[0], Gbk("1,3,5,10共含股票"));
  }
  EXPECT_TRUE(s->services->Counters().Balanced());
}

TEST_F(AnalysisDialog, SingleStockRunShowsUpToTwentyRowsPerHorizon) {
  ASSERT_NO_FATAL_FAILURE(Open());
  SelectScope(dialog, 1);
  TypeCode(dialog, "SHHQ600003");
  ASSERT_TRUE(Compute(*s, dialog));
  EXPECT_TRUE(g_answers.boxes.empty());

  CDlgDataZivived* dlg = s->Dialog();
  // 15 stocks of its own group with it, 16 of the other against it: 16 rows, columns 3 and 4
  // empty, the minus list read from its end.
  Cells cells = ReadList(dialog);
  size_t row = 0;
  for (int k = 0; k < 4; ++k) {
    const CRelativeArray& P = dlg->Run().PlusLists()[k];
    const CRelativeArray& N = dlg->Run().MinusLists()[k];
    ASSERT_EQ(P.size(), 15u);
    ASSERT_EQ(N.size(), 16u);
    for (size_t i = 0; i < 16; ++i, ++row) {
      ASSERT_LT(row, cells.rows.size());
      const std::vector<std::string>& r = cells.rows[row];
      EXPECT_EQ(r[1], i < 15 ? Pair(P[i]) : std::string()) << k << "/" << i;
      EXPECT_EQ(r[2], Pair(N[15 - i])) << k << "/" << i;
      EXPECT_EQ(r[3], "");
      EXPECT_EQ(r[4], "");
    }
  }
  EXPECT_EQ(cells.rows.size(), row + (dlg->Run().Combined().empty() ? 0 : 1));
}

// The run's control updates, seen one at a time: only sent messages are carried out while the
// worker runs, so the posted end message waits in the queue until the test pumps it.
TEST_F(AnalysisDialog, ProgressTextsAndRangesOfARun) {
  ASSERT_NO_FATAL_FAILURE(Open());
  CDlgDataZivived* dlg = s->Dialog();
  dlg->Run().SetControlInterval(std::chrono::milliseconds(0));
  HWND label = GetDlgItem(dialog, IDC_STATUS);
  HWND progress = GetDlgItem(dialog, IDC_PROGRESS);

  ClickButton(dialog, IDC_COMPUTE);
  std::vector<std::string> texts;
  std::vector<std::pair<int, int>> ranges;
  bool shownWhileRunning = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (dlg->IsRunning() && std::chrono::steady_clock::now() < deadline) {
    MsgWaitForMultipleObjects(0, NULL, FALSE, 10, QS_SENDMESSAGE);
    MSG msg;
    PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    const std::string t = WindowText(label);
    if (texts.empty() ? !t.empty() : texts.back() != t) texts.push_back(t);
    PBRANGE r = {};
    SendMessageA(progress, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&r));
    if (ranges.empty() || ranges.back() != std::make_pair(r.iLow, r.iHigh))
      ranges.push_back({r.iLow, r.iHigh});
    if (WindowText(GetDlgItem(dialog, IDC_COMPUTE)) == Gbk("取消") && !StyleVisible(progress))
      shownWhileRunning = false;
  }
  ASSERT_FALSE(dlg->IsRunning());
  EXPECT_TRUE(shownWhileRunning);
  // 33 entries in the category (one empty), 32 records: 512 steps of pairs.
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(texts[0], Gbk("涨跌幅0/33"));
  bool pairText = false;
  for (const std::string& t : texts)
    if (t.rfind(Gbk("相关性"), 0) == 0 && t.size() > 4 && t.substr(t.size() - 4) == "/512")
      pairText = true;
  EXPECT_TRUE(pairText);
  EXPECT_EQ(texts.back(), "");
  EXPECT_NE(std::find(ranges.begin(), ranges.end(), std::make_pair(0, 33)), ranges.end());
  EXPECT_EQ(ranges.back(), std::make_pair(0, 512));
  EXPECT_FALSE(StyleVisible(progress));
  EXPECT_TRUE(Idle(dialog));

  // The end message is still queued: the rows arrive with it.
  EXPECT_TRUE(ReadList(dialog).rows.empty());
  s->PumpPending();
  EXPECT_GE(ReadList(dialog).rows.size(), 200u);
}

// Two presses before the worker has got anywhere: one run, asked to stop at once; the button
// stays "取消" and disabled until the run has ended.
TEST_F(AnalysisDialog, TwoQuickPressesStartOneRunAndCancelIt) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_TRUE(Compute(*s, dialog));
  ASSERT_GE(ReadList(dialog).rows.size(), 200u);

  HWND button = GetDlgItem(dialog, IDC_COMPUTE);
  // Nothing is pumped between the presses: the worker waits at its first control update.
  ClickButton(dialog, IDC_COMPUTE);
  EXPECT_EQ(WindowText(button), Gbk("取消"));
  EXPECT_TRUE(IsWindowEnabled(button));
  for (int id : kRunLockedControls) EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, id))) << id;
  EXPECT_TRUE(StyleVisible(GetDlgItem(dialog, IDC_PROGRESS)));
  ClickButton(dialog, IDC_COMPUTE);
  EXPECT_EQ(WindowText(button), Gbk("取消"));
  EXPECT_FALSE(IsWindowEnabled(button));
  EXPECT_TRUE(s->Dialog()->Run().StopRequested());

  ASSERT_TRUE(AwaitRunEnd(*s, dialog));
  EXPECT_FALSE(s->Dialog()->Run().StopRequested());
  // The cancelled run compared nothing; its (empty) result replaced the earlier rows.
  EXPECT_TRUE(s->Dialog()->Run().Records().empty());
  EXPECT_TRUE(ReadList(dialog).rows.empty());

  // And the button starts a full run again.
  ASSERT_TRUE(Compute(*s, dialog));
  EXPECT_GE(ReadList(dialog).rows.size(), 200u);
}

// The button may be pressed again as soon as it reads "计算", even before the worker has quite
// finished: that is a new run, never a cancel that leaves the button disabled.
TEST_F(AnalysisDialog, PressesRightAfterTheEndStartNewRuns) {
  ASSERT_NO_FATAL_FAILURE(Open(TwoGroupMarket(8)));
  HWND button = GetDlgItem(dialog, IDC_COMPUTE);
  for (int i = 0; i < 20; ++i) {
    ClickButton(dialog, IDC_COMPUTE);
    ASSERT_TRUE(s->PumpUntil([&] { return Idle(dialog); })) << i;
  }
  ASSERT_TRUE(AwaitRunEnd(*s, dialog));
  EXPECT_TRUE(IsWindowEnabled(button));
  EXPECT_EQ(WindowText(button), Gbk("计算"));
  EXPECT_FALSE(s->Dialog()->Run().Records().empty());
}

TEST_F(AnalysisDialog, ClosingDuringARunHidesItAndTheRunGoesOn) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ClickButton(dialog, IDC_COMPUTE);
  ClickButton(dialog, IDCANCEL);
  EXPECT_FALSE(IsWindowVisible(dialog));
  EXPECT_TRUE(s->Dialog()->IsRunning());
  ASSERT_TRUE(s->PumpUntil([&] { return !s->Dialog()->IsRunning(); }));
  s->PumpPending();
  EXPECT_FALSE(IsWindowVisible(dialog));

  EXPECT_EQ(s->Open(), dialog);
  EXPECT_TRUE(IsWindowVisible(dialog));
  EXPECT_TRUE(Idle(dialog));
  EXPECT_GE(ReadList(dialog).rows.size(), 200u);
}

// The host releases the plug-in while a run is under way: the run is stopped, its control
// updates are carried out while the release waits for it, and the dialog goes away.
TEST_F(AnalysisDialog, ReleaseDuringARunStopsItAndDestroysTheDialog) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ClickButton(dialog, IDC_COMPUTE);
  ASSERT_TRUE(s->Dialog()->IsRunning());
  s->Release();
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_EQ(g_pPlugin, nullptr);
  s->PumpPending();
  EXPECT_TRUE(s->services->Counters().Balanced());
}

// The window goes away under a run (as it does with its owner): the run is stopped and waited
// for while the controls it updates still exist.
TEST_F(AnalysisDialog, WindowDestroyedDuringARunStopsTheRunFirst) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ClickButton(dialog, IDC_COMPUTE);
  ASSERT_TRUE(s->Dialog()->IsRunning());
  DestroyWindow(dialog);
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_FALSE(s->Dialog()->IsRunning());
  EXPECT_TRUE(s->Dialog()->Run().Records().empty());  // asked to stop before its first stock
  s->PumpPending();
  EXPECT_TRUE(s->services->Counters().Balanced());
}

// ---- the layouts -------------------------------------------------------------------------------

namespace {

// Ranked lists made by hand from the market's goods, so that every position has its own text.
struct Lists {
  std::vector<IGoods*> goods;
  explicit Lists(Session& s) {
    for (const tessel::Goods& g : s.m_market.goods) goods.push_back(s.services->FindGoods(g.code));
  }
  CRelativeArray Make(size_t n, bool plus) const {
    CRelativeArray out;
    for (size_t i = 0; i < n; ++i) {
      const double r =
          plus ? 0.99 - 0.001 * static_cast<double>(i) : -0.99 + 0.001 * static_cast<double>(i);
      out.push_back({goods[i % goods.size()], goods[(i + 1) % goods.size()], r});
    }
    return out;
  }
};

void SetLists(CDlgDataZivived* dlg, const Lists& l, const size_t (&plus)[4],
              const size_t (&minus)[4]) {
  for (int k = 0; k < 4; ++k) {
    CZivivedRunLists::Plus(dlg->Run())[k] = l.Make(plus[k], true);
    CZivivedRunLists::Minus(dlg->Run())[k] = l.Make(minus[k], false);
  }
}

LRESULT ShowList(HWND dialog, WPARAM layout) {
  return SendMessageA(dialog, RegisterWindowMessageA("SHOW_LIST"), layout, 0);
}

}  // namespace

TEST_F(AnalysisDialog, AllStocksLayoutLeavesOutHorizonsWithoutFullLists) {
  ASSERT_NO_FATAL_FAILURE(Open());
  Lists l(*s);
  CDlgDataZivived* dlg = s->Dialog();
  const size_t plus[4] = {100, 100, 100, 100}, minus[4] = {99, 100, 100, 100};
  SetLists(dlg, l, plus, minus);

  for (WPARAM layout : {WPARAM(0), WPARAM(2)}) {
    EXPECT_EQ(ShowList(dialog, layout), 0);
    Cells cells = ReadList(dialog);
    ASSERT_EQ(cells.rows.size(), 150u) << layout;
    EXPECT_EQ(cells.rows[0][0], Gbk("3日涨跌幅"));
    EXPECT_EQ(cells.rows[50][0], Gbk("5日涨跌幅"));
    EXPECT_EQ(cells.rows[100][0], Gbk("10日涨跌幅"));
    const CRelativeArray& P = dlg->Run().PlusLists()[1];
    const CRelativeArray& N = dlg->Run().MinusLists()[1];
    EXPECT_EQ(cells.rows[0], (std::vector<std::string>{Gbk("3日涨跌幅"), Pair(P[0]), Pair(N[99]),
                                                       Pair(P[99]), Pair(N[0])}));
    EXPECT_EQ(cells.rows[49],
              (std::vector<std::string>{"", Pair(P[49]), Pair(N[50]), Pair(P[50]), Pair(N[49])}));
  }
  // The pair text: names, a dash, the coefficient with six decimals and its sign.
  EXPECT_EQ(ReadList(dialog).rows[0][2], Gbk("甲股03-甲股04(-0.891000)"));
  EXPECT_EQ(ReadList(dialog).rows[0][1], Gbk("甲股00-甲股01(0.990000)"));
}

TEST_F(AnalysisDialog, SingleStockLayoutRows) {
  struct Case {
    const char* what;
    size_t p, n;
    size_t rows;
  };
  const Case cases[] = {{"five plus, no minus", 5, 0, 5},
                        {"25 plus, 3 minus", 25, 3, 20},
                        {"both empty", 0, 0, 1},
                        {"30 minus", 2, 30, 20}};
  ASSERT_NO_FATAL_FAILURE(Open());
  Lists l(*s);
  CDlgDataZivived* dlg = s->Dialog();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t plus[4] = {c.p, 0, 0, 0}, minus[4] = {c.n, 0, 0, 0};
    SetLists(dlg, l, plus, minus);
    ShowList(dialog, 1);
    Cells cells = ReadList(dialog);
    ASSERT_EQ(cells.rows.size(), c.rows + 3);  // the other horizons: their titles alone
    const CRelativeArray& P = dlg->Run().PlusLists()[0];
    const CRelativeArray& N = dlg->Run().MinusLists()[0];
    const bool full = c.rows == 20;
    for (size_t i = 0; i < c.rows; ++i) {
      const std::vector<std::string>& r = cells.rows[i];
      EXPECT_EQ(r[0], i == 0 ? Gbk("1日涨跌幅") : "") << i;
      EXPECT_EQ(r[1], i < c.p ? Pair(P[i]) : "") << i;
      EXPECT_EQ(r[2], i < c.n ? Pair(N[c.n - 1 - i]) : "") << i;
      EXPECT_EQ(r[3], full && i < c.p ? Pair(P[c.p - 1 - i]) : "") << i;
      EXPECT_EQ(r[4], full && i < c.n ? Pair(N[i]) : "") << i;
    }
    const char* titles[] = {"3日涨跌幅", "5日涨跌幅", "10日涨跌幅"};
    for (size_t k = 0; k < 3; ++k)
      EXPECT_EQ(cells.rows[c.rows + k], (std::vector<std::string>{Gbk(titles[k]), "", "", "", ""}));
  }
}

TEST_F(AnalysisDialog, CombinedRow) {
  struct Entry {
    int a, b, type;
  };
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    std::vector<std::string> row;  // UTF-8; empty: no combined row
  };
  const std::vector<Case> cases = {
      {"group 3 only",
       {{0, 1, 3}, {2, 3, 3}},
       {"1,3,5,10共含股票", "", "", "甲股00-甲股01;甲股02-甲股03;", ""}},
      {"all groups, others skipped",
       {{0, 1, 1}, {1, 2, 0}, {2, 3, 2}, {3, 4, 5}, {4, 5, 4}, {5, 6, 3}},
       {"1,3,5,10共含股票", "甲股00-甲股01;", "甲股02-甲股03;", "甲股05-甲股06;",
        "甲股04-甲股05;"}},
      {"only types outside 1..4", {{0, 1, 0}, {1, 2, 5}}, {}},
      {"empty", {}, {}},
  };
  ASSERT_NO_FATAL_FAILURE(Open());
  Lists l(*s);
  CDlgDataZivived* dlg = s->Dialog();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CZivivedRunLists::Combined(dlg->Run()).clear();
    for (const Entry& e : c.entries)
      CZivivedRunLists::Combined(dlg->Run()).push_back({l.goods[e.a], l.goods[e.b], e.type});
    ShowList(dialog, 0);
    Cells cells = ReadList(dialog);
    if (c.row.empty()) {
      EXPECT_TRUE(cells.rows.empty());
      continue;
    }
    ASSERT_EQ(cells.rows.size(), 1u);
    std::vector<std::string> expected;
    for (const std::string& t : c.row) expected.push_back(Gbk(t));
    EXPECT_EQ(cells.rows[0], expected);
  }
}

// ---- the table file --------------------------------------------------------------------------

TEST_F(AnalysisDialog, SaveDialogAndHeaderOnlyTableBeforeAnyRun) {
  ASSERT_NO_FATAL_FAILURE(Open(TwoGroupMarket(2)));
  TempDir dir;
  g_answers.saveAnswer = dir.Path() + "/res";  // no extension: the dialog adds "xls"
  ClickButton(dialog, IDC_EXPORT);
  ASSERT_EQ(g_answers.saveAsked, 1);
  EXPECT_EQ(g_answers.title, Gbk("我的文件保存对话框"));
  EXPECT_EQ(g_answers.defExt, "xls");
  EXPECT_EQ(g_answers.initialFile, "");
  EXPECT_EQ(g_answers.filterIndex, 1u);
  EXPECT_EQ(g_answers.filter, std::string("Text Files(*.xls)\0*.xls\0All Files(*.*)\0*.*\0\0", 44));
  EXPECT_TRUE(g_answers.flags & OFN_OVERWRITEPROMPT);
  EXPECT_TRUE(g_answers.flags & OFN_HIDEREADONLY);
  EXPECT_FALSE(FileExists(dir.Path() + "/res"));
  EXPECT_EQ(ReadFile(dir.Path() + "/res.xls"), HeaderLine());
  EXPECT_TRUE(g_answers.boxes.empty());
}

TEST_F(AnalysisDialog, TableOfAFullRun) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_TRUE(Compute(*s, dialog));
  Cells shown = ReadList(dialog);

  TempDir dir;
  const std::string path = dir.Path() + "/full.xls";
  {
    std::ofstream old(path, std::ios::binary);
    old << std::string(100000, 'x');
  }
  g_answers.saveAnswer = path;
  ClickButton(dialog, IDC_EXPORT);
  // The layer asked before replacing the file; the answer was yes.
  ASSERT_EQ(g_answers.boxes.size(), 1u);
  EXPECT_EQ((g_answers.boxes[0].type & MB_TYPEMASK), static_cast<UINT>(MB_YESNO));

  const std::string bytes = ReadFile(path);
  const std::vector<std::string> lines = SplitCrLf(bytes);
  const size_t common = s->Dialog()->Run().Combined().empty() ? 0 : 1;
  ASSERT_EQ(lines.size(), 1u + 200u + common);
  EXPECT_EQ(lines[0] + "\r\n", HeaderLine());
  EXPECT_EQ(lines[51].rfind(Gbk("3日涨跌幅") + "\t", 0), 0u);
  for (size_t i = 52; i <= 100; ++i) EXPECT_EQ(lines[i][0], '\t') << i;
  // Line for line the rows of the list, fields in column order.
  ASSERT_EQ(ReadList(dialog).rows, shown.rows);
  for (size_t r = 0; r < shown.rows.size(); ++r) {
    const std::vector<std::string>& row = shown.rows[r];
    EXPECT_EQ(lines[r + 1], row[0] + "\t" + row[1] + "\t" + row[2] + "\t" + row[3] + "\t" + row[4])
        << r;
  }
  EXPECT_EQ(bytes.find('\n'), bytes.find("\r\n") + 1);
}

// After a single-stock run the file holds the single-stock rows the user was looking at, empty
// cells as empty fields; the list keeps them too.
TEST_F(AnalysisDialog, TableAfterASingleStockRunKeepsItsLayout) {
  ASSERT_NO_FATAL_FAILURE(Open());
  Lists l(*s);
  CDlgDataZivived* dlg = s->Dialog();
  const size_t plus[4] = {2, 0, 0, 0}, minus[4] = {0, 1, 0, 0};
  SetLists(dlg, l, plus, minus);
  CZivivedRunLists::Combined(dlg->Run()).clear();
  ShowList(dialog, 1);
  const Cells shown = ReadList(dialog);
  ASSERT_EQ(shown.rows.size(), 5u);

  TempDir dir;
  g_answers.saveAnswer = dir.Path() + "/single.xls";
  ClickButton(dialog, IDC_EXPORT);
  EXPECT_EQ(ReadList(dialog).rows, shown.rows);
  const std::string expected = HeaderLine() + Gbk("1日涨跌幅\t甲股00-甲股01(0.990000)\t\t\t\r\n") +
                               Gbk("\t甲股01-甲股02(0.989000)\t\t\t\r\n") +
                               Gbk("3日涨跌幅\t\t甲股00-甲股01(-0.990000)\t\t\r\n") +
                               Gbk("5日涨跌幅\t\t\t\t\r\n") + Gbk("10日涨跌幅\t\t\t\t\r\n");
  EXPECT_EQ(ReadFile(dir.Path() + "/single.xls"), expected);
}

TEST_F(AnalysisDialog, CancelledSaveWritesNothing) {
  ASSERT_NO_FATAL_FAILURE(Open(TwoGroupMarket(2)));
  TempDir dir;
  g_answers.saveAnswer.clear();
  ClickButton(dialog, IDC_EXPORT);
  EXPECT_EQ(g_answers.saveAsked, 1);
  EXPECT_TRUE(g_answers.boxes.empty());
  EXPECT_EQ(std::system(("test -z \"$(ls -A '" + dir.Path() + "')\"").c_str()), 0);
}

TEST_F(AnalysisDialog, ATableThatCannotBeWrittenIsReportedWithItsName) {
  ASSERT_NO_FATAL_FAILURE(Open(TwoGroupMarket(2)));
  TempDir dir;
  const std::string missingFolder = dir.Path() + "/no/such/folder/t.xls";
  const std::string aFolder = dir.Path() + "/taken.xls";
  ASSERT_EQ(mkdir(aFolder.c_str(), 0755), 0);
  const std::string full = dir.Path() + "/full.xls";
  ASSERT_EQ(symlink("/dev/full", full.c_str()), 0);

  struct Case {
    std::string path;
    std::string prefix;  // UTF-8
  };
  const Case cases[] = {
      {missingFolder, "无法创建文件："}, {aFolder, "无法创建文件："}, {full, "文件未能完整写入："}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    g_answers.boxes.clear();
    g_answers.saveAnswer = c.path;
    ClickButton(dialog, IDC_EXPORT);
    ASSERT_FALSE(g_answers.boxes.empty());
    // An existing target is first confirmed by the layer; the plug-in's own box comes last.
    EXPECT_EQ(g_answers.boxes.back().text, Gbk(c.prefix) + c.path);
    EXPECT_EQ(g_answers.boxes.back().type & MB_TYPEMASK, static_cast<UINT>(MB_OK));
  }
}

TEST_F(AnalysisDialog, ExportDuringARunIsRefused) {
  ASSERT_NO_FATAL_FAILURE(Open());
  TempDir dir;
  g_answers.saveAnswer = dir.Path() + "/during.xls";
  ClickButton(dialog, IDC_COMPUTE);
  ASSERT_TRUE(s->Dialog()->IsRunning());
  ClickButton(dialog, IDC_EXPORT);
  EXPECT_EQ(g_answers.saveAsked, 0);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_EXPORT)));
  ASSERT_TRUE(AwaitRunEnd(*s, dialog));
  EXPECT_FALSE(FileExists(dir.Path() + "/during.xls"));

  // Once the run is over the same press saves its table.
  ClickButton(dialog, IDC_EXPORT);
  EXPECT_EQ(g_answers.saveAsked, 1);
  EXPECT_EQ(SplitCrLf(ReadFile(dir.Path() + "/during.xls")).size(),
            1 + ReadList(dialog).rows.size());
}
