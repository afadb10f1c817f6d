// plugin/analysis/ZivivedRun.h
// The correlation analysis: change records, ranked lists, the combined list and the worker that
// builds them. CDlgDataZivived owns one CZivivedRun and is its view (IZivivedView); the run
// reaches its dialog only through that view. No window header is included here.
//
// Threads. The dialog (user-interface thread) sets the scope, the stock code and the date, calls
// Begin and starts ZivivedThreadProc. From then until the run is idle again, every other member
// belongs to the worker; the run's state (ERunState) is the only thing both threads
// touch, and its transitions are the four functions below. The dialog reads the lists once
// "SHOW_LIST" has arrived (the state is then kRunFinishing or kRunIdle).
#pragma once

#include <stdint.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <memory_resource>
#include <string>
#include <vector>

#include "analysis/HelperThreads.h"
#include "shell/HostApi.h"
#include "shell/Services.h"

namespace tdv {
struct SPairData;
}

// A change series: its values, then its stored mean. Growable; its memory comes from the
// resource it was made with (the run's arena for the records of a change phase).
typedef std::pmr::vector<double> CZDSeries;

// One stock's change record for one run: four change series (horizons 1, 3, 5 and 10 trading
// days), each ending with its stored mean. Owns its series, held in the record itself; their
// values come from memory, the run's arena or the heap, given when the record is made.
struct SStockZDInfo {
  explicit SStockZDInfo(std::pmr::memory_resource* memory = std::pmr::get_default_resource())
      : pZD1(memory), pZD3(memory), pZD5(memory), pZD10(memory) {}
  IGoods* pGoods = nullptr;  // host-owned; identity is the stock
  CZDSeries pZD1;            // 29 changes + mean
  CZDSeries pZD3;            // 27 changes + mean
  CZDSeries pZD5;            // 25 changes + mean
  CZDSeries pZD10;           // 20 changes + mean
};

// The series of a record by horizon index 0..3 (1, 3, 5, 10 days).
inline const CZDSeries* HorizonSeries(const SStockZDInfo& record, int32_t h) {
  switch (h) {
    case 0:
      return &record.pZD1;
    case 1:
      return &record.pZD3;
    case 2:
      return &record.pZD5;
    default:
      return &record.pZD10;
  }
}
inline CZDSeries* HorizonSeries(SStockZDInfo& record, int32_t h) {
  return const_cast<CZDSeries*>(HorizonSeries(static_cast<const SStockZDInfo&>(record), h));
}

// One significant coefficient of a pair for one horizon.
struct SRelativeInfo {
  IGoods* pGoodsA;
  IGoods* pGoodsB;
  double dRelative;
};

// One entry of the combined list: nType 1 (+Top), 2 (-Top), 3 (+Low) or 4 (-Low).
struct SRelativeType {
  IGoods* pGoodsA;
  IGoods* pGoodsB;
  int32_t nType;
};

// The platform's DWORD, so that ZivivedThreadProc is a CWorkerThread::Function as it stands.
#if defined(_WIN32)
typedef unsigned long ZivivedThreadResult;
#else
typedef unsigned int ZivivedThreadResult;
#endif

typedef std::vector<SRelativeInfo> CRelativeArray;
typedef std::vector<SRelativeType> CRelativeTypeArray;

enum {
  kRelativeListMax = 100,  // a full ranked list
  kRelativeListHalf = 50,  // the first half of a full list; position 50 starts the second
  kSinglePartSize = 20,    // the parts of a list in the single-stock scope
  kHorizonCount = 4,       // horizons 1, 3, 5, 10
};

typedef CRelativeArray CHorizonLists[kHorizonCount];  // one ranked list per horizon

// What the run asks of its dialog. Every call comes on the worker thread; the dialog forwards
// the control changes to its window (sent, so the worker waits for them), except PostShowList.
class IZivivedView {
 public:
  // Range of progress bar 3003. Called once per phase.
  virtual void SetProgressRange(int32_t lo, int32_t hi) = 0;
  // Position of progress bar 3003. Already thinned by the run: only when what the bar shows
  // changes, a few dozen times a second at most.
  virtual void SetProgressPos(int32_t pos) = 0;
  // Text of status label 3005 (GBK). Thinned like the position.
  virtual void ShowStatus(const std::string& text) = 0;
  // A message box with an OK button, text in GBK; returns when the user has closed it.
  virtual void ShowMessage(const char* text) = 0;
  // Posts the registered message "SHOW_LIST" with wParam, lParam 0, and does not wait.
  virtual void PostShowList(int32_t wParam) = 0;
  // End of a run: button 3001 back to "计算" and enabled, EnableInputs(true), progress bar
  // hidden.
  virtual void RestoreControls() = 0;
  // Every logical progress position the run passes, as runs first..last (a pairwise row, or one
  // stock). Not a control update: for tests and tracing; the dialog leaves it alone.
  virtual void TraceProgress(int64_t first, int64_t last) {
    (void)first;
    (void)last;
  }

 protected:
  ~IZivivedView() {}
};

// Limits on how often the run touches its dialog's controls.
class CControlThrottle {
 public:
  explicit CControlThrottle(std::chrono::milliseconds interval = std::chrono::milliseconds(40))
      : m_interval(interval) {}
  // A new progress range: the next position is always shown.
  void SetRange(int64_t lo, int64_t hi);
  // True when pos moves the bar by a visible step and enough time has passed since the last
  // position shown (or when force is set and the step is visible).
  bool WantPosition(int64_t pos, bool force = false);
  // True when enough time has passed since the last status text (always when force is set).
  bool WantStatus(bool force = false);

 private:
  int32_t Step(int64_t pos) const;

  std::chrono::steady_clock::duration m_interval;
  int64_t m_nLo = 0, m_nHi = 0;
  int32_t m_nShownStep = -1;
  bool m_bPosShown = false;
  bool m_bStatusShown = false;
  std::chrono::steady_clock::time_point m_tPos, m_tStatus;
};

// Settings of the pairwise engine. Results never depend on them.
struct SPairEngineOptions {
  int32_t nThreads = 0;  // 0: one per core; 1: everything on the worker itself
  int32_t nKernel = 0;   // 0: fastest available; 1: scalar; 2: SSE2; 3: AVX2; 4: AVX-512
                         // (at most what the processor has)
  // Helper threads started ahead of the engine (none: it starts its own); it takes at most as
  // many as they are.
  tdv::CHelperThreads* pHelpers = nullptr;
};

// Where a run stands. idle -> running (Begin, the dialog) -> stopping (RequestStop: a cancel
// press, the dialog going away, or a chosen stock the run cannot use) -> finishing (the worker's
// lists are final and "SHOW_LIST" is posted; the controls are being given back) -> idle (End,
// the worker's last step of a run; also the dialog's when its worker could not be started).
enum ERunState : int32_t {
  kRunIdle = 0,
  kRunRunning,
  kRunStopping,
  kRunFinishing,
};

class CZivivedRun {
 public:
  // The run reaches the host's goods finder and category tree through services (a copy is
  // kept). Without them a run finds no stocks.
  explicit CZivivedRun(const SPluginServices& services = SPluginServices());
  // Releases the records and lists. No worker may be running: join it first.
  virtual ~CZivivedRun();
  CZivivedRun(const CZivivedRun&) = delete;
  CZivivedRun& operator=(const CZivivedRun&) = delete;

  // The worker's entry; param is the CZivivedRun. Runs RunAnalysis and returns 0. The starter
  // has called Begin and disabled the inputs.
  static ZivivedThreadResult ZivivedThreadProc(void* param);

  // One run (worker thread). Needs the view set; ends with "SHOW_LIST" and the run idle. A run
  // cut short by an exception (a failed allocation) shows a message box saying the analysis
  // could not be finished and ends with empty lists, never with a part passed off as the result.
  void RunAnalysis();

  // The state transitions. Begin: idle -> running; false (nothing changed) in any other state.
  bool Begin();
  // running -> stopping; nothing in any other state. Either thread.
  void RequestStop();
  // Any state -> idle.
  void End();
  ERunState State() const { return static_cast<ERunState>(m_nState.load()); }
  bool IsRunning() const { return State() != kRunIdle; }
  bool StopRequested() const { return State() == kRunStopping; }
  // The lists are the dialog's to read: no run, or a run that has made them final.
  bool ListsFinal() const { return State() == kRunIdle || State() == kRunFinishing; }
  // Releases every record and empties all lists. Worker (start of a run) or dialog (its
  // destruction, no run under way).
  void ClearAnalysis();

  // Change records (worker thread). series belongs to the caller, which releases it.
  void BuildStockZD(IDaySeries* series, IGoods* goods, int32_t asSingle);
  static double AppendAverage(CZDSeries& series);
  // The chosen stock's change record; false when the code or the date is refused (the message
  // shown, a stop requested).
  bool PrepareSingleStock();

  // Correlation and ranking (worker thread).
  void CompareStocks(const SStockZDInfo& a, const SStockZDInfo& b);
  static int32_t CalcRelative(const CZDSeries* x, const CZDSeries* y, double* r);
  static int32_t IsSignificant(double r);
  static void InsertRelative(const SRelativeInfo& info, CRelativeArray& list);
  static int CompareRelative(const void* key, const void* entry);
  // The combined list's entries of four full lists, appended to out.
  static void CollectCommonAll(const CRelativeArray& list1, const CRelativeArray& list2,
                               const CRelativeArray& list3, const CRelativeArray& list4,
                               int32_t positive, CRelativeTypeArray& out);
  static void ExtractTopLow(CRelativeArray& top, CRelativeArray& low, const CRelativeArray& list);
  static void MatchCommon(const CRelativeArray& list1, const CRelativeArray& list2,
                          const CRelativeArray& list3, const CRelativeArray& list4, int32_t type,
                          CRelativeTypeArray& out);
  // The single-stock scope's combined list of the eight lists, appended to out.
  static void CollectCommonSingle(const CHorizonLists& plus, const CHorizonLists& minus,
                                  CRelativeTypeArray& out);
  // The combined list of the run's own eight lists for its scope, appended (worker thread).
  void CollectCommon(int32_t single);

  // Set by the dialog (usually to itself) before the first run.
  void SetView(IZivivedView* view) { m_pView = view; }
  // The inputs: the dialog's (or a host's) to set and exchange with its controls while no run
  // is under way.
  std::string& Scope() { return m_strScope; }          // "全部" or "个股" (GBK)
  std::string& StockCode() { return m_strStockCode; }  // the code typed by the user (GBK)
  uint32_t Date() const { return m_nDate; }            // yyyymmdd
  void SetDate(uint32_t date) { m_nDate = date; }
  SPairEngineOptions& EngineOptions() { return m_engineOptions; }
  // The status text last formatted (GBK); the dialog exchanges it with its label.
  std::string& Status() { return m_strStatus; }
  // Least time between two progress positions or two status texts shown (40 ms unless set;
  // tests use 0 to see every change). Set while no run is under way.
  void SetControlInterval(std::chrono::milliseconds interval) {
    m_throttle = CControlThrottle(interval);
  }

  // What a run made, for whoever may read it (ListsFinal, or the thread that ran it): the
  // change records, the chosen stock's (single scope), the ranked lists and the combined list.
  const std::vector<std::unique_ptr<SStockZDInfo>>& Records() const { return m_arrStockZD; }
  const SStockZDInfo* SingleRecord() const { return m_pSingleZD.get(); }
  const CHorizonLists& PlusLists() const { return m_arrPlusRelative; }
  const CHorizonLists& MinusLists() const { return m_arrMinusRelative; }
  const CRelativeTypeArray& Combined() const { return m_arrRelativeType; }

  // The phases of RunAnalysis, in its order (worker thread). Public for the benchmarks, which
  // time one phase over records built once: SwapRecords hands them from run to run, and
  // ClearLists empties the lists a phase appends to.
  void RunChangePhase();
  void RunPairwisePhase();
  void RunSinglePhase();
  void FinishRun(int32_t single);
  // Starts the pairwise phase's helper threads for records records, unless they are there; the
  // change phase of a whole-market run does, so that they are up once the records are read.
  void StartPairHelpers(int32_t records);
  // Room for the pairwise phase's data of records records, prepared on a helper when there is
  // one (in the background), else at once.
  void PreparePairData(int32_t records);
  tdv::CHelperThreads* PairHelpers() { return m_pPairHelpers.get(); }
  void SwapRecords(CZivivedRun& other) {
    m_arrStockZD.swap(other.m_arrStockZD);
    m_pRecordMemory.swap(other.m_pRecordMemory);
  }
  void ClearLists();

 private:
  friend class CZivivedRunLists;  // dialog tests that show lists of their own making

  SPluginServices m_services;
  CControlThrottle m_throttle;
  std::atomic<int32_t> m_nState{kRunIdle};  // an ERunState
  IZivivedView* m_pView = nullptr;
  SPairEngineOptions m_engineOptions;
  std::string m_strScope;
  std::string m_strStockCode;
  uint32_t m_nDate = 0;
  std::string m_strStatus;
  std::vector<std::unique_ptr<SStockZDInfo>> m_arrStockZD;
  // The values of m_arrStockZD's series, made for one change phase and given back in one piece
  // with the records (none before the first phase: records are then made on the heap).
  std::unique_ptr<std::pmr::monotonic_buffer_resource> m_pRecordMemory;
  std::unique_ptr<SStockZDInfo> m_pSingleZD;
  CRelativeArray m_arrPlusRelative[kHorizonCount];
  CRelativeArray m_arrMinusRelative[kHorizonCount];
  CRelativeTypeArray m_arrRelativeType;
  int32_t m_nListLayout = 1;  // the layout the lists were last shown in (1: a stock's)
  std::unique_ptr<tdv::SPairData> m_pPairData;  // prepared in the change phase, for the next
  // From the change phase to the run's end; gone before m_pPairData, which it may be preparing.
  std::unique_ptr<tdv::CHelperThreads> m_pPairHelpers;
};

// Scope texts and the category path, GBK.
extern const char* const kScopeAll;     // "全部"
extern const char* const kScopeSingle;  // "个股"
extern const char* const kCategoryAShares;
