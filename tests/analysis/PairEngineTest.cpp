// tests/analysis/PairEngineTest.cpp: the pairwise engine gives exactly what comparing every
// pair one by one gives, with every kernel and any number of threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

#include "FakeHost.h"
#include "analysis/PairEngine.h"
#include "analysis/Relative.h"

namespace {

using tdvtest::Bars;
using tdvtest::CFakeGoods;

const uint32_t kFirst = 20200101;

// A factor market plus the records that take the engine's exact path or sit on its edges:
// closes that never change (sxx = 0), a close of 0 (infinite and undefined changes), absurdly
// large and small closes (sums outside the filter's safe range), and twins (r = 1).
struct Market {
  tdvtest::SSyntheticMarket m;
  SPluginServices services;

  explicit Market(int32_t stocks, uint32_t seed) {
    tdvtest::BuildSyntheticMarket(m, stocks, 45, seed, kFirst);
    const auto& ref = m.goods[3]->m_bars;
    std::vector<double> flat(45, 12.5), zero, huge, twin;
    for (size_t k = 0; k < ref.size(); ++k) {
      zero.push_back(k == 30 ? 0.0 : ref[k].close);
      huge.push_back(ref[k].close * (k % 3 == 0 ? 1e-30 : 1e30));
      twin.push_back(ref[k].close * 2);  // same changes as stock 3
    }
    Add("SZ000001", flat, 7);
    Add("SZ000002", zero, 11);
    Add("SZ000003", huge, 17);
    Add("SZ000004", twin, 25);
    m.tree.m_categories[kCategoryAShares] = &m.category;
    services = tdvtest::Services(&m.finder, &m.tree);
  }
  void Add(const char* code, const std::vector<double>& closes, size_t at) {
    m.goods.emplace_back(new CFakeGoods(code, Bars(kFirst, closes)));
    m.category.m_goods.insert(m.category.m_goods.begin() + at, m.goods.back().get());
    m.finder.m_goods[code] = m.goods.back().get();
  }
};

struct NullView : IZivivedView {
  void SetProgressRange(int32_t, int32_t) override {}
  void SetProgressPos(int32_t) override {}
  void ShowStatus(const std::string&) override {}
  void ShowMessage(const char*) override {}
  void PostShowList(int32_t) override {}
  void RestoreControls() override {}
};

// The engine's data of records, built on the caller alone.
void BuildData(const std::vector<std::unique_ptr<SStockZDInfo>>& records, tdv::SPairData& data) {
  SPairEngineOptions options;
  options.nThreads = 1;
  tdv::CPairEngine engine(records, data, options);
}

// A run of the market's last date that builds the change records only (no stock is chosen, so
// the single phase compares nothing).
void RunChangeRecords(const Market& market, NullView& view, CZivivedRun& run) {
  run.SetView(&view);
  run.Scope() = "";
  run.SetDate(market.m.lastDate);
  run.RunAnalysis();
}

void ExpectSameList(const CRelativeArray& a, const CRelativeArray& b, const char* what, int h) {
  ASSERT_EQ(a.size(), b.size()) << what << " " << h;
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].pGoodsA, b[i].pGoodsA) << what << " " << h << " at " << i;
    EXPECT_EQ(a[i].pGoodsB, b[i].pGoodsB) << what << " " << h << " at " << i;
    // Bit for bit, not merely close.
    EXPECT_EQ(std::memcmp(&a[i].dRelative, &b[i].dRelative, sizeof(double)), 0)
        << what << " " << h << " at " << i << ": " << a[i].dRelative << " vs " << b[i].dRelative;
  }
}

// Every pair i < j one by one, the way the records stand in the run.
void ComparePairByPair(const CZivivedRun& run, CZivivedRun& ref) {
  const size_t n = run.Records().size();
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j) ref.CompareStocks(*run.Records()[i], *run.Records()[j]);
  ref.CollectCommon(0);
}

// The vector kernels, each compared with the scalar one where the processor has it.
struct SVectorKernel {
  const char* name;
  int32_t number;  // as SPairEngineOptions::nKernel
  tdv::PFN_PairKernel run;
  bool (*supported)();
};

const SVectorKernel kVectorKernels[] = {
    {"sse2", 2, tdv::PairKernelSse2, tdv::PairKernelSse2Supported},
    {"avx2", 3, tdv::PairKernelAvx2, tdv::PairKernelAvx2Supported},
    {"avx512", 4, tdv::PairKernelAvx512, tdv::PairKernelAvx512Supported},
};

class EveryKernel : public testing::TestWithParam<SVectorKernel> {
 protected:
  void SetUp() override {
    if (!GetParam().supported())
      GTEST_SKIP() << "this processor or its system lacks " << GetParam().name
                   << ": the kernel cannot run here";
  }
};

INSTANTIATE_TEST_SUITE_P(PairEngine, EveryKernel, testing::ValuesIn(kVectorKernels),
                         [](const testing::TestParamInfo<SVectorKernel>& info) {
                           return std::string(info.param.name);
                         });

struct SRunCase {
  int32_t kernel, threads;
};

// Whole runs with the given kernels and threads, each list bit for bit the pair-by-pair one's.
void ExpectRunsEqualPairByPair(const std::vector<SRunCase>& cases) {
  Market market(400, 20240611);
  CZivivedRun ref;
  bool refDone = false;
  for (const SRunCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "kernel " << c.kernel << " threads " << c.threads);
    NullView view;
    CZivivedRun run(market.services);
    run.SetView(&view);
    run.Scope() = kScopeAll;
    run.SetDate(market.m.lastDate);
    run.EngineOptions().nKernel = c.kernel;
    run.EngineOptions().nThreads = c.threads;
    ASSERT_TRUE(run.Begin());
    run.RunAnalysis();
    ASSERT_EQ(run.Records().size(), 404u);
    if (!refDone) {
      ComparePairByPair(run, ref);
      refDone = true;
      // The market must fill every list, so that the dropping at position 50 is exercised.
      for (int h = 0; h < 4; ++h) {
        ASSERT_EQ(ref.PlusLists()[h].size(), 100u) << h;
        ASSERT_EQ(ref.MinusLists()[h].size(), 100u) << h;
      }
    }
    for (int h = 0; h < 4; ++h) {
      ExpectSameList(run.PlusLists()[h], ref.PlusLists()[h], "plus", h);
      ExpectSameList(run.MinusLists()[h], ref.MinusLists()[h], "minus", h);
    }
    ASSERT_EQ(run.Combined().size(), ref.Combined().size());
    for (size_t k = 0; k < ref.Combined().size(); ++k) {
      EXPECT_EQ(run.Combined()[k].pGoodsA, ref.Combined()[k].pGoodsA);
      EXPECT_EQ(run.Combined()[k].pGoodsB, ref.Combined()[k].pGoodsB);
      EXPECT_EQ(run.Combined()[k].nType, ref.Combined()[k].nType);
    }
  }
}

TEST(PairEngine, WholeRunEqualsPairByPairScalarAndDefault) {
  ExpectRunsEqualPairByPair({{1, 1}, {1, 3}, {0, 0}});
}

TEST_P(EveryKernel, WholeRunEqualsPairByPair) {
  ExpectRunsEqualPairByPair({{GetParam().number, 1}, {GetParam().number, 4}});
}

// A market large enough that the first blocks are split by columns among the threads (the
// block of 16 rows in two parts at least): every row's hits are the single thread's, in order.
TEST(PairEngine, WarmBlocksSplitAmongThreadsGiveTheSingleThreadsRows) {
  Market market(1100, 5150);
  NullView view;
  CZivivedRun run(market.services);
  RunChangeRecords(market, view, run);
  ASSERT_EQ(run.Records().size(), 1104u);
  tdv::SPairData data;
  BuildData(run.Records(), data);
  std::vector<std::vector<tdv::SPairHit>> single;
  // Helpers of the engine's own, then helpers started ahead and taken by one engine after
  // another, as many as asked or fewer than asked.
  tdv::CHelperThreads ahead(5);
  const struct {
    int32_t threads;
    tdv::CHelperThreads* helpers;
    int32_t taken;
  } cases[] = {{1, nullptr, 0}, {3, nullptr, 3}, {8, nullptr, 8},
               {3, &ahead, 3},  {8, &ahead, 5},  {5, &ahead, 5}};
  for (const auto& c : cases) {
    const int32_t threads = c.threads;
    SCOPED_TRACE(testing::Message() << "threads " << threads << (c.helpers ? " ahead" : ""));
    SPairEngineOptions options;
    options.nThreads = threads;
    options.pHelpers = c.helpers;
    tdv::CPairEngine engine(data, options);
    ASSERT_EQ(engine.Threads(), c.taken);
    for (int32_t i = 0; i < data.n; ++i) {
      const std::vector<tdv::SPairHit>& row = engine.Row(i);
      if (threads == 1) {
        single.push_back(row);
        continue;
      }
      const std::vector<tdv::SPairHit>& expected = single[static_cast<size_t>(i)];
      ASSERT_EQ(row.size(), expected.size()) << "row " << i;
      for (size_t q = 0; q < row.size(); ++q) {
        ASSERT_EQ(row[q].j, expected[q].j) << "row " << i << " at " << q;
        ASSERT_EQ(row[q].h, expected[q].h) << "row " << i << " at " << q;
        ASSERT_EQ(std::memcmp(&row[q].r, &expected[q].r, sizeof(double)), 0) << "row " << i;
      }
    }
  }
  EXPECT_GT(single[20].size(), 100u) << "the rows of the split blocks must have hits";
}

// Helper threads take a job once each, as many as it has seats, on threads of their own; a
// finished job is taken by none, and the next job is taken again.
TEST(HelperThreads, EachJobRunsOnceOnAsManyThreadsAsItHasSeats) {
  tdv::CHelperThreads helpers(4);
  ASSERT_EQ(helpers.Capacity(), 4);
  for (int32_t seats : {3, 4, 1}) {
    SCOPED_TRACE(testing::Message() << "seats " << seats);
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::thread::id> ran;
    helpers.Run(seats, [&] {
      std::unique_lock<std::mutex> lock(mutex);
      ran.push_back(std::this_thread::get_id());
      cv.notify_all();
      // Every seat taken before any returns: a thread cannot take the job twice.
      cv.wait(lock, [&] { return ran.size() == static_cast<size_t>(seats); });
    });
    {
      std::unique_lock<std::mutex> lock(mutex);
      ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20),
                              [&] { return ran.size() == static_cast<size_t>(seats); }));
    }
    helpers.Finish();
    std::vector<std::thread::id> distinct(ran);
    std::sort(distinct.begin(), distinct.end());
    EXPECT_EQ(std::unique(distinct.begin(), distinct.end()) - distinct.begin(), seats);
    EXPECT_EQ(std::count(ran.begin(), ran.end(), std::this_thread::get_id()), 0);
  }
  // A job of no seats, then one finished at once: at most the seats run it, and none after
  // Finish has returned.
  helpers.WaitUp();
  std::atomic<int> runs{0};
  helpers.Run(0, [&] { ++runs; });
  helpers.Finish();
  EXPECT_EQ(runs.load(), 0);
  helpers.Run(2, [&] { ++runs; });
  helpers.Finish();
  const int after = runs.load();
  EXPECT_LE(after, 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(runs.load(), after);
}

// The data built in parts on the helpers is the data the caller builds alone, byte for byte: the
// padding past the last record, the edge records' sums and flags included.
TEST(PairEngine, DataBuiltOnHelpersIsTheCallersAlone) {
  Market market(1101, 5150);
  NullView view;
  CZivivedRun run(market.services);
  RunChangeRecords(market, view, run);
  ASSERT_NE(run.Records().size() % 8, 0u) << "a market whose records leave padding";
  tdv::SPairData expected;
  BuildData(run.Records(), expected);
  const auto same = [](const auto& a, const auto& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0;
  };
  // Built by helpers, also in room prepared ahead for as many records or more (a run prepares
  // it for every goods of the category, of which some may have no record).
  const int32_t n = static_cast<int32_t>(run.Records().size());
  const struct {
    int32_t threads;
    int32_t prepared;  // records the room was prepared for; 0: none
  } cases[] = {{3, 0}, {8, 0}, {8, n}, {3, n + 13}, {1, n + 200}};
  for (const auto& c : cases) {
    const int32_t threads = c.threads;
    SCOPED_TRACE(testing::Message() << "threads " << threads << " prepared " << c.prepared);
    SPairEngineOptions options;
    options.nThreads = threads;
    tdv::SPairData data;
    if (c.prepared > 0) tdv::PreparePairData(c.prepared, data);
    tdv::CPairEngine engine(run.Records(), data, options);
    EXPECT_EQ(data.n, expected.n);
    EXPECT_EQ(data.nPad, expected.nPad);
    for (int32_t h = 0; h < 4; ++h) {
      EXPECT_TRUE(same(data.cols[h], expected.cols[h])) << "horizon " << h;
      EXPECT_TRUE(same(data.sxx[h], expected.sxx[h])) << "horizon " << h;
      EXPECT_TRUE(same(data.inv[h], expected.inv[h])) << "horizon " << h;
      EXPECT_TRUE(same(data.force[h], expected.force[h])) << "horizon " << h;
      EXPECT_TRUE(same(data.safe[h], expected.safe[h])) << "horizon " << h;
      EXPECT_TRUE(same(data.unit[h], expected.unit[h])) << "horizon " << h;
      EXPECT_TRUE(same(data.exactBefore[h], expected.exactBefore[h])) << "horizon " << h;
    }
  }
}

// Without any list to drop into, the engine finds exactly the significant pairs, with exactly
// their coefficients, also for the records on the edges.
TEST(PairEngine, RowBlocksHoldEverySignificantPair) {
  Market market(90, 77);
  NullView view;
  CZivivedRun run(market.services);
  RunChangeRecords(market, view, run);
  const auto& recs = run.Records();
  const int32_t n = static_cast<int32_t>(recs.size());
  ASSERT_EQ(n, 94);
  tdv::SPairData data;
  BuildData(recs, data);
  tdv::SDropBands none = tdv::DropBandsFromLists(run.PlusLists(), run.MinusLists());
  for (int32_t kernel = 1; kernel <= tdv::BestPairKernel(); ++kernel) {
    std::vector<std::vector<tdv::SPairHit>> hits;
    size_t found = 0;
    for (int32_t row0 = 0; row0 < n; row0 += 32) {
      const int32_t rows = std::min(32, n - row0);
      tdv::ComputeRowBlock(data, row0, rows, none, kernel, hits);
      for (int32_t k = 0; k < rows; ++k) {
        const int32_t i = row0 + k;
        std::vector<tdv::SPairHit> expected;
        for (int32_t j = i + 1; j < n; ++j) {
          for (int32_t h = 0; h < 4; ++h) {
            double r = 0;
            if (CZivivedRun::CalcRelative(HorizonSeries(*recs[i], h), HorizonSeries(*recs[j], h),
                                          &r))
              expected.push_back({j, h, r});
          }
        }
        ASSERT_EQ(hits[k].size(), expected.size()) << "kernel " << kernel << " row " << i;
        for (size_t q = 0; q < expected.size(); ++q) {
          EXPECT_EQ(hits[k][q].j, expected[q].j);
          EXPECT_EQ(hits[k][q].h, expected[q].h);
          EXPECT_EQ(std::memcmp(&hits[k][q].r, &expected[q].r, sizeof(double)), 0);
        }
        found += expected.size();
      }
    }
    EXPECT_GT(found, 1000u) << "the market should correlate strongly";
  }
  // The twin of stock 3 (inserted at 25) correlates exactly 1 with it in every horizon.
  for (int32_t h = 0; h < 4; ++h) {
    double r = 0;
    EXPECT_EQ(
        CZivivedRun::CalcRelative(HorizonSeries(*recs[3], h), HorizonSeries(*recs[25], h), &r), 1);
    EXPECT_EQ(r, 1.0);
  }
}

// The kernels' lower bound sits just below the test: coefficients on either side of it, found
// by bisection down to neighbouring doubles, each a pair of its own (positive and negative, all
// four horizons). Every kernel must report exactly the pairs the exact test accepts.
TEST(PairEngine, CoefficientsJustAboveTheTestAreFound) {
  // x varies; z is a second pattern. y(e) = sign * x + e * z has |r| falling from 1 as e grows.
  std::vector<double> x(20), z(20);
  for (int32_t t = 0; t < 20; ++t) {
    x[static_cast<size_t>(t)] = std::sin(0.7 * t + 0.3) * 0.05;
    z[static_cast<size_t>(t)] = std::cos(1.9 * t) * 0.05;
  }
  const auto series = [&](double sign, double e) {
    CZDSeries y(21);
    for (size_t t = 0; t < 20; ++t) y[t] = sign * x[t] + e * z[t];
    y[20] = 0.001;  // the stored mean, not the mean of the 20 values
    return y;
  };
  const CZDSeries base = series(1, 0);
  const auto significant = [&](double sign, double e, double* r) {
    const CZDSeries y = series(sign, e);
    return CZivivedRun::CalcRelative(&base, &y, r) != 0;
  };
  std::vector<std::unique_ptr<SStockZDInfo>> records;
  const auto add = [&](const CZDSeries& y) {
    std::unique_ptr<SStockZDInfo> rec(new SStockZDInfo);
    rec->pZD1 = rec->pZD3 = rec->pZD5 = rec->pZD10 = y;
    records.push_back(std::move(rec));
  };
  add(base);
  std::vector<double> expected(1, 0);  // per record: the r the exact test accepts, else 0
  for (const double sign : {1.0, -1.0}) {
    double in = 0, out = 10, r = 0;
    ASSERT_TRUE(significant(sign, in, &r));
    ASSERT_FALSE(significant(sign, out, &r));
    for (int32_t step = 0; step < 200; ++step) {
      const double mid = in + (out - in) / 2;
      if (mid == in || mid == out) break;
      (significant(sign, mid, &r) ? in : out) = mid;
    }
    ASSERT_TRUE(significant(sign, in, &r));
    EXPECT_LT(std::fabs(r), 0.44378) << "just above the test";
    add(series(sign, in));
    expected.push_back(r);
    ASSERT_FALSE(significant(sign, out, &r));
    add(series(sign, out));
    expected.push_back(0);
  }
  tdv::SPairData data;
  BuildData(records, data);
  CRelativeArray empty[4];
  const tdv::SDropBands none = tdv::DropBandsFromLists(empty, empty);
  for (int32_t kernel = 1; kernel <= tdv::BestPairKernel(); ++kernel) {
    std::vector<std::vector<tdv::SPairHit>> hits;
    tdv::ComputeRowBlock(data, 0, 1, none, kernel, hits);
    // Each accepted pair in all four horizons, with the exact r; no other pair.
    for (const tdv::SPairHit& hit : hits[0]) {
      ASSERT_NE(expected[static_cast<size_t>(hit.j)], 0) << "kernel " << kernel << " " << hit.j;
      EXPECT_EQ(std::memcmp(&hit.r, &expected[static_cast<size_t>(hit.j)], sizeof(double)), 0)
          << "kernel " << kernel << " record " << hit.j;
    }
    EXPECT_EQ(hits[0].size(), 8u) << "kernel " << kernel;
  }
}

// The AVX2 kernel screens pairs in single precision and computes again in double only the runs
// of columns that may hold a kept pair. Coefficients a hair inside and outside every edge of the
// kept ranges (the test, both ends of each sign's band), on series whose terms span four orders
// of magnitude, and a record outside the filter's safe range (r about 1), each alone among
// records of sxx = 0 in a run of 112 columns: every kernel reports exactly the pairs the exact
// test and the bands keep.
TEST(PairEngine, PairsAtEveryEdgeOfTheKeptRangesAreFound) {
  std::vector<double> x(20), z(20);
  for (int32_t t = 0; t < 20; ++t) {
    const double scale = t % 7 == 0 ? 30 : t % 3 == 0 ? 0.003 : 1;
    x[static_cast<size_t>(t)] = std::sin(0.7 * t + 0.3) * 0.05 * scale;
    z[static_cast<size_t>(t)] = std::cos(1.9 * t) * 0.05 * scale;
  }
  const auto series = [&](double sign, double e, double factor) {
    CZDSeries y(21);
    for (size_t t = 0; t < 20; ++t) y[t] = (sign * x[t] + e * z[t]) * factor;
    y[20] = 0.001 * factor;  // the stored mean, not the mean of the 20 values
    return y;
  };
  const CZDSeries base = series(1, 0, 1);
  const auto relative = [&](const CZDSeries& y) {
    double r = 0;
    CZivivedRun::CalcRelative(&base, &y, &r);
    return r;
  };
  std::vector<std::unique_ptr<SStockZDInfo>> records;
  const auto add = [&](const CZDSeries& y) {
    // Records of sxx = 0 (r = 0 with every record) up to the start of the next run.
    while (records.size() % 112 != 0) {
      std::unique_ptr<SStockZDInfo> flat(new SStockZDInfo);
      flat->pZD1 = flat->pZD3 = flat->pZD5 = flat->pZD10 = CZDSeries(21, 0.002);
      records.push_back(std::move(flat));
    }
    std::unique_ptr<SStockZDInfo> rec(new SStockZDInfo);
    rec->pZD1 = rec->pZD3 = rec->pZD5 = rec->pZD10 = y;
    records.push_back(std::move(rec));
  };
  add(base);
  // Bands of r^2 dropped: plus (0.45, 0.9), minus (0.46, 0.8) in |r|.
  tdv::SDropBands bands;
  for (int32_t h = 0; h < 4; ++h) {
    bands.lo[h][0] = 0.45 * 0.45;
    bands.hi[h][0] = 0.9 * 0.9;
    bands.lo[h][1] = 0.46 * 0.46;
    bands.hi[h][1] = 0.8 * 0.8;
  }
  const double floor = std::sqrt(2.101 * 2.101 / (18 + 2.101 * 2.101));
  const double edges[] = {floor, 0.45, 0.9, -floor, -0.46, -0.8};
  std::vector<double> found;  // the r of each record the exact test and the bands keep
  for (const double edge : edges) {
    for (const double offset : {-6e-6, -3e-6, -1e-6, -3e-8, 3e-8, 1e-6, 3e-6, 6e-6}) {
      // |r| falls from 1 as e grows: bisect e for r = edge + offset.
      const double sign = edge < 0 ? -1 : 1, target = std::fabs(edge + offset);
      double near = 0, far = 10;
      for (int32_t step = 0; step < 200; ++step) {
        const double mid = near + (far - near) / 2;
        if (mid == near || mid == far) break;
        (std::fabs(relative(series(sign, mid, 1))) > target ? near : far) = mid;
      }
      const CZDSeries y = series(sign, near, 1);
      add(y);
      const double r = relative(y);
      ASSERT_NEAR(r, edge + offset, 1e-12);
      const double r2 = r * r;
      const int32_t band = r < 0 ? 1 : 0;
      if (tdv::RelativeIsSignificant(r) && !(r2 > bands.lo[0][band] && r2 < bands.hi[0][band]))
        found.push_back(r);
    }
  }
  add(series(1, 0, 1e60));  // sxx far above the safe range
  found.push_back(relative(series(1, 0, 1e60)));
  tdv::SPairData data;
  BuildData(records, data);
  ASSERT_EQ(data.sxx[0][data.n - 2], 0);
  ASSERT_FALSE(data.safe[0][data.n - 1]);
  for (int32_t kernel = 1; kernel <= tdv::BestPairKernel(); ++kernel) {
    std::vector<std::vector<tdv::SPairHit>> hits;
    tdv::ComputeRowBlock(data, 0, 1, bands, kernel, hits);
    ASSERT_EQ(hits[0].size(), found.size() * 4) << "kernel " << kernel;
    for (size_t k = 0; k < hits[0].size(); ++k)
      EXPECT_EQ(hits[0][k].r, found[k / 4]) << "kernel " << kernel << " pair " << k;
  }
}

// The kernels themselves, tile by tile: the form reports exactly the scalar form's hits with
// bit-identical sums, under no bands, the bands of the finished lists and bands so wide that
// only the lower bound and the forced records let pairs through; every column range start (odd
// and even numbers of column blocks), and row groups with padding rows (a block of 7 rows).
TEST_P(EveryKernel, ReportsTheScalarKernelsHits) {
  const SVectorKernel& form = GetParam();
  Market market(150, 4242);
  NullView view;
  CZivivedRun run(market.services);
  run.SetView(&view);
  run.Scope() = kScopeAll;
  run.SetDate(market.m.lastDate);
  run.EngineOptions().nKernel = 1;
  run.EngineOptions().nThreads = 1;
  run.RunAnalysis();
  const int32_t n = static_cast<int32_t>(run.Records().size());
  ASSERT_EQ(n, 154);
  tdv::SPairData data;
  BuildData(run.Records(), data);

  CRelativeArray empty[4];
  tdv::SDropBands wide = tdv::DropBandsFromLists(empty, empty);
  for (int32_t h = 0; h < 4; ++h) {
    for (int32_t sign = 0; sign < 2; ++sign) {
      wide.lo[h][sign] = 0.1966;  // just above the lower bound of the test
      wide.hi[h][sign] = 2;
    }
  }
  const tdv::SDropBands bandSets[] = {tdv::DropBandsFromLists(empty, empty),
                                      tdv::DropBandsFromLists(run.PlusLists(), run.MinusLists()),
                                      wide};
  // Every tile of rows [row0, row0 + 7) as ComputeRowBlock lays it out, from every start.
  const double inf = std::numeric_limits<double>::infinity();
  size_t reported = 0, forced = 0;
  for (const tdv::SDropBands& bands : bandSets) {
    for (int32_t h = 0; h < 4; ++h) {
      for (int32_t row0 = 0; row0 < n; row0 += 7) {
        alignas(64) double terms[20 * 16];
        tdv::SKernelTile tile = {};
        double sxxs[4];
        for (int32_t r = 0; r < 4; ++r) {
          const int32_t i = std::min(row0 + r, n - 1);
          const double* row = data.cols[h].data() + static_cast<size_t>(i / 8) * 160 + i % 8;
          tile.rows[r] = row;
          tile.unitRows[r] = data.unit[h].data() + static_cast<size_t>(i / 8) * 160 + i % 8;
          sxxs[r] = data.sxx[h][i];
          for (int32_t t = 0; t < 20; ++t)
            for (int32_t lane = 0; lane < 4; ++lane) terms[(t * 4 + r) * 4 + lane] = row[t * 8];
          const bool safe = data.safe[h][i] != 0;
          const double sxx = data.sxx[h][i];
          tile.rowForce[r] = safe ? 0 : ~static_cast<uint64_t>(0);
          tile.lo[r] = safe ? 0.1965 * sxx : -inf;
          for (int32_t sign = 0; sign < 2; ++sign) {
            tile.a[sign][r] = safe ? bands.lo[h][sign] * sxx : inf;
            tile.b[sign][r] = safe ? bands.hi[h][sign] * sxx : 0;
          }
        }
        tile.bcast = terms;
        tile.cols = data.cols[h].data();
        tile.inv = data.inv[h].data();
        tile.force = data.force[h].data();
        tile.unitCols = data.unit[h].data();
        tile.exactBefore = data.exactBefore[h].data();
        tdv::PrepareScreen(tile, sxxs);
        tile.pb0 = row0 / 8;
        tile.pb1 = data.nPad / 8;
        std::vector<tdv::SKernelHit> expected(32 * (tile.pb1 - tile.pb0)), got(expected.size());
        expected.resize(static_cast<size_t>(tdv::PairKernelScalar(tile, expected.data())));
        reported += expected.size();
        for (const tdv::SKernelHit& hit : expected) forced += data.safe[h][hit.col] ? 0 : 1;
        got.resize(expected.capacity());
        got.resize(static_cast<size_t>(form.run(tile, got.data())));
        // Each row's hits in column order; rows may interleave differently.
        for (int32_t r = 0; r < 4; ++r) {
          std::vector<tdv::SKernelHit> a, b;
          for (const auto& x : expected)
            if (x.row == r) a.push_back(x);
          for (const auto& x : got)
            if (x.row == r) b.push_back(x);
          ASSERT_EQ(a.size(), b.size()) << "h " << h << " rows " << row0 << " row " << r;
          for (size_t q = 0; q < a.size(); ++q) {
            EXPECT_EQ(a[q].col, b[q].col);
            EXPECT_EQ(std::memcmp(&a[q].sxy, &b[q].sxy, sizeof(double)), 0);
          }
        }
      }
    }
  }
  // The cases must have been there: hits of every kind, forced columns among them.
  EXPECT_GT(reported, 5000u);
  EXPECT_GT(forced, 100u);
}

// Helpers follow the processors the process may run on, and the amount of work: a helper for
// each processor but the worker's (two on two); one processor, or too little work to share, no
// helper thread. The engine starts its helpers at construction;
// they compute nothing until rows are asked for, so its data need only say how many records.
TEST(PairEngine, ThreadsFollowTheProcessorsTheProcessMayRunOn) {
  const int32_t all = tdv::AvailableProcessors();
  EXPECT_GE(all, 1);
  tdv::SPairData data;
  data.n = data.nPad = 4000;   // 32 million sums: work for 16 helpers
  SPairEngineOptions options;  // threads: the default
  {
    const int32_t expected = std::min(all > 1 ? std::max(2, all - 1) : 1, 16);
    tdv::CPairEngine engine(data, options);
    EXPECT_EQ(engine.Threads(), expected > 1 ? expected : 0);
  }
  {
    tdv::SPairData small;
    small.n = small.nPad = 600;  // 720,000 sums
    tdv::CPairEngine engine(small, options);
    EXPECT_EQ(engine.Threads(), 0);
    options.nThreads = 3;  // asked for: as many as asked
    tdv::CPairEngine asked(small, options);
    EXPECT_EQ(asked.Threads(), 3);
    options.nThreads = 0;
  }
#if defined(__linux__)
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  EXPECT_EQ(all, CPU_COUNT(&saved));
  // The test's own thread narrowed to one of its processors, then to two when there are two.
  int first = -1, second = -1;
  for (int c = 0; c < CPU_SETSIZE && second < 0; ++c) {
    if (!CPU_ISSET(c, &saved)) continue;
    if (first < 0)
      first = c;
    else
      second = c;
  }
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const int32_t narrowed = tdv::AvailableProcessors();
  int32_t helpers = -1;
  {
    tdv::CPairEngine engine(data, options);
    helpers = engine.Threads();
  }
  int32_t pair = -1, pairHelpers = -1;
  if (second >= 0) {
    CPU_SET(second, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    pair = tdv::AvailableProcessors();
    tdv::CPairEngine engine(data, options);
    pairHelpers = engine.Threads();
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
  EXPECT_EQ(narrowed, 1);
  EXPECT_EQ(helpers, 0) << "one processor: the worker computes every block itself";
  if (second >= 0) {
    EXPECT_EQ(pair, 2);
    EXPECT_EQ(pairHelpers, 2);
  }
#endif
}

TEST(PairEngine, DropBandsComeFromFullListsOnly) {
  CRelativeArray plus[4], minus[4];
  tdv::SDropBands b = tdv::DropBandsFromLists(plus, minus);
  EXPECT_TRUE(std::isinf(b.lo[0][0]));
  EXPECT_EQ(b.hi[0][0], 0.0);
  for (int i = 0; i < 100; ++i) {
    plus[1].push_back({nullptr, nullptr, i < 50 ? 0.99 - 0.001 * i : 0.6 - 0.001 * (i - 50)});
    minus[2].push_back({nullptr, nullptr, i < 50 ? -0.45 - 0.001 * i : -0.9 - 0.001 * (i - 50)});
  }
  for (int i = 0; i < 99; ++i) minus[1].push_back({nullptr, nullptr, -0.5});
  b = tdv::DropBandsFromLists(plus, minus);
  // Plus list of horizon 1: (entry 50, entry 49) = (0.6, 0.941), squared, a hair inside.
  EXPECT_GT(b.lo[1][0], 0.36);
  EXPECT_NEAR(b.lo[1][0], 0.36, 1e-6);
  EXPECT_LT(b.hi[1][0], 0.941 * 0.941);
  EXPECT_NEAR(b.hi[1][0], 0.941 * 0.941, 1e-6);
  // Minus list of horizon 2: |r| in (0.499, 0.9).
  EXPECT_NEAR(b.lo[2][1], 0.499 * 0.499, 1e-6);
  EXPECT_NEAR(b.hi[2][1], 0.81, 1e-6);
  // Lists with 99 entries or none drop nothing yet.
  EXPECT_TRUE(std::isinf(b.lo[1][1]));
  EXPECT_TRUE(std::isinf(b.lo[2][0]));
  EXPECT_TRUE(std::isinf(b.lo[0][0]));
}

}  // namespace
