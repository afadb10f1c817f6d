// plugin/dialogs/DlgDataZivived.cpp
#include "dialogs/DlgDataZivived.h"

#include <cstdio>

#include "files/AtomicFile.h"
#include "records/MarketRecords.h"
#include "resource.h"
#include "ui/CommonDialogs.h"
#include "ui/DateFields.h"
#include "util/Format.h"

namespace {

const char kTextCompute[] = "计算";
const char kTextCancel[] = "取消";
const char kCommonTitle[] = "1,3,5,10共含股票";
const char* const kHorizonTitles[kHorizonCount] = {"1日涨跌幅", "3日涨跌幅", "5日涨跌幅",
                                                   "10日涨跌幅"};
const char* const kColumnTitles[] = {"序号", "+Top", "-Top", "+Low", "-Low"};
const int kColumnWidths[] = {70, 185, 185, 185, 185};
const int kColumnCount = 5;

const char kPairFormat[] = "%s-%s(%0.6f)";
const char kCommonFormat[] = "%s-%s;";

const char kSaveTitle[] = "我的文件保存对话框";
const char kSaveFilter[] = "Text Files(*.xls)\0*.xls\0All Files(*.*)\0*.*\0";
const char kSaveExt[] = "xls";
const char kCreateFailed[] = "无法创建文件：";
const char kWriteFailed[] = "文件未能完整写入：";

const char* NameOf(IGoods* goods) {
  const char* name = goods ? goods->GetName() : nullptr;
  return name ? name : "";
}

}  // namespace

CDlgDataZivived::CDlgDataZivived(const SPluginServices& services)
    : m_tmDate(0), m_services(services), m_run(services), m_nShownLayout(0) {
  m_run.SetView(this);
}

CDlgDataZivived::~CDlgDataZivived() {
  StopAndWait();
  // OnDestroy must run while this object is still a CDlgDataZivived.
  DestroyWindow();
  m_run.ClearAnalysis();
}

BOOL CDlgDataZivived::Create(HWND parent) {
  return CModelessDialog::Create(m_services.pResourceService, m_services.hModule, IDD_DATA_ZIVIVED,
                                 parent);
}

void CDlgDataZivived::DoDataExchange(bool save) {
  // The worker uses the two control objects: they are bound once and left alone afterwards.
  if (!m_progress.GetSafeHwnd()) DdxControl(IDC_PROGRESS, m_progress);
  if (!m_listResult.GetSafeHwnd()) DdxControl(IDC_LIST_RESULT, m_listResult);
  DdxDateTime(save, IDC_DATE, m_tmDate);
  DdxText(save, IDC_STATUS, m_run.Status());
  DdxText(save, IDC_STOCK_CODE, m_run.StockCode());
  DdxCBString(save, IDC_SCOPE, m_run.Scope());
}

BOOL CDlgDataZivived::OnInitDialog() {
  m_btnCompute.Bind(m_hWnd, IDC_COMPUTE);
  m_dateBox.Bind(m_hWnd, IDC_DATE);
  m_labelStatus.Bind(m_hWnd, IDC_STATUS);
  m_comboScope.Bind(m_hWnd, IDC_SCOPE);
  m_editCode.Bind(m_hWnd, IDC_STOCK_CODE);
  CModelessDialog::OnInitDialog();

  m_comboScope.AddString(kScopeAll);
  m_comboScope.AddString(kScopeSingle);
  m_comboScope.SetCurSel(0);

  for (int i = 0; i < kColumnCount; ++i)
    m_listResult.InsertColumn(i, kColumnTitles[i], LVCFMT_CENTER, kColumnWidths[i]);
  m_listResult.SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);

  m_progress.ShowWindow(SW_HIDE);
  m_editCode.ShowWindow(SW_HIDE);

  LoadTradingDays();
  UpdateData(TRUE);
  return TRUE;
}

void CDlgDataZivived::LoadTradingDays() {
  m_arrDates = LoadTradingDayList(m_services.pDataCatalog);
  if (m_arrDates.empty()) return;
  m_run.SetDate(m_arrDates.back());
  m_tmDate = CalendarTimeOfDate(m_run.Date());
  UpdateData(FALSE);
}

void CDlgDataZivived::EnableInputs(BOOL enable) {
  m_dateBox.EnableWindow(enable);
  m_comboScope.EnableWindow(enable);
  m_editCode.EnableWindow(enable);
}

void CDlgDataZivived::OnCommand(int id, int code) {
  if (code == BN_CLICKED && id == IDC_COMPUTE) {
    OnCompute();
    return;
  }
  if (code == BN_CLICKED && id == IDC_EXPORT) {
    OnExport();
    return;
  }
  if (code == CBN_SELCHANGE && id == IDC_SCOPE) {
    OnScopeChange();
    return;
  }
  CModelessDialog::OnCommand(id, code);
}

LRESULT CDlgDataZivived::OnNotify(int id, NMHDR* header) {
  if (id == IDC_DATE && header && header->code == DTN_DATETIMECHANGE) {
    OnDateChange();
    return 0;
  }
  return CModelessDialog::OnNotify(id, header);
}

LRESULT CDlgDataZivived::OnRegisteredMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == m_services.nMsgShowList) return OnShowList(wParam, lParam);
  return CModelessDialog::OnRegisteredMessage(msg, wParam, lParam);
}

// The template has no OK button (Enter presses the default button 3001): nothing to do.
void CDlgDataZivived::OnOK() {}

void CDlgDataZivived::OnDestroy() {
  // The window may go with its owner: the worker must not outlive the controls it updates.
  StopAndWait();
  CModelessDialog::OnDestroy();
}

DWORD CDlgDataZivived::WorkerEntry(void* run) { return CZivivedRun::ZivivedThreadProc(run); }

void CDlgDataZivived::OnCompute() {
  // A press means what the button read: "取消" while a run is under way, "计算" again as soon as
  // the run has given the button back, even while its worker still ends its last updates.
  if (m_run.IsRunning() && m_btnCompute.GetWindowText() != kTextCompute) {
    m_run.RequestStop();
    m_btnCompute.EnableWindow(FALSE);
    return;
  }
  // A worker that has given the button back only ends its updates before it returns.
  m_thread.WaitPumping(INFINITE);

  UpdateData(TRUE);
  if (!m_run.Begin()) return;
  m_bStatusSent = false;
  // Enter in the date or code box starts the run and disables that box: the focus comes back
  // to it afterwards.
  RememberFocus();
  m_btnCompute.SetWindowText(kTextCancel);
  EnableInputs(FALSE);
  m_progress.ShowWindow(SW_SHOW);
  if (!m_thread.Start(&CDlgDataZivived::WorkerEntry, &m_run)) {
    m_run.End();
    ShowIdleControls();
  }
}

void CDlgDataZivived::OnDateChange() {
  // The worker reads m_nDate; the box is disabled during a run anyway.
  if (m_run.IsRunning()) return;
  SYSTEMTIME st = SYSTEMTIME();
  if (m_dateBox.GetTime(&st) != GDT_VALID) return;
  const uint32_t d = DateOfFields(st);
  // Without trading days there is no latest day to hold the date to.
  if (m_arrDates.empty()) {
    m_run.SetDate(d);
    return;
  }
  const uint32_t last = m_arrDates.back();
  if (d > last) {
    SetDateFields(st, last);
    m_dateBox.SetTime(st);
    m_run.SetDate(last);
  } else {
    m_run.SetDate(d);
  }
}

void CDlgDataZivived::OnScopeChange() {
  if (m_run.IsRunning()) return;
  UpdateData(TRUE);
  m_editCode.ShowWindow(m_run.Scope() == kScopeSingle ? SW_SHOW : SW_HIDE);
}

void CDlgDataZivived::StopAndWait() {
  m_run.RequestStop();
  // Only sent messages are carried out meanwhile; "SHOW_LIST" stays queued.
  m_thread.WaitPumping(INFINITE);
}

void CDlgDataZivived::ShowIdleControls() {
  m_btnCompute.SetWindowText(kTextCompute);
  m_btnCompute.EnableWindow(TRUE);
  EnableInputs(TRUE);
  m_progress.ShowWindow(SW_HIDE);
  RestoreFocus(IDC_COMPUTE);
}

// ---- the run's view (worker thread) ----------------------------------------------------------

void CDlgDataZivived::SetProgressRange(int32_t lo, int32_t hi) { m_progress.SetRange32(lo, hi); }

void CDlgDataZivived::SetProgressPos(int32_t pos) { m_progress.SetPos(pos); }

void CDlgDataZivived::ShowStatus(const std::string& text) {
  // Every text sent waits for the dialog's thread: one the label shows already is not sent.
  if (m_bStatusSent && text == m_strStatusSent) return;
  m_labelStatus.SetWindowText(text);
  m_strStatusSent = text;
  m_bStatusSent = true;
}

void CDlgDataZivived::ShowMessage(const char* text) { ShowMessageBox(m_hWnd, text ? text : ""); }

void CDlgDataZivived::PostShowList(int32_t wParam) {
  ::PostMessageA(m_hWnd, m_services.nMsgShowList, static_cast<WPARAM>(wParam), 0);
}

void CDlgDataZivived::RestoreControls() { ShowIdleControls(); }

// ---- the result list ---------------------------------------------------------------------------

std::string CDlgDataZivived::PairText(const SRelativeInfo& e) const {
  return tdv::Format(kPairFormat, NameOf(e.pGoodsA), NameOf(e.pGoodsB), e.dRelative);
}

LRESULT CDlgDataZivived::OnShowList(WPARAM wParam, LPARAM) {
  // A run under way owns the lists until they are final; a late "SHOW_LIST" of an earlier run
  // that arrives after the next one started is dropped.
  if (!m_run.ListsFinal()) return 0;
  m_nShownLayout = wParam == 1 ? 1 : 0;
  // Cleared and filled without drawing, then drawn once: a list that draws itself (and its
  // scroll bar) for every new row keeps the dialog's thread busy for seconds on some systems.
  m_listResult.SetRedraw(FALSE);
  m_listResult.DeleteAllItems();
  for (int k = 0; k < kHorizonCount; ++k) {
    if (wParam == 1)
      ShowHorizonSingle(m_run.PlusLists()[k], m_run.MinusLists()[k], kHorizonTitles[k]);
    else
      ShowHorizonAll(m_run.PlusLists()[k], m_run.MinusLists()[k], kHorizonTitles[k]);
  }
  FitColumns(m_listResult.GetItemCount());
  ShowCommonRow();
  m_listResult.SetRedraw(TRUE);
  return 0;
}

void CDlgDataZivived::ShowHorizonAll(const CRelativeArray& plus, const CRelativeArray& minus,
                                     const std::string& title) {
  if (plus.size() != kRelativeListMax || minus.size() != kRelativeListMax) return;
  const int r0 = m_listResult.AppendItem(title);
  if (r0 < 0) return;
  const int last = kRelativeListMax - 1;
  for (int j = 0; j < kRelativeListHalf; ++j) {
    const int row = j == 0 ? r0 : m_listResult.AppendItem(std::string());
    m_listResult.SetItemText(row, 1, PairText(plus[j]));
    m_listResult.SetItemText(row, 2, PairText(minus[last - j]));
  }
  for (int j = 0; j < kRelativeListHalf; ++j) {
    m_listResult.SetItemText(r0 + j, 3, PairText(plus[last - j]));
    m_listResult.SetItemText(r0 + j, 4, PairText(minus[j]));
  }
}

void CDlgDataZivived::ShowHorizonSingle(const CRelativeArray& plus, const CRelativeArray& minus,
                                        const std::string& title) {
  const size_t np = plus.size(), nm = minus.size();
  size_t n = kSinglePartSize;
  if (np < static_cast<size_t>(kSinglePartSize) && nm < static_cast<size_t>(kSinglePartSize))
    n = np > nm ? np : nm;
  const int r0 = m_listResult.AppendItem(title);
  if (r0 < 0) return;
  for (size_t i = 0; i < n; ++i) {
    const int row = i == 0 ? r0 : m_listResult.AppendItem(std::string());
    if (np > i) m_listResult.SetItemText(row, 1, PairText(plus[i]));
    if (nm > i) m_listResult.SetItemText(row, 2, PairText(minus[nm - 1 - i]));
  }
  if (n != static_cast<size_t>(kSinglePartSize)) return;
  for (size_t j = 0; j < n; ++j) {
    const int row = r0 + static_cast<int>(j);
    if (np > j) m_listResult.SetItemText(row, 3, PairText(plus[np - 1 - j]));
    if (nm > j) m_listResult.SetItemText(row, 4, PairText(minus[j]));
  }
}

void CDlgDataZivived::FitColumns(int rows) {
  // The cell's margins on either side of its text, as the list draws them.
  const int kMargin = 14;
  for (int c = 0; c < kColumnCount; ++c) {
    int width = kColumnWidths[c];
    int need = m_listResult.GetStringWidth(kColumnTitles[c]);
    if (c == 0) {
      const int title = m_listResult.GetStringWidth(kCommonTitle);
      need = title > need ? title : need;
    }
    for (int r = 0; r < rows; ++r) {
      const int w = m_listResult.GetStringWidth(m_listResult.GetItemText(r, c));
      need = w > need ? w : need;
    }
    if (need > 0 && need + kMargin > width) width = need + kMargin;
    if (m_listResult.GetColumnWidth(c) != width) m_listResult.SetColumnWidth(c, width);
  }
}

void CDlgDataZivived::ShowCommonRow() {
  std::string texts[5];
  for (const SRelativeType& e : m_run.Combined()) {
    if (e.nType < 1 || e.nType > 4) continue;
    tdv::AppendFormat(texts[e.nType], kCommonFormat, NameOf(e.pGoodsA), NameOf(e.pGoodsB));
  }
  if (texts[1].empty() && texts[2].empty() && texts[3].empty() && texts[4].empty()) return;
  const int row = m_listResult.AppendItem(kCommonTitle);
  if (row < 0) return;
  for (int c = 1; c <= 4; ++c) m_listResult.SetItemText(row, c, texts[c]);
}

// ---- the table file ----------------------------------------------------------------------------

void CDlgDataZivived::OnExport() {
  // The lists belong to a run under way until it has made them final.
  if (!m_run.ListsFinal()) return;
  // Rebuilt in the layout the user last saw, so the file holds that.
  OnShowList(m_nShownLayout, 0);

  std::string path;
  const std::string filter(kSaveFilter, sizeof kSaveFilter - 1);
  if (!SaveFileDialog(m_hWnd, kSaveTitle, filter, kSaveExt, &path)) return;
  const ETableResult r = WriteTable(path);
  if (r == kTableNotCreated)
    ShowMessageBox(m_hWnd, kCreateFailed + path);
  else if (r == kTableNotWritten)
    ShowMessageBox(m_hWnd, kWriteFailed + path);
}

CDlgDataZivived::ETableResult CDlgDataZivived::WriteTable(const std::string& path) const {
  // Written beside the file and moved over it once complete: a failure keeps the old table.
  tdv::CAtomicFile file;
  if (!file.Open(path)) return kTableNotCreated;
  bool ok = true;
  auto writeLine = [&](const std::string& line) {
    if (ok) ok = file.Write(line.data(), line.size());
  };

  const int columns = m_listResult.GetColumnCount();
  std::string line;
  for (int i = 0; i < columns; ++i) {
    line += m_listResult.GetColumnTitle(i, 255);
    if (i + 1 < columns) line += '\t';
  }
  line += "\r\n";
  writeLine(line);

  const int rows = m_listResult.GetItemCount();
  for (int r = 0; r < rows && ok; ++r) {
    line.clear();
    for (int i = 0; i < columns; ++i) {
      line += m_listResult.GetItemText(r, i);
      if (i + 1 < columns) line += '\t';
    }
    line += "\r\n";
    writeLine(line);
  }
  if (!ok) {
    file.Abandon();
    return kTableNotWritten;
  }
  // Buffered bytes that cannot be written show up only here.
  return file.Commit() ? kTableWritten : kTableNotWritten;
}
