// tests/host/ReportTest.cpp: the analysis report over a hand-made market and list.
#include <gtest/gtest.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "DialogDriver.h"
#include "Gbk.h"
#include "Report.h"
#include "services/HostServices.h"

using tdvtest::Gbk;

namespace {

namespace fs = std::filesystem;

// Closes of March 2024, one bar a day; the analysis date is the 31st.
constexpr uint32_t kDate = 20240331;

tessel::Goods Stock(const std::string& code, const std::string& name, double first, double step,
                    int bars = 31) {
  tessel::Goods goods;
  goods.code = code;
  goods.name = name;
  for (int d = 31 - bars + 1; d <= 31; ++d) {
    tessel::Bar bar;
    bar.date = 20240300 + static_cast<uint32_t>(d);
    bar.v[3] = first + step * d;
    bar.v[0] = bar.v[3] - 1;  // another item, to see that the close is the one read
    goods.bars.push_back(bar);
  }
  return goods;
}

const char kEvil[] = "坏</script><b>&名";

tessel::Market SmallMarket() {
  tessel::Market m;
  m.goods = {Stock("SHHQ600001", "华东软件", 10, 0.1), Stock("SHHQ600002", "大成数据", 20, -0.05),
             Stock("SHHQ600003", "北-海", 5, 0.01),    Stock("SHHQ600004", kEvil, 7, 0.3),
             Stock("SZHQ000005", "同名", 3, 0.1),      Stock("SZHQ000006", "同名", 4, 0.1),
             Stock("SZHQ000007", "短线", 9, 0.1, 10),  Stock("SHHQ000001", "上证指数", 3000, 1)};
  tessel::Category shares;
  shares.path = "内地股市\\沪深A股";
  for (size_t i = 0; i + 1 < m.goods.size(); ++i) {  // the index is no A-share
    shares.positions.push_back(static_cast<int64_t>(i));
    shares.codes.push_back(m.goods[i].code);
  }
  shares.positions.push_back(99);  // an empty entry
  shares.codes.push_back("");
  m.categories = {shares};
  for (uint32_t d = 20240301; d <= kDate; ++d) m.tradingDays.push_back(d);
  return m;
}

std::vector<std::string> Row(std::vector<std::string> utf8) {
  for (std::string& cell : utf8) cell = Gbk(cell);
  return utf8;
}

// One horizon block of seven rows and the combined row, as the dialog would show them.
tessel::ListContents SmallList() {
  tessel::ListContents list;
  list.columns = Row({"序号", "+Top", "-Top", "+Low", "-Low"});
  const std::string evil = kEvil;
  list.rows = {
      Row({"1日涨跌幅", "华东软件-大成数据(0.971906)", "北-海-华东软件(-0.874740)",
           evil + "-大成数据(0.443777)", "同名-华东软件(-0.443777)"}),
      Row({"", "同名-大成数据(0.900000)", "短线-大成数据(-0.800000)", "", ""}),
      Row({"", "华东软件-" + evil + "(0.800000)", "", "", ""}),
      Row({"", "不存在-大成数据(0.700000)", "", "", ""}),
      Row({"", "大成数据-北-海(0.650000)", "", "", ""}),
      Row({"", "北-海-" + evil + "(0.600000)", "", "", ""}),
      Row({"", "华东软件-北-海(0.500000)", "大成数据-华东软件(-00.5)", "", ""}),
      Row({"1,3,5,10共含股票", "华东软件-大成数据;北-海-华东软件;", "", "", ""}),
  };
  return list;
}

std::string Shortest(double v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// The JSON of one stock of a pair chart, as the page must hold it.
std::string StockJson(const tessel::Goods& goods, const std::string& jsonName) {
  std::string closes;
  for (size_t i = 1; i < goods.bars.size(); ++i)
    closes += (closes.empty() ? "" : ",") + Shortest(goods.bars[i].v[3]);
  return "{\"name\":\"" + jsonName + "\",\"code\":\"" + goods.code + "\",\"closes\":[" + closes +
         "]}";
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class ReportTest : public ::testing::Test {
 protected:
  ReportTest() : market(SmallMarket()), services(market, "/tmp/") {}
  std::string Build(const tessel::ReportRun& run, const std::string& library = "/*chart lib*/") {
    return tessel::BuildAnalysisReport(run, list, services, library, "no library here");
  }
  tessel::ReportRun AllRun() {
    tessel::ReportRun run;
    run.date = kDate;
    run.seconds = 1.5;
    return run;
  }

  tessel::Market market;
  tessel::HostServices services;
  tessel::ListContents list = SmallList();
};

TEST_F(ReportTest, ChartsTheFirstFivePairsOfEachSignWithTheMarketsCloses) {
  const std::string page = Build(AllRun());
  const auto& g = market.goods;
  // +Top rows 0 to 4: row 1 names an ambiguous stock and row 3 an unknown one; row 5 and 6
  // stand beyond the first five rows.
  const std::string pairs[][3] = {
      {"h0-p0", StockJson(g[0], "华东软件"), StockJson(g[1], "大成数据")},
      {"h0-p2", StockJson(g[0], "华东软件"),
       StockJson(g[3], "坏\\u003c/script\\u003e\\u003cb\\u003e\\u0026名")},
      {"h0-p4", StockJson(g[1], "大成数据"), StockJson(g[2], "北-海")},
      {"h0-n0", StockJson(g[2], "北-海"), StockJson(g[0], "华东软件")},
  };
  for (const auto& p : pairs) {
    EXPECT_NE(page.find("<canvas id=\"" + p[0] + "\">"), std::string::npos) << p[0];
    const size_t at = page.find("{\"canvas\":\"" + p[0] + "\"");
    ASSERT_NE(at, std::string::npos) << p[0];
    const std::string entry = page.substr(at, page.find("]}}", at) + 3 - at);
    EXPECT_NE(entry.find(",\"a\":" + p[1] + ",\"b\":" + p[2] + "}"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\"dates\":[20240302,20240303,"), std::string::npos) << entry;
    EXPECT_NE(entry.find(",20240331],"), std::string::npos) << entry;
  }
  for (const char* id : {"h0-p1", "h0-p3", "h0-p5", "h0-p6", "h0-n1"})
    EXPECT_EQ(page.find(std::string("\"") + id + "\""), std::string::npos) << id;
  EXPECT_EQ(Count(page, "<canvas id=\"h0-"), 4u + 1u);  // the pairs and the coefficient chart
  EXPECT_EQ(Count(page, "无走势图：名称未能各自唯一对应一只股票"), 2u);  // 同名, 不存在
  EXPECT_EQ(Count(page, "无走势图：当日没有30日的收盘价"), 1u);          // 短线
  EXPECT_NE(page.find("\"r\":0.971906,"), std::string::npos);
  EXPECT_NE(page.find("\"r\":-0.874740,"), std::string::npos);
  // The coefficient chart: the four columns by rank, as printed; an empty cell is a gap.
  EXPECT_NE(page.find("{\"name\":\"+Top\",\"values\":[0.971906,0.900000,0.800000,0.700000,"
                      "0.650000,0.600000,0.500000]}"),
            std::string::npos);
  // A cell that is no pair text ("-00.5" is no number as printf writes one) is a gap too.
  EXPECT_NE(page.find("{\"name\":\"-Top\",\"values\":[-0.874740,-0.800000,null,null,null,null,"
                      "null]}"),
            std::string::npos);
  EXPECT_NE(page.find("\"ranks\":7,"), std::string::npos);
  // The run and the market.
  EXPECT_NE(page.find("<dt>日期</dt><dd>2024-03-31</dd>"), std::string::npos);
  EXPECT_NE(page.find("<dt>范围</dt><dd>全部</dd>"), std::string::npos);
  EXPECT_NE(page.find("<dt>市场</dt><dd>沪深A股 7 只，交易日 31 个</dd>"), std::string::npos);
  EXPECT_NE(page.find("<dt>用时</dt><dd>1.50 秒</dd>"), std::string::npos);
  EXPECT_NE(page.find("<dt>结果</dt><dd>8 行</dd>"), std::string::npos);
  // The combined row's pairs, names with '-' kept whole.
  EXPECT_NE(page.find("<ul><li>华东软件-大成数据</li><li>北-海-华东软件</li></ul>"),
            std::string::npos);
  // Every series and list the report took went back to the host.
  EXPECT_TRUE(services.Counters().Balanced());
}

TEST_F(ReportTest, TheWholeListStandsInTheTableCellForCell) {
  const std::string page = Build(AllRun());
  std::string body;
  for (const auto& row : list.rows) {
    body += row[0].empty() ? "<tr>" : "<tr class=\"title\">";
    for (const std::string& cell : row) {
      std::string escaped;
      for (char c : tdvtest::Utf8(cell)) {
        escaped += c == '<'   ? std::string("&lt;")
                   : c == '>' ? std::string("&gt;")
                   : c == '&' ? std::string("&amp;")
                              : std::string(1, c);
      }
      body += "<td>" + escaped + "</td>";
    }
    body += "</tr>\n";
  }
  EXPECT_NE(page.find("<tbody>\n" + body + "</tbody>"), std::string::npos) << page;
  EXPECT_NE(page.find("<th>序号</th><th>+Top</th><th>-Top</th><th>+Low</th><th>-Low</th>"),
            std::string::npos);
}

TEST_F(ReportTest, ANameCannotBreakThePage) {
  const std::string page = Build(AllRun());
  // The three script elements of the page end where they should, and nowhere else.
  EXPECT_EQ(Count(page, "</script"), 3u);
  EXPECT_EQ(Count(page, "<script"), 3u);
  EXPECT_EQ(page.find("坏<"), std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  EXPECT_NE(page.find("坏&lt;/script&gt;&lt;b&gt;&amp;名"), std::string::npos);
  // In the data, '<', '>' and '&' are escapes.
  EXPECT_NE(
      page.find("\"text\":\"华东软件-坏\\u003c/script\\u003e\\u003cb\\u003e\\u0026名(0.800000)\""),
      std::string::npos);
}

TEST_F(ReportTest, NothingInThePageRefersToAnotherAddress) {
  const std::string page = Build(AllRun());
  for (const char* outside : {"http:", "https:", "//", "src=", "<link", "url(", "@import", "ws:"})
    EXPECT_EQ(page.find(outside), std::string::npos) << outside;
  // Links stay within the page.
  for (size_t at = page.find("href="); at != std::string::npos; at = page.find("href=", at + 1))
    EXPECT_EQ(page.compare(at, 7, "href=\"#"), 0) << page.substr(at, 40);
  EXPECT_NE(page.find("default-src 'none'"), std::string::npos);
}

TEST_F(ReportTest, WithoutTheLibraryThePageHasTablesOnlyAndSaysWhy) {
  const std::string page = Build(AllRun(), "");
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("<canvas"), std::string::npos);
  EXPECT_NE(page.find("此报告没有图表，只有表格（no library here）"), std::string::npos);
  EXPECT_NE(page.find("<td>华东软件-大成数据(0.971906)</td>"), std::string::npos);
  // The pairs are still named, with the reason where a chart could not be made at all.
  EXPECT_NE(page.find("<span class=\"r up\">0.971906</span>华东软件-大成数据</figcaption>"),
            std::string::npos);
  EXPECT_EQ(Count(page, "无走势图：名称未能各自唯一对应一只股票"), 2u);
}

TEST_F(ReportTest, TheSingleStockScopePutsTheChosenStockFirst) {
  tessel::ReportRun run = AllRun();
  run.single = true;
  run.code = "SHHQ600002";
  const std::string page = Build(run);
  EXPECT_NE(page.find("<dt>范围</dt><dd>个股 SHHQ600002 大成数据</dd>"), std::string::npos);
  const auto& g = market.goods;
  // "华东软件-大成数据" is charted with 大成数据 first; so is "大成数据-北-海".
  for (const auto& p : {std::make_pair(std::string("h0-p0"), StockJson(g[0], "华东软件")),
                        std::make_pair(std::string("h0-p4"), StockJson(g[2], "北-海"))}) {
    const size_t at = page.find("{\"canvas\":\"" + p.first + "\"");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(page.find(",\"a\":" + StockJson(g[1], "大成数据") + ",\"b\":" + p.second, at),
              page.find(",\"a\":", at));
  }
}

TEST_F(ReportTest, AnEmptyListGivesAPageThatSaysSo) {
  list.rows.clear();
  const std::string page = Build(AllRun());
  EXPECT_NE(page.find("结果列表中没有任何周期的结果。"), std::string::npos);
  EXPECT_NE(page.find("\"horizons\":[],\"pairs\":[]"), std::string::npos);
  EXPECT_NE(page.find("<dt>结果</dt><dd>0 行</dd>"), std::string::npos);
}

class ReportFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = ::testing::TempDir() + "tessel_report_" +
          ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  size_t Entries() { return static_cast<size_t>(std::distance(fs::directory_iterator(dir), {})); }
  std::string dir;
};

TEST_F(ReportFileTest, AFileIsWrittenWholeOrNotAtAll) {
  std::string error;
  const std::string path = dir + "/报告.html";
  ASSERT_TRUE(tessel::WriteFileWhole(path, "first", error)) << error;
  EXPECT_EQ(Read(path), "first");
  ASSERT_TRUE(tessel::WriteFileWhole(path, std::string(100000, 'x'), error)) << error;
  EXPECT_EQ(Read(path), std::string(100000, 'x'));
  EXPECT_EQ(Entries(), 1u);  // no temporary file left beside it

  // A folder in the way: nothing replaced, nothing left behind, the error names the target.
  fs::create_directories(dir + "/taken.html/inner");
  EXPECT_FALSE(tessel::WriteFileWhole(dir + "/taken.html", "page", error));
  EXPECT_NE(error.find("taken.html"), std::string::npos) << error;
  EXPECT_TRUE(fs::is_directory(dir + "/taken.html/inner"));
  EXPECT_EQ(Entries(), 2u);

  EXPECT_FALSE(tessel::WriteFileWhole(dir + "/missing/r.html", "page", error));
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
}

#if defined(TDV_CHART_JS_FILE)
TEST(ReportLibraryTest, TheInstalledLibraryIsInlinedAsItStands) {
  std::string script, why;
  ASSERT_TRUE(tessel::LoadChartLibrary(script, why)) << why;
  std::ifstream in(TDV_CHART_JS_FILE, std::ios::binary);
  std::stringstream installed;
  installed << in.rdbuf();
  EXPECT_EQ(script, installed.str());
  EXPECT_NE(script.find("Chart"), std::string::npos);
}
#endif

}  // namespace
