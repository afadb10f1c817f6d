// tests/host/ImportedMarketCliTest.cpp: a market brought in as daily-bar files gives the same
// analysis as the same market as a bundle; codes typed in the usual forms; runs that find
// nothing say why.
#include <map>
#include <set>

#include "CliHarness.h"
#include "CodePage.h"

namespace {

using tessel_test::CliTest;
using tessel_test::ReadAll;
using tessel_test::Result;
namespace fs = std::filesystem;

// Cuts at each separator and keeps empty fields, so positions stay aligned with the columns:
// "a,,b" gives "a", "", "b", and a trailing comma gives a last empty field. An empty line still
// gives one empty string, so f[0] exists for whatever line the callers pass. Quotes have no
// special meaning.
std::vector<std::string> Split(const std::string& line, char sep = ',') {
  std::vector<std::string> out;
  size_t at = 0;
  for (;;) {
    size_t next = line.find(sep, at);
    out.push_back(line.substr(at, next == std::string::npos ? std::string::npos : next - at));
    if (next == std::string::npos) return out;
    at = next + 1;
  }
}

// A newline at the end of the text adds no empty last line, and empty text gives no lines at all,
// so callers can take size() as a row count.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// Creates missing parent folders and replaces a file already there. Binary mode keeps "\n" and the
// UTF-8 bytes as given, and the temporary stream is closed at the end of the statement, so the
// file is complete before a following Run reads it.
void Write(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A generated market as a bundle, and the same market as a data library's files: one file per
// stock (ISO dates, English headers, columns in another order), the three indices in a long
// table with exchange-suffixed codes, one file per industry board named by the industry, and a
// stock list with names and industries.
class ImportedMarketTest : public CliTest {
 protected:
  // Host h0 imports the generated bundle as it is; host h1 imports the same data rewritten into
  // files of other shapes. The tests compare the two, so every value written below must come
  // unchanged from the bundle.
  void SetUp() override {
    CliTest::SetUp();
    Result g = Run({"--host-dir", dir + "/h0", "market", "generate", "--stocks", "60", "--days",
                    "60", "--last-date", "20240107", "--bundle", dir + "/gen"});
    ASSERT_EQ(g.status, 0) << g.err;
    Result i = Run({"--host-dir", dir + "/h0", "market", "import", dir + "/gen"});
    ASSERT_EQ(i.status, 0) << i.err;

    std::map<std::string, std::string> names, industry;
    for (const std::string& l : Lines(ReadAll(dir + "/gen/goods.csv"))) {
      auto f = Split(l);
      names[f[0]] = f[1];
    }
    // Builds stock code to industry: field 0 is the category path, field 2 the member's code. For
    // the path "Veltra板块\X" the stock gets "X"; a stock listed under several such boards keeps the
    // last one read. The board 深成40 is passed over, so it never becomes an industry.
    for (const std::string& l : Lines(ReadAll(dir + "/gen/categories.csv"))) {
      auto f = Split(l);
      const std::string boards = "Veltra板块\\";
      if (f[0].compare(0, boards.size(), boards) == 0 && f[0] != boards + "深成40")
        industry[f[2]] = f[0].substr(boards.size());
    }
    // Only names that at least one stock carries get in, so this is also the set of boards that
    // have members.
    std::set<std::string> industries;
    for (const auto& [code, ind] : industry) industries.insert(ind);
    std::map<std::string, std::string> files;
    std::string indices =
        "ts_code,trade_date,open,high,low,close,pre_close,pct_chg,vol,amount,float_shares\n";
    for (const std::string& l : Lines(ReadAll(dir + "/gen/bars.csv"))) {
      auto f = Split(l);  // code,date,open,high,low,close,change,volume,amount,float_shares
      // The header must go before the date is cut up: substr(6) on the four letters of "date"
      // would throw.
      if (f[0] == "code") continue;
      // A code is a four-letter market prefix and six digits: "SHHQ600000" gives the digits
      // "600000" and the exchange "SH". The date 20240102 becomes 2024-01-02 for the stock files;
      // the indices and boards keep the compact form.
      const std::string digits = f[0].substr(4);
      const std::string ex = f[0].substr(0, 2);
      const std::string iso = f[1].substr(0, 4) + "-" + f[1].substr(4, 2) + "-" + f[1].substr(6);
      if (f[0] == "SHHQ000001" || f[0] == "SZHQ399001" || f[0] == "SZHQ399106") {
        // The bundle has no previous close, so that column is filled with 0 and the change goes
        // under pct_chg. Each row must keep the eleven columns of the header above.
        indices += digits + (ex == "SH" ? ".SH," : ".SZ,") + f[1] + "," + f[2] + "," + f[3] + "," +
                   f[4] + "," + f[5] + ",0," + f[6] + "," + f[7] + "," + f[8] + "," + f[9] + "\n";
      } else if (digits.compare(0, 3, "880") == 0) {
        if (!industries.count(names[f[0]])) continue;  // a board without members
        // The file is named by the board, not by its 880 code, so the code does not reach the
        // import; this is why bars are later compared by name.
        std::string& t = files["boards/" + names[f[0]] + ".csv"];
        if (t.empty()) t = "日期,开盘,最高,最低,收盘,涨跌幅,成交量,成交额,流通股本\n";
        t += f[1] + "," + f[2] + "," + f[3] + "," + f[4] + "," + f[5] + "," + f[6] + "," + f[7] +
             "," + f[8] + "," + f[9] + "\n";
      } else {
        std::string& t = files["stocks/" + digits + ".csv"];
        if (t.empty()) t = "date,open,close,high,low,volume,amount,outstanding_share,pct_chg\n";
        // Close stands before high and low here and the change comes last, so the fields are
        // picked as 2, 5, 3, 4, 7, 8, 9, 6. An importer that went by position instead of by header
        // would mix up the prices.
        t += iso + "," + f[2] + "," + f[5] + "," + f[3] + "," + f[4] + "," + f[7] + "," + f[8] +
             "," + f[9] + "," + f[6] + "\n";
      }
    }
    files["index_daily.csv"] = indices;
    std::string list = "ts_code,symbol,name,area,industry\n";
    for (const auto& [code, name] : names) {
      // Boards and indices are kept out of the stock rows; the three indices are added after the
      // loop with an empty industry.
      if (code == "code" || code.compare(4, 3, "880") == 0 || code == "SHHQ000001" ||
          code.compare(0, 7, "SZHQ399") == 0)
        continue;
      // The second letter tells SH from SZ. A stock without an industry gets an empty last field,
      // because operator[] supplies an empty string.
      list += code.substr(4) + (code[1] == 'H' ? ".SH," : ".SZ,") + code.substr(4) + "," + name +
              ",," + industry[code] + "\n";
    }
    list += "000001.SH,000001," + names["SHHQ000001"] + ",,\n399001.SZ,399001," +
            names["SZHQ399001"] + ",,\n399106.SZ,399106," + names["SZHQ399106"] + ",,\n";
    // Kept for the value-for-value test, which must drop from the generated side the same
    // memberless boards that were not written here.
    boardsWithMembers = industries;
    files["stock_basic.csv"] = list;
    for (const auto& [name, text] : files) Write(dir + "/lib/" + name, text);

    Result r =
        Run({"--host-dir", dir + "/h1", "market", "import", "--names", dir + "/lib/stock_basic.csv",
             dir + "/lib/stocks", dir + "/lib/boards", dir + "/lib/index_daily.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    summary = r.out;
  }
  // Puts the options for host and module before the command: On("h1", {"analysis"}) gives
  // --host-dir <dir>/h1 --module <path> analysis.
  std::vector<std::string> On(const char* host, std::vector<std::string> rest) {
    std::vector<std::string> a = {"--host-dir", dir + "/" + host, "--module", TDV_MODULE_PATH};
    a.insert(a.end(), rest.begin(), rest.end());
    return a;
  }
  std::string summary;
  std::set<std::string> boardsWithMembers;
};

// A bundle's bars as "name,date,values" lines: boards get other codes on import.
std::multiset<std::string> BarsByName(const std::string& bundle,
                                      const std::set<std::string>* boards) {
  std::map<std::string, std::string> names;
  for (const std::string& l : Lines(ReadAll(bundle + "/goods.csv"))) {
    auto f = Split(l);
    names[f[0]] = f[1];
  }
  // A multiset, so a bar that arrives twice or is lost from a repeated pair still makes the two
  // sides differ.
  std::multiset<std::string> out;
  for (const std::string& l : Lines(ReadAll(bundle + "/bars.csv"))) {
    size_t comma = l.find(',');
    std::string code = l.substr(0, comma);
    if (code == "code") continue;
    // A null set means no filter. Otherwise a board's bars count only if its name is in the set;
    // stocks and indices always count.
    if (boards && code.compare(4, 3, "880") == 0 && !boards->count(names[code])) continue;
    out.insert(names[code] + l.substr(comma));
  }
  return out;
}

TEST_F(ImportedMarketTest, TheAnalysisEqualsTheAnalysisOfTheBundle) {
  Result a0 = Run(On("h0", {"analysis", "--save", dir + "/a0.xls"}));
  Result a1 = Run(On("h1", {"analysis", "--save", dir + "/a1.xls"}));
  ASSERT_EQ(a0.status, 0) << a0.err;
  ASSERT_EQ(a1.status, 0) << a1.err;
  // Guards against two equally empty outputs passing as equal.
  EXPECT_GT(Lines(a0.out).size(), 10u);
  EXPECT_EQ(a1.out, a0.out);
  // Compared inside EXPECT_TRUE so that a mismatch does not print the contents of both files.
  EXPECT_TRUE(ReadAll(dir + "/a1.xls") == ReadAll(dir + "/a0.xls"));

  // The single-stock analysis with a bare code on the imported market, the host's on the other.
  std::string code;
  // Takes the first Shanghai code that starts with 6, such as SHHQ600000; once code is set, later
  // lines are ignored.
  for (const std::string& l : Lines(ReadAll(dir + "/gen/goods.csv")))
    if (code.empty() && l.compare(0, 5, "SHHQ6") == 0) code = l.substr(0, 10);
  Result s0 = Run(On("h0", {"analysis", "--code", code, "--save", dir + "/s0.xls"}));
  Result s1 = Run(On("h1", {"analysis", "--code", code.substr(4), "--save", dir + "/s1.xls"}));
  ASSERT_EQ(s0.status, 0) << s0.err;
  ASSERT_EQ(s1.status, 0) << s1.err;
  EXPECT_NE(s1.err.find("code " + code.substr(4) + " is " + code), std::string::npos) << s1.err;
  EXPECT_EQ(s1.out, s0.out);
  EXPECT_TRUE(ReadAll(dir + "/s1.xls") == ReadAll(dir + "/s0.xls"));
}

TEST_F(ImportedMarketTest, EveryBarArrivesValueForValue) {
  Result e = Run({"--host-dir", dir + "/h1", "market", "export", dir + "/back"});
  ASSERT_EQ(e.status, 0) << e.err;
  std::multiset<std::string> imported = BarsByName(dir + "/back", nullptr);
  // The generated side needs the filter, the imported side does not: memberless boards never went
  // into its files.
  std::multiset<std::string> generated = BarsByName(dir + "/gen", &boardsWithMembers);
  // 60 stocks over 60 days make about 3600 bars before indices and boards, so 3000 proves the
  // comparison had real data.
  EXPECT_GT(imported.size(), 3000u);
  EXPECT_TRUE(imported == generated);
  // Names the bars found only on the imported side; missing bars and differing counts show only in
  // the comparison above.
  for (const std::string& l : imported)
    if (!generated.count(l)) ADD_FAILURE() << "imported only: " << l;
  // The names and the boards' names came with them.
  std::string goods = ReadAll(dir + "/back/goods.csv");
  EXPECT_NE(goods.find("SHHQ000001,上证指数\n"), std::string::npos);
  EXPECT_NE(summary.find("stocks, 3 indices"), std::string::npos) << summary;
}

TEST_F(ImportedMarketTest, AnExportWithoutCapitalFlowSaysWhyTheStockFileIsEmpty) {
  fs::create_directories(dir + "/out");
  Result r = Run(On("h1", {"export", "--folder", dir + "/out"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("the stock file lists no stock: none of the 60 stocks"), std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("OutPutFile_Board.txt"), std::string::npos) << r.out;
}

TEST_F(ImportedMarketTest, AnAnalysisThatFindsNothingSaysWhy) {
  struct Case {
    const char* date;
    const char* note;
  } cases[] = {
      {"20231202", "no stock has a bar on 20231202: not a trading day?"},  // a Saturday
      {"20231016", "with fewer than 30 bars before it"},                   // early in the range
  };
  for (const Case& c : cases) {
    // Finding nothing is a normal end with status 0, so the reason has to be looked for in the
    // error output. The dates fit the range generated in SetUp and must move with it.
    Result r = Run(On("h1", {"analysis", "--date", c.date}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("0 result rows"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.note), std::string::npos) << c.date << "\n" << r.err;
  }
}

// A small market's whole-market list shows only the horizons whose two lists are full; the
// note names the others with what they kept (the single-stock scope lists those pairs).
TEST_F(ImportedMarketTest, AWholeMarketListSaysWhichHorizonsItLeavesOut) {
  Result r = Run(On("h1", {"analysis"}));
  ASSERT_EQ(r.status, 0) << r.err;
  // The counts here and in the note depend on the generated market, so other generate arguments in
  // SetUp change them. The 1日 horizon shows the rule: 100 positive but 1 negative is still left
  // out.
  EXPECT_NE(r.err.find("51 result rows"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("note: the whole-market list shows a horizon only when both its lists are "
                       "full (100 coefficients each); left out: 1日 (kept 100 positive and 1 "
                       "negative), 3日 (kept 100 positive and 48 negative), 5日 (kept 100 "
                       "positive and 85 negative)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("passed the correlation test"), std::string::npos) << r.err;
}

// Prices only, no names file: the index lines still sum their members' volume and amount, and
// an index without a bar on the date is named instead of its line silently missing.
TEST_F(CliTest, AnExportOfPricesOnlySumsTheIndexMembersAndNamesAMissingIndexLine) {
  const std::string head = "date,open,high,low,close,volume,amount\n";
  for (const char* code : {"600000", "600036", "000002"})
    Write(dir + "/in/" + code + ".csv", head + "20240102,10,10,10,10,1000,10000\n");
  for (const char* code : {"sh000001", "sz399001"})
    Write(dir + "/in/" + code + ".csv", head + "20240102,3000,3000,3000,3000,5,7\n");
  // Its only bar is older than the export date 20240102, so the index is known to the market but
  // has no line.
  Write(dir + "/in/sz399106.csv", head + "20231229,3000,3000,3000,3000,5,7\n");
  Result r = Run(Host({"market", "import", dir + "/in"}));
  ASSERT_EQ(r.status, 0) << r.err;
  fs::create_directories(dir + "/out");
  r = Run(Host({"--module", TDV_MODULE_PATH, "export", "--folder", dir + "/out"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("note: the index and board file has no line for the index SZHQ399106 "
                       "(SZHQ399106): it has no bar on 20240102"),
            std::string::npos)
      << r.err;
  std::string board;
  // The exported file is in GBK, while the literals below are UTF-8.
  tessel::CodePageToUtf8(ReadAll(dir + "/out/20240102_OutPutFile_Board.txt"), tessel::kCodePageGbk,
                         board);
  // The amount 20000 and volume 2000 are the sums of 600000 and 600036, at 10000 and 1000 each.
  // The index's own 7 and 5 are not used, and 000002 belongs to Shenzhen.
  EXPECT_NE(board.find("沪市,20240102,3000.00,3000.00,3000.00,3000.00,0.00,20000.00,2000,"),
            std::string::npos)
      << board;
  EXPECT_EQ(board.find("深综"), std::string::npos) << board;
}

TEST_F(CliTest, ACodeOfSeveralGoodsListsTheCandidates) {
  Write(dir + "/in/sh000001.csv", "date,open,high,low,close\n20250102,1,1,1,1\n");
  // Without a prefix the digits are taken as the Shenzhen stock, so the market now holds two goods
  // ending in 000001.
  Write(dir + "/in/000001.csv", "date,open,high,low,close\n20250102,2,2,2,2\n");
  ASSERT_EQ(Run(Host({"market", "import", dir + "/in"})).status, 0);
  Result r = Run(Host({"--module", TDV_MODULE_PATH, "analysis", "--code", "000001"}));
  // An ambiguous code is refused with status 2 rather than resolved to one of the two, unlike an
  // analysis that merely finds nothing, which ends with 0.
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("the code 000001 matches 2 goods; give one of: SHHQ000001 (SHHQ000001) "
                       "SZHQ000001 (SZHQ000001)"),
            std::string::npos)
      << r.err;
  // A market without the A-share category says so when the analysis finds nothing.
  Write(dir + "/idx/sh000001.csv", "date,open,high,low,close\n20250102,1,1,1,1\n");
  ASSERT_EQ(Run(Host({"market", "import", dir + "/idx"})).status, 0);
  r = Run(Host({"--module", TDV_MODULE_PATH, "analysis"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("the market has no category 内地股市\\沪深A股"), std::string::npos) << r.err;
}

}  // namespace
