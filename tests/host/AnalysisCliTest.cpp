// tests/host/AnalysisCliTest.cpp: the analysis command end to end, through the real module.
#include "CliHarness.h"
#include "Gbk.h"

namespace {

using tessel_test::CliTest;
using tessel_test::ReadAll;
using tessel_test::Result;
namespace fs = std::filesystem;

// The analysis dialog driven through the real module on a small market ending Friday 20240105.
class AnalysisCliTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    Result g = Run(
        Host({"market", "generate", "--stocks", "60", "--days", "60", "--last-date", "20240107"}));
    ASSERT_EQ(g.status, 0) << g.err;
  }
  // A stock of the market with bars on every day: the first Shanghai A-share of the bundle.
  std::string StockCode() {
    Result e = Run(Host({"market", "export", dir + "/bundle"}));
    EXPECT_EQ(e.status, 0) << e.err;
    std::istringstream goods(ReadAll(dir + "/bundle/goods.csv"));
    std::string line;
    while (std::getline(goods, line))
      if (line.compare(0, 5, "SHHQ6") == 0) return line.substr(0, line.find(','));
    return "";
  }
  static std::string FromFile(std::string bytes) {
    std::string text = tdvtest::Utf8(bytes);
    std::string lf;
    for (size_t i = 0; i < text.size(); ++i)
      if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf += text[i];
    return lf;
  }
};

const char kHeader[] = "序号\t+Top\t-Top\t+Low\t-Low\n";

TEST_F(AnalysisCliTest, WholeMarketListIsPrintedAndSavedAsTheSameTable) {
  Result r = Run(Host({"--module", TDV_MODULE_PATH, "analysis", "--save", dir + "/res"}));
  ASSERT_EQ(r.status, 0) << r.err;
  // Every series and goods list the run obtained went back by the end.
  EXPECT_EQ(r.err.find("did not hand back"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.compare(0, sizeof kHeader - 1, kHeader), 0) << r.out;
  EXPECT_NE(r.err.find("date 20240105"), std::string::npos) << r.err;
  // The name without extension got .xls; the file holds the list in code page 936 with CR LF.
  ASSERT_TRUE(fs::is_regular_file(dir + "/res.xls")) << r.err;
  EXPECT_NE(r.err.find("saved " + dir + "/res.xls"), std::string::npos) << r.err;
  EXPECT_EQ(FromFile(ReadAll(dir + "/res.xls")), r.out);

  // An existing file: the replace question is answered yes and the old contents go entirely.
  std::ofstream(dir + "/old.xls") << std::string(100000, 'x');
  r = Run(Host({"--module", TDV_MODULE_PATH, "analysis", "--save", dir + "/old.xls"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("question: "), std::string::npos) << r.err;
  EXPECT_EQ(FromFile(ReadAll(dir + "/old.xls")), r.out);
}

TEST_F(AnalysisCliTest, OneStockAgainstAllGivesTheSingleStockList) {
  std::string code = StockCode();
  ASSERT_FALSE(code.empty());
  Result r = Run(Host({"--module", TDV_MODULE_PATH, "analysis", "--code", code}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("did not hand back"), std::string::npos) << r.err;
  ASSERT_EQ(r.out.compare(0, sizeof kHeader - 1, kHeader), 0) << r.out;
  // Rows follow the header, the first one opening the 1-day block.
  std::string rows = r.out.substr(sizeof kHeader - 1);
  EXPECT_EQ(rows.compare(0, std::string("1日涨跌幅\t").size(), "1日涨跌幅\t"), 0) << r.out;
}

TEST_F(AnalysisCliTest, AMessageBoxOfTheRunIsPrintedAndExitsOne) {
  std::string code = StockCode();
  struct Case {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"--scope", "stock", "--code", "SHHQ999999"}, "输入的股票无效"},
      // The first trading days: fewer than 30 bars before the date.
      {{"--code", code, "--date", "20231101"}, "当日未开盘或没有30日以上的K线数据！"},
  };
  // The run ends with the single-stock layout of empty lists: the four horizon titles. That is
  // what the dialog shows, so it is printed and saved all the same.
  const std::string empty = std::string(kHeader) + "1日涨跌幅\t\t\t\t\n3日涨跌幅\t\t\t\t\n" +
                            "5日涨跌幅\t\t\t\t\n10日涨跌幅\t\t\t\t\n";
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--module", TDV_MODULE_PATH, "analysis", "--save",
                                     dir + "/failed"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    fs::remove(dir + "/failed.xls");
    Result r = Run(Host(args));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("message: " + c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.out, empty);
    EXPECT_EQ(FromFile(ReadAll(dir + "/failed.xls")), empty);
  }
}

TEST_F(AnalysisCliTest, AListThatCannotBeSavedIsNamedAndExitsOne) {
  // The plug-in adds .xls to the name; a folder of that name stops it creating the file.
  fs::create_directories(dir + "/taken.xls");
  Result r = Run(Host({"--module", TDV_MODULE_PATH, "analysis", "--save", dir + "/taken"}));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("could not be saved as " + dir + "/taken.xls"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.compare(0, sizeof kHeader - 1, kHeader), 0) << r.out;  // the list was printed
}

TEST_F(AnalysisCliTest, ADateAfterTheLatestTradingDayBecomesTheLatest) {
  Result r = Run(Host({"--module", TDV_MODULE_PATH, "analysis", "--date", "20250101"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("the dialog chose 20240105"), std::string::npos) << r.err;
}

}  // namespace
