// plugin/dialogs/DlgOutput.h
// The export dialog (template 3004): the user picks a trading date and an output folder and
// presses OK; a worker writes the two files while the dialog shows its progress.
// A run that could not create a file or lost bytes of one opens no folder; the status line
// (3013, below the folder row) then stays shown in the idle state and reads "导出失败："
// followed by the failed files' paths, separated by "; ", and a message box names each of them
// in full on a line of its own with the system's reason under it. "取消" stays shown during a
// run and stops it, as Escape and the close box do.
//
// Who owns what:
// - The dialog: created and deleted by the export command (the plug-in object's m_pDlgOutput).
// - m_pRun (COutputRun): the dialog's, for the dialog's whole life. During a run the worker
//   reads its lists and writes its results, and both threads touch its two flags. A dialog
//   destroyed while its worker is still busy after the bounded wait (10 s) hands the run over
//   to that worker, which deletes it when it ends (COutputRun::m_nOwner decides who is last).
// - m_thread: the dialog's thread object. A worker the dialog gives up on is let go (Detach):
//   the thread runs on, and its own reference to the module keeps the module loaded until it
//   returns (see ui/WorkerThread.h).
// - SExportJob (DlgOutput.cpp): the worker's; OnOK makes it, the worker deletes it as it ends.
//   It reaches the dialog only through window handles, so it never touches a freed dialog.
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

  // True from OK until the end message has arrived or the run was stopped.
  bool IsRunning() const;
  // Asks a run under way to stop; the worker sees it at its next goods.
  void Cancel();

  // The run: stop and running flags, folder, date, goods lists, trading days, item list. None
  // only once the window is gone and the run was handed to its worker.
  std::unique_ptr<COutputRun> m_pRun;
  CProgressCtrl m_progress;  // 3012
  CDateTimeCtrl m_dateCtrl;  // 3009
  CWorkerThread m_thread;    // the worker of the last run, if it is still alive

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
  UINT m_nMsgStopWait;  // registered "TesselDataVevivud.ExportStopWait"
  DWORD m_nStopWaitMs;  // how long a stop waits for the worker: 10 s unless a host set it
};

// The worker's entry: writes both files of the job it is given, posts the end message to the
// dialog's window, frees the job, and frees the run too when the dialog has handed it over.
DWORD ExportThreadProc(void* job);
