// plugin/analysis/ChangeSeries.cpp
// A stock's change record: four series of percentage changes over 1, 3, 5 and 10 bars, read
// backwards in time from the chosen date, each followed by its stored mean.
#include "analysis/ZivivedRun.h"

namespace {

const int32_t kCloseCount = 30;
// In bars. The position in this array is the horizon index used for the series and the ranked
// lists.
const int32_t kHorizons[kHorizonCount] = {1, 3, 5, 10};

}  // namespace

void CZivivedRun::BuildStockZD(IDaySeries* series, IGoods* goods, int32_t asSingle) {
  const int32_t p = series->FindDate(m_nDate);
  if (series->GetBarDate(p) != m_nDate || p < kCloseCount) return;

  double closes[kCloseCount];
  // The change phase's records take their values from the run's arena, the chosen stock's
  // (which outlives the arena at the start of a run) from the heap.
  std::pmr::memory_resource* memory =
      !asSingle && m_pRecordMemory ? m_pRecordMemory.get() : std::pmr::get_default_resource();
  std::unique_ptr<SStockZDInfo> record(new SStockZDInfo(memory));
  CZDSeries* zd[kHorizonCount];
  for (int32_t h = 0; h < kHorizonCount; ++h) {
    zd[h] = HorizonSeries(*record, h);
    zd[h]->reserve(kCloseCount - kHorizons[h] + 1);
  }
  for (int32_t j = 0; j < kCloseCount; ++j) {
    closes[j] = series->GetValue(p - j, kItemClose);
    for (int32_t h = 0; h < kHorizonCount; ++h) {
      const int32_t k = kHorizons[h];
      if (j < k) continue;
      const double older = closes[j];
      const double newer = closes[j - k];
      double change = older - newer;
      change = change * 100;
      change = change / newer;
      zd[h]->push_back(change);
    }
  }
  for (int32_t h = 0; h < kHorizonCount; ++h) AppendAverage(*zd[h]);

  record->pGoods = goods;
  if (asSingle)
    m_pSingleZD = std::move(record);
  else
    m_arrStockZD.push_back(std::move(record));
}

// The mean of all values but the last (oldest), appended to the series. Empty: 0, unchanged.
double CZivivedRun::AppendAverage(CZDSeries& series) {
  const size_t n = series.size();
  if (n == 0) return 0;
  double s = 0;
  for (size_t i = 0; i + 1 < n; ++i) s = s + series[i];
  const double mean = s / static_cast<double>(n - 1);
  series.push_back(mean);
  return mean;
}

bool CZivivedRun::PrepareSingleStock() {
  IGoodsFinder* finder = m_services.pGoodsFinder;
  IGoods* goods = finder ? finder->FindGoods(m_strStockCode.c_str()) : nullptr;
  if (!goods) {
    m_pView->ShowMessage("输入的股票无效");
    RequestStop();
    return false;
  }
  IDaySeries* series = goods->GetDaySeries(0, -1);
  if (!series) return true;
  const int32_t p = series->FindDate(m_nDate);
  if (series->GetBarDate(p) != m_nDate || p < kCloseCount) {
    RequestStop();
    m_pView->ShowMessage("当日未开盘或没有30日以上的K线数据！");
    series->Release();
    return false;
  }
  BuildStockZD(series, goods, 1);
  series->Release();
  return true;
}
