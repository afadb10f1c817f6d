// tests/analysis/ChangeSeriesTest.cpp: change records, stored means, the single-stock checks.
#include <gtest/gtest.h>

#include "FakeHost.h"
#include "Gbk.h"

using tdvtest::Bars;
using tdvtest::CFakeGoods;
using tdvtest::Gbk;

namespace {

const uint32_t kFirst = 20200101;

// A run whose view records what it was asked to show.
struct Fixture {
  CZivivedRun run;
  tdvtest::CFakeView view;
  explicit Fixture(const SPluginServices& services = SPluginServices()) : run(services) {
    run.SetView(&view);
    run.Begin();
  }
};

std::vector<double> Alternating(int32_t count) {
  std::vector<double> closes(count);
  // Oldest first in the series; P0 (the chosen date) is the last bar and must be 10.
  for (int32_t k = 0; k < count; ++k) closes[count - 1 - k] = k % 2 == 0 ? 10 : 11;
  return closes;
}

double SequentialMean(const CZDSeries& v, size_t count) {
  double s = 0;
  for (size_t i = 0; i < count; ++i) s = s + v[i];
  return s / static_cast<double>(count);
}

TEST(ChangeSeries, AlternatingClosesGiveTheBackwardChangesAndTheStoredMeans) {
  Fixture f;
  CFakeGoods goods("SH600000", Bars(kFirst, Alternating(40)));
  f.run.SetDate(goods.m_bars.back().date);
  IDaySeries* series = goods.GetDaySeries(0, -1);
  f.run.BuildStockZD(series, &goods, 0);
  series->Release();
  ASSERT_EQ(f.run.Records().size(), 1u);
  const SStockZDInfo& rec = *f.run.Records()[0];
  EXPECT_EQ(rec.pGoods, &goods);
  ASSERT_EQ(rec.pZD1.size(), 30u);
  ASSERT_EQ(rec.pZD3.size(), 28u);
  ASSERT_EQ(rec.pZD5.size(), 26u);
  ASSERT_EQ(rec.pZD10.size(), 21u);

  const CZDSeries& zd1 = rec.pZD1;
  for (size_t m = 0; m < 29; ++m) {
    // (P(m+1) - Pm) * 100 / Pm: 11 over 10 for even m, 10 over 11 for odd m.
    const double expected = m % 2 == 0 ? 10.0 : (10.0 - 11.0) * 100 / 11.0;
    EXPECT_EQ(zd1[m], expected) << "change " << m;
  }
  // The mean leaves out the oldest change: 28 values, 5/11, not the 29-value mean 0.7837.
  EXPECT_EQ(zd1[29], SequentialMean(zd1, 28));
  EXPECT_NEAR(zd1[29], 5.0 / 11.0, 1e-12);
  // Odd horizons alternate the same way; the 10-day changes compare equal closes.
  for (size_t m = 0; m < 27; ++m) EXPECT_EQ(rec.pZD3[m], zd1[m]);
  EXPECT_EQ(rec.pZD3[27], SequentialMean(rec.pZD3, 26));
  EXPECT_EQ(rec.pZD5[25], SequentialMean(rec.pZD5, 24));
  for (size_t m = 0; m < 21; ++m) EXPECT_EQ(rec.pZD10[m], 0.0);
  EXPECT_EQ(goods.m_nOpen, 0);
}

TEST(ChangeSeries, NeedsThirtyBarsBeforeTheChosenDate) {
  struct Case {
    int32_t position;  // position of the chosen date's bar
    bool record;
  } cases[] = {{28, false}, {29, false}, {30, true}, {31, true}};
  for (const Case& c : cases) {
    Fixture f;
    std::vector<double> closes(40, 0);
    for (size_t k = 0; k < closes.size(); ++k) closes[k] = 10 + static_cast<double>(k % 7);
    CFakeGoods goods("SH600000", Bars(kFirst, closes));
    f.run.SetDate(kFirst + static_cast<uint32_t>(c.position));
    IDaySeries* series = goods.GetDaySeries(0, -1);
    f.run.BuildStockZD(series, &goods, 1);
    series->Release();
    EXPECT_EQ(f.run.SingleRecord() != nullptr, c.record) << "position " << c.position;
    EXPECT_TRUE(f.run.Records().empty());
  }
}

TEST(ChangeSeries, DateWithoutABarGivesNoRecord) {
  Fixture f;
  std::vector<tdvtest::SFakeBar> bars = Bars(kFirst, Alternating(40));
  for (auto& b : bars) b.date *= 2;  // only even dates traded
  CFakeGoods goods("SH600000", bars);
  f.run.SetDate(bars[35].date + 1);
  IDaySeries* series = goods.GetDaySeries(0, -1);
  f.run.BuildStockZD(series, &goods, 0);
  series->Release();
  EXPECT_TRUE(f.run.Records().empty());
}

TEST(ChangeSeries, AppendAverage) {
  CZDSeries empty;
  EXPECT_EQ(CZivivedRun::AppendAverage(empty), 0.0);
  EXPECT_TRUE(empty.empty());

  CZDSeries v = {1, 2, 3, 100};
  EXPECT_EQ(CZivivedRun::AppendAverage(v), 2.0);
  EXPECT_EQ(v, (CZDSeries{1, 2, 3, 100, 2}));
}

// The chosen stock of the single-stock scope: found, traded on the date, with 30 bars before.
TEST(PrepareSingleStock, MessagesAndCancel) {
  CFakeGoods traded("SH600001", Bars(kFirst, Alternating(40)));
  CFakeGoods young("SH600002", Bars(kFirst + 20, Alternating(20)));
  CFakeGoods empty("SH600003", {});
  tdvtest::CFakeFinder finder;
  finder.m_goods = {{"SH600001", &traded}, {"SH600002", &young}, {"SH600003", &empty}};
  const SPluginServices services = tdvtest::Services(&finder, nullptr);
  const std::string invalid = Gbk("输入的股票无效");
  const std::string noBars = Gbk("当日未开盘或没有30日以上的K线数据！");
  const uint32_t date = kFirst + 39;

  struct Case {
    const char* code;
    uint32_t date;
    std::string message;  // empty: none
    int32_t cancel;
    bool record;
  } cases[] = {
      {"SH600001", date, "", 0, true},          {"SH699999", date, invalid, 1, false},
      {"SH600002", date, noBars, 1, false},      // 19 bars before the date
      {"SH600001", date + 1, noBars, 1, false},  // no bar on that date
      {"SH600003", date, "", 0, false},          // no series at all: nothing said
  };
  for (const Case& c : cases) {
    Fixture f(services);
    f.run.StockCode() = c.code;
    f.run.SetDate(c.date);
    const bool accepted = f.run.PrepareSingleStock();
    SCOPED_TRACE(c.code);
    EXPECT_EQ(accepted ? 0 : 1, c.cancel);
    if (c.message.empty()) {
      EXPECT_TRUE(f.view.m_messages.empty());
    } else {
      ASSERT_EQ(f.view.m_messages.size(), 1u);
      EXPECT_EQ(f.view.m_messages[0], c.message);
    }
    EXPECT_EQ(f.run.StopRequested() ? 1 : 0, c.cancel);
    EXPECT_EQ(f.run.SingleRecord() != nullptr, c.record);
    if (c.record) {
      EXPECT_EQ(f.run.SingleRecord()->pGoods, &traded);
    }
    EXPECT_TRUE(f.run.Records().empty());
  }
  EXPECT_EQ(traded.m_nOpen + young.m_nOpen + empty.m_nOpen, 0);
}

}  // namespace
