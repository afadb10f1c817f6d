// plugin/analysis/ZivivedRun.cpp
// One analysis run on the worker thread: change records of the A-share category, then every
// pair (scope "全部") or the chosen stock against every other (scope "个股"), then the combined
// list and "SHOW_LIST". Control updates go through the view, thinned to what a person can see.
#include "analysis/ZivivedRun.h"

#include <new>

#include "analysis/PairEngine.h"
#include "util/Format.h"

const char* const kScopeAll = "全部";
const char* const kScopeSingle = "个股";
const char* const kCategoryAShares = "内地股市\\沪深A股";

namespace {

const char kChangeStatus[] = "涨跌幅%d/%d";
const char kRelativeStatus[] = "相关性%d/%d";
const char kRelativeLabel[] = "相关性";
const char kOutOfMemory[] = "内存不足，分析未能完成，没有列出结果。";
const char kRunFailed[] = "分析未能完成，没有列出结果。";
const int32_t kProgressSteps = 1000;             // finer than any progress bar is wide
const size_t kRecordValues = 30 + 28 + 26 + 21;  // the four series of a record

// "相关性pos/total" with counts past what 32 bits hold.
std::string RelativeStatus(int64_t pos, int64_t total) {
  std::string s = kRelativeLabel;
  tdv::AppendInt(s, pos);
  s += '/';
  tdv::AppendInt(s, total);
  return s;
}

// The bar takes a 32-bit range: counts beyond it are shown halved as often as needed.
int32_t ProgressShift(int64_t total) {
  int32_t shift = 0;
  while ((total >> shift) > INT32_MAX) ++shift;
  return shift;
}

int32_t Scaled(int64_t pos, int32_t shift) { return static_cast<int32_t>(pos >> shift); }

}  // namespace

void CControlThrottle::SetRange(int64_t lo, int64_t hi) {
  m_nLo = lo;
  m_nHi = hi;
  m_nShownStep = -1;
  m_bPosShown = false;
}

int32_t CControlThrottle::Step(int64_t pos) const {
  const int64_t span = m_nHi - m_nLo;
  if (span <= 0) return 0;
  int64_t offset = pos - m_nLo;
  if (offset < 0) offset = 0;
  if (offset > span) offset = span;
  // Exact while spans stay below 2^53, which pairs of up to 10^8 stocks do.
  return static_cast<int32_t>(offset * kProgressSteps / span);
}

bool CControlThrottle::WantPosition(int64_t pos, bool force) {
  const int32_t step = Step(pos);
  if (m_bPosShown && step == m_nShownStep) return false;
  const auto now = std::chrono::steady_clock::now();
  if (!force && m_bPosShown && now - m_tPos < m_interval) return false;
  m_nShownStep = step;
  m_tPos = now;
  m_bPosShown = true;
  return true;
}

bool CControlThrottle::WantStatus(bool force) {
  const auto now = std::chrono::steady_clock::now();
  if (!force && m_bStatusShown && now - m_tStatus < m_interval) return false;
  m_tStatus = now;
  m_bStatusShown = true;
  return true;
}

CZivivedRun::CZivivedRun(const SPluginServices& services) : m_services(services) {}

CZivivedRun::~CZivivedRun() { ClearAnalysis(); }

ZivivedThreadResult CZivivedRun::ZivivedThreadProc(void* param) {
  static_cast<CZivivedRun*>(param)->RunAnalysis();
  return 0;
}

bool CZivivedRun::Begin() {
  int32_t idle = kRunIdle;
  return m_nState.compare_exchange_strong(idle, kRunRunning);
}

void CZivivedRun::RequestStop() {
  int32_t running = kRunRunning;
  m_nState.compare_exchange_strong(running, kRunStopping);
}

void CZivivedRun::End() { m_nState.store(kRunIdle); }

void CZivivedRun::ClearAnalysis() {
  m_arrStockZD.clear();
  m_pRecordMemory.reset();
  ClearLists();
  m_pSingleZD.reset();
}

void CZivivedRun::ClearLists() {
  for (int32_t h = 0; h < kHorizonCount; ++h) {
    m_arrPlusRelative[h].clear();
    m_arrMinusRelative[h].clear();
  }
  m_arrRelativeType.clear();
}

void CZivivedRun::RunAnalysis() {
  const int32_t single = m_strScope == kScopeSingle ? 1 : 0;
  // A run cut short (out of memory, most likely) would leave lists that pass for the result:
  // they are emptied and the user is told; the dialog gets its controls back all the same.
  const char* failure = nullptr;
  try {
    if (single) {
      // A refused code or date leaves the previous run's results as they are, shown again in
      // their own layout.
      std::unique_ptr<SStockZDInfo> previous = std::move(m_pSingleZD);
      if (!PrepareSingleStock()) {
        m_pSingleZD = std::move(previous);
        FinishRun(m_nListLayout);
        return;
      }
      std::unique_ptr<SStockZDInfo> chosen = std::move(m_pSingleZD);
      ClearAnalysis();
      m_pSingleZD = std::move(chosen);
    } else {
      ClearAnalysis();
    }
    RunChangePhase();
    if (m_strScope == kScopeAll)
      RunPairwisePhase();
    else
      RunSinglePhase();
  } catch (const std::bad_alloc&) {
    failure = kOutOfMemory;
  } catch (...) {
    failure = kRunFailed;
  }
  m_pPairHelpers.reset();
  m_pPairData.reset();
  if (failure) {
    ClearAnalysis();
    try {
      m_pView->ShowMessage(failure);
    } catch (...) {
    }
  }
  FinishRun(single);
}

void CZivivedRun::RunChangePhase() {
  ICategoryTree* tree = m_services.pCategoryTree;
  ICategory* category = tree ? tree->OpenCategory(kCategoryAShares) : nullptr;
  if (!category) return;
  IGoods** items = nullptr;
  const int32_t n0 = category->GetGoodsList(0, &items);
  m_pView->SetProgressRange(0, n0);
  m_throttle.SetRange(0, n0);
  int32_t last = -1;
  try {
    // The pairwise phase's helpers start while the records are read.
    if (m_strScope == kScopeAll) {
      StartPairHelpers(n0);
      PreparePairData(n0);
    }
    if (n0 > 0) {
      m_arrStockZD.reserve(m_arrStockZD.size() + static_cast<size_t>(n0));
      // Room for every goods' record at once (105 values each), given back in one piece with
      // the records; records already made keep the arena they are in.
      if (!m_pRecordMemory)
        m_pRecordMemory.reset(new std::pmr::monotonic_buffer_resource(
            static_cast<size_t>(n0) * kRecordValues * sizeof(double)));
    }
    for (int32_t i = 0; i < n0; ++i) {
      if (StopRequested()) break;
      m_pView->TraceProgress(i, i);
      if (m_throttle.WantPosition(i)) m_pView->SetProgressPos(i);
      last = i;
      if (m_throttle.WantStatus(i == 0)) {
        m_strStatus = tdv::Format(kChangeStatus, i, n0);
        m_pView->ShowStatus(m_strStatus);
      }
      IGoods* goods = items[i];
      if (!goods) continue;
      IDaySeries* series = goods->GetDaySeries(0, -1);
      if (!series) continue;
      try {
        BuildStockZD(series, goods, 0);
      } catch (...) {
        series->Release();
        throw;
      }
      series->Release();
    }
  } catch (...) {
    if (items) category->FreeGoodsList(items);
    throw;
  }
  if (items) category->FreeGoodsList(items);
  if (last >= 0) {
    // The text of the last stock, which the first row of the pairwise phase shows.
    m_strStatus = tdv::Format(kChangeStatus, last, n0);
    if (m_throttle.WantPosition(last, true)) m_pView->SetProgressPos(last);
  }
}

void CZivivedRun::StartPairHelpers(int32_t records) {
  const int32_t count = tdv::PairHelperCount(records, m_engineOptions);
  if (count <= 0 || (m_pPairHelpers && m_pPairHelpers->Capacity() >= count)) return;
  m_pPairHelpers.reset();
  m_pPairHelpers.reset(new tdv::CHelperThreads(count));
}

void CZivivedRun::PreparePairData(int32_t records) {
  if (m_pPairHelpers) m_pPairHelpers->Wait();  // a job in progress writes the data
  if (!m_pPairData) m_pPairData.reset(new tdv::SPairData);
  tdv::SPairData* data = m_pPairData.get();
  if (!m_pPairHelpers) {
    tdv::PreparePairData(records, *data);
    return;
  }
  m_pPairHelpers->Run(1, [data, records] {
    try {
      tdv::PreparePairData(records, *data);
    } catch (...) {
      // No room now: the phase's build asks again, and says so if it cannot have it.
    }
  });
}

void CZivivedRun::RunPairwisePhase() {
  const int32_t n = static_cast<int32_t>(m_arrStockZD.size());
  // Pairs counted in 64 bits: past 65,535 stocks they no longer fit in 32.
  const int64_t total = static_cast<int64_t>(n) * n / 2;
  const int32_t shift = ProgressShift(total);
  m_pView->SetProgressRange(0, Scaled(total, shift));
  m_throttle.SetRange(0, total);

  // The room the change phase prepared, once its helper is done with it.
  if (m_pPairHelpers) m_pPairHelpers->Wait();
  if (n > 0 && !StopRequested()) {
    if (!m_pPairData) m_pPairData.reset(new tdv::SPairData);
    tdv::SPairData& data = *m_pPairData;
    SPairEngineOptions options = m_engineOptions;
    if (!options.pHelpers) options.pHelpers = m_pPairHelpers.get();
    tdv::CPairEngine engine(m_arrStockZD, data, options);
    int64_t base = 0, lastPos = -1;
    for (int32_t i = 0; i < n; ++i) {
      if (StopRequested()) break;
      base += n - i;
      // The label once per row, with the text of the last pair of the row before.
      if (m_throttle.WantStatus(i == 0)) {
        if (i > 0) m_strStatus = RelativeStatus(lastPos, total);
        m_pView->ShowStatus(m_strStatus);
      }
      const int64_t first = base + i;
      lastPos = base + n - 1;
      m_pView->TraceProgress(first, lastPos);
      const std::vector<tdv::SPairHit>& hits = engine.Row(i);
      IGoods* goodsA = m_arrStockZD[i]->pGoods;
      for (const tdv::SPairHit& hit : hits) {
        const SRelativeInfo info = {goodsA, m_arrStockZD[hit.j]->pGoods, hit.r};
        InsertRelative(info, hit.r > 0 ? m_arrPlusRelative[hit.h] : m_arrMinusRelative[hit.h]);
      }
      if (!hits.empty())
        engine.UpdateBands(tdv::DropBandsFromLists(m_arrPlusRelative, m_arrMinusRelative));
      if (m_throttle.WantPosition(lastPos)) m_pView->SetProgressPos(Scaled(lastPos, shift));
    }
    engine.Stop();
    if (lastPos >= 0 && m_throttle.WantPosition(lastPos, true))
      m_pView->SetProgressPos(Scaled(lastPos, shift));
  }
  m_pPairData.reset();

  CollectCommon(0);
}

void CZivivedRun::RunSinglePhase() {
  const int32_t n = static_cast<int32_t>(m_arrStockZD.size());
  m_pView->SetProgressRange(0, n);
  m_throttle.SetRange(0, n);
  if (m_pSingleZD) {
    int32_t last = -1;
    for (int32_t i = 0; i < n; ++i) {
      if (StopRequested()) break;
      m_pView->TraceProgress(i, i);
      if (m_throttle.WantPosition(i)) m_pView->SetProgressPos(i);
      last = i;
      if (m_throttle.WantStatus(i == 0)) {
        m_strStatus = tdv::Format(kRelativeStatus, i, n);
        m_pView->ShowStatus(m_strStatus);
      }
      const SStockZDInfo& record = *m_arrStockZD[i];
      if (record.pGoods == m_pSingleZD->pGoods) continue;
      CompareStocks(*m_pSingleZD, record);
    }
    if (last >= 0 && m_throttle.WantPosition(last, true)) m_pView->SetProgressPos(last);
  }
  CollectCommon(1);
}

void CZivivedRun::CollectCommon(int32_t single) {
  if (single) {
    CollectCommonSingle(m_arrPlusRelative, m_arrMinusRelative, m_arrRelativeType);
    return;
  }
  CollectCommonAll(m_arrPlusRelative[0], m_arrPlusRelative[1], m_arrPlusRelative[2],
                   m_arrPlusRelative[3], 1, m_arrRelativeType);
  CollectCommonAll(m_arrMinusRelative[0], m_arrMinusRelative[1], m_arrMinusRelative[2],
                   m_arrMinusRelative[3], 0, m_arrRelativeType);
}

void CZivivedRun::FinishRun(int32_t single) {
  m_nState.store(kRunFinishing);
  m_nListLayout = single ? 1 : 0;
  // Nothing leaves the worker thread, and the end is told whatever a view call throws: a dialog
  // left without it would stay busy.
  try {
    m_pView->PostShowList(m_nListLayout);
  } catch (...) {
  }
  m_strStatus.clear();
  try {
    m_pView->ShowStatus(m_strStatus);
    m_pView->RestoreControls();
  } catch (...) {
  }
  End();
}
