// tests/host/AnalysisCliTest.cpp: the analysis command end to end, through the real module.
#include <sqlite3.h>

#include <algorithm>
#include <map>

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

// The report's charted pairs, in the page's order: the cell, and per stock its code and closes.
struct ChartedPair {
  std::string text, codeA, codeB;
  std::vector<double> closesA, closesB;
};

std::string Between(const std::string& text, size_t& at, const std::string& open,
                    const std::string& close) {
  size_t start = text.find(open, at);
  if (start == std::string::npos) return "";
  start += open.size();
  at = text.find(close, start);
  return text.substr(start, at - start);
}

std::vector<double> Numbers(const std::string& list) {
  std::vector<double> values;
  std::istringstream in(list);
  std::string item;
  while (std::getline(in, item, ',')) values.push_back(std::strtod(item.c_str(), nullptr));
  return values;
}

std::vector<ChartedPair> ChartedPairs(const std::string& page) {
  std::vector<ChartedPair> pairs;
  for (size_t at = page.find("{\"id\":\"h"); at != std::string::npos;
       at = page.find("{\"id\":\"h", at)) {
    ChartedPair p;
    p.text = Between(page, at, "\"text\":\"", "\"");
    p.codeA = Between(page, at, "\"code\":\"", "\"");
    p.closesA = Numbers(Between(page, at, "\"closes\":[", "]"));
    p.codeB = Between(page, at, "\"code\":\"", "\"");
    p.closesB = Numbers(Between(page, at, "\"closes\":[", "]"));
    pairs.push_back(p);
  }
  return pairs;
}

// The first five cells of "+Top", then of "-Top", of every horizon block of the printed list.
std::vector<std::string> FirstPairsOfTheList(const std::string& printed) {
  std::vector<std::string> wanted, positive, negative;
  auto flush = [&] {
    wanted.insert(wanted.end(), positive.begin(), positive.end());
    wanted.insert(wanted.end(), negative.begin(), negative.end());
    positive.clear();
    negative.clear();
  };
  std::istringstream lines(printed);
  std::string line;
  std::getline(lines, line);  // the column titles
  bool inBlock = false;
  while (std::getline(lines, line)) {
    std::vector<std::string> cells;
    std::istringstream in(line);
    std::string cell;
    while (std::getline(in, cell, '\t')) cells.push_back(cell);
    cells.resize(5);
    if (!cells[0].empty()) {
      flush();
      inBlock = cells[0].find("日涨跌幅") != std::string::npos;
    }
    if (!inBlock) continue;
    if (!cells[1].empty() && positive.size() < 5) positive.push_back(cells[1]);
    if (!cells[2].empty() && negative.size() < 5) negative.push_back(cells[2]);
  }
  flush();
  return wanted;
}

// A stock's closes up to date, the last 30, from the market's own bundle.
std::map<std::string, std::vector<double>> ClosesUpTo(const std::string& bars, uint32_t date) {
  std::map<std::string, std::vector<std::pair<uint32_t, double>>> all;
  std::istringstream lines(bars);
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    std::vector<std::string> f;
    std::istringstream in(line);
    std::string field;
    while (std::getline(in, field, ',')) f.push_back(field);
    const uint32_t day = static_cast<uint32_t>(std::stoul(f[1]));
    if (day <= date) all[f[0]].push_back({day, std::strtod(f[5].c_str(), nullptr)});
  }
  std::map<std::string, std::vector<double>> closes;
  for (auto& [code, days] : all) {
    std::sort(days.begin(), days.end());
    if (days.size() < 30 || days.back().first != date) continue;
    for (size_t i = days.size() - 30; i < days.size(); ++i) closes[code].push_back(days[i].second);
  }
  return closes;
}

TEST_F(AnalysisCliTest, TheReportChartsTheFirstPairsOfTheListWithTheMarketsCloses) {
  Result e = Run(Host({"market", "export", dir + "/bundle"}));
  ASSERT_EQ(e.status, 0) << e.err;
  const std::string path = dir + "/报告.html";
  Result r = Run(Host({"--module", TDV_MODULE_PATH, "analysis", "--report", path}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("report " + path + "\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("tables only"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("did not hand back"), std::string::npos) << r.err;
  const std::string page = ReadAll(path);
  ASSERT_EQ(page.compare(0, 15, "<!DOCTYPE html>"), 0);

  const std::vector<std::string> wanted = FirstPairsOfTheList(r.out);
  // Five of each sign for every horizon whose lists are full (on this market, some).
  ASSERT_FALSE(wanted.empty()) << r.out;
  ASSERT_EQ(wanted.size() % 10, 0u) << r.out;
  const std::vector<ChartedPair> charted = ChartedPairs(page);
  ASSERT_EQ(charted.size(), wanted.size());
  // The market's codes and names: every name of this market is one stock's.
  std::map<std::string, std::string> names;
  std::istringstream goods(ReadAll(dir + "/bundle/goods.csv"));
  std::string line;
  while (std::getline(goods, line))
    names[line.substr(0, line.find(','))] = line.substr(line.find(',') + 1);
  const auto closes = ClosesUpTo(ReadAll(dir + "/bundle/bars.csv"), 20240105);
  for (size_t i = 0; i < wanted.size(); ++i) {
    const ChartedPair& p = charted[i];
    EXPECT_EQ(p.text, wanted[i]);
    EXPECT_EQ(p.text.compare(0, names[p.codeA].size() + names[p.codeB].size() + 2,
                             names[p.codeA] + "-" + names[p.codeB] + "("),
              0)
        << p.text << " charted as " << p.codeA << " and " << p.codeB;
    ASSERT_TRUE(closes.count(p.codeA) && closes.count(p.codeB)) << p.text;
    EXPECT_EQ(p.closesA, closes.at(p.codeA)) << p.text;
    EXPECT_EQ(p.closesB, closes.at(p.codeB)) << p.text;
  }

  // Nothing outside the inlined library refers to another address.
  std::string own = page;
#if defined(TDV_CHART_JS_FILE)
  const std::string library = ReadAll(TDV_CHART_JS_FILE);
  ASSERT_NE(own.find(library), std::string::npos);
  own.erase(own.find(library), library.size());
#endif
  for (const char* outside : {"http:", "https:", "//", "src=", "<link", "url(", "@import"})
    EXPECT_EQ(own.find(outside), std::string::npos) << outside;
}

TEST_F(AnalysisCliTest, TheSingleStockReportPairsTheChosenStockWithEachPartner) {
  const std::string code = StockCode();
  const std::string path = dir + "/one.html";
  // The host's code, and the six digits alone, which the host maps to it.
  for (const std::string& typed : {code, code.substr(4)}) {
    Result r =
        Run(Host({"--module", TDV_MODULE_PATH, "analysis", "--code", typed, "--report", path}));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string page = ReadAll(path);
    EXPECT_NE(page.find("<dt>范围</dt><dd>个股 " + code + " "), std::string::npos) << typed;
    const std::vector<ChartedPair> charted = ChartedPairs(page);
    ASSERT_FALSE(charted.empty());
    EXPECT_EQ(charted.size(), FirstPairsOfTheList(r.out).size());
    for (const ChartedPair& p : charted) EXPECT_EQ(p.codeA, code) << typed << ": " << p.text;
  }
}

TEST_F(AnalysisCliTest, AReportThatCannotBeWrittenIsRefusedOrNamed) {
  fs::create_directories(dir + "/folder.html");
  struct Case {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"--report", dir + "/folder.html"}, "--report names a folder"},
      {{"--report", dir + "/none/r.html"}, "--report: no such folder"},
      {{"--save", dir + "/same", "--report", dir + "/same.xls"}, "name the same file"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--module", TDV_MODULE_PATH, "analysis"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result r = Run(Host(args));
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

TEST_F(AnalysisCliTest, ADateAfterTheLatestTradingDayBecomesTheLatest) {
  Result r = Run(Host({"--module", TDV_MODULE_PATH, "analysis", "--date", "20250101"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("the dialog chose 20240105"), std::string::npos) << r.err;
}

// Five stocks make ten pairs: some pass the test, yet no horizon can fill its lists of 100. The
// command line and the report's empty page say that, not that no pair passed.
TEST_F(CliTest, AnEmptyListOfAFewStocksSaysTheListsAreNotFull) {
  ASSERT_EQ(Run(Host({"market", "generate", "--stocks", "5"})).status, 0);
  const std::string path = dir + "/five.html";
  Result r = Run(Host({"--module", TDV_MODULE_PATH, "analysis", "--report", path}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("0 result rows"), std::string::npos) << r.err;
  const std::string note =
      "note: no horizon has 100 pairs of each sign that passed the correlation test among the 5 "
      "stocks (10 pairs); the list shows a horizon only then";
  EXPECT_NE(r.err.find(note + "\n"), std::string::npos) << r.err;
  // With what each horizon kept, from the host's own run.
  EXPECT_NE(r.err.find("note: pairs that passed, per horizon: 1日 (kept "), std::string::npos)
      << r.err;
  const std::string page = ReadAll(path);
  EXPECT_NE(page.find("<li>" + note + "</li>"), std::string::npos);
  // The page's count of kept pairs per horizon beside it.
  EXPECT_NE(page.find("class=\"missing-horizon\"><b>1日涨跌幅</b> 不在列表中"), std::string::npos);
}

// A store whose bars were put out of order behind the host's back: the run reports the store's
// fault naming the goods and exits as for bad input, instead of handing the plug-in those bars.
// The analysis reads each stock's recent closes (the store's whole bars only for older dates).
TEST_F(AnalysisCliTest, BarsDamagedInTheStoreAreReportedAndExitTwo) {
  const std::string code = StockCode();
  ASSERT_NE(code, "");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir + "/host/market.db").c_str(), &db), SQLITE_OK);
  const std::string sql =
      "UPDATE recent_closes SET closes = substr(closes, 13, 12) || substr(closes, 1, 12) || "
      "substr(closes, 25) WHERE seq = (SELECT seq FROM goods WHERE code = '" +
      code + "')";
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_changes(db), 1);
  sqlite3_close(db);
  for (const std::string scope : {"all", "stock"}) {
    // A code goes with the single-stock scope only.
    std::vector<std::string> args = {"--module", TDV_MODULE_PATH, "analysis", "--scope", scope};
    if (scope == "stock") args.insert(args.end(), {"--code", code});
    Result r = Run(Host(args));
    EXPECT_EQ(r.status, 2) << scope << "\n" << r.err;
    EXPECT_NE(r.err.find("market.db: damaged recent closes of " + code + ": date "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("its results are incomplete"), std::string::npos) << r.err;
  }
}

}  // namespace
