// plugin/export/OutputRun.h
// The export run without its window: the goods lists gathered from the host's categories, the
// index and board file and the stock file. The export dialog owns one run and shares it with its
// worker; the run reaches the dialog only through IOutputView. No window header is included.
#pragma once

#include <stdint.h>

#include <atomic>
#include <string>
#include <vector>

#include "shell/HostApi.h"
#include "shell/Services.h"

// One goods to export; all zero when new. The figures are the capital-flow figures of the
// goods (stock) or the sums over its members (board).
struct SOutPutStock {
  IGoods* pGoods = nullptr;  // host-owned; null for an empty category entry
  double dMainBuy = 0.0;
  double dMainSell = 0.0;
  double dPrivateBuy = 0.0;
  double dPrivateSell = 0.0;
  double dRetailBuy = 0.0;
  double dRetailSell = 0.0;
  double dDareBuy = 0.0;
  double dDareSell = 0.0;
  std::vector<IGoods*>* pMembers = nullptr;  // owned; boards only
};

// One named extra data item of the host's catalog.
struct SArgIDItem {
  char szName[60];
  int32_t nID;
};

typedef std::vector<IGoods*> CGoodsList;

// What the writers ask of their dialog; called on the worker thread.
struct IOutputView {
  // One step of the progress bar, posted without waiting; nothing when there is no bar.
  virtual void PostProgressStep() = 0;
  // The status line: the name of the goods being written.
  virtual void SetStatusText(const char* text) = 0;
};

// The trading date to use for a picked date a: a itself when it is a trading day, else the first
// day when a lies before it, the last when after it, otherwise the latest day below a. An empty
// list keeps a.
uint32_t SnapToTradingDay(const std::vector<uint32_t>& dates, uint32_t a);

class COutputRun {
 public:
  // The run keeps a copy of services: a worker may outlive the dialog and the plug-in object.
  explicit COutputRun(const SPluginServices& services);
  ~COutputRun();
  COutputRun(const COutputRun&) = delete;
  COutputRun& operator=(const COutputRun&) = delete;

  // Goods lists: on the dialog's thread, before a worker starts.
  void GatherGoods();
  void CollectCategory(const char* name, CGoodsList& list);
  void CollectBoardCategory(const char* name, CGoodsList& list);
  static void ClearOutPutList(std::vector<SOutPutStock>& list);
  void BuildArgIDList();
  int32_t FindArgID(int32_t n);
  std::string LoadResText(int32_t n);

  // The two files: on the worker thread, board file first.
  void WriteBoardFile(IOutputView& view);
  void WriteStockFile(IOutputView& view);
  // Records a failed file and the system's reason.
  void Failed(const std::string& fileName, const std::string& reason);
  // Both files and the failure record of one run, as the worker runs them.
  void RunExport(IOutputView& view);

  // Steps of a whole run: every member list, board and stock, and the three index lines.
  uint32_t ProgressTotal() const;

  // Files of the current run that could not be created or were cut short by a write error, and
  // the files that were written completely (a stopped run's shorter files count as written).
  std::vector<std::string> m_arrFailedFiles;
  // Why each of m_arrFailedFiles failed, as the system said it (code page 936; may be empty).
  std::vector<std::string> m_arrFailedReasons;
  std::vector<std::string> m_arrWrittenFiles;

  std::atomic<int> m_bCancel{0};   // set by the dialog's thread, polled by the worker
  std::atomic<int> m_bRunning{0};  // from the start of a run until its end message
  // Who frees the run once a worker has it: its starter, unless the starter gave up waiting
  // (kRunGivenToWorker) before the worker was done with it (kRunWorkerDone). Each side makes
  // one exchange; the one that comes second frees the run.
  enum { kRunWithStarter = 0, kRunGivenToWorker, kRunWorkerDone };
  std::atomic<int> m_nOwner{kRunWithStarter};
  std::string m_strPath;  // output folder, normally ending in the separator
  CGoodsList m_arrSHMembers, m_arrSZ40Members, m_arrSZMembers;
  std::vector<SOutPutStock> m_arrStock, m_arrBoard;
  std::vector<uint32_t> m_arrDates;  // trading days, ascending
  uint32_t m_nDate = 0;              // chosen trading date yyyymmdd
  std::vector<SArgIDItem> m_arrArgID;

 private:
  void CollectFromRoot(const char* root, const char* name, CGoodsList& list);
  bool Cancelled() const { return m_bCancel.load(std::memory_order_acquire) != 0; }

  SPluginServices m_host;
};
