// tests/market/BundleTest.cpp
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "Bundle.h"
#include "Generator.h"
#include "MarketTestUtil.h"

namespace {

using mtest::Files;
using tessel::BundleError;
using tessel::Market;

// Replaces the one occurrence of from in text.
std::string ReplaceOnce(const std::string& text, const std::string& from, const std::string& to) {
  // EXPECT is used here because ASSERT can't be used in a function that returns a value. When the
  // text is absent, npos + 1 wraps to 0, the second search finds nothing either, and the input
  // comes back unchanged with one failure recorded.
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  EXPECT_EQ(text.find(from, at + 1), std::string::npos) << "not unique: " << from;
  if (at == std::string::npos) return text;
  std::string out = text;
  out.replace(at, from.size(), to);
  return out;
}

// Spot checks of the parsed market. Containers are checked for size with ASSERT before they are
// indexed, so a short result ends the test instead of reading past the end.
TEST(BundleRead, ReadsEveryFileOfTheSmallBundle) {
  mtest::TempDir dir;
  mtest::WriteFiles(dir.Path(), mtest::SmallBundle());
  Market m;
  BundleError e;
  ASSERT_TRUE(tessel::ReadBundle(dir.Path(), m, e)) << e.Text();

  ASSERT_EQ(m.goods.size(), 5u);
  EXPECT_EQ(m.goods[1].name, "华信,科技");
  EXPECT_EQ(m.goods[2].name, "说\"明");
  EXPECT_EQ(m.goods[4].name, "长,名称");

  ASSERT_EQ(m.categories.size(), 2u);
  EXPECT_EQ(m.categories[0].path, "内地股市\\沪深A股");
  // Positions and codes are parallel vectors: entry i of one belongs to entry i of the other. The
  // empty code at position 3 is kept as an entry, and it is not refused as unknown goods.
  EXPECT_EQ(m.categories[0].positions, (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(m.categories[0].codes, (std::vector<std::string>{"SHHQ600000", "SZHQ000002", ""}));
  EXPECT_EQ(m.tradingDays, (std::vector<uint32_t>{20260106, 20260105, 20260107}));  // file order
  ASSERT_EQ(m.items.size(), 2u);
  EXPECT_EQ(m.items[1].name, "净流入");
  EXPECT_EQ(m.items[1].item, 9);

  const tessel::Goods* g = mtest::FindGoods(m, "SHHQ600000");
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->bars.size(), 2u);
  EXPECT_EQ(g->bars[0].date, 20260105u);
  // v holds the number columns in header order without code and date: 0 open, 1 high, 2 low, 3
  // close, 4 change, 5 volume, 6 amount, 7 float_shares. So v[3] is the close, 10.2 on the first
  // day.
  EXPECT_EQ(g->bars[0].v[3], 10.2);
  EXPECT_EQ(g->bars[1].v[3], 0.1);
  EXPECT_EQ(g->bars[1].v[5], 1e-6);
  EXPECT_EQ(g->bars[1].v[6], 1e-7);
  EXPECT_EQ(g->bars[1].v[7], 1e21);
  // Comparing with EXPECT_EQ would prove nothing here, since -0.0 == 0.0 is true; only the sign
  // bit tells them apart.
  EXPECT_TRUE(
      std::signbit(mtest::FindGoods(m, "SZHQ000002")->bars[0].v[0]));  // "-0" stays negative

  ASSERT_EQ(g->flow.size(), 2u);
  EXPECT_EQ(g->flow[0].a[0], INT64_C(9007199254740993));  // 2^53 + 1, not representable as double
  // Both ends of the int64 range must be read exactly. The magnitude of INT64_MIN is one more than
  // INT64_MAX, so reading the digits as a positive int64 and negating afterwards would overflow.
  EXPECT_EQ(g->flow[0].a[1], INT64_MIN);
  EXPECT_EQ(g->flow[0].a[2], INT64_MAX);
  EXPECT_EQ(g->flow[0].a[8], INT64_C(9007199254740993));
  EXPECT_EQ(g->flow[1].a[11], 12);

  ASSERT_EQ(g->items.size(), 3u);
  EXPECT_EQ(g->items[1].item, 9);
  EXPECT_EQ(g->items[1].value, -3.25);
  // Goods without a single bar still appear in the market, with an empty vector.
  EXPECT_EQ(mtest::FindGoods(m, "SHHQ880301")->bars.size(), 0u);
}

// Each text goes through a whole bundle read as the close of the first SHHQ600000 bar, so the
// number conversion is tested as the import uses it.
TEST(BundleRead, ConvertsDecimalsCorrectlyRounded) {
  // Decimal texts next to a rounding boundary; the expected doubles are given by their bits.
  struct Case {
    const char* text;
    // Bits show an error of one unit in the last place that a printed value could hide:
    // 0.30000000000000004 must end in ...334, one step above the double nearest to 0.3. The text
    // 5e-324 must give bit pattern 1, the smallest positive double.
    uint64_t bits;
  } cases[] = {
      {"0.1", 0x3FB999999999999Aull},
      {"2.675", 0x4005666666666666ull},
      {"9007199254740993", 0x4340000000000000ull},  // ties to even: 2^53
      {"9007199254740995", 0x4340000000000002ull},  // ties to even: 2^53 + 4
      {"1.7976931348623157e308", 0x7FEFFFFFFFFFFFFFull},
      {"5e-324", 0x0000000000000001ull},
      {"0.30000000000000004", 0x3FD3333333333334ull},
  };
  for (const auto& c : cases) {
    mtest::TempDir dir;
    Files f = mtest::SmallBundle();
    // The surrounding fields are part of the search text so that it matches a single place; only
    // the 10.2 between them changes.
    f["bars.csv"] =
        ReplaceOnce(f["bars.csv"], "10,10.2,1.49", std::string("10,") + c.text + ",1.49");
    mtest::WriteFiles(dir.Path(), f);
    Market m;
    BundleError e;
    ASSERT_TRUE(tessel::ReadBundle(dir.Path(), m, e)) << e.Text();
    double close = mtest::FindGoods(m, "SHHQ600000")->bars[0].v[3];
    uint64_t bits;
    // memcpy is the defined way to view a double as an integer; a pointer cast would break the
    // aliasing rules.
    std::memcpy(&bits, &close, 8);
    EXPECT_EQ(bits, c.bits) << c.text;
  }
}

// The input differs from the canonical bundle in spelling and row order but not in meaning.
// Reading and writing it must therefore restore the canonical bytes: 3070.50 becomes 3070.5,
// 1.9310855808e12 becomes 1931085580800, and the quotes around SHHQ000001 go.
TEST(BundleRead, AcceptsAnyRowOrderCrLfAndNeedlessQuotesAndWritesTheCanonicalForm) {
  const Files canonical = mtest::SmallBundle();
  Files f = canonical;
  // Puts a carriage return before each line feed. The input must have bare line feeds, or the
  // result would hold doubled carriage returns.
  auto crlf = [](std::string s) {
    std::string out;
    for (char c : s) {
      if (c == '\n') out += '\r';
      out += c;
    }
    return out;
  };
  f["bars.csv"] =
      "code,date,open,high,low,close,change,volume,amount,float_shares\r\n"
      "SZHQ000002,20260105,-0,0,0,0,0,0,0,0\r\n"
      "SHHQ600000,20260106,10.2,10.3,9.9,0.1,-0.5,0.000001,1e-07,1e+21\r\n"
      "\"SHHQ000001\",20260105,3050.12,3070.50,3040,3061.88,0.39,37726045500,829151714955,1."
      "9310855808e12\r\n"
      "SHHQ600000,20260105,10.1,10.5,10,10.2,1.49,123400,1250000,5e8";  // no final line end
  f["categories.csv"] =
      "path,position,code\n"
      "内地股市\\沪深A股,3,\n"
      "内地股市\\沪深A股,2,SZHQ000002\n"
      "Veltra板块\\银行,0,SHHQ600000\n"
      "内地股市\\沪深A股,1,SHHQ600000\n";
  f["item_values.csv"] =
      "code,date,item,value\n"
      "SHHQ600000,20260106,8,12.75\n"
      "SHHQ600000,20260105,9,-3.25\n"
      "SHHQ000001,20260105,8,26.850\n"
      "SHHQ600000,20260105,8,12.5\n";
  f["capital_flow.csv"] = crlf(canonical.at("capital_flow.csv"));
  // The days stay in their canonical order, unlike the rows above, because the order of this file
  // is data that the reader keeps. Only the final line end is dropped.
  f["trading_days.csv"] = "date\n20260106\n20260105\n20260107";
  mtest::TempDir in, out;
  mtest::WriteFiles(in.Path(), f);
  Market m;
  BundleError e;
  ASSERT_TRUE(tessel::ReadBundle(in.Path(), m, e)) << e.Text();
  std::string error;
  ASSERT_TRUE(tessel::WriteBundle(m, out.Path(), error)) << error;
  // The files left unchanged above are compared too, so the loop covers the whole bundle.
  for (const auto& [name, content] : canonical)
    EXPECT_EQ(mtest::ReadFile(out / name), content) << name;
}

TEST(BundleRoundTrip, CanonicalBundleReadAndWrittenGivesTheSameBytes) {
  mtest::TempDir in, out;
  const Files canonical = mtest::SmallBundle();
  mtest::WriteFiles(in.Path(), canonical);
  Market m;
  BundleError e;
  ASSERT_TRUE(tessel::ReadBundle(in.Path(), m, e)) << e.Text();
  std::string error;
  ASSERT_TRUE(tessel::WriteBundle(m, out.Path(), error)) << error;
  // at() is used since the map is const; it would throw if a bundle file had no entry in the small
  // bundle.
  for (const char* name : tessel::kBundleFiles)
    EXPECT_EQ(mtest::ReadFile(out / name), canonical.at(name)) << name;
  // No temporary file is left beside the bundle.
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(out.Path())) {
    (void)entry;
    ++files;
  }
  // The loop above has already found the seven bundle files, so a count of seven means that they
  // are alone in the folder.
  EXPECT_EQ(files, 7u);
}

// A disk that is full once the file at path holds room bytes.
class FullDisk final : public tessel::FileWriter {
 public:
  FullDisk(std::string path, uint64_t room) : path_(std::move(path)), room_(room) {}
  bool Write(std::FILE* file, const std::string& path, const char* data, size_t size) override {
    const size_t n =
        path == path_ ? (size_t)std::min<uint64_t>(size, room_ - std::min(room_, written_)) : size;
    if (path == path_) written_ += n;
    if (std::fwrite(data, 1, n, file) != n) return false;
    errno = ENOSPC;
    return n == size;
  }
  bool Move(const std::string& from, const std::string& to, std::error_code& ec) override {
    std::filesystem::rename(from, to, ec);
    return !ec;
  }

 private:
  std::string path_;
  uint64_t room_, written_ = 0;
};

// A disk that fills up in the first, a middle and the last line of each of the seven files: the
// export fails naming the file, and the bundle that was there stays whole, byte for byte, with
// nothing left beside it.
TEST(BundleWrite, AFullDiskLeavesTheOldBundleWhole) {
  mtest::TempDir scratch;
  // The old bundle: the small one. The new: a generated market, written once whole to learn
  // where its lines are.
  const Files old = mtest::SmallBundle();
  tessel::GeneratorOptions o;
  o.stocks = 12;
  o.days = 8;
  const Market market = tessel::GenerateMarket(o);
  std::string error;
  ASSERT_TRUE(tessel::WriteBundle(market, scratch / "whole", error)) << error;
  for (const char* name : tessel::kBundleFiles) {
    const std::string whole = mtest::ReadFile(scratch / "whole" + "/" + name);
    ASSERT_FALSE(whole.empty()) << name;
    std::vector<size_t> lineEnds;
    for (size_t i = 0; i < whole.size(); ++i)
      if (whole[i] == '\n') lineEnds.push_back(i);
    const size_t firstEnd = lineEnds.front();
    const size_t middleEnd = lineEnds[lineEnds.size() / 2];
    const struct {
      const char* where;
      uint64_t bytes;
    } cuts[] = {
        {"first line", firstEnd / 2},
        {"middle line", middleEnd - 1},
        {"last line", whole.size() - 2},
    };
    for (const auto& cut : cuts) {
      SCOPED_TRACE(std::string(name) + ", " + cut.where);
      mtest::TempDir dir;
      mtest::WriteFiles(dir.Path(), old);
      FullDisk disk(dir / name, cut.bytes);
      const bool written = tessel::WriteBundle(market, dir.Path(), error, nullptr, &disk);
      EXPECT_FALSE(written);
      EXPECT_EQ(error.rfind(dir / name + ": write error", 0), 0u) << error;
      size_t files = 0;
      for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        const std::string file = entry.path().filename().string();
        ASSERT_TRUE(old.count(file)) << "left beside the bundle: " << file;
        EXPECT_EQ(mtest::ReadFile(entry.path().string()), old.at(file)) << file;
        ++files;
      }
      EXPECT_EQ(files, 7u);
    }
  }
}

TEST(BundleWrite, ReportsAFolderThatCannotBeCreated) {
  mtest::TempDir dir;
  // A regular file in the place of the parent folder makes creation fail for any user, root
  // included, which a folder without write permission would not.
  mtest::WriteFile(dir / "plain-file", "x");
  Market m;
  std::string error;
  EXPECT_FALSE(tessel::WriteBundle(m, dir / "plain-file/sub", error));
  EXPECT_NE(error.find("plain-file/sub"), std::string::npos) << error;
}

// --- Refusals: each names the file, the line and the column of the offending field.
struct Refusal {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  const char* file;
  const char* from;  // text replaced in the small bundle ("" appends `to`)
  // A std::string, not a char pointer, because one case holds a NUL byte in the middle and must
  // give its length of 18 bytes explicitly.
  std::string to;
  // Both count from 1, and the column counts characters, not bytes. In SHHQ880301,银"行 the field
  // starts at column 12 and the quote is at 13, although 银 takes three bytes.
  size_t line, column;
  const char* message;  // a part of the message
};

const Refusal kRefusals[] = {
    {"MalformedNumber", "bars.csv", "10,10.2,1.49", "10,10.2x,1.49", 3, 34,
     "malformed number \"10.2x\" in column close"},
    {"NotANumber", "bars.csv", "10,10.2,1.49", "10,nan,1.49", 3, 34, "malformed number \"nan\""},
    {"Infinity", "bars.csv", "10,10.2,1.49", "10,inf,1.49", 3, 34, "malformed number \"inf\""},
    {"PlusSign", "bars.csv", "10,10.2,1.49", "10,+10.2,1.49", 3, 34, "malformed number \"+10.2\""},
    {"SpaceInNumber", "bars.csv", "10,10.2,1.49", "10, 10.2,1.49", 3, 34,
     "malformed number \" 10.2\""},
    {"EmptyNumber", "bars.csv", ",1250000,", ",,", 3, 51, "malformed number \"\" in column amount"},
    {"NumberOutOfRange", "bars.csv", "10,10.2,1.49", "10,1e400,1.49", 3, 34,
     "out of the range of a double"},
    {"ImpossibleDate", "bars.csv", "SHHQ600000,20260105,10.1", "SHHQ600000,20260230,10.1", 3, 12,
     "malformed date \"20260230\""},
    {"ShortDate", "bars.csv", "SHHQ600000,20260105,10.1", "SHHQ600000,2026015,10.1", 3, 12,
     "malformed date"},
    {"DashedDate", "trading_days.csv", "20260105", "2026-01-05", 3, 1,
     "malformed date \"2026-01-05\""},
    {"FractionalAmount", "capital_flow.csv", "9007199254740993,-9223", "9007199254740993.5,-9223",
     2, 21, "malformed integer \"9007199254740993.5\" in column a26"},
    {"AmountOutOfRange", "capital_flow.csv", "9223372036854775807", "9223372036854775808", 2, 59,
     "out of range"},
    {"DuplicateGoodsCode", "goods.csv", "SHHQ880301,银行", "SHHQ600000,银行", 5, 1,
     "duplicate goods code \"SHHQ600000\" (first at line 3)"},
    {"DuplicateQuotedGoodsCode", "goods.csv", "SHHQ880301,银行", "\"SHHQ600000\",银行", 5, 1,
     "duplicate goods code"},
    {"DuplicateOfTheFirstGoods", "goods.csv", "", "SHHQ000001,again\n", 7, 1,
     "duplicate goods code \"SHHQ000001\" (first at line 2)"},
    {"TabInName", "goods.csv", "SHHQ880301,银行", "SHHQ880301,银\t行", 5, 12,
     "holds a control character"},
    {"LineFeedInQuotedName", "goods.csv", "SHHQ880301,银行", "SHHQ880301,\"银\n行\"", 5, 12,
     "\"银\\x0A行\" in column name holds a control character"},
    {"CrLfInQuotedName", "goods.csv", "SHHQ880301,银行", "SHHQ880301,\"银\r\n行\"", 5, 12,
     "holds a control character"},
    {"NulInName", "goods.csv", "SHHQ880301,银行", std::string("SHHQ880301,银\0行", 18), 5, 12,
     "\"银\\x00行\" in column name holds a control character"},
    {"DeleteInName", "goods.csv", "SHHQ880301,银行", "SHHQ880301,银\x7F行", 5, 12,
     "holds a control character"},
    {"TabInCode", "goods.csv", "SHHQ880301,银行", "SHHQ\t880301,银行", 5, 1,
     "in column code holds a control character"},
    {"LineFeedInItemName", "items.csv", "净流入,9", "\"净\n流入\",9", 3, 1,
     "in column name holds a control character"},
    {"EscapeInCategoryPath", "categories.csv", "Veltra板块\\银行,0", "Veltra板块\x1B\\银行,0", 5, 1,
     "in column path holds a control character"},
    {"DuplicateBar", "bars.csv", "", "SHHQ600000,20260105,1,1,1,1,0,1,1,1\n", 6, 1,
     "duplicate bar for \"SHHQ600000\" on 20260105 (first at line 3)"},
    {"DuplicateItemValue", "item_values.csv", "", "SHHQ600000,20260105,9,1\n", 6, 1,
     "duplicate value of item 9 for \"SHHQ600000\" on 20260105 (first at line 4)"},
    {"DuplicateCapitalFlow", "capital_flow.csv", "",
     "SHHQ600000,20260106,0,0,0,0,0,0,0,0,0,0,0,0\n", 4, 1,
     "duplicate capital-flow record for \"SHHQ600000\" on 20260106 (first at line 3)"},
    {"BarOfUnknownGoods", "bars.csv", "", "SHHQ999999,20260105,1,1,1,1,0,1,1,1\n", 6, 1,
     "code \"SHHQ999999\" is not in goods.csv"},
    {"CategoryEntryOfUnknownGoods", "categories.csv", "Veltra板块\\银行,0,SHHQ600000",
     "Veltra板块\\银行,0,SZHQ999999", 5, 15, "code \"SZHQ999999\" is not in goods.csv"},
    {"ItemValueOfUnknownGoods", "item_values.csv", "", "SZHQ000009,20260105,8,1\n", 6, 1,
     "code \"SZHQ000009\" is not in goods.csv"},
    {"CapitalFlowOfUnknownGoods", "capital_flow.csv", "",
     "SZHQ000009,20260105,0,0,0,0,0,0,0,0,0,0,0,0\n", 4, 1,
     "code \"SZHQ000009\" is not in goods.csv"},
    {"NameOutsideCodePage", "goods.csv", "SHHQ880301,银行", "SHHQ880301,银행", 5, 12,
     "cannot be represented in code page 936"},
    {"PathOutsideCodePage", "categories.csv", "内地股市\\沪深A股,1,",
     "\xF0\x9F\x98\x80股市\\沪深A股,1,", 2, 1, "cannot be represented in code page 936"},
    {"ItemNameOutsideCodePage", "items.csv", "净流入,9", "\xF0\x9F\x98\x80,9", 3, 1,
     "cannot be represented in code page 936"},
    {"InvalidUtf8", "goods.csv", "SHHQ880301,银行", "SHHQ880301,银\xFF行", 5, 13, "invalid UTF-8"},
    {"MissingColumn", "bars.csv", "volume,amount,float_shares", "volume,float_shares", 1, 1,
     "missing column \"amount\""},
    {"UnexpectedColumn", "goods.csv", "code,name\n", "code,name,extra\n", 1, 11,
     "unexpected column \"extra\""},
    {"DuplicateColumn", "items.csv", "name,item\n", "name,item,name\n", 1, 11,
     "duplicate column \"name\""},
    {"FieldMissingInRow", "bars.csv", ",1e-07,1e+21", ",1e-07", 4, 1,
     "expected 10 fields, found 9"},
    {"UnterminatedQuote", "goods.csv", "名称\"\n", "名称\n", 6, 12, "unterminated quoted field"},
    {"QuoteInsideUnquotedField", "goods.csv", "SHHQ880301,银行", "SHHQ880301,银\"行", 5, 13,
     "quote inside an unquoted field"},
    {"TextAfterClosingQuote", "goods.csv", "\"说\"\"明\"", "\"说\"\"明\"x", 4, 18,
     "unexpected character after a closing quote"},
    {"ByteOrderMarkNotAtTheStart", "trading_days.csv", "date\n20260106",
     "date\n\xEF\xBB\xBF"
     "20260106",
     2, 1, "malformed date"},
    {"LoneCarriageReturn", "trading_days.csv", "date\n", "date\r", 1, 5,
     "carriage return without a line feed"},
    {"ItemNumberBelowEight", "items.csv", "净流入,9", "净流入,7", 3, 5, "item number 7 is below 8"},
    {"ValueOfUnknownItem", "item_values.csv", "SHHQ600000,20260105,9,-3.25",
     "SHHQ600000,20260105,10,-3.25", 4, 21, "item 10 is not in items.csv"},
    {"EmptyGoodsCode", "goods.csv", "SHHQ880301,银行", ",银行", 5, 1, "empty goods code"},
    {"DuplicateItemName", "items.csv", "净流入,9", "主力持仓,9", 3, 1, "duplicate item name"},
};

// Empty, as it only ties the parameter type to the test below.
class BundleRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(BundleRefusal, NamesFileLineAndColumn) {
  const Refusal& r = GetParam();
  mtest::TempDir dir;
  Files f = mtest::SmallBundle();
  std::string& text = f[r.file];
  text = *r.from ? ReplaceOnce(text, r.from, r.to) : text + r.to;
  mtest::WriteFiles(dir.Path(), f);
  Market m;
  BundleError e;
  ASSERT_FALSE(tessel::ReadBundle(dir.Path(), m, e));
  EXPECT_EQ(e.file, dir / r.file);
  EXPECT_EQ(e.line, r.line) << e.Text();
  EXPECT_EQ(e.column, r.column) << e.Text();
  EXPECT_NE(e.message.find(r.message), std::string::npos) << e.Text();
  // The text form must start with path:line:column: followed by a space.
  EXPECT_EQ(
      e.Text().rfind(
          dir / r.file + ":" + std::to_string(r.line) + ":" + std::to_string(r.column) + ": ", 0),
      0u);
  EXPECT_TRUE(m.goods.empty());  // nothing half-read is handed back
}

INSTANTIATE_TEST_SUITE_P(Cases, BundleRefusal, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& i) {
                           // Names each case after its row, as in
                           // Cases/BundleRefusal.NamesFileLineAndColumn/ShortDate, where the
                           // default would be an index that shifts when rows are added.
                           return std::string(i.param.name);
                         });

TEST(BundleRead, RefusesEachMissingFile) {
  for (const char* name : tessel::kBundleFiles) {
    mtest::TempDir dir;
    Files f = mtest::SmallBundle();
    f.erase(name);
    mtest::WriteFiles(dir.Path(), f);
    Market m;
    BundleError e;
    ASSERT_FALSE(tessel::ReadBundle(dir.Path(), m, e)) << name;
    EXPECT_EQ(e.Text(), dir / name + ":1:1: missing file");
  }
}

// What is not a regular file is refused before it is opened: a pipe would block the import for
// good, a device never end. A file larger than a bundle file may be is refused before it is read.
TEST(BundleRead, RefusesWhatIsNotARegularFileAndFilesTooLarge) {
  const struct {
    const char* name;
    const char* file;
    // Creates the odd object at the given path. An ASSERT that fails inside ends only this
    // function; the test itself goes on.
    std::function<void(const std::string&)> make;
    const char* message;
  } cases[] = {
      {"pipe", "items.csv", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
       "not a regular file (a pipe)"},
      {"link to a device", "items.csv",
       [](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); },
       "not a regular file (a device)"},
      {"folder", "goods.csv", [](const std::string& p) { std::filesystem::create_directory(p); },
       "not a regular file (a folder)"},
      {"larger than a bundle file may be", "bars.csv",
       [](const std::string& p) {
         // The unnamed stream is destroyed at the end of the statement, so the text is flushed and
         // the file closed before it is resized.
         std::ofstream(p) << "code\n";
         // Sparse: takes no room on the disk.
         std::filesystem::resize_file(p, tessel::kMaxBundleFileBytes + 1);
       },
       "a bundle file may hold 4294967296 at most"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mtest::TempDir dir;
    Files f = mtest::SmallBundle();
    // The regular file must not be written first, since mkfifo, symlink and create_directory can't
    // replace an existing file.
    f.erase(c.file);
    mtest::WriteFiles(dir.Path(), f);
    c.make(dir / c.file);
    Market m;
    BundleError e;
    ASSERT_FALSE(tessel::ReadBundle(dir.Path(), m, e));
    EXPECT_EQ(e.file, dir / c.file);
    EXPECT_NE(e.message.find(c.message), std::string::npos) << e.Text();
    EXPECT_TRUE(m.goods.empty());
  }
}

// Many items: every name and number is checked against all before it (in linear time; the
// market benchmark times it), and the duplicate is found on its line.
TEST(BundleRead, DuplicatesAmongManyItems) {
  const int n = 80000;
  std::string items = "name,item\n";
  // Numbers start at 8 because lower ones are refused. The names run from item0 to item79999, the
  // numbers from 8 to 80007.
  for (int i = 0; i < n; ++i)
    items += "item" + std::to_string(i) + "," + std::to_string(8 + i) + "\n";
  const struct {
    const char* last;
    // Each bad row repeats just one of the two fields: 99999999 is a free number, and "another" is
    // a new name. The number after "another," starts at column 9. The case without a message must
    // be read successfully, and its column is not used.
    size_t column;
    const char* message;
  } cases[] = {
      {"", 0, nullptr},
      {"item0,99999999\n", 1, "duplicate item name \"item0\""},
      {"another,8\n", 9, "duplicate item number 8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.last);
    mtest::TempDir dir;
    Files f = mtest::SmallBundle();
    f["items.csv"] = items + c.last;
    // A header without rows is a valid file, so no item values take part in this test.
    f["item_values.csv"] = "code,date,item,value\n";
    mtest::WriteFiles(dir.Path(), f);
    Market m;
    BundleError e;
    const bool read = tessel::ReadBundle(dir.Path(), m, e);
    if (!c.message) {
      ASSERT_TRUE(read) << e.Text();
      EXPECT_EQ(m.items.size(), static_cast<size_t>(n));
      continue;
    }
    ASSERT_FALSE(read);
    EXPECT_EQ(e.line, static_cast<size_t>(n + 2));
    EXPECT_EQ(e.column, c.column);
    EXPECT_NE(e.message.find(c.message), std::string::npos) << e.Text();
  }
}

TEST(BundleRead, AcceptsAByteOrderMarkAtTheStartOfEachFile) {
  mtest::TempDir plain, marked;
  Files f = mtest::SmallBundle();
  mtest::WriteFiles(plain.Path(), f);
  for (auto& file : f) file.second = "\xEF\xBB\xBF" + file.second;
  mtest::WriteFiles(marked.Path(), f);
  Market a, b;
  BundleError e;
  ASSERT_TRUE(tessel::ReadBundle(plain.Path(), a, e)) << e.Text();
  ASSERT_TRUE(tessel::ReadBundle(marked.Path(), b, e)) << e.Text();
  std::string why;
  // The mark must leave no trace in the data; if it stuck to the first header name, the read would
  // already have failed on an unknown column.
  EXPECT_TRUE(mtest::MarketsEqual(a, b, &why)) << why;

  // Columns of the first line are counted without the mark.
  f["goods.csv"] =
      "\xEF\xBB\xBF"
      "code,name,extra\n";
  mtest::WriteFiles(marked.Path(), f);
  ASSERT_FALSE(tessel::ReadBundle(marked.Path(), b, e));
  EXPECT_EQ(e.line, 1u);
  // "code,name," takes 10 characters, so "extra" starts at 11; counting the mark as a character
  // would give 12.
  EXPECT_EQ(e.column, 11u) << e.Text();
}

TEST(BundleRead, IgnoresBlankLinesOnlyAtTheEndOfAFile) {
  mtest::TempDir dir;
  Files f = mtest::SmallBundle();
  // Three blank lines, the second ending in CR LF, so both kinds of line end are covered.
  f["bars.csv"] += "\n\r\n\n";
  f["trading_days.csv"] += "\n";
  mtest::WriteFiles(dir.Path(), f);
  Market m;
  BundleError e;
  ASSERT_TRUE(tessel::ReadBundle(dir.Path(), m, e)) << e.Text();
  // The blank line was skipped and not stored as a day.
  EXPECT_EQ(m.tradingDays.size(), 3u);

  f["trading_days.csv"] += "20260108\n";  // a blank line inside the file is an empty date
  mtest::WriteFiles(dir.Path(), f);
  ASSERT_FALSE(tessel::ReadBundle(dir.Path(), m, e));
  EXPECT_EQ(e.Text(),
            dir / "trading_days.csv" + ":5:1: malformed date \"\" in column date (yyyymmdd)");
}

TEST(BundleRead, RefusesAFileWithoutHeader) {
  mtest::TempDir dir;
  Files f = mtest::SmallBundle();
  // The file exists with zero bytes, which is reported differently from a file that is not there.
  f["capital_flow.csv"] = "";
  mtest::WriteFiles(dir.Path(), f);
  Market m;
  BundleError e;
  ASSERT_FALSE(tessel::ReadBundle(dir.Path(), m, e));
  EXPECT_EQ(e.Text(), dir / "capital_flow.csv" + ":1:1: empty file: the header line is missing");
}

TEST(BundleRead, ReportsTheEarliestDuplicateOfUnsortedRows) {
  mtest::TempDir dir;
  Files f = mtest::SmallBundle();
  // Two duplicates; the one whose second row comes first in the file is reported.
  f["bars.csv"] +=
      "SHHQ600000,20260107,1,1,1,1,0,1,1,1\n"   // line 6
      "SHHQ000001,20260105,1,1,1,1,0,1,1,1\n"   // line 7: duplicate of line 2
      "SHHQ600000,20260106,1,1,1,1,0,1,1,1\n";  // line 8: duplicate of line 4
  mtest::WriteFiles(dir.Path(), f);
  Market m;
  BundleError e;
  ASSERT_FALSE(tessel::ReadBundle(dir.Path(), m, e));
  EXPECT_EQ(e.line, 7u) << e.Text();
  EXPECT_NE(e.message.find("\"SHHQ000001\" on 20260105 (first at line 2)"), std::string::npos)
      << e.Text();
}

// --- Numbers as the writer spells them.
TEST(BundleNumbers, ShortestRoundTripText) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {0.1, "0.1"},
      {10.2, "10.2"},
      {-3.25, "-3.25"},
      {1931085580800.0, "1931085580800"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {0.000001, "0.000001"},
      {1e-7, "1e-07"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
  };
  for (const auto& c : cases) {
    std::string s;
    // AppendNumber adds to the end of the string, so each case starts with an empty one.
    tessel::AppendNumber(s, c.v);
    EXPECT_EQ(s, c.text);
  }
}

TEST(BundleNumbers, EveryDoubleReadsBackFromItsText) {
  // The fixed seed gives the same 20000 values in each run, so a failure can be repeated.
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    uint64_t bits = rng();
    double v;
    // Random bits, unlike random values from a range, spread over all exponents and both signs.
    // They also yield infinities and NaNs, which are skipped because the reader refuses such
    // values.
    std::memcpy(&v, &bits, 8);
    if (!std::isfinite(v)) continue;
    std::string s;
    tessel::AppendNumber(s, v);
    double back = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), back);
    // from_chars stops at the first character it can't use and still reports success, so the end
    // pointer must be checked to be sure that the whole text was read.
    ASSERT_EQ(r.ptr, s.data() + s.size()) << s;
    ASSERT_TRUE(mtest::SameBits(v, back)) << s;
  }
}

}  // namespace
