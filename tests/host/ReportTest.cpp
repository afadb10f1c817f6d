// tests/host/ReportTest.cpp: the analysis report's parts over hand-made records, windows and
// markets: the policy's script names, the shape of the pairwise phase against the module's own
// coefficient pair by pair, the text of a pair whose windows differ, and pages the host's run
// cannot line up with the list or that have nothing to chart.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "DialogDriver.h"
#include "Gbk.h"
#include "WholeFile.h"
#include "report/PairShape.h"
#include "report/Report.h"
#include "report/ReportPage.h"
#include "report/ReportText.h"
#include "services/HostServices.h"

using tdvtest::Gbk;

namespace {

namespace fs = std::filesystem;

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(ReportTextTest, AScriptIsNamedByTheBase64OfItsDigest) {
  // The hex digits may be of either case, as the second row shows. A digest of 63 digits, or one
  // with a letter outside a to f, gives an empty string rather than a wrong hash.
  const struct {
    const char* hex;
    const char* source;
  } cases[] = {
      // SHA-256 of "" and of "abc".
      {"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
       "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='"},
      {"BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD",
       "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='"},
      {"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b85", ""},
      {"g3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(tessel::ScriptHashSource(c.hex), c.source) << c.hex;
}

TEST(ReportTextTest, TextInAScriptCannotEndIt) {
  std::string json;
  tessel::AppendJsonString(json, "a</script><!--\"\\\n\xE2\x80\xA8&");
  EXPECT_EQ(json, "\"a\\u003c/script\\u003e\\u003c!--\\\"\\\\\\u000a\\u2028\\u0026\"");
}

// ---- the shape of the pairwise phase ------------------------------------------------------

struct Records {
  std::vector<std::unique_ptr<SStockZDInfo>> all;
  // These are addresses with no object behind them, 0x1000, 0x1010 and so on. They serve to tell
  // records apart and must not be dereferenced.
  IGoods* Goods(size_t i) { return reinterpret_cast<IGoods*>(0x1000 + 16 * i); }
  // A record as BuildStockZD makes it from 30 closes, newest first.
  void Add(const std::vector<double>& closes) {
    std::unique_ptr<SStockZDInfo> r(new SStockZDInfo);
    r->pGoods = Goods(all.size());
    // Each horizon drops its first days: 30 closes give 29, 27, 25 and 20 changes. The last is
    // just the 20 values that Brute looks at. A close of 51 measured against 50 gives 2, in
    // percent.
    CZDSeries* zd[4] = {&r->pZD1, &r->pZD3, &r->pZD5, &r->pZD10};
    const int days[4] = {1, 3, 5, 10};
    for (int j = 0; j < 30; ++j)
      for (int h = 0; h < 4; ++h)
        if (j >= days[h])
          zd[h]->push_back((closes[j] - closes[j - days[h]]) * 100 / closes[j - days[h]]);
    for (auto* s : zd) CZivivedRun::AppendAverage(*s);
    all.push_back(std::move(r));
  }
};

// Two factors and noise, plus the awkward records: flat closes, a close of 0, and twins.
Records ShapeRecords(int n) {
  Records records;
  // The fixed start makes the records the same on each run. Unsigned arithmetic wraps at 64 bits;
  // the shift keeps the top 53 bits and the divisor is 2^53, so next() lies from -0.5 up to but
  // not including 0.5.
  uint64_t x = 12345;
  auto next = [&] {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(x >> 11) / 9007199254740992.0 - 0.5;
  };
  std::vector<double> f(30), g(30);
  for (int t = 0; t < 30; ++t) f[t] = next(), g[t] = next();
  for (int i = 0; i < n; ++i) {
    std::vector<double> closes(30);
    // Both weights lie between -2 and 2, so some records move together and others against each
    // other, which the test needs to find passes of either sign. Each product is at most 1 in size
    // and the noise at most 0.5, so closes stay within 47.5 to 52.5 and no change divides by zero.
    const double wf = next() * 4, wg = next() * 4;
    for (int t = 0; t < 30; ++t) closes[t] = 50 + wf * f[t] + wg * g[t] + next();
    records.Add(closes);
  }
  records.Add(std::vector<double>(30, 12.5));
  std::vector<double> zero(30, 20);
  for (int t = 0; t < 30; ++t) zero[t] += next();
  // At every horizon the change measured from this close divides by zero and becomes infinite. It
  // lands at index 12 of the series, within the 20 values compared: for 3 days, j = 15 is the 13th
  // value pushed.
  zero[12] = 0;
  records.Add(zero);
  std::vector<double> twin(30);
  // The first twin's closes are exactly double the second's, and a common factor cancels out of a
  // percentage change, so both records get equal series and r is 1.
  for (int t = 0; t < 30; ++t) twin[t] = 2 * (50 + 4 * f[t]);
  records.Add(twin);
  for (double& v : twin) v /= 2;
  records.Add(twin);
  return records;
}

// The counts pair by pair through the module's own CalcRelative.
tessel::HorizonShape Brute(const SStockZDInfo& a, const std::vector<const SStockZDInfo*>& others,
                           int h, tessel::HorizonShape s = tessel::HorizonShape()) {
  // Each pair lands in just one of flat, undefined or a bin, so tested is their sum. Counts are
  // added to the s passed in, which lets a caller carry them from one call to the next.
  for (const SStockZDInfo* b : others) {
    double r = 0;
    const int32_t significant =
        CZivivedRun::CalcRelative(HorizonSeries(a, h), HorizonSeries(*b, h), &r);
    ++s.tested;
    const auto& x = *HorizonSeries(a, h);
    const auto& y = *HorizonSeries(*b, h);
    bool flatX = true, flatY = true;
    for (int t = 0; t < 20; ++t)
      flatX = flatX && x[t] == x.back(), flatY = flatY && y[t] == y.back();
    // This check comes before the one for NaN, so a flat record paired with one holding infinities
    // is counted as flat, not as undefined.
    if (flatX || flatY) {
      ++s.flat;
      EXPECT_FALSE(significant);
      continue;
    }
    if (std::isnan(r)) {
      ++s.undefined;
      continue;
    }
    if (significant) ++(r > 0 ? s.passedPlus : s.passedMinus);
    ++s.bins[tessel::ShapeBin(r)];
  }
  return s;
}

void ExpectSame(const tessel::HorizonShape& got, const tessel::HorizonShape& want, int h) {
  EXPECT_EQ(got.tested, want.tested) << h;
  EXPECT_EQ(got.passedPlus, want.passedPlus) << h;
  EXPECT_EQ(got.passedMinus, want.passedMinus) << h;
  EXPECT_EQ(got.flat, want.flat) << h;
  EXPECT_EQ(got.undefined, want.undefined) << h;
  for (int b = 0; b < tessel::kShapeBins; ++b)
    EXPECT_EQ(got.bins[b], want.bins[b]) << h << " " << b;
}

TEST(PairShapeTest, EveryPairIsCountedAsTheModulesTestJudgesIt) {
  Records records = ShapeRecords(120);
  const size_t n = records.all.size();
  for (int threads : {1, 7}) {
    tessel::HorizonShape shape[kHorizonCount];
    tessel::ShapeOfAllPairs(records.all, shape, threads);
    for (int h = 0; h < kHorizonCount; ++h) {
      tessel::HorizonShape want;
      for (size_t i = 0; i + 1 < n; ++i) {
        std::vector<const SStockZDInfo*> later;
        // Taking only later records counts each pair once: the 124 records give 124 * 123 / 2 =
        // 7626 pairs.
        for (size_t j = i + 1; j < n; ++j) later.push_back(records.all[j].get());
        want = Brute(*records.all[i], later, h, want);
      }
      ExpectSame(shape[h], want, h);
      EXPECT_EQ(shape[h].tested, n * (n - 1) / 2);
      EXPECT_EQ(shape[h].flat, n - 1);  // the flat record with every other
      EXPECT_GT(shape[h].passedPlus, 0u);
      EXPECT_GT(shape[h].passedMinus, 0u);
    }
    // The twins' r = 1 is counted, in the last bin.
    EXPECT_GT(shape[0].bins[tessel::kShapeBins - 1], 0u);
  }
}

TEST(PairShapeTest, TheChosenStockIsTestedWithEveryOtherStock) {
  Records records = ShapeRecords(40);
  const SStockZDInfo& chosen = *records.all[3];
  tessel::HorizonShape shape[kHorizonCount];
  // The full list is passed, the chosen record included, and the function has to leave that one
  // out: 44 records give 43 tests.
  tessel::ShapeOfOneStock(chosen, records.all, shape);
  std::vector<const SStockZDInfo*> others;
  for (const auto& r : records.all)
    if (r.get() != &chosen) others.push_back(r.get());
  for (int h = 0; h < kHorizonCount; ++h) ExpectSame(shape[h], Brute(chosen, others, h), h);
  EXPECT_EQ(shape[0].tested, records.all.size() - 1);
}

TEST(PairShapeTest, TheThresholdIsWhereTheModulesTestTurns) {
  const double t = tessel::SignificanceThreshold();
  EXPECT_TRUE(CZivivedRun::IsSignificant(t));
  EXPECT_TRUE(CZivivedRun::IsSignificant(-t));
  // One representable step nearer zero must already fail, which pins t as the exact turning point
  // instead of a value close to it.
  EXPECT_FALSE(CZivivedRun::IsSignificant(std::nextafter(t, 0.0)));
  EXPECT_NEAR(t, 0.44378, 0.00001);
}

// ---- windows that are not the same days ---------------------------------------------------

tessel::StockWindow Window(const std::string& code, const std::string& name,
                           std::vector<uint32_t> dates) {
  tessel::StockWindow w;
  w.code = code;
  w.name = name;
  w.dates = std::move(dates);
  return w;
}

// The last 30 of the days of February and March 2024 up to the 29th, leaving out the skipped.
std::vector<uint32_t> Days(std::vector<uint32_t> skipped = {}) {
  std::vector<uint32_t> all, days;
  for (uint32_t d = 1; d <= 29; ++d) all.push_back(20240200 + d);
  for (uint32_t d = 1; d <= 29; ++d) all.push_back(20240300 + d);
  // The walk goes from the newest day back and inserts at the front, so the result is oldest
  // first. With nothing skipped it holds 29 days of March and 02-29; with four days of March
  // skipped it holds 25 of March and reaches back to 02-25.
  for (auto d = all.rbegin(); d != all.rend() && days.size() < 30; ++d)
    if (std::find(skipped.begin(), skipped.end(), *d) == skipped.end())
      days.insert(days.begin(), *d);
  return days;
}

TEST(WindowGapTest, APairOfDifferentDaysSaysWhoHadNoBarWhen) {
  const auto same = Days();
  EXPECT_EQ(tessel::WindowGap(Window("A1", "甲", same), Window("B1", "乙", same)), "");
  // 乙 was suspended from the 10th to the 12th and had no bar on the 20th.
  const auto gaps = Days({20240310, 20240311, 20240312, 20240320});
  const std::string text = tessel::WindowGap(Window("A1", "甲", same), Window("B1", "乙", gaps));
  EXPECT_NE(text.find("乙（B1） 在 03-10 至 03-12 无K线（3 天）"), std::string::npos) << text;
  EXPECT_NE(text.find("乙（B1） 在 03-20 无K线"), std::string::npos) << text;
  // 乙's four extra days, 02-25 to 02-28, lie before 甲's first day. They are told through the two
  // starting dates and not as days on which 甲 had no bar.
  EXPECT_NE(text.find("分别始于 02-29 与 02-25"), std::string::npos) << text;
  EXPECT_EQ(text.find("甲（A1） 在"), std::string::npos) << text;  // 甲 lacks none of 乙's days
}

// ---- pages --------------------------------------------------------------------------------

const char kEvil[] = "坏</script><b>&名";

tessel::Goods Stock(const std::string& code, const std::string& name, double first, double step,
                    int bars = 40) {
  tessel::Goods goods;
  goods.code = code;
  goods.name = name;
  for (int d = 0; d < bars; ++d) {
    tessel::Bar bar;
    // Dates are plain counting, so 40 bars run on to 20240140, past the end of the month.
    // SmallMarket lists the same numbers as trading days, and the two have to stay in step.
    bar.date = 20240100 + static_cast<uint32_t>(d + 1);
    bar.v[3] = first + step * d + (d % 3) * 0.2;
    goods.bars.push_back(bar);
  }
  return goods;
}

tessel::Market SmallMarket(size_t stocks) {
  tessel::Market m;
  const tessel::Goods all[] = {Stock("SHHQ600001", "华东软件", 10, 0.1),
                               Stock("SHHQ600002", kEvil, 20, -0.05),
                               Stock("SHHQ600003", "北-海", 5, 0.01)};
  tessel::Category shares;
  shares.path = "内地股市\\沪深A股";
  for (size_t i = 0; i < stocks; ++i) {
    m.goods.push_back(all[i]);
    shares.positions.push_back(static_cast<int64_t>(i));
    shares.codes.push_back(all[i].code);
  }
  m.categories = {shares};
  for (uint32_t d = 20240101; d <= 20240140; ++d) m.tradingDays.push_back(d);
  return m;
}

std::vector<std::string> Row(std::vector<std::string> utf8) {
  for (std::string& cell : utf8) cell = Gbk(cell);
  return utf8;
}

tessel::ReportRun RunOn(uint32_t date = 20240140) {
  tessel::ReportRun run;
  run.date = date;
  run.seconds = 1.5;
  return run;
}

const tessel::ReportScript kLibrary = {"/*chart*/", "'sha256-library'"};

std::string Policy(const std::string& page) {
  const size_t at = page.find("Content-Security-Policy\" content=\"");
  if (at == std::string::npos) return "";
  // 34 is the length of the text searched for, its last quote included, so start is the policy's
  // first character. The sources inside the policy are in single quotes, so the next double quote
  // ends it.
  const size_t start = at + 34;
  return page.substr(start, page.find('"', start) - start);
}

TEST(ReportPageTest, AListTheHostsRunDoesNotGiveIsShownAsItStandsAndSaysSo) {
  const tessel::Market market = SmallMarket(3);
  tessel::HostServices services(market, "/tmp/");
  tessel::ListContents list;
  list.columns = Row({"序号", "+Top", "-Top", "+Low", "-Low"});
  // This pair stands in the dialog's list but not in the host's run, which is what makes the two
  // disagree. The second name holds a hyphen, the same character that joins the pair.
  list.rows = {Row({"1日涨跌幅", std::string(kEvil) + "-北-海(0.971906)", "", "", ""})};
  const std::string page =
      tessel::BuildAnalysisReport(RunOn(), list, services, &kLibrary, "no library here");
  EXPECT_NE(page.find("<p class=\"note bad\">"), std::string::npos);
  EXPECT_NE(page.find("the host&#39;s run gives 0 rows, the dialog 1"), std::string::npos);
  // The dialog's cells, open and escaped; no pair table, no pair charts.
  EXPECT_NE(page.find("<details open>"), std::string::npos);
  EXPECT_NE(page.find("<td>坏&lt;/script&gt;&lt;b&gt;&amp;名-北-海(0.971906)</td>"),
            std::string::npos);
  EXPECT_EQ(page.find("<b>&"), std::string::npos);
  EXPECT_EQ(page.find("id=\"pair-table\""), std::string::npos);
  EXPECT_EQ(page.find("<figure"), std::string::npos);
  EXPECT_TRUE(services.Counters().Balanced());
}

TEST(ReportPageTest, ThePolicyNamesEachScriptByHashAndTheLibraryOnlyWithCharts) {
  const tessel::ReportScript own = tessel::ReportPageScript();
  // A SHA-256 digest is 32 bytes, 44 characters in base64; with the 8 of the opening quote and
  // sha256- and the 1 of the closing quote that makes 53. An empty source, the answer to a bad
  // digest, stops the test here.
  ASSERT_EQ(own.source.size(), 53u) << own.source;
  tessel::ListContents list;
  list.columns = Row({"序号", "+Top", "-Top", "+Low", "-Low"});
  for (size_t stocks : {3u, 1u}) {
    const tessel::Market market = SmallMarket(stocks);
    tessel::HostServices services(market, "/tmp/");
    const std::string page = tessel::BuildAnalysisReport(RunOn(), list, services, &kLibrary, "");
    const std::string policy = Policy(page);
    EXPECT_EQ(policy.find("unsafe"), std::string::npos) << policy;
    EXPECT_NE(policy.find("base-uri 'none'"), std::string::npos) << policy;
    EXPECT_NE(policy.find("form-action 'none'"), std::string::npos) << policy;
    EXPECT_NE(policy.find("default-src 'none'"), std::string::npos) << policy;
    EXPECT_NE(policy.find("script-src " + own.source), std::string::npos) << policy;
    EXPECT_NE(page.find("<script>" + own.text + "</script>"), std::string::npos);
    // Three stocks give pairs, whose histograms are charted; one stock gives nothing to chart.
    const bool charts = stocks == 3;
    EXPECT_EQ(policy.find("'sha256-library'") != std::string::npos, charts) << policy;
    EXPECT_EQ(page.find("<script>/*chart*/</script>") != std::string::npos, charts) << stocks;
    EXPECT_EQ(Count(page, "<script"), charts ? 3u : 2u);
    // With three stocks one name holds a closing script tag, so an unescaped copy would raise this
    // count.
    EXPECT_EQ(Count(page, "</script"), charts ? 3u : 2u);
  }
}

TEST(ReportPageTest, AnEmptyListCarriesTheReasonTheCommandLineGave) {
  const tessel::Market market = SmallMarket(3);
  tessel::HostServices services(market, "/tmp/");
  tessel::ListContents list;
  list.columns = Row({"序号", "+Top", "-Top", "+Low", "-Low"});
  // The stocks' bars end at 20240140, so none has one on this date. The newline that ends the
  // reason is not carried into the list item.
  tessel::ReportRun run = RunOn(20240145);
  run.emptyReason = "note: no stock has a bar on 20240145: not a trading day?\n";
  const std::string page = tessel::BuildAnalysisReport(run, list, services, &kLibrary, "");
  EXPECT_NE(page.find("<li>note: no stock has a bar on 20240145: not a trading day?</li>"),
            std::string::npos);
  EXPECT_NE(page.find("3 只沪深A股中 0 只在 2024-01-45"), std::string::npos);
  EXPECT_EQ(page.find("/*chart*/"), std::string::npos);
  EXPECT_EQ(page.find("note bad"), std::string::npos);  // nothing on either side
}

TEST(ReportPageTest, WithoutTheLibraryThePageSaysWhy) {
  const tessel::Market market = SmallMarket(3);
  tessel::HostServices services(market, "/tmp/");
  tessel::ListContents list;
  const std::string page =
      tessel::BuildAnalysisReport(RunOn(), list, services, nullptr, "no library here");
  EXPECT_NE(page.find("此报告没有图表，只有表格（no library here）"), std::string::npos);
  EXPECT_EQ(page.find("<canvas"), std::string::npos);
  EXPECT_EQ(Count(page, "<script"), 2u);  // the data and the page's own script
}

class ReportFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = ::testing::TempDir() + "tessel_report_" +
          ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // A run that broke off may have left files here, and Entries must see only what this test
    // writes.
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
  // Entries does not look into folders: the two are the report and taken.html, so a leftover
  // temporary file would make three.
  EXPECT_EQ(Entries(), 2u);

  EXPECT_FALSE(tessel::WriteFileWhole(dir + "/missing/r.html", "page", error));
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
}

#if defined(TDV_CHART_JS_FILE)
TEST(ReportLibraryTest, TheInstalledLibraryIsBuiltInAsItStands) {
  tessel::ReportScript script;
  std::string why;
  ASSERT_TRUE(tessel::LoadChartLibrary(script, why)) << why;
  std::ifstream in(TDV_CHART_JS_FILE, std::ios::binary);
  std::stringstream installed;
  installed << in.rdbuf();
  // A browser runs a script named by hash only if its bytes match that hash, so the text must
  // equal the installed file to the byte. The file is read as binary to keep its line endings as
  // they are.
  EXPECT_EQ(script.text, installed.str());
  EXPECT_EQ(script.source.compare(0, 8, "'sha256-"), 0);
}
#endif

}  // namespace
