// tests/analysis/RunTest.cpp: whole runs over a fake host: progress, texts, scopes, messages,
// cancellation in either phase, and a run on its own thread.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <set>
#include <thread>

#include "FakeHost.h"
#include "Gbk.h"

namespace {

using tdvtest::Bars;
using tdvtest::CFakeGoods;
using tdvtest::Gbk;

const uint32_t kFirst = 20200101;

struct Market {
  std::vector<std::unique_ptr<CFakeGoods>> goods;
  tdvtest::CFakeCategory category;
  tdvtest::CFakeCategoryTree tree;
  tdvtest::CFakeFinder finder;
  SPluginServices services = tdvtest::Services(&finder, &tree);

  Market() { tree.m_categories[kCategoryAShares] = &category; }
  CFakeGoods* Add(const std::string& code, const std::vector<double>& closes) {
    goods.emplace_back(new CFakeGoods(code, Bars(kFirst, closes)));
    category.m_goods.push_back(goods.back().get());
    finder.m_goods[code] = goods.back().get();
    return goods.back().get();
  }
  int32_t OpenSeries() const {
    int32_t open = 0;
    for (const auto& g : goods) open += g->m_nOpen;
    return open;
  }
};

// Closes that move unevenly, the same for every stock that uses them.
std::vector<double> Wavy(int32_t days, double phase) {
  std::vector<double> closes;
  for (int32_t d = 0; d < days; ++d) closes.push_back(20 + 3 * std::sin(0.9 * d + phase) + 0.1 * d);
  return closes;
}

struct Fixture {
  Market market;
  tdvtest::CFakeView view;
  CZivivedRun run{market.services};
  Fixture() {
    run.SetView(&view);
    run.SetControlInterval(std::chrono::milliseconds(0));
  }
  void Run(const char* scope, const std::string& code = "") {
    run.Scope() = scope;
    run.StockCode() = code;
    run.SetDate(kFirst + 39);
    ASSERT_TRUE(run.Begin());
    EXPECT_EQ(CZivivedRun::ZivivedThreadProc(&run), 0u);
    EXPECT_EQ(run.State(), kRunIdle);
    // The end of every run, in this order, once.
    ASSERT_GE(view.m_events.size(), 3u);
    const size_t e = view.m_events.size();
    EXPECT_EQ(view.m_events[e - 3], "showlist");
    EXPECT_EQ(view.m_events[e - 2], "status");
    EXPECT_EQ(view.m_events[e - 1], "restore");
    EXPECT_EQ(view.m_statuses.back(), "");
    EXPECT_EQ(view.m_nRestored, 1);
    EXPECT_EQ(market.OpenSeries(), 0);
    EXPECT_EQ(market.category.m_nLists, 0);
  }
  size_t Filed() const {
    size_t n = 0;
    for (int h = 0; h < 4; ++h) n += run.PlusLists()[h].size() + run.MinusLists()[h].size();
    return n;
  }
};

std::vector<int64_t> Range(int64_t first, int64_t last) {
  std::vector<int64_t> v;
  for (int64_t p = first; p <= last; ++p) v.push_back(p);
  return v;
}

TEST(AnalysisRun, ThreeRecordsPositionsTextsAndPairs) {
  Fixture f;
  IGoods* g[3];
  for (int k = 0; k < 3; ++k) g[k] = f.market.Add("SH60000" + std::to_string(k), Wavy(40, 0.3));
  f.Run(kScopeAll);
  ASSERT_EQ(f.run.Records().size(), 3u);
  EXPECT_EQ(f.view.m_showList, std::vector<int32_t>{0});
  const std::vector<std::pair<int32_t, int32_t>> ranges = {{0, 3}, {0, 4}};
  EXPECT_EQ(f.view.m_ranges, ranges);
  // Change phase 0, 1, 2; then the rows: 3, 4, 5 | 6, 7 | 8.
  EXPECT_EQ(f.view.m_logical, (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  // The first row shows the last change-phase text; later rows the last pair of the row before.
  const std::vector<std::string> texts = {Gbk("涨跌幅0/3"),
                                          Gbk("涨跌幅1/3"),
                                          Gbk("涨跌幅2/3"),
                                          Gbk("涨跌幅2/3"),
                                          Gbk("相关性5/4"),
                                          Gbk("相关性7/4"),
                                          ""};
  EXPECT_EQ(f.view.m_statuses, texts);
  // Identical changes: r = 1 for (0, 1), (0, 2), (1, 2), filed in that order in every horizon.
  for (int h = 0; h < 4; ++h) {
    const CRelativeArray& list = f.run.PlusLists()[h];
    ASSERT_EQ(list.size(), 3u) << h;
    const IGoods* pairs[3][2] = {{g[0], g[1]}, {g[0], g[2]}, {g[1], g[2]}};
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(list[k].pGoodsA, pairs[k][0]);
      EXPECT_EQ(list[k].pGoodsB, pairs[k][1]);
      EXPECT_EQ(list[k].dRelative, 1.0);
    }
    EXPECT_TRUE(f.run.MinusLists()[h].empty());
  }
  EXPECT_TRUE(f.run.Combined().empty());  // no list is full
}

TEST(AnalysisRun, NoRecordsAndOneRecord) {
  struct Case {
    int32_t stocks;
    uint32_t date;
    std::vector<int64_t> pairwise;  // logical positions after the change phase
  } cases[] = {{4, kFirst + 45, {}}, {1, kFirst + 39, {1}}, {0, kFirst + 39, {}}};
  for (const Case& c : cases) {
    Fixture f;
    for (int k = 0; k < c.stocks; ++k) f.market.Add("SH60000" + std::to_string(k), Wavy(40, k));
    f.run.Scope() = kScopeAll;
    f.run.SetDate(c.date);
    ASSERT_TRUE(f.run.Begin());
    CZivivedRun::ZivivedThreadProc(&f.run);
    SCOPED_TRACE(c.stocks);
    EXPECT_EQ(f.view.m_showList, std::vector<int32_t>{0});
    EXPECT_EQ(f.view.m_nRestored, 1);
    EXPECT_EQ(f.run.State(), kRunIdle);
    ASSERT_EQ(f.view.m_ranges.size(), 2u);
    EXPECT_EQ(f.view.m_ranges[1], (std::pair<int32_t, int32_t>(0, 0)));
    std::vector<int64_t> expected = Range(0, c.stocks - 1);
    expected.insert(expected.end(), c.pairwise.begin(), c.pairwise.end());
    EXPECT_EQ(f.view.m_logical, expected);
    EXPECT_EQ(f.Filed(), 0u);
  }
}

TEST(AnalysisRun, NoCategoryComparesNothing) {
  Fixture f;
  f.market.Add("SH600000", Wavy(40, 0));
  f.market.tree.m_categories.clear();
  f.Run(kScopeAll);
  EXPECT_TRUE(f.run.Records().empty());
  EXPECT_EQ(f.view.m_showList, std::vector<int32_t>{0});
}

void ExpectSameLists(const CZivivedRun& a, const CZivivedRun& b) {
  for (int h = 0; h < 4; ++h) {
    for (int sign = 0; sign < 2; ++sign) {
      const CRelativeArray& x = sign ? a.MinusLists()[h] : a.PlusLists()[h];
      const CRelativeArray& y = sign ? b.MinusLists()[h] : b.PlusLists()[h];
      ASSERT_EQ(x.size(), y.size()) << h << " " << sign;
      for (size_t i = 0; i < x.size(); ++i) {
        EXPECT_EQ(x[i].pGoodsA, y[i].pGoodsA);
        EXPECT_EQ(x[i].pGoodsB, y[i].pGoodsB);
        EXPECT_EQ(x[i].dRelative, y[i].dRelative);
      }
    }
  }
  ASSERT_EQ(a.Combined().size(), b.Combined().size());
}

TEST(AnalysisRun, SingleScopeComparesTheChosenStockWithEveryOther) {
  Fixture f;
  for (int k = 0; k < 5; ++k) f.market.Add("SH60000" + std::to_string(k), Wavy(40, 0.7 * k));
  // A twin of the chosen stock: r = 1 in every horizon, so in every part of every plus list.
  std::vector<double> twin = Wavy(40, 0.7 * 2);
  for (double& v : twin) v *= 2;
  f.market.Add("SH600005", twin);
  IGoods* chosen = f.market.goods[2].get();
  f.Run(kScopeSingle, "SH600002");
  EXPECT_EQ(f.view.m_showList, std::vector<int32_t>{1});
  ASSERT_TRUE(f.run.SingleRecord());
  EXPECT_EQ(f.run.SingleRecord()->pGoods, chosen);
  ASSERT_EQ(f.run.Records().size(), 6u);  // its own record is there too, and skipped
  EXPECT_EQ(f.view.m_logical, (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5}));

  CZivivedRun ref;
  for (size_t i = 0; i < 6; ++i)
    if (i != 2) ref.CompareStocks(*f.run.SingleRecord(), *f.run.Records()[i]);
  ref.CollectCommon(1);
  ASSERT_GT(f.Filed(), 0u);
  for (int h = 0; h < 4; ++h) {
    for (const CRelativeArray* lists : {f.run.PlusLists(), f.run.MinusLists()}) {
      for (const SRelativeInfo& e : lists[h]) {
        EXPECT_EQ(e.pGoodsA, chosen);
        EXPECT_NE(e.pGoodsB, chosen);
      }
    }
  }
  ExpectSameLists(f.run, ref);
  for (size_t k = 0; k < ref.Combined().size(); ++k) {
    EXPECT_EQ(f.run.Combined()[k].pGoodsB, ref.Combined()[k].pGoodsB);
    EXPECT_EQ(f.run.Combined()[k].nType, ref.Combined()[k].nType);
  }
  // Short lists are both parts of themselves: the twin is in group 1 and again in group 3.
  IGoods* twinGoods = f.market.goods[5].get();
  int32_t groups = 0;
  for (const SRelativeType& t : f.run.Combined())
    if (t.pGoodsB == twinGoods) groups = groups * 10 + t.nType;
  EXPECT_EQ(groups, 13);
}

TEST(AnalysisRun, SingleScopeFailures) {
  struct Case {
    const char* code;
    std::string message;  // empty: none
    size_t records;       // change records built
  } cases[] = {
      {"SH699999", Gbk("输入的股票无效"), 0},
      {"SH600009", Gbk("当日未开盘或没有30日以上的K线数据！"), 0},
      {"SH600008", "", 3},  // the host has no series for it: the run goes on, compares nothing
  };
  for (const Case& c : cases) {
    Fixture f;
    for (int k = 0; k < 3; ++k) f.market.Add("SH60000" + std::to_string(k), Wavy(40, k));
    f.market.finder.m_goods["SH600008"] = new CFakeGoods("SH600008", {});
    f.market.goods.emplace_back(static_cast<CFakeGoods*>(f.market.finder.m_goods["SH600008"]));
    f.market.Add("SH600009", Wavy(20, 0));  // too young for the date, and in the category
    f.Run(kScopeSingle, c.code);
    SCOPED_TRACE(c.code);
    if (c.message.empty()) {
      EXPECT_TRUE(f.view.m_messages.empty());
    } else {
      EXPECT_EQ(f.view.m_messages, std::vector<std::string>{c.message});
    }
    EXPECT_EQ(f.run.Records().size(), c.records);
    EXPECT_FALSE(f.run.SingleRecord());
    EXPECT_EQ(f.view.m_showList, std::vector<int32_t>{1});
    EXPECT_EQ(f.Filed(), 0u);
    EXPECT_TRUE(f.run.Combined().empty());
  }
}

// A run refused for its code or date keeps what the run before found, records and lists, and
// has them shown again in that run's layout; the next accepted run starts afresh.
TEST(AnalysisRun, ARefusedSingleRunKeepsThePreviousResults) {
  for (const char* refused : {"SH699999", "SH600009"}) {
    SCOPED_TRACE(refused);
    Fixture f;
    for (int k = 0; k < 3; ++k) f.market.Add("SH60000" + std::to_string(k), Wavy(40, 0.3));
    f.market.Add("SH600009", Wavy(20, 0));  // too young for the date
    f.Run(kScopeAll);
    const size_t records = f.run.Records().size(), filed = f.Filed();
    ASSERT_GT(filed, 0u);
    const IGoods* first = f.run.PlusLists()[0][0].pGoodsA;
    f.view.m_nRestored = 0;
    f.Run(kScopeSingle, refused);
    EXPECT_EQ(f.view.m_messages.size(), 1u);
    EXPECT_EQ(f.view.m_showList, (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(f.run.Records().size(), records);
    EXPECT_EQ(f.Filed(), filed);
    EXPECT_EQ(f.run.PlusLists()[0][0].pGoodsA, first);
    f.view.m_nRestored = 0;
    f.Run(kScopeSingle, "SH600001");
    EXPECT_EQ(f.view.m_showList, (std::vector<int32_t>{0, 0, 1}));
    ASSERT_TRUE(f.run.SingleRecord());
    EXPECT_EQ(f.run.SingleRecord()->pGoods, f.market.goods[1].get());
  }
}

TEST(AnalysisRun, CancelDuringTheChangePhase) {
  Fixture f;
  for (int k = 0; k < 8; ++k) f.market.Add("SH60000" + std::to_string(k), Wavy(40, 0.2 * k));
  f.view.m_onTrace = [&](int64_t first, int64_t) {
    if (f.view.m_ranges.size() == 1 && first == 2) f.run.RequestStop();
  };
  f.Run(kScopeAll);
  EXPECT_EQ(f.run.Records().size(), 3u);  // stocks 0, 1, 2; the rest got no record
  EXPECT_EQ(f.view.m_logical, (std::vector<int64_t>{0, 1, 2}));
  EXPECT_EQ(f.Filed(), 0u);
  EXPECT_EQ(f.view.m_showList, std::vector<int32_t>{0});
}

TEST(AnalysisRun, CancelDuringThePairwisePhaseKeepsTheRowsFiled) {
  for (int32_t threads : {1, 4}) {
    SCOPED_TRACE(threads);
    tdvtest::SSyntheticMarket m;
    tdvtest::BuildSyntheticMarket(m, 150, 40, 99, kFirst);
    m.tree.m_categories[kCategoryAShares] = &m.category;
    const SPluginServices services = tdvtest::Services(&m.finder, &m.tree);
    tdvtest::CFakeView view;
    CZivivedRun run(services);
    run.SetView(&view);
    run.EngineOptions().nThreads = threads;
    run.Scope() = kScopeAll;
    run.SetDate(m.lastDate);
    const int32_t n = 150, stopRow = 40;
    int32_t row = -1;
    view.m_onTrace = [&](int64_t, int64_t) {
      if (view.m_ranges.size() < 2) return;
      if (++row == stopRow) run.RequestStop();
    };
    ASSERT_TRUE(run.Begin());
    CZivivedRun::ZivivedThreadProc(&run);
    EXPECT_EQ(row, stopRow);
    EXPECT_EQ(view.m_showList, std::vector<int32_t>{0});
    ASSERT_EQ(run.Records().size(), static_cast<size_t>(n));

    CZivivedRun ref;
    for (int32_t i = 0; i <= stopRow; ++i)
      for (int32_t j = i + 1; j < n; ++j) ref.CompareStocks(*run.Records()[i], *run.Records()[j]);
    ref.CollectCommon(0);
    ExpectSameLists(run, ref);
    EXPECT_GT(ref.PlusLists()[0].size(), 0u);
  }
}

// An allocation that fails in the middle of a run (the view's trace stands for any allocation of
// the run's step): the lists are emptied, never a part passed off as the result, and a message
// box says the analysis could not be finished; the run ends as every run does, with every series
// handed back and the pair engine's helpers gone.
TEST(AnalysisRun, AFailedAllocationEndsTheRunWithoutAListAndSaysSo) {
  const struct {
    const char* what;
    const char* scope;
    int32_t threads;
    size_t phase;  // the progress range during which the allocation fails
    int64_t at;    // the traced position that fails
  } cases[] = {
      {"change phase", kScopeAll, 1, 1, 5},
      {"pairwise phase, one thread", kScopeAll, 1, 2, 30},
      {"pairwise phase, four threads", kScopeAll, 4, 2, 30},
      {"single-stock phase", kScopeSingle, 1, 1, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    for (int k = 0; k < 16; ++k) f.market.Add("SH6000" + std::to_string(10 + k), Wavy(40, 0.4 * k));
    f.run.EngineOptions().nThreads = c.threads;
    f.view.m_onTrace = [&](int64_t first, int64_t last) {
      if (f.view.m_ranges.size() == c.phase && first <= c.at && c.at <= last)
        throw std::bad_alloc();
    };
    f.Run(c.scope, c.scope == kScopeSingle ? "SH600010" : "");
    EXPECT_EQ(f.view.m_messages,
              std::vector<std::string>{Gbk("内存不足，分析未能完成，没有列出结果。")});
    EXPECT_EQ(f.Filed(), 0u);
    EXPECT_TRUE(f.run.Combined().empty());
    EXPECT_TRUE(f.run.Records().empty());
  }
}

// More than 65,535 stocks: the pair counts pass 32 bits. The bar gets a range it can take, moves
// forward within it, and the status shows the true counts. A few rows are enough to see it.
TEST(AnalysisRun, PairCountsPastThirtyTwoBits) {
  const int32_t n = 70000;
  tdvtest::SSyntheticMarket m;
  tdvtest::BuildSyntheticMarket(m, n, 40, 7, kFirst);
  m.tree.m_categories[kCategoryAShares] = &m.category;
  tdvtest::CFakeView view;
  view.m_bKeepLogical = false;
  CZivivedRun run(tdvtest::Services(&m.finder, &m.tree));
  run.SetView(&view);
  run.SetControlInterval(std::chrono::milliseconds(0));
  run.Scope() = kScopeAll;
  run.SetDate(m.lastDate);
  const int32_t stopRow = 3;
  int32_t row = -1;
  std::vector<int64_t> rowEnds;
  size_t changeShown = 0;  // positions shown by the change phase
  view.m_onTrace = [&](int64_t, int64_t last) {
    if (view.m_ranges.size() < 2) return;
    if (rowEnds.empty()) changeShown = view.m_shownPositions.size();
    rowEnds.push_back(last);
    if (++row == stopRow) run.RequestStop();
  };
  ASSERT_TRUE(run.Begin());
  CZivivedRun::ZivivedThreadProc(&run);
  ASSERT_EQ(row, stopRow);
  ASSERT_EQ(run.Records().size(), static_cast<size_t>(n));

  const int64_t total = int64_t{n} * n / 2;  // 2,450,000,000
  ASSERT_EQ(view.m_ranges.size(), 2u);
  EXPECT_EQ(view.m_ranges[1], (std::pair<int32_t, int32_t>(0, static_cast<int32_t>(total / 2))));
  // Row i ends at the sum of n - k for k <= i, plus n - 1.
  int64_t base = 0;
  for (int32_t i = 0; i <= stopRow; ++i) {
    base += n - i;
    EXPECT_EQ(rowEnds[i], base + n - 1) << i;
  }
  // The bar moves to the first row's end, halved into its range, and stays there: the later
  // rows are within the same thousandth.
  const std::vector<int32_t> pairwiseShown(view.m_shownPositions.begin() + changeShown,
                                           view.m_shownPositions.end());
  EXPECT_EQ(pairwiseShown, std::vector<int32_t>{static_cast<int32_t>(rowEnds[0] / 2)});
  // Rows after the first show the last pair of the row before against the true total.
  std::vector<std::string> relative;
  for (const std::string& text : view.m_statuses)
    if (text.rfind(Gbk("相关性"), 0) == 0) relative.push_back(text);
  ASSERT_EQ(relative.size(), static_cast<size_t>(stopRow));
  for (int32_t i = 0; i < stopRow; ++i)
    EXPECT_EQ(relative[i], Gbk("相关性") + std::to_string(rowEnds[i]) + "/2450000000") << i;
}

// The dialog's side: it begins the run, starts the worker, polls the flag and may press cancel
// at any moment. The flags are the only state both threads touch until the run has ended.
TEST(AnalysisRun, OnItsOwnThreadWithCancelFromTheDialog) {
  tdvtest::SSyntheticMarket m;
  tdvtest::BuildSyntheticMarket(m, 1200, 40, 5, kFirst);
  m.tree.m_categories[kCategoryAShares] = &m.category;
  const SPluginServices services = tdvtest::Services(&m.finder, &m.tree);
  enum When { kNever, kBeforeStart, kChangePhase, kPairwisePhase };
  for (When when : {kNever, kBeforeStart, kChangePhase, kPairwisePhase}) {
    SCOPED_TRACE(when);
    tdvtest::CFakeView view;
    CZivivedRun run(services);
    run.SetView(&view);
    run.EngineOptions().nThreads = 3;
    run.Scope() = kScopeAll;
    run.SetDate(m.lastDate);
    // The worker waits at the first position of the phase until the dialog has pressed cancel,
    // so that the press lands inside that phase however the threads are scheduled.
    const size_t phaseRanges = when == kChangePhase ? 1 : 2;
    std::atomic<int32_t> reached{0};
    if (when == kChangePhase || when == kPairwisePhase) {
      view.m_onTrace = [&](int64_t, int64_t) {
        if (reached || view.m_ranges.size() != phaseRanges) return;
        reached = 1;
        while (!run.StopRequested()) std::this_thread::yield();
      };
    }
    // What the dialog does: set the flag, then start the worker; a press while the flag is set
    // is a cancel.
    ASSERT_TRUE(run.Begin());
    if (when == kBeforeStart) run.RequestStop();
    std::thread worker(&CZivivedRun::ZivivedThreadProc, &run);
    bool pressed = false;
    while (run.IsRunning()) {
      if (!pressed && reached) {
        run.RequestStop();
        pressed = true;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    worker.join();
    EXPECT_EQ(run.State(), kRunIdle);
    EXPECT_EQ(view.m_showList, std::vector<int32_t>{0});
    EXPECT_EQ(view.m_nRestored, 1);
    const int32_t lastPosition = 1200 + 1200 * 1201 / 2 - 1;
    if (when == kBeforeStart) {
      EXPECT_TRUE(run.Records().empty());
    }
    if (when == kChangePhase) {
      EXPECT_EQ(run.Records().size(), 1u);  // the stock at the press, none after it
      EXPECT_TRUE(view.m_logical == std::vector<int64_t>{0});
    }
    if (when == kPairwisePhase) {
      // The first row is compared and filed; the next row's check finds the flag.
      EXPECT_EQ(view.m_logical.back(), 2 * 1200 - 1);
      EXPECT_FALSE(run.PlusLists()[0].empty());
    }
    if (when == kNever) {
      EXPECT_EQ(run.Records().size(), 1200u);
      EXPECT_EQ(view.m_logical.back(), lastPosition);
    }
    // Every position shown is one the run passed; a full run shows its last one.
    const std::set<int64_t> logical(view.m_logical.begin(), view.m_logical.end());
    for (int32_t p : view.m_shownPositions) EXPECT_TRUE(logical.count(p)) << p;
    if (when == kNever) {
      ASSERT_FALSE(view.m_shownPositions.empty());
      EXPECT_EQ(view.m_shownPositions.back(), lastPosition);
    }
  }
}

TEST(ControlThrottle, ShowsOnlyVisibleStepsAndNotTooOften) {
  CControlThrottle slow(std::chrono::hours(1));
  slow.SetRange(0, 100000);
  EXPECT_TRUE(slow.WantPosition(0));             // the first after a range
  EXPECT_FALSE(slow.WantPosition(50));           // same step of the bar
  EXPECT_FALSE(slow.WantPosition(50000));        // visible, but too soon
  EXPECT_TRUE(slow.WantPosition(50000, true));   // forced: the end of a phase
  EXPECT_FALSE(slow.WantPosition(50010, true));  // forced but not visible
  EXPECT_TRUE(slow.WantStatus(true));
  EXPECT_FALSE(slow.WantStatus());
  slow.SetRange(0, 10);
  EXPECT_TRUE(slow.WantPosition(3));  // a new range shows its first position

  CControlThrottle fast(std::chrono::milliseconds(0));
  fast.SetRange(0, 2000);
  int shown = 0;
  for (int32_t p = 0; p <= 2000; ++p) shown += fast.WantPosition(p) ? 1 : 0;
  EXPECT_EQ(shown, 1001);  // one per thousandth of the bar
}

}  // namespace

namespace {

// The run's one shared state and its transitions, from every state.
TEST(AnalysisRunState, TransitionsFromEveryState) {
  struct Case {
    const char* what;
    std::function<void(CZivivedRun&)> into;  // from idle into the state under test
    ERunState state;
  } cases[] = {
      {"idle", [](CZivivedRun&) {}, kRunIdle},
      {"running", [](CZivivedRun& r) { r.Begin(); }, kRunRunning},
      {"stopping",
       [](CZivivedRun& r) {
         r.Begin();
         r.RequestStop();
       },
       kRunStopping},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CZivivedRun run;
    c.into(run);
    ASSERT_EQ(run.State(), c.state);
    EXPECT_EQ(run.IsRunning(), c.state != kRunIdle);
    EXPECT_EQ(run.StopRequested(), c.state == kRunStopping);
    EXPECT_EQ(run.ListsFinal(), c.state == kRunIdle);
    // Begin only from idle; a stop only of a running run; End always back to idle.
    EXPECT_EQ(run.Begin(), c.state == kRunIdle);
    const ERunState afterBegin = c.state == kRunIdle ? kRunRunning : c.state;
    EXPECT_EQ(run.State(), afterBegin);
    run.RequestStop();
    EXPECT_EQ(run.State(), kRunStopping);
    run.End();
    EXPECT_EQ(run.State(), kRunIdle);
    run.RequestStop();
    EXPECT_EQ(run.State(), kRunIdle);  // nothing to stop
  }
}

// The worker's end: the lists are final (and the dialog's to read) from "SHOW_LIST" on, and the
// run is idle only once the controls are back.
TEST(AnalysisRunState, FinishingSpansTheEndMessageAndTheControls) {
  CZivivedRun run;
  struct Probe : tdvtest::CFakeView {
    CZivivedRun* run = nullptr;
    std::vector<std::pair<std::string, ERunState>> states;
    void PostShowList(int32_t wParam) override {
      states.push_back({"showlist", run->State()});
      CFakeView::PostShowList(wParam);
    }
    void RestoreControls() override {
      states.push_back({"restore", run->State()});
      CFakeView::RestoreControls();
    }
  } probe;
  probe.run = &run;
  run.SetView(&probe);
  run.Scope() = kScopeAll;
  ASSERT_TRUE(run.Begin());
  CZivivedRun::ZivivedThreadProc(&run);
  EXPECT_EQ(probe.states, (std::vector<std::pair<std::string, ERunState>>{
                              {"showlist", kRunFinishing}, {"restore", kRunFinishing}}));
  EXPECT_EQ(run.State(), kRunIdle);
  EXPECT_TRUE(run.ListsFinal());
}

}  // namespace
