// plugin/export/DlgOutput.h
// The export dialog (template 3004): the user picks a trading date and an output folder and
// presses OK; a worker writes the two files while the dialog shows its progress. The run state
// lives in a COutputRun shared with the worker, so a worker that outlasts the dialog's bounded
// wait never uses freed memory: it reaches the dialog only through window handles.
// A run that could not create a file or lost bytes of one opens no folder; the status line
// (3013) then stays shown in the idle state and reads "导出失败：" followed by the failed files'
// paths, separated by "; ".
#pragma once

#include <stdint.h>

#include <memory>
#include <string>

#include "export/OutputRun.h"
#include "ui/Controls.h"
#include "ui/Dialog.h"
#include "ui/WorkerThread.h"

class CDlgOutput : public CModelessDialog {
 public:
  // services: the plug-in object's record (a copy is kept).
  explicit CDlgOutput(const SPluginServices& services);
  BOOL Create(HWND parent);
  ~CDlgOutput() override;

  void LoadTradingDays();
  // Snaps a to the trading-day list, shows it in the picker and puts the default folder back.
  void SetExportDate(uint32_t a);
  void ResetPath();
  void ShowRunState(bool running);

  // The run: stop and running flags, folder, date, goods lists, trading days, item list.
  std::shared_ptr<COutputRun> m_pRun;
  CProgressCtrl m_progress;  // 3012
  CDateTimeCtrl m_dateCtrl;  // 3009
  CWorkerThread* m_pThread;  // owned; the running worker, none between runs

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void OnDestroy() override;
  void OnCommand(int id, int code) override;
  LRESULT OnNotify(int id, NMHDR* header) override;
  LRESULT OnRegisteredMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void DoDataExchange(bool save) override;

  void OnChoosePath();
  LRESULT OnDateChange();
  LRESULT OnThreadOutputOk(WPARAM wParam, LPARAM lParam);

 private:
  // Waits at most timeoutMs for the worker, carrying out its status updates meanwhile; true
  // when it has ended (or there is none).
  bool WaitForWorker(DWORD timeoutMs);

  SPluginServices m_services;
};

// The worker's entry: writes both files of the job it is given, posts the end message to the
// dialog's window and frees the job.
DWORD ExportThreadProc(void* job);
