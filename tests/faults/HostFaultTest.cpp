// tests/faults/HostFaultTest.cpp
// The real module against a host that refuses its services one at a time, and against markets
// with holes: no categories, empty goods lists, goods without bars, no capital flow, no trading
// days, dates before the first bar and after the last. Each case: no crash, the run ends, and
// every series, goods list and data object obtained is handed back.
#include <gtest/gtest.h>

#include <algorithm>

#include "MarketHoles.h"
#include "PluginRig.h"

namespace {

using tdvrig::PluginRig;
using tessel::HostPart;

// Start fails cleanly, says so, and offers no command.
TEST(HostFaultTest, RefusedServiceOrFactoryObjectFailsInitialisation) {
  const struct {
    HostPart part;
    const char* name;
  } cases[] = {
      {HostPart::kObjectFactory, "object factory"}, {HostPart::kResource, "resource service"},
      {HostPart::kService59, "service 59"},         {HostPart::kGoodsData, "goods-data service"},
      {HostPart::kGoodsFinder, "goods finder"},     {HostPart::kCategoryTree, "category tree"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PluginRig rig(tdvrig::SmallMarket(8, 5), "refuse");
    rig.Services().Refuse(c.part);
    std::string error;
    EXPECT_FALSE(rig.Start(error));
    EXPECT_NE(error.find("failed to initialise"), std::string::npos) << error;
    EXPECT_FALSE(rig.Session().IsRunning());
    EXPECT_TRUE(rig.Services().Commands().empty());
    EXPECT_TRUE(rig.Balanced());
  }
}

// Without a command registry the plug-in starts and offers nothing.
TEST(HostFaultTest, NoRegistryMeansNoCommands) {
  PluginRig rig(tdvrig::SmallMarket(8, 5), "noregistry");
  rig.Services().Refuse(HostPart::kRegistry);
  ASSERT_TRUE(rig.Started());
  EXPECT_TRUE(rig.Services().Commands().empty());
  EXPECT_EQ(rig.Session().FindCommand(1), nullptr);
  EXPECT_EQ(rig.Session().FindCommand(2), nullptr);
  rig.Stop();
  EXPECT_TRUE(rig.Balanced());
}

// Without the catalog (directory or catalog itself) the export has no trading days: its date
// stays 0, the files carry 0 in place of the date, and the run still ends.
TEST(HostFaultTest, NoCatalogExportsUnderDateZero) {
  for (HostPart part : {HostPart::kCatalogDirectory, HostPart::kCatalog}) {
    SCOPED_TRACE(static_cast<int>(part));
    PluginRig rig(tdvrig::SmallMarket(10, 6), "nocatalog");
    rig.Services().Refuse(part);
    ASSERT_TRUE(rig.Started());
    ASSERT_TRUE(rig.CommandReady(2));
    HWND dialog = rig.OpenExport();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(rig.StartExport(dialog));
    ASSERT_TRUE(rig.WaitExport(dialog));
    const std::string stock = PluginRig::StockFile(rig.DefaultFolder(), 0);
    std::string text = tdvrig::ReadFileBytes(stock);
    EXPECT_FALSE(text.empty()) << stock;
    // Every stock line starts with the date 0.
    size_t lines = 0;
    for (size_t at = text.find("\r\n0,"); at != std::string::npos; at = text.find("\r\n0,", at + 1))
      ++lines;
    EXPECT_GT(lines, 0u);
    rig.Stop();
    EXPECT_TRUE(rig.Balanced());
  }
}

// Every hole: the export starts, ends, and hands everything back.
TEST(HostFaultTest, ExportThroughMarketHoles) {
  for (const tdvrig::MarketHole& hole : tdvrig::MarketHoles()) {
    SCOPED_TRACE(hole.name);
    tessel::Market market = tdvrig::SmallMarket(12, 8);
    hole.make(market);
    const uint32_t date = market.tradingDays.empty() ? 0
                                                     : *std::max_element(market.tradingDays.begin(),
                                                                         market.tradingDays.end());
    PluginRig rig(std::move(market), "holes");
    ASSERT_TRUE(rig.Started());
    HWND dialog = rig.OpenExport();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(rig.StartExport(dialog));
    ASSERT_TRUE(rig.WaitExport(dialog)) << "export did not end";
    // A hole in the market is not a write failure.
    EXPECT_EQ(rig.ExportStatus(dialog).find(tdvtest::Gbk("导出失败")), std::string::npos);
    // The stock file is written whatever the market holds: at least its three heading lines.
    std::string stock = tdvrig::ReadFileBytes(PluginRig::StockFile(rig.DefaultFolder(), date));
    EXPECT_EQ(stock.rfind(tdvtest::Gbk("所有个股买卖情况："), 0), 0u) << date;
    rig.Stop();
    EXPECT_TRUE(rig.Balanced());
  }
}

// Trading days before every bar and after every bar: FindDate answers position 0 (no bar before)
// and the number of bars. The lines are written from position -1 and from the last bar.
TEST(HostFaultTest, ExportOnDatesOutsideEveryBar) {
  tessel::Market market = tdvrig::SmallMarket(12, 8);
  const uint32_t first = 20200102, last = 20300102;
  market.tradingDays.push_back(first);
  market.tradingDays.push_back(last);
  for (uint32_t date : {first, last}) {
    SCOPED_TRACE(date);
    PluginRig rig(market, "outside");
    ASSERT_TRUE(rig.Started());
    HWND dialog = rig.OpenExport(date);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(tessel::PickerDate(dialog, IDC_OUT_DATE), date);
    ASSERT_TRUE(rig.StartExport(dialog));
    ASSERT_TRUE(rig.WaitExport(dialog));
    std::string stock = tdvrig::ReadFileBytes(PluginRig::StockFile(rig.DefaultFolder(), date));
    EXPECT_NE(stock.find("\r\n" + std::to_string(date) + ","), std::string::npos)
        << "no stock line for " << date;
    EXPECT_GT(rig.Services().Counters().seriesCreated, 0);
    rig.Stop();
    EXPECT_TRUE(rig.Balanced());
  }
}

}  // namespace
