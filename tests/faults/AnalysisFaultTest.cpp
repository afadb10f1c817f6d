// tests/faults/AnalysisFaultTest.cpp
// The analysis through holes in the market and a host without its catalog, the single-stock
// scope with a stock the host cannot give, and the result table saved where it cannot go: a
// folder that vanished, a folder below a file, a disk that fills up. Each case: the run ends,
// everything obtained from the host is handed back, and a failure the user must know about is
// shown in a message box naming the file.
#include <gtest/gtest.h>

#include <filesystem>

#include "MarketHoles.h"
#include "PluginRig.h"

namespace {

using tdvrig::PluginRig;
using tessel::HostPart;

TEST(AnalysisFaultTest, RunsThroughMarketHoles) {
  std::vector<tdvrig::MarketHole> holes = {{"intact", [](tessel::Market&) {}}};
  for (tdvrig::MarketHole& hole : tdvrig::MarketHoles()) holes.push_back(std::move(hole));
  for (const tdvrig::MarketHole& hole : holes) {
    SCOPED_TRACE(hole.name);
    tessel::Market market = tdvrig::SmallMarket(40, 45);
    hole.make(market);
    PluginRig rig(std::move(market), "analysis_holes");
    ASSERT_TRUE(rig.Started());
    HWND dialog = rig.OpenAnalysis();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(rig.StartAnalysis(dialog));
    ASSERT_TRUE(rig.WaitAnalysis(dialog)) << "analysis did not end";
    EXPECT_EQ(rig.Ui().MessageBoxCount(), 0) << rig.UiLog();
    if (std::string(hole.name) == "intact") {
      EXPECT_FALSE(rig.AnalysisList(dialog).rows.empty());
    }
    rig.Stop();
    EXPECT_TRUE(rig.Balanced());
  }
}

TEST(AnalysisFaultTest, NoCatalogRunsWithoutTradingDays) {
  for (HostPart part : {HostPart::kCatalogDirectory, HostPart::kCatalog}) {
    SCOPED_TRACE(static_cast<int>(part));
    PluginRig rig(tdvrig::SmallMarket(20, 35), "analysis_nocatalog");
    rig.Services().Refuse(part);
    ASSERT_TRUE(rig.Started());
    HWND dialog = rig.OpenAnalysis();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(rig.StartAnalysis(dialog));
    ASSERT_TRUE(rig.WaitAnalysis(dialog));
    rig.Stop();
    EXPECT_TRUE(rig.Balanced());
  }
}

// A code the host does not know and a stock with too few bars are told to the user; a stock the
// host has no series for is not. Each run ends.
TEST(AnalysisFaultTest, SingleStockTheHostCannotGive) {
  tessel::Market market = tdvrig::SmallMarket(20, 35);
  std::vector<std::string> stocks;
  for (tessel::Goods& g : market.goods)
    if (g.code.rfind("SHHQ6", 0) == 0) stocks.push_back(g.code);
  ASSERT_GE(stocks.size(), 2u);
  const std::string bare = stocks[0], short10 = stocks[1];
  for (tessel::Goods& g : market.goods) {
    if (g.code == bare) g.bars.clear(), g.items.clear();
    if (g.code == short10) g.bars.erase(g.bars.begin(), g.bars.end() - 10);
  }
  const std::string invalid = "输入的股票无效", tooFew = "当日未开盘或没有30日以上的K线数据！";
  const struct {
    std::string code;
    std::string says;  // empty: no message
  } cases[] = {{"SHHQ999999", invalid}, {"x", invalid}, {short10, tooFew}, {bare, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    PluginRig rig(market, "analysis_single");
    ASSERT_TRUE(rig.Started());
    HWND dialog = rig.OpenAnalysis(0, c.code);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(rig.StartAnalysis(dialog));
    ASSERT_TRUE(rig.WaitAnalysis(dialog));
    EXPECT_EQ(rig.Ui().MessageBoxCount(), c.says.empty() ? 0 : 1) << rig.UiLog();
    if (!c.says.empty()) {
      EXPECT_NE(rig.UiLog().find(c.says), std::string::npos) << rig.UiLog();
    }
    rig.Stop();
    EXPECT_TRUE(rig.Balanced());
  }
}

// One finished analysis, its table saved into path; the message boxes shown while saving.
struct Saved {
  std::string log;
  int boxes = 0;
  std::string table;
};

Saved SaveAfterRun(const std::string& path, rlim_t limit,
                   const std::function<void()>& beforeSave = {}) {
  PluginRig rig(tdvrig::SmallMarket(40, 45), "analysis_save");
  std::string error;
  EXPECT_TRUE(rig.Start(error)) << error;
  HWND dialog = rig.OpenAnalysis();
  EXPECT_TRUE(rig.StartAnalysis(dialog));
  EXPECT_TRUE(rig.WaitAnalysis(dialog));
  if (beforeSave) beforeSave();
  {
    std::unique_ptr<tdvrig::FileSizeLimit> disk;
    if (limit != RLIM_INFINITY) disk = std::make_unique<tdvrig::FileSizeLimit>(limit);
    rig.SaveTable(dialog, path);
  }
  Saved s{rig.UiLog(), rig.Ui().MessageBoxCount(), tdvrig::ReadFileBytes(path)};
  rig.Stop();
  EXPECT_TRUE(rig.Balanced());
  return s;
}

TEST(AnalysisFaultTest, TableSavedWhereItCannotGo) {
  // The whole table, for the sizes at which the disk fills up.
  const std::string good = tdvrig::FreshFolder("save_good") + "table.xls";
  Saved whole = SaveAfterRun(good, RLIM_INFINITY);
  ASSERT_EQ(whole.boxes, 0) << whole.log;
  ASSERT_GT(whole.table.size(), 100u);

  const int descriptors = tdvrig::DescriptorCount();
  const std::string vanished = tdvrig::FreshFolder("save_vanished");
  const std::string blocked = tdvrig::FreshFolder("save_blocked");
  { std::ofstream(blocked + "plain") << "x"; }
  // An earlier table at the place of each disk-full case, larger than the limit: it must stay.
  std::string earlier;
  while (earlier.size() < 2 * whole.table.size()) earlier += "earlier\ttable\r\n";
  const struct {
    const char* where;
    std::string path;
    rlim_t limit;
    const char* says;
  } cases[] = {
      {"folder vanished", vanished + "table.xls", RLIM_INFINITY, "无法创建文件："},
      {"folder below a file", blocked + "plain/table.xls", RLIM_INFINITY, "无法创建文件："},
      {"disk full in the first line", tdvrig::FreshFolder("save_full1") + "table.xls", 5,
       "文件未能完整写入："},
      {"disk full in the middle", tdvrig::FreshFolder("save_full2") + "table.xls",
       whole.table.size() / 2, "文件未能完整写入："},
      {"disk full in the last line", tdvrig::FreshFolder("save_full3") + "table.xls",
       whole.table.size() - 2, "文件未能完整写入："},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    const bool diskFull = c.limit != RLIM_INFINITY;
    if (diskFull) tdvrig::WriteFileBytes(c.path, earlier);
    Saved s = SaveAfterRun(c.path, c.limit, [&] { std::filesystem::remove_all(vanished); });
    EXPECT_EQ(s.boxes, 1) << s.log;
    EXPECT_NE(s.log.find(std::string(c.says) + c.path), std::string::npos) << s.log;
    if (diskFull) {
      // The earlier table is kept byte for byte, and nothing else is left beside it.
      EXPECT_EQ(s.table, earlier);
      const std::string folder = c.path.substr(0, c.path.rfind('/') + 1);
      EXPECT_EQ(tdvrig::FolderEntries(folder), std::vector<std::string>{"table.xls"});
    } else {
      EXPECT_EQ(s.table, "");
    }
  }
  EXPECT_EQ(tdvrig::DescriptorCount(), descriptors) << "files left open";
}

}  // namespace
