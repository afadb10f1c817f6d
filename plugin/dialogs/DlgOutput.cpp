// plugin/dialogs/DlgOutput.cpp
#include "dialogs/DlgOutput.h"

#include <vector>

#include "analysis/ZivivedRun.h"
#include "records/MarketRecords.h"
#include "resource.h"
#include "ui/CommonDialogs.h"
#include "ui/DateFields.h"
#include "util/Folder.h"
#include "util/PathSep.h"

namespace {

const char kChooseFolderTitle[] = "请选择保存文件的位置";
const char kFailurePrefix[] = "导出失败：";
const char kLineBreak[] = "\r\n";
const char kReasonPrefix[] = "  原因：";
const DWORD kStopWaitMs = 10000;
// A message the dialog answers by taking wParam (milliseconds, above 0) as its stop wait and
// returning the previous one: a host that knows its machine is slow (a test rig under load)
// lengthens the wait, one that means to see a worker outlast it shortens it.
const char kStopWaitMessage[] = "TesselDataVevivud.ExportStopWait";

// The worker's view of the dialog: its windows by handle only. Messages to a window that has
// gone away are dropped, so the worker may outlive the dialog. The bar is told a position only
// when its shown step moves (at most every 40 ms), the status line at most every 40 ms: a
// message per goods kept the dialog's thread busy under slow window systems, and a key press
// queued behind them. Finish shows the last position and text whatever the time.
class CWindowOutputView : public IOutputView {
 public:
  CWindowOutputView(HWND progress, HWND status, uint32_t total) {
    m_progress.Attach(progress);
    m_status.Attach(status);
    m_throttle.SetRange(0, total);
  }
  void PostProgressStep() override {
    ++m_nSteps;
    if (m_throttle.WantPosition(m_nSteps)) PostPosition();
  }
  // Sent: the worker waits until the dialog's thread has set the text (its waits pump).
  void SetStatusText(const char* text) override {
    m_strStatus = text ? text : "";
    m_bStatusPending = true;
    if (m_throttle.WantStatus()) SendStatus();
  }
  void Finish() {
    if (m_nSteps != m_nPosted) PostPosition();
    if (m_bStatusPending) SendStatus();
  }

 private:
  void PostPosition() {
    m_nPosted = m_nSteps;
    if (m_progress.GetSafeHwnd()) m_progress.PostPos(static_cast<int>(m_nSteps));
  }
  void SendStatus() {
    m_bStatusPending = false;
    if (m_status.GetSafeHwnd()) m_status.SetWindowText(m_strStatus);
  }

  CProgressCtrl m_progress;
  CStatic m_status;
  CControlThrottle m_throttle;
  int64_t m_nSteps = 0;   // steps the run has taken
  int64_t m_nPosted = 0;  // the position last posted
  std::string m_strStatus;
  bool m_bStatusPending = false;  // m_strStatus not yet shown
};

// One run on its worker (see DlgOutput.h for who owns what).
struct SExportJob {
  COutputRun* pRun;  // the dialog's, or the worker's once handed over
  CWindowOutputView view;
  HWND hDialog;
  UINT nMsgOutputOk;
};

// "取消" stays shown in both states: during a run it stops the run, as Escape and the close box
// do.
const int kIdleControls[] = {IDC_OUT_DATE_LABEL, IDC_OUT_DATE,   IDC_OUT_PATH_LABEL,
                             IDC_OUT_PATH,       IDC_OUT_CHOOSE, IDOK};
const int kRunningControls[] = {IDC_OUT_STATUS, IDC_OUT_PROGRESS};

}  // namespace

DWORD ExportThreadProc(void* argument) {
  SExportJob* job = static_cast<SExportJob*>(argument);
  COutputRun* run = job->pRun;
  run->RunExport(job->view);
  job->view.Finish();
  PostMessage(job->hDialog, job->nMsgOutputOk, 0, 0);
  delete job;
  if (run->m_nOwner.exchange(COutputRun::kRunWorkerDone) == COutputRun::kRunGivenToWorker)
    delete run;
  return 0;
}

CDlgOutput::CDlgOutput(const SPluginServices& services)
    : m_pRun(new COutputRun(services)),
      m_services(services),
      m_nMsgStopWait(RegisterWindowMessageA(kStopWaitMessage)),
      m_nStopWaitMs(kStopWaitMs) {}

BOOL CDlgOutput::Create(HWND parent) {
  return CModelessDialog::Create(m_services.pResourceService, m_services.hModule, IDD_OUTPUT,
                                 parent);
}

CDlgOutput::~CDlgOutput() {
  // OnDestroy must run while this object is still a CDlgOutput; it waits for the worker or
  // lets it go, so that m_thread has nothing left to wait for.
  DestroyWindow();
}

bool CDlgOutput::IsRunning() const { return m_pRun && m_pRun->m_bRunning == 1; }

void CDlgOutput::Cancel() {
  if (m_pRun) m_pRun->m_bCancel = 1;
}

void CDlgOutput::DoDataExchange(bool save) {
  DdxControl(IDC_OUT_PROGRESS, m_progress);
  DdxControl(IDC_OUT_DATE, m_dateCtrl);
  // The folder goes from the member to the edit only.
  if (!save) DdxText(false, IDC_OUT_PATH, m_pRun->m_strPath);
}

BOOL CDlgOutput::OnInitDialog() {
  CModelessDialog::OnInitDialog();
  m_pRun->BuildArgIDList();
  LoadTradingDays();
  ShowRunState(false);
  ResetPath();
  UpdateData(FALSE);
  return TRUE;
}

void CDlgOutput::LoadTradingDays() {
  m_pRun->m_arrDates = LoadTradingDayList(m_services.pDataCatalog);
  if (m_pRun->m_arrDates.empty()) return;
  SetExportDate(m_pRun->m_arrDates.back());
}

void CDlgOutput::SetExportDate(uint32_t a) {
  a = SnapToTradingDay(m_pRun->m_arrDates, a);
  m_pRun->m_nDate = a;
  if (m_dateCtrl.GetSafeHwnd()) {
    SYSTEMTIME st = {};
    SetDateFields(st, a);
    m_dateCtrl.SetTime(st);
  }
  ResetPath();
  UpdateData(FALSE);
}

void CDlgOutput::ResetPath() { m_pRun->m_strPath = m_services.strOutPutPath; }

void CDlgOutput::ShowRunState(bool running) {
  for (int id : kRunningControls)
    if (HWND h = GetDlgItem(id)) ::ShowWindow(h, running ? SW_SHOW : SW_HIDE);
  for (int id : kIdleControls)
    if (HWND h = GetDlgItem(id)) ::ShowWindow(h, running ? SW_HIDE : SW_SHOW);
}

void CDlgOutput::OnCommand(int id, int code) {
  if (id == IDC_OUT_CHOOSE && code == BN_CLICKED) {
    OnChoosePath();
    return;
  }
  CModelessDialog::OnCommand(id, code);
}

LRESULT CDlgOutput::OnNotify(int id, NMHDR* header) {
  if (id == IDC_OUT_DATE && header && header->code == DTN_DATETIMECHANGE) return OnDateChange();
  return CModelessDialog::OnNotify(id, header);
}

LRESULT CDlgOutput::OnRegisteredMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == m_services.nMsgOutputOk) return OnThreadOutputOk(wParam, lParam);
  if (msg == m_nMsgStopWait) {
    const DWORD previous = m_nStopWaitMs;
    if (wParam > 0 && wParam < INFINITE) m_nStopWaitMs = static_cast<DWORD>(wParam);
    return static_cast<LRESULT>(previous);
  }
  return CModelessDialog::OnRegisteredMessage(msg, wParam, lParam);
}

LRESULT CDlgOutput::OnDateChange() {
  // The worker reads the date and the folder: they stay as they are during a run.
  if (m_pRun->m_bRunning) return 0;
  SYSTEMTIME st = {};
  if (m_dateCtrl.GetTime(&st) != GDT_VALID) return 0;
  const uint32_t d = DateOfFields(st);
  if (d == m_pRun->m_nDate) return 0;
  SetExportDate(d);
  return 0;
}

void CDlgOutput::OnChoosePath() {
  if (m_pRun->m_bRunning) return;
  std::string path;
  if (!BrowseForFolder(m_hWnd, kChooseFolderTitle, &path)) return;
  SetDlgItemText(IDC_OUT_PATH, path);
  m_pRun->m_strPath = path + TDV_PATH_SEP;
}

void CDlgOutput::OnOK() {
  if (m_pRun->m_bRunning) return;
  // A worker that outlasted an earlier stop still reads the lists: no new run until it ends.
  if (m_thread.IsRunning()) return;
  m_thread.Join();
  m_pRun->m_bCancel = 0;
  m_pRun->m_nOwner = COutputRun::kRunWithStarter;
  m_pRun->GatherGoods();
  if (m_progress.GetSafeHwnd()) {
    // The 32-bit range: a total above 65535 must not wrap.
    m_progress.SetRange32(0, static_cast<int>(m_pRun->ProgressTotal()));
    m_progress.SetPos(0);
    m_progress.SetStep(1);
  }
  SetDlgItemText(IDC_OUT_STATUS, std::string());
  // The run hides every input but "取消", the focused one too: it gets the focus back
  // afterwards, also when the system moved it onto "取消" meanwhile.
  RememberFocus();
  ShowRunState(true);
  NoteRunFocus();
  m_pRun->m_bRunning = 1;

  SExportJob* job =
      new SExportJob{m_pRun.get(),
                     CWindowOutputView(m_progress.GetSafeHwnd(), GetDlgItem(IDC_OUT_STATUS),
                                       m_pRun->ProgressTotal()),
                     m_hWnd, m_services.nMsgOutputOk};
  if (!m_thread.Start(ExportThreadProc, job)) {
    delete job;
    m_pRun->m_bRunning = 0;
    ShowRunState(false);
    RestoreFocus(IDOK);
  }
}

LRESULT CDlgOutput::OnThreadOutputOk(WPARAM, LPARAM) {
  ShowRunState(false);
  RestoreFocus(IDOK);
  const std::string folder = tdv::FolderPart(m_pRun->m_strPath, TDV_PATH_SEP);
  const std::vector<std::string> failed = m_pRun->m_arrFailedFiles;
  const std::vector<std::string> reasons = m_pRun->m_arrFailedReasons;
  const bool cancelled = m_pRun->m_bCancel != 0;
  m_pRun->m_bCancel = 0;
  m_pRun->m_bRunning = 0;
  // The worker posted this message as one of its last steps: the wait is short.
  m_thread.Join();
  if (cancelled) return 0;
  if (!failed.empty()) {
    // The status line stays up with the files; a very long path does not fit there, so a
    // message box names them in full as well, each on a line with the system's reason.
    std::string text = kFailurePrefix, box = kFailurePrefix;
    for (size_t i = 0; i < failed.size(); ++i) {
      if (i) text += "; ";
      text += failed[i];
      box += kLineBreak;
      box += failed[i];
      if (i < reasons.size() && !reasons[i].empty()) {
        box += kLineBreak;
        box += kReasonPrefix;
        box += reasons[i];
      }
    }
    SetDlgItemText(IDC_OUT_STATUS, text);
    if (HWND h = GetDlgItem(IDC_OUT_STATUS)) ::ShowWindow(h, SW_SHOW);
    ShowMessageBox(m_hWnd, box);
  } else if (!folder.empty()) {
    ShellOpenFolder(m_hWnd, folder);
  }
  return 0;
}

bool CDlgOutput::WaitForWorker(DWORD timeoutMs) {
  // Only sent messages are carried out meanwhile: the end message stays queued for later.
  return m_thread.WaitPumping(timeoutMs, NULL) != FALSE;
}

void CDlgOutput::OnCancel() {
  CModelessDialog::OnCancel();
  m_pRun->m_bCancel = 1;
  WaitForWorker(m_nStopWaitMs);
  m_pRun->m_bRunning = 0;
}

void CDlgOutput::OnDestroy() {
  m_pRun->m_bCancel = 1;
  const bool ended = WaitForWorker(m_nStopWaitMs);
  m_pRun->m_bRunning = 0;
  if (!ended) {
    // The worker keeps the run and its lists and frees them when it ends, unless it has just
    // finished with them; the thread runs on without the dialog.
    if (m_pRun->m_nOwner.exchange(COutputRun::kRunGivenToWorker) != COutputRun::kRunWorkerDone)
      static_cast<void>(m_pRun.release());  // now the worker's
    m_thread.Detach();
  } else {
    COutputRun::ClearOutPutList(m_pRun->m_arrStock);
    COutputRun::ClearOutPutList(m_pRun->m_arrBoard);
  }
  CModelessDialog::OnDestroy();
}
