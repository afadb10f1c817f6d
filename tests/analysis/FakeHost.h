// tests/analysis/FakeHost.h
// Small stand-ins for the host objects the analysis reads (goods, day series, category, finder)
// and for the dialog's view, with counters for what was obtained and handed back, and a
// synthetic market from a factor model with a fixed seed.
#pragma once

#include <stdint.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "analysis/ZivivedRun.h"
#include "shell/HostApi.h"
#include "shell/Services.h"

namespace tdvtest {

struct SFakeBar {
  uint32_t date;
  double close;
};

class CFakeSeries;

class CFakeGoods : public IGoods {
 public:
  CFakeGoods(std::string code, std::vector<SFakeBar> bars)
      : m_code(std::move(code)), m_bars(std::move(bars)) {}
  const char* GetCode() override { return m_code.c_str(); }
  const char* GetName() override { return m_code.c_str(); }
  IDaySeries* GetDaySeries(int32_t a, int32_t b) override;

  std::string m_code;
  std::vector<SFakeBar> m_bars;
  std::atomic<int32_t> m_nOpen{0};  // series handed out and not yet released
  std::atomic<int32_t> m_nObtained{0};
};

class CFakeSeries final : public IDaySeries {
 public:
  explicit CFakeSeries(CFakeGoods* goods) : m_goods(goods) {}
  // The first position whose date is d or later; the bar count when every bar is earlier.
  int32_t FindDate(uint32_t date) override {
    int32_t p = 0;
    const int32_t n = static_cast<int32_t>(m_goods->m_bars.size());
    while (p < n && m_goods->m_bars[p].date < date) ++p;
    return p;
  }
  uint32_t GetBarDate(int32_t p) override {
    if (p < 0 || p >= static_cast<int32_t>(m_goods->m_bars.size())) return 0;
    return m_goods->m_bars[p].date;
  }
  double GetValue(int32_t p, int32_t item) override {
    if (p < 0 || p >= static_cast<int32_t>(m_goods->m_bars.size()) || item != kItemClose) return 0;
    return m_goods->m_bars[p].close;
  }
  void Release() override {
    --m_goods->m_nOpen;
    delete this;
  }

 private:
  CFakeGoods* m_goods;
};

inline IDaySeries* CFakeGoods::GetDaySeries(int32_t a, int32_t b) {
  if (a != 0 || b != -1 || m_bars.empty()) return nullptr;
  ++m_nOpen;
  ++m_nObtained;
  return new CFakeSeries(this);
}

class CFakeCategory : public ICategory {
 public:
  int32_t GetGoodsList(int32_t flags, IGoods*** items) override {
    if (flags != 0) return 0;
    ++m_nLists;
    *items = new IGoods*[m_goods.size() + 1];
    for (size_t i = 0; i < m_goods.size(); ++i) (*items)[i] = m_goods[i];
    return static_cast<int32_t>(m_goods.size());
  }
  void FreeGoodsList(IGoods** items) override {
    --m_nLists;
    delete[] items;
  }
  std::vector<IGoods*> m_goods;  // may hold none
  int32_t m_nLists = 0;          // lists handed out and not yet handed back
};

class CFakeCategoryTree : public ICategoryTree {
 public:
  ICategory* OpenCategory(const char* path) override {
    auto it = m_categories.find(path);
    return it == m_categories.end() ? nullptr : it->second;
  }
  std::map<std::string, ICategory*> m_categories;
};

class CFakeFinder : public IGoodsFinder {
 public:
  IGoods* FindGoods(const char* code) override {
    auto it = m_goods.find(code);
    return it == m_goods.end() ? nullptr : it->second;
  }
  std::map<std::string, IGoods*> m_goods;
};

// Consecutive trading dates from first, one per bar.
inline std::vector<SFakeBar> Bars(uint32_t firstDate, const std::vector<double>& closes) {
  std::vector<SFakeBar> bars;
  for (size_t i = 0; i < closes.size(); ++i)
    bars.push_back(SFakeBar{firstDate + static_cast<uint32_t>(i), closes[i]});
  return bars;
}

// A market of stocks with closes from a factor model: a market factor, one of a few sector
// factors and own noise, so that many pairs correlate significantly, both ways. Every stock
// has bars on dates firstDate .. firstDate + days - 1.
struct SSyntheticMarket {
  std::vector<std::unique_ptr<CFakeGoods>> goods;
  CFakeCategory category;
  CFakeCategoryTree tree;
  CFakeFinder finder;
  uint32_t lastDate = 0;
};

inline void BuildSyntheticMarket(SSyntheticMarket& m, int32_t stocks, int32_t days, uint32_t seed,
                                 uint32_t firstDate = 20200101) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  const int32_t sectors = 12;
  std::vector<std::vector<double>> sector(sectors, std::vector<double>(days));
  std::vector<double> market(days);
  for (int32_t d = 0; d < days; ++d) {
    market[d] = normal(rng);
    for (int32_t s = 0; s < sectors; ++s) sector[s][d] = normal(rng);
  }
  for (int32_t k = 0; k < stocks; ++k) {
    const int32_t s = k % sectors;
    const double beta = 0.6 * normal(rng);  // either sign
    const double gamma = 0.8 + 0.4 * normal(rng);
    const double noise = 0.3 + 0.7 * std::fabs(normal(rng));
    double price = 5 + 50 * std::fabs(normal(rng));
    std::vector<double> closes(days);
    for (int32_t d = 0; d < days; ++d) {
      const double ret = 0.01 * (beta * market[d] + gamma * sector[s][d] + noise * normal(rng));
      price *= std::exp(ret);
      closes[d] = std::round(price * 100) / 100;
      if (closes[d] <= 0) closes[d] = 0.01;
    }
    char code[16];
    snprintf(code, sizeof code, "SH%06d", 600000 + k);
    m.goods.emplace_back(new CFakeGoods(code, Bars(firstDate, closes)));
    m.category.m_goods.push_back(m.goods.back().get());
    m.finder.m_goods[code] = m.goods.back().get();
  }
  m.lastDate = firstDate + static_cast<uint32_t>(days) - 1;
}

// The dialog as the run sees it: records every call. Calls come on the worker thread; the test
// reads the record after the run has ended.
class CFakeView : public IZivivedView {
 public:
  void SetProgressRange(int32_t lo, int32_t hi) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ranges.push_back({lo, hi});
    m_events.push_back("range");
  }
  void SetProgressPos(int32_t pos) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_shownPositions.push_back(pos);
  }
  void ShowStatus(const std::string& text) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_statuses.push_back(text);
    m_events.push_back("status");
  }
  void ShowMessage(const char* text) override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_messages.push_back(text);
      m_events.push_back("message");
    }
  }
  void PostShowList(int32_t wParam) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_showList.push_back(wParam);
    m_events.push_back("showlist");
  }
  void RestoreControls() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_nRestored;
    m_events.push_back("restore");
  }
  void TraceProgress(int64_t first, int64_t last) override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_bKeepLogical)
        for (int64_t p = first; p <= last; ++p) m_logical.push_back(p);
    }
    if (m_onTrace) m_onTrace(first, last);
  }

  std::mutex m_mutex;
  std::vector<std::pair<int32_t, int32_t>> m_ranges;
  std::vector<int32_t> m_shownPositions;
  std::vector<int64_t> m_logical;
  bool m_bKeepLogical = true;  // off for runs too large to list every position
  std::vector<std::string> m_statuses;
  std::vector<std::string> m_messages;
  std::vector<int32_t> m_showList;
  std::vector<std::string> m_events;
  int32_t m_nRestored = 0;
  std::function<void(int64_t, int64_t)> m_onTrace;  // runs on the worker
};

// The services record a run gets, with the fakes as its goods finder and category tree.
inline SPluginServices Services(IGoodsFinder* finder, ICategoryTree* tree) {
  SPluginServices services;
  services.pGoodsFinder = finder;
  services.pCategoryTree = tree;
  return services;
}

}  // namespace tdvtest
