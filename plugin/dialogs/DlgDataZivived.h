// plugin/dialogs/DlgDataZivived.h
// The analysis dialog (template 3000): the user picks a trading date and a scope, starts and
// cancels a run with the compute button, reads the result list and saves it as a table. The
// dialog owns the analysis state (its CZivivedRun m_run) and is the run's view: the worker's
// control updates are sent to the dialog's thread, its end message "SHOW_LIST" is posted.
#pragma once

#include <stdint.h>

#include <atomic>
#include <ctime>
#include <string>
#include <vector>

#include "analysis/ZivivedRun.h"
#include "ui/Controls.h"
#include "ui/Dialog.h"
#include "ui/WorkerThread.h"

class CDlgDataZivived : public CModelessDialog, public IZivivedView {
 public:
  // services: the plug-in object's record (a copy is kept).
  explicit CDlgDataZivived(const SPluginServices& services);
  // Stops a run under way and waits for it (pumping), then destroys the window.
  ~CDlgDataZivived() override;

  // Creates the window from template 3000 with parent as owner; hidden until shown.
  BOOL Create(HWND parent);

  // Date box 3004, scope box 3007 and code box 3008, in this order.
  void EnableInputs(BOOL enable);
  // The host's trading days, ascending; the date box then shows the latest one.
  void LoadTradingDays();

  // Asks a run under way to stop and waits for its worker, carrying out the worker's control
  // updates meanwhile. Returns at once when no worker is alive.
  void StopAndWait();

  // The analysis: its inputs, records and lists (see ZivivedRun.h for who owns what when).
  CZivivedRun& Run() { return m_run; }
  // True from the press that starts a run until its worker has ended.
  bool IsRunning() const { return m_run.IsRunning() || m_thread.IsRunning(); }

  // The list builders of "SHOW_LIST".
  LRESULT OnShowList(WPARAM wParam, LPARAM lParam);
  void ShowHorizonAll(const CRelativeArray& plus, const CRelativeArray& minus,
                      const std::string& title);
  void ShowHorizonSingle(const CRelativeArray& plus, const CRelativeArray& minus,
                         const std::string& title);
  void ShowCommonRow();
  // Widens each column (never below its first width) to the widest of its title and the texts
  // of the first rows rows, so that no pair text loses its end; the combined row's long lists
  // are left to be cut.
  void FitColumns(int rows);

  // How writing the table file ended.
  enum ETableResult { kTableWritten = 0, kTableNotCreated, kTableNotWritten };
  // Writes the result list as a tab-separated table (header line, one line per row, CR LF
  // after each) to path, replacing its contents.
  ETableResult WriteTable(const std::string& path) const;

  CProgressCtrl m_progress;          // 3003
  CListCtrl m_listResult;            // 3002
  time_t m_tmDate;                   // the date box's value as calendar time; 0: none
  std::vector<uint32_t> m_arrDates;  // trading days, ascending

 protected:
  BOOL OnInitDialog() override;
  void OnCommand(int id, int code) override;
  LRESULT OnNotify(int id, NMHDR* header) override;
  LRESULT OnRegisteredMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void OnOK() override;
  void OnDestroy() override;
  void DoDataExchange(bool save) override;

  void OnCompute();
  void OnDateChange();
  void OnScopeChange();
  void OnExport();

  // IZivivedView: called on the worker thread.
  void SetProgressRange(int32_t lo, int32_t hi) override;
  void SetProgressPos(int32_t pos) override;
  void ShowStatus(const std::string& text) override;
  void ShowMessage(const char* text) override;
  void PostShowList(int32_t wParam) override;
  void RestoreControls() override;

 private:
  std::string PairText(const SRelativeInfo& e) const;
  // Compute button "计算" and enabled, inputs enabled, progress bar hidden.
  void ShowIdleControls();
  static DWORD WorkerEntry(void* run);

  CButton m_btnCompute;     // 3001
  CDateTimeCtrl m_dateBox;  // 3004
  CStatic m_labelStatus;    // 3005
  CComboBox m_comboScope;   // 3007
  CEdit m_editCode;         // 3008
  SPluginServices m_services;
  CZivivedRun m_run;
  CWorkerThread m_thread;  // joined before the run and the controls go
  // The last status text the worker sent to the label (worker's while a run is under way).
  std::string m_strStatusSent;
  bool m_bStatusSent = false;
  // Layout of the last list shown: 1 single-stock, 0 all-stocks (also before any run). The
  // export rebuilds the list in it, so the file holds what the user saw.
  WPARAM m_nShownLayout;
};
