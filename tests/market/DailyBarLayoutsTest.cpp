// tests/market/DailyBarLayoutsTest.cpp
// The layouts people's files come in, each a small fixture in the bytes its source writes
// (GBK, CR LF, byte-order marks, title and note lines, null rows, text-marked codes, a tab
// header over comma rows), imported value by value; and the import's refusals that keep a store.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "CodePage.h"
#include "MarketCliInvoke.h"
#include "MarketTestUtil.h"
#include "Store.h"

namespace {

using mtest::Contains;
using mtest::Invoke;
using mtest::Outcome;
using tessel::Bar;
using tessel::Market;

// Fixtures are written in UTF-8 here and turned into the bytes of a GBK file. An unconvertible
// text is reported through EXPECT, since a function returning a string cannot use ASSERT.
std::string Gbk(const std::string& utf8) {
  std::string out;
  EXPECT_TRUE(tessel::Utf8ToCodePage(utf8, tessel::kCodePageGbk, out));
  return out;
}

Market Load(const std::string& store) {
  Market m;
  std::string error;
  EXPECT_TRUE(tessel::LoadStore(store, m, error)) << error;
  return m;
}

// Null means no such goods or no bar on that date. The pointer is into m, so a temporary market
// may be passed only if the result is read within the same expression, as the unit test further
// down does.
const Bar* BarOn(const Market& m, const std::string& code, uint32_t date) {
  const tessel::Goods* g = mtest::FindGoods(m, code);
  if (!g) return nullptr;
  for (const Bar& b : g->bars)
    if (b.date == date) return &b;
  return nullptr;
}

// The same steps in the same order as the import takes, because the results are compared bit by
// bit. Change(6.58, 6.55) is about 0.458 percent. A previous close of 0 is not handled, so no
// fixture may have one.
double Change(double close, double previous) { return (close - previous) / previous * 100.0; }

const double kAny = std::numeric_limits<double>::quiet_NaN();  // not checked

struct Expected {
  const char* code;
  uint32_t date;
  // Volume and amount are in the units of the store, shares and yuan. A fixture in lots lists
  // 24000000 here where its file says 240000.
  double close, volume, amount, change;
};

// One fixture with its expected result. The lists of bars and names may be partial, since each
// entry is looked up by itself; barCount closes the gap by catching bars too many or too few.
struct Layout {
  const char* name;
  mtest::Files files;              // in the folder "in"
  std::vector<std::string> args;   // before the PATHs; "in/..." PATHs after them
  std::vector<std::string> paths;  // relative to the test folder
  std::vector<Expected> bars;
  std::vector<std::pair<const char*, const char*>> names;  // code, name
  // Checked against the sum over the goods, so a title, note, null or header line taken for a bar
  // shows up even where the listed bars are right.
  size_t barCount;                                         // of all goods
  std::vector<const char*> summary;                        // parts of the summary
};

std::vector<Layout> Layouts() {
  std::vector<Layout> v;
  // A code column makes this a long table, even with a single code in it. 240000 lots become
  // 24000000 shares, and times the close of 6.55 that is close to the amount, so no warning is
  // due. The first bar has the change given in the file, -0.46, and not 0. Without a name from
  // elsewhere the goods is called by its code.
  v.push_back({"ChineseHistoryWithCodeColumn",
               {{"600000.csv",
                 "日期,股票代码,开盘,收盘,最高,最低,成交量,成交额,振幅,涨跌幅,涨跌额,换手率\n"
                 "2024-01-02,600000,6.58,6.55,6.60,6.53,240000,157440000.0,1.06,-0.46,-0.03,0.08\n"
                 "2024-01-03,600000,6.55,6.58,6.59,6.52,200000,131200000.0,1.07,0.46,0.03,0.07\n"}},
               {"--volume-unit", "lots"},
               {"in"},
               {{"SHHQ600000", 20240102, 6.55, 24000000, 157440000, -0.46},
                {"SHHQ600000", 20240103, 6.58, 20000000, 131200000, 0.46}},
               {{"SHHQ600000", "SHHQ600000"}},
               2,
               {"1 long table", "volume in lots of 100 shares"}});
  // The file has both preclose and pctChg, and the given percentage wins: 0.458015 as written, not
  // the longer quotient of the two closes. The folder also holds a list that supplies the name and
  // two files that are neither bars nor names. Those two are reported and do not stop the import.
  v.push_back({"EnglishPerStockWithListAndStrayFiles",
               {{"sh.600000.csv",
                 "date,code,open,high,low,close,preclose,volume,amount,adjustflag,turn,tradestatus,"
                 "pctChg,isST\n"
                 "2024-01-02,sh.600000,6.58,6.60,6.53,6.55,6.58,24000000,157440000.0000,3,0.08,1,"
                 "-0.455927,0\n"
                 "2024-01-03,sh.600000,6.55,6.59,6.52,6.58,6.55,20000000,131200000.0000,3,0.07,1,"
                 "0.458015,0\n"},
                {"all_stock.csv",
                 "code,tradeStatus,code_name\nsh.000001,1,上证综合指数\nsh.600000,1,浦发银行\n"},
                {"README.txt", "每个文件一只股票的日线。\n"},
                {"sources.csv", "source,url\nlibrary,local\n"}},
               {},
               {"in"},
               {{"SHHQ600000", 20240103, 6.58, 20000000, 131200000, 0.458015}},
               {{"SHHQ600000", "浦发银行"}},
               2,
               {"skipped: 2 files of neither bars nor names", "README.txt", "sources.csv",
                "1 from " /* the list file's name column */, "ignored columns: adjustflag"}});
  // Nothing in the file gives a change, so the second bar derives it from the first: (7.10 - 7.05)
  // / 7.05 * 100, about 0.71. The date column is found only if the byte-order mark is taken off
  // the first header cell.
  v.push_back({"PerStockFolderWithByteOrderMark",
               {{"sz000002.csv",
                 "\xEF\xBB\xBF日期,开盘,最高,最低,收盘,成交量,成交额\r\n"
                 "2024-01-02,7.00,7.10,6.90,7.05,1000000,7050000\r\n"
                 "2024-01-03,7.05,7.20,7.00,7.10,1200000,8520000\r\n"}},
               {},
               {"in"},
               {{"SZHQ000002", 20240103, 7.10, 1200000, 8520000, Change(7.10, 7.05)}},
               {},
               2,
               {"1 of one goods each", "(1 UTF-8)"}});
  // The rows run newest first. 157440.0 thousand become 157440000 yuan and 240000 lots 24000000
  // shares. The older bar keeps its given -0.4559, so it is not treated as a first bar with change
  // 0. The column change is an absolute difference and is reported as ignored, not mistaken for
  // the percentage.
  v.push_back({"ProDailyNewestFirstInLotsAndThousands",
               {{"daily.csv",
                 "ts_code,trade_date,open,high,low,close,pre_close,change,pct_chg,vol,amount\n"
                 "600000.SH,20240103,6.55,6.59,6.52,6.58,6.55,0.03,0.458,200000,131200.0\n"
                 "600000.SH,20240102,6.58,6.60,6.53,6.55,6.58,-0.03,-0.4559,240000,157440.0\n"}},
               {"--volume-unit", "lots", "--amount-unit", "thousand"},
               {"in/daily.csv"},
               {{"SHHQ600000", 20240102, 6.55, 24000000, 157440000, -0.4559}},
               {},
               2,
               {"amount in thousands of yuan", "ignored columns: change (1 file)"}});
  // Close stands between high and low, so the columns must be found by name. Of the two change
  // columns, p_change is the percentage that is taken, 0.46 and not 0.03. The file has no amount:
  // it is stored as 0, and the summary says so.
  v.push_back({"OldLibraryNewestFirstWithPChange",
               {{"600000.csv",
                 "date,open,high,close,low,volume,price_change,p_change,ma5,v_ma5,turnover\n"
                 "2024-01-03,6.55,6.59,6.58,6.52,200000.0,0.03,0.46,6.56,220000.0,0.07\n"
                 "2024-01-02,6.58,6.60,6.55,6.53,240000.0,-0.03,-0.46,6.57,240000.0,0.08\n"}},
               {"--volume-unit", "lots"},
               {"in"},
               {{"SHHQ600000", 20240103, 6.58, 20000000, 0, 0.46}},
               {},
               2,
               {"2 bars have a change column", "not given, taken as 0: amount"}});
  // The row of nulls has a date and no price; it is skipped and counted, not refused as malformed.
  // The change comes out of Close, 6.55 to 6.58, and not out of the adjusted column, whose 6.20
  // and 6.23 would give about 0.484.
  v.push_back({"QuoteServiceWithNullRows",
               {{"600000.SS.csv",
                 "Date,Open,High,Low,Close,Adj Close,Volume\n"
                 "2024-01-01,null,null,null,null,null,null\n"
                 "2024-01-02,6.58,6.60,6.53,6.55,6.20,24000000\n"
                 "2024-01-03,6.55,6.59,6.52,6.58,6.23,20000000\n"}},
               {},
               {"in"},
               {{"SHHQ600000", 20240103, 6.58, 20000000, 0, Change(6.58, 6.55)}},
               {},
               2,
               {"skipped rows that hold no bar: 1 row with a date and no price"}});
  // The date column is headed Price, and two more header lines follow before the first bar. They
  // are recognised and counted apart; read as rows they would be refused for their dates. The
  // change of the second bar is (1694.00 - 1685.01) / 1685.01 * 100, about 0.53.
  v.push_back({"QuoteLibraryWithTickerAndDateLines",
               {{"600519.SS.csv",
                 "Price,Close,High,Low,Open,Volume\n"
                 "Ticker,600519.SS,600519.SS,600519.SS,600519.SS,600519.SS\n"
                 "Date,,,,,\n"
                 "2024-01-02,1685.01,1700,1680,1690,3215644\n"
                 "2024-01-03,1694.00,1699,1670,1680,3000000\n"}},
               {},
               {"in"},
               {{"SHHQ600519", 20240103, 1694.00, 3000000, 0, Change(1694.00, 1685.01)}},
               {},
               2,
               {"2 further header lines"}});
  // The codes carry a leading apostrophe that marks them as text, and some values are written with
  // exponents such as 7.5e11. The name column changes over the years, and the newest row decides,
  // here the first of the file. The percentage 0.7282 is taken, not the absolute 0.3 beside it.
  v.push_back({"PortalGbkDownloadNewestFirst",
               {{"601318.csv",
                 Gbk("日期,股票代码,名称,收盘价,最高价,最低价,开盘价,前收盘,涨跌额,涨跌幅,换手率,"
                     "成交量,成交金额,总市值,流通市值\r\n"
                     "2024-01-03,'601318,中国平安,41.5,41.9,41.0,41.2,41.2,0.3,0.7282,0.3,"
                     "30000000,1245000000,7.5e11,4.4e11\r\n"
                     "2024-01-02,'601318,中国平安,41.2,41.8,40.9,41.0,41.0,0.2,0.4878,0.3,"
                     "28000000,1153600000,7.4e11,4.3e11\r\n"
                     "2007-03-01,'601318,N平安,65.4,66.0,50.0,50.0,33.8,31.6,93.4911,80,"
                     "330000000,19000000000,4.8e11,1.1e11\r\n")}},
               {},
               {"in"},
               {{"SHHQ601318", 20240103, 41.5, 30000000, 1245000000, 0.7282}},
               {{"SHHQ601318", "中国平安"}},
               3,
               {"(1 GBK)", "1 from a name column (the newest row's)"}});
  // The header is separated by tabs and its rows by commas, so the separator has to be found line
  // by line; one choice for the whole file would leave each row as a single field. The title line
  // above the header supplies the name, and the last line is counted as a note.
  v.push_back(
      {"TerminalExportTabHeaderOverCommaRows",
       {{"SH#600000.txt",
         Gbk("600000 浦发银行 日线 前复权\r\n"
             "      日期\t    开盘\t    最高\t    最低\t    收盘\t    成交量\t    成交额\r\n"
             "2024/01/02,6.58,6.60,6.53,6.55,24000000,157440000.00\r\n"
             "2024/01/03,6.55,6.59,6.52,6.58,20000000,131200000.00\r\n"
             "数据来源:行情终端\r\n")}},
       {},
       {"in"},
       {{"SHHQ600000", 20240103, 6.58, 20000000, 131200000, Change(6.58, 6.55)}},
       {{"SHHQ600000", "浦发银行"}},
       2,
       {"1 title line above a header, 1 note line under a table", "1 from title lines"}});
  // The name changes over time here too, but the newest row comes last. Together with the
  // newest-first fixture above this shows that the date decides and not the place in the file. The
  // change is derived from the bar before, however old: 14.58 to 7.05 is about -51.6 percent.
  v.push_back({"LongTableWithNameColumnOldestFirst",
               {{"long.csv",
                 "code,name,date,open,high,low,close,volume,amount\n"
                 "000002,深万科Ａ,19910129,14.58,14.58,14.58,14.58,100,1458\n"
                 "000002,万科Ａ,20240102,7.00,7.10,6.90,7.05,1000000,7050000\n"
                 "600000,浦发银行,20240102,6.58,6.60,6.53,6.55,24000000,157440000\n"}},
               {},
               {"in/long.csv"},
               {{"SZHQ000002", 20240102, 7.05, 1000000, 7050000, Change(7.05, 14.58)}},
               {{"SZHQ000002", "万科Ａ"}, {"SHHQ600000", "浦发银行"}},
               3,
               {"2 from a name column"}});
  // With --columns the first line is data, so both lines count as bars. The first one has neither
  // a previous close nor a change column and gets 0.
  v.push_back({"HeaderlessSemicolonsWithColumns",
               {{"600000.txt",
                 "20240102;6.58;6.60;6.53;6.55;24000000;157440000\n"
                 "20240103;6.55;6.59;6.52;6.58;20000000;131200000\n"}},
               {"--columns", "date,open,high,low,close,volume,amount"},
               {"in/600000.txt"},
               {{"SHHQ600000", 20240102, 6.55, 24000000, 157440000, 0}},
               {},
               2,
               {}});
  // The headers are in upper case with a prefix of their own and must still be recognised. The
  // percentage given is taken, though the previous close stands in the table as well. 240000 lots
  // and 157440 thousand become 24000000 shares and 157440000 yuan.
  v.push_back({"DatabaseColumnsInLotsAndThousands",
               {{"eod.csv",
                 "S_INFO_WINDCODE,TRADE_DT,S_DQ_PRECLOSE,S_DQ_OPEN,S_DQ_HIGH,S_DQ_LOW,S_DQ_CLOSE,"
                 "S_DQ_CHANGE,S_DQ_PCTCHANGE,S_DQ_VOLUME,S_DQ_AMOUNT\n"
                 "600000.SH,20240102,6.58,6.58,6.60,6.53,6.55,-0.03,-0.4559,240000,157440\n"}},
               {"--volume-unit", "lots", "--amount-unit", "thousand"},
               {"in/eod.csv"},
               {{"SHHQ600000", 20240102, 6.55, 24000000, 157440000, -0.4559}},
               {},
               1,
               {}});
  // Rows of nothing but commas are skipped and counted, and the second bar still finds the one
  // before them: (2967.25 - 2962.28) / 2962.28 * 100, about 0.17. For an index, amount / (volume x
  // close) is far from 1, here about 0.0035, and the test still expects no warning about units.
  v.push_back(
      {"IndexHistoryWithEmptyRows",
       {{"sh000001.csv",
         "date,open,high,low,close,volume,amount\n"
         "2024-01-02,2972.78,2976.27,2962.28,2962.28,31000000000,320000000000\n"
         ",,,,,,\n,,,,,,\n"
         "2024-01-03,2958.35,2969.00,2943.14,2967.25,30000000000,310000000000\n"}},
       {},
       {"in"},
       {{"SHHQ000001", 20240103, 2967.25, 30000000000, 310000000000, Change(2967.25, 2962.28)}},
       {},
       2,
       {"2 empty rows", "dates: indices 20240102 to 20240103"}});
  return v;
}

TEST(DailyBarLayouts, EachImportsValueByValue) {
  for (const Layout& l : Layouts()) {
    SCOPED_TRACE(l.name);
    // A new folder for each layout, so neither files nor a store carry over from the one before.
    mtest::TempDir dir;
    mtest::WriteFiles(dir / "in", l.files);
    std::vector<std::string> args = {"import"};
    // The options go before the PATHs, as a unit option applies to the PATHs after it.
    args.insert(args.end(), l.args.begin(), l.args.end());
    for (const std::string& p : l.paths) args.push_back(dir / p);
    Outcome r = Invoke(args, dir / "m.db");
    // ASSERT ends the whole test, not just this layout: after a failed import there is nothing to
    // load, and the trace names the layout.
    ASSERT_EQ(r.status, 0) << r.err;
    // The units given with each fixture fit its numbers, so a warning here would mean that the
    // check of units misjudges a common layout.
    EXPECT_FALSE(Contains(r.out, "warning")) << r.out;
    Market m = Load(dir / "m.db");
    size_t bars = 0;
    for (const auto& g : m.goods) bars += g.bars.size();
    EXPECT_EQ(bars, l.barCount) << r.out;
    for (const Expected& e : l.bars) {
      const Bar* b = BarOn(m, e.code, e.date);
      ASSERT_NE(b, nullptr) << e.code << " " << e.date << "\n" << r.out;
      // Exact comparison is right here: the expected value and the field in the file are the same
      // decimal number, and the multiplied ones, such as 240000 * 100, are whole numbers a double
      // holds exactly.
      EXPECT_EQ(b->v[3], e.close) << e.code << " " << e.date;
      EXPECT_EQ(b->v[5], e.volume) << e.code << " " << e.date;
      EXPECT_EQ(b->v[6], e.amount) << e.code << " " << e.date;
      if (!std::isnan(e.change)) {
        EXPECT_TRUE(mtest::SameBits(b->v[4], e.change))
            << e.code << " " << e.date << ": " << b->v[4] << " against " << e.change;
      }
    }
    for (const auto& [code, name] : l.names) {
      // Asserted first because the next line reads through the pointer.
      ASSERT_NE(mtest::FindGoods(m, code), nullptr) << code;
      EXPECT_EQ(mtest::FindGoods(m, code)->name, name) << code;
    }
    for (const char* part : l.summary) EXPECT_TRUE(Contains(r.out, part)) << part << "\n" << r.out;
  }
}

// Refusals, each with the store's bytes unchanged and exit status 2: an import or a file of bars
// that yields no bar, values that would not be finite, files whose lines disagree.
TEST(DailyBarImportRefusals, KeepTheStoreAsItWas) {
  // Seven columns. With one-digit prices the close begins at column 16, the volume at 18 and the
  // amount at 20, which gives the places in the messages below.
  const std::string head = "date,open,high,low,close,volume,amount\n";
  // The range cases sit at the limit of a double, about 1.8e308: 1e307 times 100 and 1e306 times
  // 1000 both make 1e309, so the field can be read but its product cannot be stored. Likewise a
  // change from 1e-310 to 1 is near 1e312 percent. The texts with NUL bytes are built with an
  // explicit length, since a plain literal would end at the first NUL.
  const struct {
    const char* name;
    mtest::Files files;
    std::vector<std::string> args;  // before the folder "in"
    // Part of the expected error text. Most entries begin with the file name, so they also pin
    // down the line and column.
    const char* message;
  } cases[] = {
      {"AllRowsBadWithSkip",
       {{"600000.csv", head + "20240102,1,1,1,x,1,1\n20240103,1,1,1,y,1,1\n"}},
       {"--skip-bad-rows"},
       "600000.csv:1:1: no bar in the file (2 bad rows skipped)"},
      {"HeaderOnly", {{"600000.csv", head}}, {}, "600000.csv:1:1: no bar in the file (no rows)"},
      {"OnlyNullRows",
       {{"600000.csv", head + "20240101,null,null,null,null,null,null\n20240102,,,,,,\n"}},
       {},
       "no bar in the file (2 rows without prices)"},
      {"NamesOnly", {{"names.csv", "code,name\n600000,浦发银行\n"}}, {}, "no bar to import"},
      {"TitleCodeUnlikeFileName",
       {{"sh600000.csv", "000001 平安银行 日线\n" + head + "20240102,1,1,1,1,1,1\n"}},
       {},
       "sh600000.csv:1:1: the title line names 000001 but the file name sh600000"},
      {"LoneRowWithAnotherSeparator",
       {{"600000.csv", head + "20240102,1,1,1,1,1,1\n20240103\t1\t1\t1\t1\t1\t1\n"}},
       {},
       "600000.csv:3:1: a row with its fields separated by tabs, while the file's rows use commas"},
      {"PlusMinus",
       {{"600000.csv", head + "20240102,1,1,1,+-1,1,1\n"}},
       {},
       "600000.csv:2:16: malformed close \"+-1\""},
      {"VolumeInLotsOutOfRange",
       {{"600000.csv", head + "20240102,1,1,1,1,1e307,1\n"}},
       {"--volume-unit", "lots"},
       "600000.csv:2:18: volume \"1e307\" in lots is out of range once multiplied by 100"},
      {"AmountInThousandsOutOfRange",
       {{"600000.csv", head + "20240102,1,1,1,1,1,1e306\n"}},
       {"--amount-unit", "thousand"},
       "600000.csv:2:20: amount \"1e306\" in thousands is out of range once multiplied by 1000"},
      {"ChangeFromATinyClose",
       {{"600000.csv", head + "20240102,1,1,1,1e-310,1,1\n20240103,1,1,1,1,1,1\n"}},
       {},
       "600000.csv:3:1: the change of SHHQ600000 on 20240103 derived from the close before it"},
      {"ChangeFromATinyPreClose",
       {{"600000.csv", "date,open,high,low,close,pre_close\n20240102,1,1,1,1,1e-310\n"}},
       {},
       "600000.csv:2:18: pre-close \"1e-310\" gives a change in % out of range"},
      {"NamesFileWithACodeTwice",
       {{"names.csv", "code,name\n600000,浦发银行\nsh600000,浦发\n"},
        {"600000.csv", head + "20240102,1,1,1,1,1,1\n"}},
       {},
       "names.csv:3:1: code \"sh600000\" again, with another name or industry (first at line 2"},
      {"UnmappedGbkBytes",
       {{"600000.csv", Gbk(head + "20240102,1,1,1,1,1,1\n") + "2024\xA1\x40"
                                                              "103,1,1,1,1,1,1\n"}},
       {},
       "600000.csv:3:5: neither UTF-8 nor GBK text"},
      {"Utf16Text",
       {{"600000.csv", std::string("\xFF\xFE"
                                   "d\0a\0t\0e\0",
                                   10)}},
       {},
       "600000.csv:1:4: UTF-16 text: save the file as UTF-8 or GBK"},
      {"NulBytes",  // a sparse or binary file is refused at its first NUL, not read whole
       {{"600000.csv", head + std::string("2024\0\0\0\0", 8)}},
       {},
       "600000.csv:2:5: a NUL byte: not a text file"},
      {"TextThatIsNoCode",
       {{"long.csv", "code,date,open,high,low,close\nabc,20240102,1,1,1,1\n"}},
       {},
       "long.csv:2:1: \"abc\" is no code (such as 600000, 600000.SH or sh600000)\n"},
  };
  mtest::TempDir dir;
  const std::string store = dir / "market.db";
  // The store starts with generated content, so a refusal that had already begun to write or
  // replace it would show in the bytes.
  ASSERT_EQ(Invoke({"generate", "--stocks", "10", "--days", "5"}, store).status, 0);
  const std::string before = mtest::ReadFile(store);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = dir / c.name;
    mtest::WriteFiles(folder, c.files);
    std::vector<std::string> args = {"import"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(folder);
    // Both modes are tried because they treat the store differently: a plain import replaces it
    // and a merge reads and extends it. A refusal must come before either has touched it.
    for (bool merge : {false, true}) {
      // A copy, so that the option inserted for the second run does not stay in args.
      std::vector<std::string> a = args;
      // The option goes behind the word import, which must stay the first argument, and before the
      // case's own options.
      if (merge) a.insert(a.begin() + 1, "--merge");
      Outcome r = Invoke(a, store);
      EXPECT_EQ(r.status, 2) << r.out;
      EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
      EXPECT_TRUE(Contains(r.err, "the store is unchanged")) << r.err;
      // The bytes are compared inside EXPECT_TRUE so that a failure does not print the whole
      // database.
      EXPECT_TRUE(mtest::ReadFile(store) == before);
    }
  }
}

// With --skip-bad-rows a code that is none is a bad row like the others, and a bad name leaves
// its bar in (counted as a name not taken, not as a skipped row).
TEST(DailyBarImport, SkipBadRowsTakesCodesThatAreNoneAndBadNamesAsTheDocsSay) {
  mtest::TempDir dir;
  mtest::WriteFile(dir / "long.csv",
                   "code,name,date,open,high,low,close\n"
                   "600000,浦发银行,20240102,1,1,1,1\n"
                   "abc,,20240102,1,1,1,1\nabc,,20240103,1,1,1,1\n"
                   "000002,\"万\x01科\",20240102,2,2,2,2\n");
  Outcome r = Invoke({"import", "--skip-bad-rows", dir / "long.csv"}, dir / "m.db");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "skipped 2 bad rows")) << r.out;
  // Two bars are left, one for each stock. The skipped rows do not enter this count, while the bar
  // whose name was bad does.
  EXPECT_TRUE(Contains(r.out, "consecutive closes for 2 bars")) << r.out;
  EXPECT_TRUE(Contains(r.out, "long.csv:3:1: \"abc\" is no code")) << r.out;
  EXPECT_TRUE(Contains(
      r.out, "names not taken: 1 (their bars are kept), the first: " + dir / "long.csv:5:8"))
      << r.out;
  Market m = Load(dir / "m.db");
  EXPECT_EQ(m.goods.size(), 2u);
  // With its name not taken the stock falls back to its code, as one without any name does.
  EXPECT_EQ(mtest::FindGoods(m, "SZHQ000002")->name, "SZHQ000002");
  EXPECT_EQ(mtest::FindGoods(m, "SZHQ000002")->bars.size(), 1u);
}

// Units per PATH: stocks in lots beside an index in shares import right together; a file whose
// numbers contradict its units is named with the units they fit.
TEST(DailyBarImport, UnitsPerPathAndAWarningWhereTheNumbersDisagree) {
  mtest::TempDir dir;
  // 1000 lots are 100000 shares, and at a close of 10 that makes the 1000000 yuan given. Read as
  // lots the numbers agree; read as shares they are off by a factor of 100.
  mtest::WriteFile(dir / "stocks/600000.csv",
                   "date,open,high,low,close,volume,amount\n20240102,10,10,10,10,1000,1000000\n");
  mtest::WriteFile(
      dir / "sh000001.csv",
      "date,open,high,low,close,volume,amount\n20240102,3000,3000,3000,3000,5e9,4e10\n");
  // Each unit option holds for the PATHs after it until it is given again, so the folder is read
  // in lots and the index file in shares within one import.
  Outcome r = Invoke({"import", "--volume-unit", "lots", dir / "stocks", "--volume-unit", "shares",
                      dir / "sh000001.csv"},
                     dir / "m.db");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(Contains(r.out, "warning")) << r.out;
  EXPECT_TRUE(Contains(r.out,
                       "units: volume in lots of 100 shares (multiplied by 100), amount in "
                       "yuan (1 file)"))
      << r.out;
  Market m = Load(dir / "m.db");
  EXPECT_EQ(BarOn(m, "SHHQ600000", 20240102)->v[5], 100000);
  // The 5e9 is unchanged: the lots set for the folder did not reach the index file.
  EXPECT_EQ(BarOn(m, "SHHQ000001", 20240102)->v[5], 5e9);

  // The same stocks read as shares: amount / (volume x close) is 100.
  r = Invoke({"import", dir / "stocks", dir / "sh000001.csv"}, dir / "m.db");
  ASSERT_EQ(r.status, 0) << r.err;
  // 1000000 / (1000 x 10) is 100. The import still succeeds with status 0, as the numbers are
  // taken as they stand and the mismatch is only reported.
  EXPECT_TRUE(Contains(r.out, "warning: " + dir / "stocks/600000.csv" +
                                  ": amount / (volume x close) is about 100 with volume in "
                                  "shares"))
      << r.out;
  EXPECT_TRUE(Contains(r.out, "(give --volume-unit lots before the PATH)")) << r.out;
  // One unit option after every PATH still covers them all.
  r = Invoke({"import", dir / "stocks", "--volume-unit", "lots"}, dir / "m.db");
  ASSERT_EQ(r.status, 0) << r.err;
  // The import before this one stored 1000, so the 100000 shows that the option reached the folder
  // although it stands after it.
  EXPECT_EQ(BarOn(Load(dir / "m.db"), "SHHQ600000", 20240102)->v[5], 100000);
}

// What the summary says is what was made: the categories, where names came from, the dates of
// each kind of goods, the latest trading day without a stock bar, a short final line.
TEST(DailyBarImport, TheSummaryIsTrue) {
  mtest::TempDir dir;
  const std::string head = "date,open,high,low,close\n";
  // The stocks end on 20191217 while the index runs to 20191231. The gap is made on purpose, so
  // that the latest trading day has no stock bar and the summary must warn about it.
  mtest::WriteFile(dir / "600000.csv", head + "20191216,1,1,1,1\n20191217,1,1,1,1\n");
  mtest::WriteFile(dir / "601318.csv", head + "20191217,1,1,1,1\n");
  mtest::WriteFile(dir / "600519.csv", head + "20191217,1,1,1,1\n");
  mtest::WriteFile(dir / "sh000001.csv", head + "20191217,1,1,1,1\n20191231,1,1,1,1\n");
  // Four paths, so that the final line has to shorten them: it names two and counts the other two.
  Outcome r = Invoke(
      {"import", dir / "600000.csv", dir / "601318.csv", dir / "600519.csv", dir / "sh000001.csv"},
      dir / "m.db");
  ASSERT_EQ(r.status, 0) << r.err;
  // The four names by code are the three stocks and the index. The categories named are those that
  // came to have members, all of them in Shanghai.
  for (const std::string& part :
       {std::string("the categories 内地股市\\沪深A股, 内地股市\\沪市A股 from the codes"),
        std::string("dates: stocks 20191216 to 20191217, indices 20191217 to 20191231"),
        std::string("names: 4 by their code (no names file: --names FILE)"),
        std::string("warning: no stock has a bar on 20191231, the latest trading day"),
        std::string("the stocks' bars end on 20191217 (analysis --date 20191217)"),
        "Imported " + dir / "600000.csv " + dir / "601318.csv and 2 more paths into "})
    EXPECT_TRUE(Contains(r.out, part)) << part << "\n" << r.out;
  // No Shenzhen stock was imported, so its category must not appear in the summary.
  EXPECT_FALSE(Contains(r.out, "深市A股")) << r.out;
  // Without industries no board is claimed; a pipe under a table file's name in a folder is
  // listed, never opened.
  EXPECT_FALSE(Contains(r.out, "industries: 1 board")) << r.out;
  mtest::WriteFile(dir / "f/600000.csv", head + "20191216,1,1,1,1\n");
  ASSERT_EQ(mkfifo((dir / "f/x.csv").c_str(), 0600), 0);
  r = Invoke({"import", dir / "f"}, dir / "m.db");
  // The good file beside the pipe is enough for success. The pipe is reported and left unread;
  // opening it for reading would wait for a writer that does not exist.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "not read, no regular file: " + dir / "f/x.csv" + " (a pipe)"))
      << r.out;
  // A folder of such entries alone has nothing to read, and says so.
  std::filesystem::create_directories(dir / "p");
  ASSERT_EQ(mkfifo((dir / "p/600000.csv").c_str(), 0600), 0);
  r = Invoke({"import", dir / "p"}, dir / "m.db");
  // With no regular file left the import is refused, though a pipe was skipped quietly enough
  // beside a good file above.
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Contains(
      r.err, "only entries that are no regular files: " + dir / "p/600000.csv" + " (a pipe)"))
      << r.err;
}

// --merge --names: a new industry's board never takes a code the store gives another goods; an
// industry the store already has a board for keeps that board.
TEST(DailyBarImport, MergedBoardsTakeFreeCodesOrTheStoresOwn) {
  mtest::TempDir dir;
  const std::string store = dir / "m.db";
  mtest::WriteFile(
      dir / "day1.csv",
      "code,date,open,high,low,close\n600000,20240102,1,1,1,1\n600036,20240102,1,1,1,1\n");
  mtest::WriteFile(dir / "names1.csv",
                   "code,name,industry\n600000,浦发银行,银行\n600036,招商银行,银行\n");
  ASSERT_EQ(Invoke({"import", "--names", dir / "names1.csv", dir / "day1.csv"}, store).status, 0);
  // The rest of the test depends on the first industry holding this code, so it is checked before
  // the merge and stops the test if it is not so.
  ASSERT_EQ(mtest::FindGoods(Load(store), "SHHQ880301")->name, "银行");
  mtest::WriteFile(
      dir / "day2.csv",
      "code,date,open,high,low,close\n600519,20240102,1,1,1,1\n601988,20240102,1,1,1,1\n");
  // The new industry is listed before the known one. A merge that numbered the boards afresh from
  // this file could give SHHQ880301 to the new industry and so rename the store's board.
  mtest::WriteFile(dir / "names2.csv",
                   "code,name,industry\n600519,贵州茅台,白酒\n601988,中国银行,银行\n");
  Outcome r = Invoke({"import", "--merge", "--names", dir / "names2.csv", dir / "day2.csv"}, store);
  ASSERT_EQ(r.status, 0) << r.err;
  Market m = Load(store);
  EXPECT_EQ(mtest::FindGoods(m, "SHHQ880301")->name, "银行");
  EXPECT_EQ(mtest::FindGoods(m, "SHHQ880302")->name, "白酒");
  EXPECT_EQ(mtest::FindCategory(m, "内地股市\\行业板块指数")->codes,
            (std::vector<std::string>{"SHHQ880301", "SHHQ880302"}));
  // The stock from the merge joins the two already there: the category is extended, not replaced
  // by what the second names file lists.
  EXPECT_EQ(mtest::FindCategory(m, "Veltra板块\\银行")->codes,
            (std::vector<std::string>{"SHHQ600000", "SHHQ600036", "SHHQ601988"}));
  EXPECT_EQ(mtest::FindCategory(m, "Veltra板块\\白酒")->codes,
            std::vector<std::string>{"SHHQ600519"});
  // Prices alone merged in: the store's board listing stays as it is, and is not said to be
  // the empty one an import without industries makes.
  r = Invoke({"import", "--merge", dir / "day2.csv"}, store);
  ASSERT_EQ(r.status, 0) << r.err;
  // This import has no industries of its own, but the market it writes still has the boards of the
  // store, so the summary must go by the merged market.
  EXPECT_FALSE(Contains(r.out, "empty entry")) << r.out;
  EXPECT_EQ(mtest::FindCategory(Load(store), "内地股市\\行业板块指数")->codes,
            (std::vector<std::string>{"SHHQ880301", "SHHQ880302"}));
}

// A merge that corrects a bar derives again the change of the store's bar after it (the
// change was derived from the old close); a change a file gave stays.
TEST(DailyBarImport, MergeDerivesTheChangesThatDependOnAReplacedBar) {
  mtest::TempDir dir;
  const std::string store = dir / "m.db";
  // Without a change column these changes are derived: 600000 goes from 10 to 11 to 12.1, about 10
  // percent each day.
  mtest::WriteFile(
      dir / "a.csv",
      "code,date,open,high,low,close\n"
      "600000,20240102,1,1,1,10\n600000,20240103,1,1,1,11\n600000,20240104,1,1,1,12.1\n"
      "600036,20240102,1,1,1,10\n600036,20240103,1,1,1,11\n");
  // The third day of 600036 comes from a file that gives its change. The 9.09 is also not the
  // value derived from 11 and 12, about 9.0909, so the two kinds can be told apart below.
  mtest::WriteFile(dir / "b.csv",
                   "code,date,open,high,low,close,pct_chg\n600036,20240104,1,1,1,12,9.09\n");
  ASSERT_EQ(Invoke({"import", dir / "a.csv", dir / "b.csv"}, store).status, 0);
  // Both stocks get the same correction on the same day, so the different outcome on 20240104
  // comes from the origin of the change and from nothing else.
  mtest::WriteFile(
      dir / "fix.csv",
      "code,date,open,high,low,close\n600000,20240103,1,1,1,20\n600036,20240103,1,1,1,20\n");
  ASSERT_EQ(Invoke({"import", "--merge", dir / "fix.csv"}, store).status, 0);
  Market m = Load(store);
  EXPECT_TRUE(mtest::SameBits(BarOn(m, "SHHQ600000", 20240103)->v[4], Change(20, 10)));
  // fix.csv has no row for this day. Its change still moves from about 10 to (12.1 - 20) / 20 *
  // 100, -39.5 percent, because the close before it was replaced.
  EXPECT_TRUE(mtest::SameBits(BarOn(m, "SHHQ600000", 20240104)->v[4], Change(12.1, 20)));
  // Deriving it again would give (12 - 20) / 20 * 100, which is -40.
  EXPECT_EQ(BarOn(m, "SHHQ600036", 20240104)->v[4], 9.09);  // given by its file

  // A bar added before a goods' first one: that bar's change no longer 0.
  mtest::WriteFile(dir / "early.csv", "code,date,open,high,low,close\n600000,20231229,1,1,1,8\n");
  ASSERT_EQ(Invoke({"import", "--merge", dir / "early.csv"}, store).status, 0);
  m = Load(store);
  // The bar of 20240102 was the first of its goods, with nothing to derive from. Now the earlier
  // close of 8 makes it 25 percent.
  EXPECT_TRUE(mtest::SameBits(BarOn(m, "SHHQ600000", 20240102)->v[4], Change(10, 8)));
  // Two bars further on nothing changes, as a change depends on the close directly before it.
  EXPECT_TRUE(mtest::SameBits(BarOn(m, "SHHQ600000", 20240104)->v[4], Change(12.1, 20)));
}

}  // namespace
