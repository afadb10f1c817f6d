// tests/market/DailyBarImportTest.cpp
// Daily bars in the forms of data libraries and terminals' export menus: code forms, the files
// imported value by value, refusals with their places, --skip-bad-rows and --merge.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <sstream>

#include "CodeForms.h"
#include "CodePage.h"
#include "DailyBarImport.h"
#include "MarketCliInvoke.h"
#include "MarketTestUtil.h"
#include "Store.h"

namespace {

using tessel::Bar;
using tessel::Market;

// EXPECT is used because the ASSERT macros return without a value and do not compile in a function
// that returns a string. After a failure the test goes on with whatever out holds.
std::string Gbk(const std::string& utf8) {
  std::string out;
  EXPECT_TRUE(tessel::Utf8ToCodePage(utf8, tessel::kCodePageGbk, out));
  return out;
}

using mtest::Contains;
using mtest::Invoke;
using mtest::Outcome;

// Reads the store back from disk through LoadStore, so the tests check what an import wrote and
// not what it held in memory.
Market Load(const std::string& store) {
  Market m;
  std::string error;
  EXPECT_TRUE(tessel::LoadStore(store, m, error)) << error;
  return m;
}

// The pointer goes into the bars of m, so it is valid while that market lives and its bars are not
// changed. An unknown code and a date without a bar both give null, which callers assert against
// before they read several values.
const Bar* BarOn(const Market& m, const std::string& code, uint32_t date) {
  const tessel::Goods* g = mtest::FindGoods(m, code);
  if (!g) return nullptr;
  for (const Bar& b : g->bars)
    if (b.date == date) return &b;
  return nullptr;
}

TEST(CodeForms, EveryUsualFormMeansTheHostCode) {
  struct Case {
    const char* text;
    const char* host;  // "" for another market or no code
    tessel::CodeKind kind;
  } cases[] = {
      {"600000", "SHHQ600000", tessel::CodeKind::kStock},
      {"600000.SH", "SHHQ600000", tessel::CodeKind::kStock},
      {"sh600000", "SHHQ600000", tessel::CodeKind::kStock},
      {"sh.600000", "SHHQ600000", tessel::CodeKind::kStock},
      {"SH600000", "SHHQ600000", tessel::CodeKind::kStock},
      {"SH#600000", "SHHQ600000", tessel::CodeKind::kStock},
      {"SHHQ600000", "SHHQ600000", tessel::CodeKind::kStock},
      {" 688001 ", "SHHQ688001", tessel::CodeKind::kStock},
      {"000001", "SZHQ000001", tessel::CodeKind::kStock},  // bare: a Shenzhen stock
      {"300750.SZ", "SZHQ300750", tessel::CodeKind::kStock},
      {"sz.002594", "SZHQ002594", tessel::CodeKind::kStock},
      {"sh000001", "SHHQ000001", tessel::CodeKind::kIndex},  // with its exchange: an index
      {"000001.SH", "SHHQ000001", tessel::CodeKind::kIndex},
      {"399001.SZ", "SZHQ399001", tessel::CodeKind::kIndex},
      {"SZHQ399106", "SZHQ399106", tessel::CodeKind::kIndex},
      {"sh880301", "SHHQ880301", tessel::CodeKind::kBoard},
      {"830799", "", tessel::CodeKind::kOther},     // Beijing
      {"430047.BJ", "", tessel::CodeKind::kOther},  // Beijing
      {"900901", "", tessel::CodeKind::kOther},     // B share
      {"sz200002", "", tessel::CodeKind::kOther},   // B share
      {"510300", "", tessel::CodeKind::kOther},     // fund
  };
  for (const Case& c : cases) {
    tessel::CodeForm form;
    ASSERT_TRUE(tessel::ParseCodeForm(c.text, form)) << c.text;
    // Reading a code takes two steps. ParseCodeForm decides whether the text has the form of a
    // code, and ClassifyCode what it means. 830799 passes the first step and gets an empty host
    // code in the second, so "another market" stays distinct from "no code".
    tessel::CodeMeaning m = tessel::ClassifyCode(form);
    EXPECT_EQ(m.hostCode, c.host) << c.text;
    EXPECT_EQ(m.kind, c.kind) << c.text;
  }
  tessel::CodeForm form;
  // These fail in the first step already: five digits, seven digits, an unknown exchange suffix,
  // letters that are no exchange, a name, and a separator that is not among the accepted ones.
  for (const char* no : {"", "60000", "6000000", "600000.HK", "abc600000", "浦发银行", "SH-600000"})
    EXPECT_FALSE(tessel::ParseCodeForm(no, form)) << no;
}

TEST(CodeForms, MatchingGoodsCodesListsEveryCandidate) {
  Market m;
  for (const char* code : {"SHHQ000001", "SZHQ000001", "SHHQ600000", "XYZ"}) {
    tessel::Goods g;
    g.code = code;
    m.goods.push_back(g);
  }
  using V = std::vector<std::string>;
  EXPECT_EQ(tessel::MatchingGoodsCodes(m, "600000"), V{"SHHQ600000"});
  EXPECT_EQ(tessel::MatchingGoodsCodes(m, "600000.SH"), V{"SHHQ600000"});
  // Unlike ClassifyCode, which reads a bare 000001 as the Shenzhen stock, the lookup returns both
  // goods that carry these digits. A caller has to expect none, one or several results.
  EXPECT_EQ(tessel::MatchingGoodsCodes(m, "000001"), (V{"SHHQ000001", "SZHQ000001"}));
  EXPECT_EQ(tessel::MatchingGoodsCodes(m, "sz000001"), V{"SZHQ000001"});
  EXPECT_EQ(tessel::MatchingGoodsCodes(m, "XYZ"), V{"XYZ"});  // a code as the host has it
  EXPECT_EQ(tessel::MatchingGoodsCodes(m, "600001"), V{});
}

// A folder shaped like the exports: a data library's per-stock files (English headers, ISO
// dates, an unknown column), a terminal's GBK export (title line, tab-separated, Chinese
// headers, slashed dates, a note line under the table), a spreadsheet's UTF-8 with a BOM, an
// index file with its exchange, and a stock list with industries.
mtest::Files ExportFolder() {
  mtest::Files f;
  // Close stands before high and low, so a reader that went by position instead of by header would
  // swap prices. There is no code column: the code comes from the file name.
  f["600000.csv"] =
      "date,open,close,high,low,volume,amount,outstanding_share,turnover\n"
      "2025-01-02,10.1,10.2,10.5,10,123400,1250000,29352000000,0.0004\n"
      "2025-01-03,10.2,10.4,10.45,10.15,223400,2310000,29352000000,0.0008\n"
      "2025-01-06,10.4,10.3,10.5,10.2,100000,1030000,29352000000,0.0003\n";
  // The code is given twice, in the title line and in the file name, and the two agree. The header
  // cells are padded with spaces, which have to go before the names can match.
  f["SZ#000001.txt"] =
      Gbk("000001 平安银行 日线 不复权\r\n"
          "      日期\t    开盘\t    最高\t    最低\t    收盘\t    成交量\t    成交额\r\n"
          "2025/01/02\t11.73\t11.77\t11.43\t11.43\t1819597\t20947624.00\r\n"
          "2025/01/03\t11.44\t11.54\t11.36\t11.38\t1154680\t13175900.00\r\n"
          "数据来源:行情终端\r\n");
  // The byte-order mark touches the first header cell; left in place it would hide the date
  // column. The last column gives the change in percent, which the import takes instead of
  // deriving it.
  f["sh600519.csv"] =
      "\xEF\xBB\xBF"
      "日期,开盘,收盘,最高,最低,成交量,成交额,涨跌幅\n"
      "20250102,1524,1488,1524.49,1480,50029,7490000000,-2.43\n"
      "20250103,1494.5,1475,1494.99,1467.01,32628,4830000000,-0.87\n";
  // The rows run newest first, and the table holds both an absolute change and a percentage. The
  // Beijing row is there to be skipped and counted without refusing the file.
  f["index.csv"] =
      "ts_code,trade_date,close,open,high,low,pre_close,change,pct_chg,vol,amount\n"
      "000001.SH,20250103,3211.43,3267.08,3273.4,3205.84,3262.56,-51.13,-1.5672,4520000,400000\n"
      "000001.SH,20250102,3262.56,3347.94,3351.72,3242.09,3351.76,-89.2,-2.6613,5130000,440000\n"
      "830799.BJ,20250102,1,1,1,1,1,0,0,1,1\n";
  // This table has no dates or prices: it supplies names and industries for goods whose bars are
  // in the other files. The index is not listed, so it keeps its code as its name.
  f["stock_basic.csv"] =
      "ts_code,symbol,name,area,industry\n"
      "600000.SH,600000,浦发银行,上海,银行\n"
      "000001.SZ,000001,平安银行,深圳,银行\n"
      "600519.SH,600519,贵州茅台,贵州,白酒\n"
      "830799.BJ,830799,艾融软件,上海,软件\n";
  return f;
}

TEST(DailyBarImport, ReadsTheExportsValueByValue) {
  mtest::TempDir dir;
  mtest::WriteFiles(dir / "in", ExportFolder());
  Outcome r = Invoke({"import", dir / "in"}, dir / "m.db");
  ASSERT_EQ(r.status, 0) << r.err;
  Market m = Load(dir / "m.db");

  // The goods are expected in order of code. The two boards come from the industries of the
  // imported stocks; the third industry in the list belongs to the skipped Beijing code alone and
  // gets no board.
  std::vector<std::string> codes;
  for (const auto& g : m.goods) codes.push_back(g.code + " " + g.name);
  EXPECT_EQ(codes, (std::vector<std::string>{"SHHQ000001 SHHQ000001", "SHHQ600000 浦发银行",
                                             "SHHQ600519 贵州茅台", "SHHQ880301 银行",
                                             "SHHQ880302 白酒", "SZHQ000001 平安银行"}));
  const Bar* b = BarOn(m, "SHHQ600000", 20250103);
  ASSERT_NE(b, nullptr);
  // The order of the values in a bar: open, high, low, close, change in percent, volume, amount,
  // and here the outstanding shares in the eighth place. The change is (10.4 - 10.2) / 10.2 * 100,
  // about 1.96. SameBits compares exactly, so the formula must keep the import's order of
  // operations; an equal formula in another order can differ in the last bit.
  const double want[8] = {10.2,   10.45,   10.15,      10.4, (10.4 - 10.2) / 10.2 * 100.0,
                          223400, 2310000, 29352000000};
  for (int k = 0; k < 8; ++k) EXPECT_TRUE(mtest::SameBits(b->v[k], want[k])) << k;
  EXPECT_EQ(BarOn(m, "SHHQ600000", 20250102)->v[4], 0.0);  // the first bar has no change

  // The terminal's GBK file: code from the title line and file name, the note line skipped.
  const tessel::Goods* pa = mtest::FindGoods(m, "SZHQ000001");
  // Asserted and not merely expected, because the lines below read bars[1].
  ASSERT_EQ(pa->bars.size(), 2u);
  EXPECT_EQ(pa->bars[1].v[3], 11.38);
  EXPECT_EQ(pa->bars[1].v[5], 1154680);
  EXPECT_EQ(pa->bars[1].v[6], 13175900);

  // Derived from the closes, the value would be (1475 - 1488) / 1488 * 100, about -0.874. The
  // -0.87 shows that the column in the file wins.
  EXPECT_EQ(BarOn(m, "SHHQ600519", 20250103)->v[4], -0.87);  // the change column as given
  const Bar* idx = BarOn(m, "SHHQ000001", 20250102);         // rows in any order
  ASSERT_NE(idx, nullptr);
  EXPECT_EQ(idx->v[4], -2.6613);  // pct_chg, not the absolute change
  EXPECT_EQ(mtest::FindGoods(m, "SHHQ000001")->bars.size(), 2u);

  // The trading days are the union over the files: 20250106 has a bar in one stock's file and
  // counts all the same.
  EXPECT_EQ(m.tradingDays, (std::vector<uint32_t>{20250102, 20250103, 20250106}));
  const tessel::Category* all = mtest::FindCategory(m, "内地股市\\沪深A股");
  ASSERT_NE(all, nullptr);
  // The stock category leaves out the index and the two boards, though they are goods of the same
  // market.
  EXPECT_EQ(all->codes, (std::vector<std::string>{"SHHQ600000", "SHHQ600519", "SZHQ000001"}));
  EXPECT_EQ(mtest::FindCategory(m, "内地股市\\沪市A股")->codes.size(), 2u);
  EXPECT_EQ(mtest::FindCategory(m, "内地股市\\深市A股")->codes,
            std::vector<std::string>{"SZHQ000001"});
  EXPECT_EQ(mtest::FindCategory(m, "内地股市\\行业板块指数")->codes,
            (std::vector<std::string>{"SHHQ880301", "SHHQ880302"}));
  // Each industry also has a category named after it that lists its stocks, beside the board goods
  // listed above.
  EXPECT_EQ(mtest::FindCategory(m, "Veltra板块\\银行")->codes,
            (std::vector<std::string>{"SHHQ600000", "SZHQ000001"}));

  // The summary says what was read, derived and skipped.
  for (const char* part :
       {"read 5 files", "GBK", "volume in shares, amount in yuan", "from consecutive closes",
        "ignored columns: area (1 file), change (1 file), symbol (1 file), turnover (1 file)",
        "1 title line", "1 note line", "skipped: 1 Beijing code (a market the host does not keep)",
        "the market lacks the index SZHQ399001, SZHQ399106",
        "the stock file lists no stock: no capital-flow records"})
    EXPECT_TRUE(Contains(r.out, part)) << part << "\n" << r.out;
}

TEST(DailyBarImport, ALongTableInLotsAndThousandsWithANamesFile) {
  mtest::TempDir dir;
  // Semicolons separate the fields, and the quoted code in the second row must come out without
  // its quotes.
  mtest::WriteFile(dir / "daily.csv",
                   "ts_code;trade_date;open;high;low;close;pre_close;vol;amount\n"
                   "600000.SH;20250102;10.1;10.5;10;10.2;10;1234;1250.5\n"
                   "\"000002.SZ\";20250102;7;7.5;6.9;7.2;7.5;10;72\n");
  mtest::WriteFile(dir / "names.tsv", Gbk("代码\t名称\n600000\t浦发银行\nsz000002\t万科Ａ\n"));
  // The two options show both spellings, with the value as the next argument and after an equals
  // sign.
  Outcome r = Invoke({"import", "--volume-unit", "lots", "--amount-unit=thousand", "--names",
                      dir / "names.tsv", dir / "daily.csv"},
                     dir / "m.db");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.out,
                       "volume in lots of 100 shares (multiplied by 100), amount in "
                       "thousands of yuan (multiplied by 1000)"))
      << r.out;
  Market m = Load(dir / "m.db");
  const Bar* b = BarOn(m, "SHHQ600000", 20250102);
  ASSERT_NE(b, nullptr);
  // 1234 lots times 100 are 123400 shares, and 1250.5 thousand are 1250500 yuan. The store holds
  // shares and yuan whatever unit the file used.
  EXPECT_EQ(b->v[5], 123400);
  EXPECT_EQ(b->v[6], 1250500);
  // The stock has this one bar and no earlier close in the table, yet its change is 2 percent and
  // not 0, since pre_close gives the base.
  EXPECT_TRUE(mtest::SameBits(b->v[4], (10.2 - 10.0) / 10.0 * 100.0));  // from pre_close
  // The base is the 7.5 of the row itself, which gives -4 percent.
  EXPECT_TRUE(mtest::SameBits(BarOn(m, "SZHQ000002", 20250102)->v[4], (7.2 - 7.5) / 7.5 * 100.0));
  EXPECT_EQ(mtest::FindGoods(m, "SZHQ000002")->name, "万科Ａ");
}

TEST(DailyBarImport, RefusalsNameThePlaceAndLeaveTheStoreUnchanged) {
  // Five columns, with the date 8 characters wide. A row beginning "20250102," therefore has its
  // open at column 10, high at 12, low at 14 and close at 16 when the prices have one digit, which
  // is where the expected places come from.
  const char* kHead = "date,open,high,low,close\n";
  struct Case {
    const char* name;
    std::string file;  // file name in the folder
    std::string content;
    const char* where;  // file:line:column after the folder
    const char* message;
  } cases[] = {
      {"EmptyNumber", "600000.csv", std::string(kHead) + "20250102,1,1,1,\n", "600000.csv:2:16",
       "empty close \"\": expected a number"},
      {"MalformedNumber", "600000.csv", std::string(kHead) + "20250102,1,1x,1,1\n",
       "600000.csv:2:12", "malformed high \"1x\": expected a number"},
      {"MalformedDate", "600000.csv", std::string(kHead) + "2025.01.02,1,1,1,1\n", "600000.csv:2:1",
       "malformed date \"2025.01.02\": expected yyyymmdd"},
      {"NoSuchDay", "600000.csv", std::string(kHead) + "2025-02-30,1,1,1,1\n", "600000.csv:2:1",
       "malformed date"},
      {"MissingField", "600000.csv", std::string(kHead) + "20250102,1,1,1\n", "600000.csv:2:1",
       "expected 5 fields as in the header, found 4"},
      {"MissingColumn", "600000.csv", "date,open,high,close\n20250102,1,1,1\n", "600000.csv:1:1",
       "missing column low (low, 最低, 最低价 or s_dq_low)"},
      {"NoDateColumn", "600000.csv", "day,open,high,low,close\n", "600000.csv:1:1",
       "no date column"},
      {"FileNameNoCode", "prices.csv", std::string(kHead) + "20250102,1,1,1,1\n", "prices.csv:1:1",
       "\"prices\" is no code"},
      {"EmptyCode", "long.csv", "code,date,open,high,low,close\n,20250102,1,1,1,1\n",
       "long.csv:2:1", "empty code"},
      {"DuplicateBar", "long.csv",
       "code,date,open,high,low,close\n600000,20250102,1,1,1,1\nsh600000,20250102,2,2,2,2\n",
       "long.csv:3:1", "duplicate bar for SHHQ600000 on 20250102"},
      {"UnterminatedQuote", "600000.csv", std::string(kHead) + "\"20250102,1,1,1,1\n",
       "600000.csv:2:1", "unterminated quoted field"},
      {"NotText", "600000.csv", std::string(kHead) + "20250102,1,1,1,1\xFF\n", "600000.csv:2:17",
       "neither UTF-8 nor GBK"},
      {"NameOutsideCodePage", "long.csv",
       "code,name,date,open,high,low,close\n600000,\xF0\x9F\x98\x80,20250102,1,1,1,1\n",
       "long.csv:2:8",
       "name \"\xF0\x9F\x98\x80\" holds a control character or cannot be "
       "represented in code page 936"},
      {"ControlCharacterInName", "names.csv",
       "code,name\n600000,\"a\x01"
       "b\"\n",
       "names.csv:2:8", "text \"a\\x01b\" holds a control character"},
  };
  mtest::TempDir dir;
  const std::string store = dir / "market.db";
  // The refused imports need a store with content, so that "unchanged" can be checked against
  // bytes and not against a missing file.
  ASSERT_EQ(Invoke({"generate", "--stocks", "10", "--days", "5"}, store).status, 0);
  const std::string before = mtest::ReadFile(store);
  for (const Case& c : cases) {
    const std::string folder = dir / c.name;
    // Each case gets a folder of its own, because an import of a folder takes in the files beside
    // each other, and the file of an earlier case would then be refused first.
    mtest::WriteFile(folder + "/" + c.file, c.content);
    Outcome r = Invoke({"import", folder}, store);
    EXPECT_EQ(r.status, 2) << c.name;
    // The message is searched for, not compared whole, so an entry may hold just the start of it,
    // as the one for 30 February does.
    EXPECT_TRUE(Contains(r.err, folder + "/" + c.where + ": " + c.message)) << c.name << "\n"
                                                                            << r.err;
    EXPECT_TRUE(Contains(r.err, "the store is unchanged")) << r.err;
    // Comparing inside EXPECT_TRUE keeps a failure from printing two whole database files, as
    // EXPECT_EQ would.
    EXPECT_TRUE(mtest::ReadFile(store) == before) << c.name;
  }
  // Forcing an encoding the file is not in.
  mtest::WriteFile(dir / "gbk/600000.csv", Gbk("日期,开盘,最高,最低,收盘\n20250102,1,1,1,1\n"));
  // The place is 1:1 because the first character of the header is already Chinese. The same file
  // imports with gbk given, so the refusal comes from the forced encoding and not from the table.
  Outcome r = Invoke({"import", "--encoding", "utf-8", dir / "gbk"}, store);
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Contains(r.err, dir / "gbk/600000.csv:1:1: invalid UTF-8")) << r.err;
  EXPECT_EQ(Invoke({"import", "--encoding", "gbk", dir / "gbk"}, dir / "other.db").status, 0);
}

// A pipe or a device given as a file is refused before anything blocks or fills memory, with
// what it is.
TEST(DailyBarImport, RefusesPipesAndDevicesAsPathsAndNamesFiles) {
  mtest::TempDir dir;
  const std::string store = dir / "m.db";
  mtest::WriteFile(dir / "600000.csv", "date,open,high,low,close\n20250102,1,1,1,1\n");
  // The same 600000.csv serves as the good PATH in the --names cases, so there the refusal can
  // come from the names file alone.
  ASSERT_EQ(Invoke({"import", dir / "600000.csv"}, store).status, 0);
  const std::string before = mtest::ReadFile(store);
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  // A link with a table file's name: what counts is the kind of file it leads to, not its
  // extension or the link itself.
  ASSERT_EQ(symlink("/dev/zero", (dir / "zero.csv").c_str()), 0);
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"import", dir / "pipe"}, dir / "pipe:1:1: not a regular file (a pipe)"},
      {{"import", dir / "zero.csv"}, dir / "zero.csv:1:1: not a regular file (a device)"},
      {{"import", "--names", dir / "pipe", dir / "600000.csv"},
       dir / "pipe:1:1: not a regular file (a pipe)"},
      {{"import", "--names", dir / "zero.csv", dir / "600000.csv"},
       dir / "zero.csv:1:1: not a regular file (a device)"},
      {{"import", dir / "none.csv"}, dir / "none.csv:1:1: no such file or folder"},
  };
  // The cases share one store and its first copy in before. If one of them changed the store, the
  // later ones would fail this comparison too.
  for (const auto& c : cases) {
    Outcome r = Invoke(c.args, store);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
    EXPECT_TRUE(mtest::ReadFile(store) == before) << c.message;
  }
}

TEST(DailyBarImport, SkipBadRowsListsTheFirstFewAndTheCount) {
  mtest::TempDir dir;
  std::string text = "date,open,high,low,close\n20250102,1,1,1,1\n";
  for (int i = 0; i < 7; ++i) text += "2025010" + std::to_string(3 + i % 5) + ",1,1,1,x\n";
  text += "20250110,2,2,2,2\n";
  mtest::WriteFile(dir / "in/600000.csv", text);
  Outcome r = Invoke({"import", "--skip-bad-rows", dir / "in"}, dir / "m.db");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "skipped 7 bad rows, the first:")) << r.out;
  EXPECT_TRUE(Contains(r.out, dir / "in/600000.csv:3:16: malformed close \"x\"")) << r.out;
  EXPECT_TRUE(Contains(r.out, dir / "in/600000.csv:7:16:")) << r.out;
  EXPECT_FALSE(Contains(r.out, dir / "in/600000.csv:8:16:")) << r.out;  // five are listed
  // The two bars left are those of 20250102 and 20250110.
  EXPECT_EQ(mtest::FindGoods(Load(dir / "m.db"), "SHHQ600000")->bars.size(), 2u);
}

TEST(DailyBarImport, MergeReplacesADateAddsAStockAndKeepsTheRest) {
  mtest::TempDir dir;
  const std::string store = dir / "m.db";
  mtest::WriteFile(dir / "day1/long.csv",
                   "code,date,open,high,low,close\n"
                   "600000,20250102,10,10,10,10\n600000,20250103,11,11,11,11\n"
                   "000002,20250102,5,5,5,5\n000002,20250103,6,6,6,6\n");
  mtest::WriteFile(dir / "names.csv", "code,name\n600000,浦发银行\n000002,万科\n");
  ASSERT_EQ(Invoke({"import", "--names", dir / "names.csv", dir / "day1"}, store).status, 0);
  // The evening's file: a corrected close for 20250103, a new day, a new stock, no names.
  mtest::WriteFile(dir / "day2.csv",
                   "code,date,open,high,low,close\n"
                   "600000,20250103,11,12,11,12\n600000,20250106,12,12,12,9\n"
                   "300750,20250106,200,200,200,200\n");
  Outcome r = Invoke({"import", "--merge", dir / "day2.csv"}, store);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "Merged ")) << r.out;
  Market m = Load(store);
  // Two goods from the first import and one new; the code that day2.csv shares with the store does
  // not become a second goods.
  ASSERT_EQ(m.goods.size(), 3u);
  const tessel::Goods* a = mtest::FindGoods(m, "SHHQ600000");
  EXPECT_EQ(a->name, "浦发银行");  // the store's name is kept
  ASSERT_EQ(a->bars.size(), 3u);
  EXPECT_EQ(a->bars[0].v[3], 10);  // kept
  EXPECT_EQ(a->bars[1].v[3], 12);  // replaced
  EXPECT_EQ(a->bars[1].v[1], 12);
  // The base is the 10 of 20250102, a bar day2.csv does not hold, so the change can be derived
  // only with the store's bars at hand: 20 percent.
  EXPECT_TRUE(mtest::SameBits(a->bars[1].v[4], (12.0 - 10.0) / 10.0 * 100.0));
  // The base is the corrected 12. With the old close of 11 the result would be about -18.2 percent
  // instead of -25.
  EXPECT_TRUE(mtest::SameBits(a->bars[2].v[4], (9.0 - 12.0) / 12.0 * 100.0));  // store's close
  EXPECT_EQ(mtest::FindGoods(m, "SZHQ000002")->bars.size(), 2u);               // untouched
  EXPECT_EQ(mtest::FindGoods(m, "SZHQ000002")->name, "万科");
  EXPECT_EQ(mtest::FindGoods(m, "SZHQ300750")->bars.size(), 1u);  // added
  // The days are joined from both imports: the first two were in the store, 20250106 came with the
  // merge.
  EXPECT_EQ(m.tradingDays, (std::vector<uint32_t>{20250102, 20250103, 20250106}));
  EXPECT_EQ(mtest::FindCategory(m, "内地股市\\沪深A股")->codes,
            (std::vector<std::string>{"SHHQ600000", "SZHQ000002", "SZHQ300750"}));
  // Positions run parallel to the codes, so the merge has to extend both when it adds the second
  // Shenzhen stock.
  EXPECT_EQ(mtest::FindCategory(m, "内地股市\\深市A股")->positions, (std::vector<int64_t>{0, 1}));

  // Without --merge the store is replaced.
  ASSERT_EQ(Invoke({"import", dir / "day2.csv"}, store).status, 0);
  // The two codes of day2.csv remain. The stock 000002, which stood in the old store alone, is
  // gone.
  EXPECT_EQ(Load(store).goods.size(), 2u);
}

TEST(DailyBarImport, ABundleMergesIntoTheStoreAndRefusesBarOptions) {
  mtest::TempDir dir;
  const std::string store = dir / "m.db";
  mtest::WriteFile(dir / "bars.csv", "code,date,open,high,low,close\nsh600000,20260105,1,1,1,1\n");
  ASSERT_EQ(Invoke({"import", dir / "bars.csv"}, store).status, 0);
  mtest::WriteFiles(dir / "bundle", mtest::SmallBundle());
  // The folder is recognised as a bundle by its content; the command line is the same as for a
  // folder of bars.
  Outcome r = Invoke({"import", "--merge", dir / "bundle"}, store);
  ASSERT_EQ(r.status, 0) << r.err;
  Market m = Load(store);
  EXPECT_EQ(m.goods.size(), 5u);  // SHHQ600000 was there already
  EXPECT_EQ(mtest::FindGoods(m, "SHHQ600000")->bars.size(), 2u);
  // The store's bar closed at 1, so the 10.2 can have come from nowhere but the bundle.
  EXPECT_EQ(mtest::FindGoods(m, "SHHQ600000")->bars[0].v[3], 10.2);  // the bundle's bar
  // The first import had bars alone, so the flow records show that a merged bundle brings more
  // than prices into a goods that already exists.
  EXPECT_EQ(mtest::FindGoods(m, "SHHQ600000")->flow.size(), 2u);

  // The unit options apply to tables of bars. With a bundle they are refused with status 2 and not
  // silently ignored.
  r = Invoke({"import", "--volume-unit", "lots", dir / "bundle"}, store);
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Contains(r.err, "is a market bundle")) << r.err;
}

}  // namespace
