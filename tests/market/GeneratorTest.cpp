// tests/market/GeneratorTest.cpp
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>
#include <set>

#include "Bundle.h"
#include "CodePage.h"
#include "Dates.h"
#include "Generator.h"
#include "MarketTestUtil.h"

namespace {

using tessel::Goods;
using tessel::Market;

// Tells stocks from the indices and boards that share the goods list. The match covers the whole
// code: SHHQ000001 and SZHQ399001 have a known exchange but not a stock's leading digits. The
// pattern is compiled once, as the tests call this for thousands of goods.
bool IsStockCode(const std::string& c) {
  static const std::regex re("SHHQ6[0-9]{5}|SZHQ00[0-9]{4}|SZHQ30[0-9]{4}");
  return std::regex_match(c, re);
}

// Built at the first call and then shared by the tests in this process, because generating
// thousands of stocks for each test would be slow. It is const, so no test can disturb another.
const Market& DefaultMarket() {
  static const Market m = tessel::GenerateMarket(tessel::GeneratorOptions());
  return m;
}

// A smaller shared market for tests whose work grows with pairs of stocks or with stocks times
// days. The fixed seed makes the statistical bounds below give the same result on each run.
const Market& MediumMarket() {
  static const Market m = [] {
    tessel::GeneratorOptions o;
    o.stocks = 600;
    o.days = 120;
    o.seed = 99;
    return tessel::GenerateMarket(o);
  }();
  return m;
}

// Returns a category's codes as a set, so order and repeats are lost and size() counts distinct
// codes. A missing category is reported and gives an empty set, which lets the caller carry on.
std::set<std::string> CodesOf(const Market& m, const std::string& path) {
  const tessel::Category* c = mtest::FindCategory(m, path);
  EXPECT_NE(c, nullptr) << path;
  return c ? std::set<std::string>(c->codes.begin(), c->codes.end()) : std::set<std::string>();
}

TEST(Generator, SameOptionsGiveTheSameMarketAndAnotherSeedAnother) {
  tessel::GeneratorOptions o;
  o.stocks = 200;
  o.days = 60;
  Market a = tessel::GenerateMarket(o);
  Market b = tessel::GenerateMarket(o);
  std::string why;
  EXPECT_TRUE(mtest::MarketsEqual(a, b, &why)) << why;
  // Changing the seed and nothing else shows that the seed really reaches the result.
  o.seed += 1;
  Market c = tessel::GenerateMarket(o);
  EXPECT_FALSE(mtest::MarketsEqual(a, c, nullptr));
}

// At the largest size the STAR and Shenzhen code ranges are full: every stock still has its own
// well-formed code, the ranges hold no more than they have, and every stock is an A share.
TEST(Generator, LargestMarketHasDistinctWellFormedCodes) {
  tessel::GeneratorOptions o;
  o.stocks = tessel::kMaxStocks;
  // Two days suffice, since this test looks at codes and not at prices.
  o.days = 2;
  const Market m = tessel::GenerateMarket(o);
  std::set<std::string> codes;
  int star = 0, shanghaiMain = 0, shenzhen00 = 0, shenzhen30 = 0;
  for (const Goods& g : m.goods) {
    // insert reports false in its second value if the code was there already, so duplicates are
    // found during the walk.
    EXPECT_TRUE(codes.insert(g.code).second) << g.code;
    if (!IsStockCode(g.code)) continue;
    // The STAR prefixes must be tested before the general SHHQ6, which they match too; in the
    // other order star would stay 0 and its bound would check nothing.
    if (g.code.compare(0, 7, "SHHQ688") == 0 || g.code.compare(0, 7, "SHHQ689") == 0)
      ++star;
    else if (g.code.compare(0, 5, "SHHQ6") == 0)
      ++shanghaiMain;
    else if (g.code.compare(0, 6, "SZHQ00") == 0)
      ++shenzhen00;
    else
      ++shenzhen30;
  }
  EXPECT_EQ(CodesOf(m, "内地股市\\沪深A股").size(), static_cast<size_t>(tessel::kMaxStocks));
  EXPECT_EQ(star + shanghaiMain + shenzhen00 + shenzhen30, tessel::kMaxStocks);
  // 688 and 689 with three free digits each give 2 * 1000 codes, so more than 2000 could not be
  // distinct.
  EXPECT_LE(star, 2000);
  EXPECT_LE(shenzhen00, 9999);
  EXPECT_LE(shenzhen30, 9999);
}

// The bytes of a small generated bundle, as a 64-bit FNV-1a hash over the seven files. Every
// build (optimised, sanitised, another compiler) must produce them; the value changes only when
// the generator is changed on purpose.
TEST(Generator, SmallMarketHasTheSameBytesInEveryBuild) {
  // Stocks, days, seed and last date are all set here, so new defaults for these four do not alter
  // the expected hash.
  tessel::GeneratorOptions o;
  o.stocks = 25;
  o.days = 8;
  o.seed = 11;
  o.lastDate = 20250630;
  mtest::TempDir dir;
  std::string error;
  ASSERT_TRUE(tessel::WriteBundle(tessel::GenerateMarket(o), dir.Path(), error)) << error;
  uint64_t h = 1469598103934665603ull;
  // The hash runs on from file to file, so the order of kBundleFiles is part of the value. The
  // bytes are taken as unsigned char: a signed char would spread the sign of the Chinese names'
  // bytes into the upper bits, and the result would depend on the platform.
  for (const char* name : tessel::kBundleFiles)
    for (unsigned char c : mtest::ReadFile(dir / name)) h = (h ^ c) * 1099511628211ull;
  EXPECT_EQ(h, 12170662470729504033ull);
}

TEST(Generator, DefaultMarketHasTheSizeOfTheRealOne) {
  const Market& m = DefaultMarket();
  const std::set<std::string> all = CodesOf(m, "内地股市\\沪深A股");
  EXPECT_EQ(all.size(), 5300u);
  // 5300 stocks, 3 indices and 30 industry boards share one goods list.
  EXPECT_EQ(m.goods.size(), 5300u + 3 + 30);
  EXPECT_EQ(m.tradingDays.size(), 250u);
  EXPECT_EQ(m.tradingDays.back(), 20261218u);
  size_t sh = 0, sz00 = 0, sz30 = 0;
  for (const std::string& c : all) {
    EXPECT_TRUE(IsStockCode(c)) << c;
    // The comparisons count as 0 or 1. The three prefixes exclude one another, so their sum equals
    // the number of stocks only if none falls outside them.
    sh += c.compare(0, 5, "SHHQ6") == 0;
    sz00 += c.compare(0, 6, "SZHQ00") == 0;
    sz30 += c.compare(0, 6, "SZHQ30") == 0;
  }
  EXPECT_GT(sh, 2000u);
  EXPECT_GT(sz00, 1300u);
  EXPECT_GT(sz30, 1100u);
  EXPECT_EQ(sh + sz00 + sz30, all.size());
}

// Checks the links between goods and categories, which are made by code and by name, so that
// nothing dangles and the groups that should divide the stocks do so.
TEST(Generator, GoodsAndCategoriesFitTogether) {
  const Market& m = MediumMarket();
  std::set<std::string> codes, names;
  size_t commaNames = 0;
  for (const Goods& g : m.goods) {
    EXPECT_TRUE(codes.insert(g.code).second) << "duplicate " << g.code;
    EXPECT_TRUE(std::regex_match(g.code, std::regex("S[HZ]HQ[0-9]{6}"))) << g.code;
    // Names must fit the GBK code page, since one that does not could not be converted for a
    // reader that expects it.
    EXPECT_TRUE(tessel::IsRepresentable(g.name, tessel::kCodePageGbk)) << g.name;
    EXPECT_FALSE(g.name.empty());
    if (IsStockCode(g.code)) {
      // Uniqueness of names is asked of stocks alone; indices and boards are left out of this set.
      EXPECT_TRUE(names.insert(g.name).second) << "duplicate name " << g.name;
      commaNames += g.name.find(',') != std::string::npos;
    }
  }
  // At least one stock name must contain a comma, the character that forces quoting in
  // comma-separated text.
  EXPECT_GE(commaNames, 1u);
  ASSERT_EQ(m.items.size(), 1u);
  EXPECT_EQ(m.items[0].name, "主力持仓");
  EXPECT_EQ(m.items[0].item, 8);

  for (const char* c : {"SHHQ000001", "SZHQ399001", "SZHQ399106"}) EXPECT_TRUE(codes.count(c)) << c;

  const std::set<std::string> all = CodesOf(m, "内地股市\\沪深A股");
  const std::set<std::string> sh = CodesOf(m, "内地股市\\沪市A股");
  const std::set<std::string> sz = CodesOf(m, "内地股市\\深市A股");
  EXPECT_EQ(all.size(), 600u);
  for (const std::string& c : all) {
    EXPECT_TRUE(IsStockCode(c));
    EXPECT_NE(sh.count(c), sz.count(c)) << c;  // in exactly one of the two
    EXPECT_EQ(sh.count(c) == 1, c.compare(0, 4, "SHHQ") == 0);
  }
  // Each stock is in one of the two lists by now; equal totals add that neither list holds a code
  // from outside the A shares.
  EXPECT_EQ(sh.size() + sz.size(), all.size());

  const std::set<std::string> top40 = CodesOf(m, "Veltra板块\\深成40");
  EXPECT_EQ(top40.size(), 40u);
  for (const std::string& c : top40) EXPECT_TRUE(sz.count(c)) << c;

  // Boards: goods listed under the board category, each with a member category named after it,
  // and every stock in exactly one of them.
  const tessel::Category* boards = mtest::FindCategory(m, "内地股市\\行业板块指数");
  ASSERT_NE(boards, nullptr);
  EXPECT_EQ(boards->codes.size(), 30u);
  std::map<std::string, int> boardsOfStock;
  for (const std::string& code : boards->codes) {
    const Goods* b = mtest::FindGoods(m, code);
    ASSERT_NE(b, nullptr) << code;
    EXPECT_FALSE(IsStockCode(code));
    EXPECT_EQ(b->bars.size(), m.tradingDays.size()) << b->name;
    // Board and members are tied by name: the path is built from the board's name, so a board
    // renamed without its category would fail here.
    const tessel::Category* members = mtest::FindCategory(m, "Veltra板块\\" + b->name);
    ASSERT_NE(members, nullptr) << b->name;
    for (const std::string& c : members->codes) {
      EXPECT_TRUE(all.count(c)) << c;
      ++boardsOfStock[c];
    }
  }
  // As members were checked to be stocks, an equal count means no stock lacks a board, and the
  // loop below rules out a second one.
  EXPECT_EQ(boardsOfStock.size(), all.size());
  for (const auto& [c, n] : boardsOfStock) EXPECT_EQ(n, 1) << c;
}

TEST(Generator, TradingDaysAreAscendingWeekdaysWithoutHolidays) {
  const Market& m = DefaultMarket();
  const std::vector<uint32_t>& d = m.tradingDays;
  for (size_t i = 0; i < d.size(); ++i) {
    EXPECT_TRUE(tessel::IsValidDate(d[i]));
    EXPECT_LT(tessel::Weekday(d[i]), 5) << d[i];
    // The first day has no predecessor to compare with. Strict order also rules out a repeated
    // day.
    if (i) {
      EXPECT_LT(d[i - 1], d[i]);
    }
  }
  // binary_search relies on the ascending order checked in the loop above.
  for (uint32_t holiday :
       {20260101u, 20260216u, 20260220u, 20260406u, 20260501u, 20261001u, 20261007u})
    EXPECT_FALSE(std::binary_search(d.begin(), d.end(), holiday)) << holiday;
  // A holiday spell inside the period: 30 September is followed by 8 October.
  auto it = std::find(d.begin(), d.end(), 20260930u);
  ASSERT_NE(it, d.end());
  EXPECT_EQ(*(it + 1), 20261008u);

  // A set makes the lookup quick for the many bars of the default market. The checks use ASSERT so
  // that one broken rule ends the test instead of printing a message for each bar.
  const std::set<uint32_t> days(d.begin(), d.end());
  for (const Goods& g : m.goods) {
    for (size_t k = 0; k < g.bars.size(); ++k) {
      ASSERT_TRUE(days.count(g.bars[k].date)) << g.code << " " << g.bars[k].date;
      if (k) {
        ASSERT_LT(g.bars[k - 1].date, g.bars[k].date) << g.code;
      }
    }
  }
}

TEST(Generator, LastDateIsTheLastTradingDayOnOrBeforeTheOption) {
  struct Case {
    uint32_t option, last;
  } cases[] = {
      {20261218, 20261218},  // a Friday
      {20261220, 20261218},  // a Sunday
      {20261004, 20260930},  // inside the October holiday
      {20260101, 20251231},  // New Year
      {20240212, 20240208},  // inside the 2024 spring festival week
  };
  for (const Case& c : cases) {
    // The calendar function is checked alone first, then through the generator, which shows which
    // of the two is at fault.
    EXPECT_EQ(tessel::TradingDayOnOrBefore(c.option), c.last) << c.option;
    tessel::GeneratorOptions o;
    o.stocks = 5;
    o.days = 7;
    o.lastDate = c.option;
    Market m = tessel::GenerateMarket(o);
    // A last date on a closed day moves the period back and does not shorten it: seven trading
    // days are still expected.
    ASSERT_EQ(m.tradingDays.size(), 7u);
    EXPECT_EQ(m.tradingDays.back(), c.last) << c.option;
  }
}

TEST(Generator, PricesStayWithinDailyLimitsAndChangesFollowCloses) {
  const Market& m = MediumMarket();
  for (const Goods& g : m.goods) {
    if (!IsStockCode(g.code)) continue;
    for (size_t k = 0; k < g.bars.size(); ++k) {
      const double* v = g.bars[k].v;
      for (int i = 0; i < 4; ++i) {
        ASSERT_GT(v[i], 0) << g.code;
        // Prices are doubles, so a whole number of cents is tested with a small tolerance: 10.07 *
        // 100 need not come out as exactly 1007.
        ASSERT_NEAR(v[i] * 100, std::round(v[i] * 100), 1e-6) << g.code << " not in cents";
      }
      // The high may not lie below the open or the close, and the low may not lie above either.
      ASSERT_GE(v[1], std::max(v[0], v[3])) << g.code;
      ASSERT_LE(v[2], std::min(v[0], v[3])) << g.code;
      ASSERT_GT(v[5], 0);
      ASSERT_GT(v[6], 0);
      ASSERT_GT(v[7], 0);
      if (k == 0) continue;
      // The previous close is that of the stock's previous bar, also after a suspension, when that
      // bar is older than the last trading day.
      double prev = g.bars[k - 1].v[3];
      // The limits: +/-10 % of the previous close in whole cents, rounded half up.
      int64_t prevCents = std::llround(prev * 100);
      // Adding 50 before the integer division rounds half up. A close of 10.05 is 1005 cents:
      // 110550 + 50 over 100 gives 1106, so the upper limit is 11.06, and 90450 + 50 over 100
      // gives 905, so the lower one is 9.05.
      double up = (double)((prevCents * 110 + 50) / 100) / 100;
      double down = (double)((prevCents * 90 + 50) / 100) / 100;
      for (int i = 0; i < 4; ++i) {
        ASSERT_LE(v[i], up + 1e-9) << g.code << " " << g.bars[k].date;
        ASSERT_GE(v[i], down - 1e-9) << g.code << " " << g.bars[k].date;
      }
      // The stored change may differ from the exact one by half of a hundredth, which is what
      // rounding to two decimals can cost.
      ASSERT_NEAR(v[4], (v[3] / prev - 1) * 100, 0.005 + 1e-9) << g.code << " " << g.bars[k].date;
    }
  }
}

TEST(Generator, SomeStocksAreSuspendedAndSomeListLate) {
  const Market& m = DefaultMarket();
  const size_t days = m.tradingDays.size();
  size_t gaps = 0, late = 0, absentLastDay = 0;
  for (const Goods& g : m.goods) {
    if (!IsStockCode(g.code)) {
      EXPECT_EQ(g.bars.size(), days) << g.code;  // indices and boards trade every day
      continue;
    }
    ASSERT_FALSE(g.bars.empty()) << g.code;
    // The date of the first bar is taken as the listing day, and possible counts the trading days
    // from there to the end.
    auto first = std::find(m.tradingDays.begin(), m.tradingDays.end(), g.bars.front().date);
    size_t possible = m.tradingDays.end() - first;
    late += first != m.tradingDays.begin();
    // A gap counts only if the stock trades on the last day; one still suspended then goes to
    // absentLastDay. A late stock can also be in one of these two groups, so the sum below may
    // count it twice, which makes the upper bound stricter.
    gaps += g.bars.size() < possible && g.bars.back().date == m.tradingDays.back();
    absentLastDay += g.bars.back().date != m.tradingDays.back();
  }
  EXPECT_GT(gaps, 50u);
  EXPECT_GT(late, 50u);
  EXPECT_GT(absentLastDay, 10u);
  EXPECT_LT(gaps + late + absentLastDay, 1500u);  // most stocks trade every day
}

TEST(Generator, CapitalFlowAndHoldingAccompanyEveryStockBar) {
  const Market& m = MediumMarket();
  size_t records = 0, negativePrivateBuy = 0, negativePrivateSell = 0;
  for (const Goods& g : m.goods) {
    // Holding records belong to indices and boards too, one for each bar, while capital flow below
    // is for stocks alone.
    ASSERT_EQ(g.items.size(), g.bars.size()) << g.code;
    for (size_t k = 0; k < g.bars.size(); ++k) {
      ASSERT_EQ(g.items[k].date, g.bars[k].date);
      ASSERT_EQ(g.items[k].item, 8);
      ASSERT_GE(g.items[k].value, 0);
    }
    if (!IsStockCode(g.code)) {
      EXPECT_TRUE(g.flow.empty()) << g.code;
      continue;
    }
    ASSERT_EQ(g.flow.size(), g.bars.size()) << g.code;
    for (size_t k = 0; k < g.flow.size(); ++k) {
      const int64_t* a = g.flow[k].a;
      ASSERT_EQ(g.flow[k].date, g.bars[k].date);
      // The twelve values are amounts and may not be negative; a negative result can arise only
      // when they are subtracted, as in the counts below.
      for (int i = 0; i < 12; ++i) ASSERT_GE(a[i], 0) << g.code;
      // Buys and sells each add up to the day's amount.
      ASSERT_EQ(a[0] + a[2] + a[4] + a[6], (int64_t)g.bars[k].v[6]) << g.code;
      ASSERT_EQ(a[1] + a[3] + a[5] + a[7], (int64_t)g.bars[k].v[6]) << g.code;
      // Counts the days on which a[8] exceeds a[0] + a[2], so that the difference would be
      // negative. Such days must occur, to give users of the data that case, but on the buy side
      // in fewer than a tenth of the records.
      negativePrivateBuy += a[8] > a[0] + a[2];
      negativePrivateSell += a[9] > a[1] + a[3];
      ++records;
    }
  }
  EXPECT_GT(negativePrivateBuy, 0u);
  EXPECT_GT(negativePrivateSell, 0u);
  EXPECT_LT(negativePrivateBuy, records / 10);
}

// Mean correlation of daily close-to-close returns over stock pairs.
double MeanCorrelation(const std::vector<std::vector<double>>& r, bool sameIndustry,
                       const std::vector<int>& industry) {
  double sum = 0;
  size_t n = 0;
  // j starts after i, so a pair is counted once and no series is paired with itself.
  for (size_t i = 0; i < r.size(); ++i)
    for (size_t j = i + 1; j < r.size(); ++j) {
      // One function serves both groups: with sameIndustry true it passes over pairs from
      // different industries, with false those from the same.
      if ((industry[i] == industry[j]) != sameIndustry) continue;
      double mi = 0, mj = 0;
      // The length of series i is used for j as well, so the series must be equally long and cover
      // the same days; the caller sees to this.
      size_t t = r[i].size();
      for (size_t k = 0; k < t; ++k) mi += r[i][k], mj += r[j][k];
      mi /= t;
      mj /= t;
      double sij = 0, sii = 0, sjj = 0;
      for (size_t k = 0; k < t; ++k) {
        sij += (r[i][k] - mi) * (r[j][k] - mj);
        sii += (r[i][k] - mi) * (r[i][k] - mi);
        sjj += (r[j][k] - mj) * (r[j][k] - mj);
      }
      // The sums need no division by t, as it would cancel out. A series without movement would
      // make the root 0 and the mean NaN.
      sum += sij / std::sqrt(sii * sjj);
      ++n;
    }
  // At least one pair must have passed the filter, or this divides by zero.
  return sum / n;
}

TEST(Generator, ReturnsCorrelateMoreWithinAnIndustryThanAcross) {
  const Market& m = MediumMarket();
  const tessel::Category* boards = mtest::FindCategory(m, "内地股市\\行业板块指数");
  ASSERT_NE(boards, nullptr);
  std::map<std::string, int> industryOf;
  // A board's place in the category serves as its industry number; the numbers are only compared
  // for equality.
  for (size_t b = 0; b < boards->codes.size(); ++b) {
    const tessel::Category* members =
        mtest::FindCategory(m, "Veltra板块\\" + mtest::FindGoods(m, boards->codes[b])->name);
    if (!members) continue;
    for (const std::string& c : members->codes) industryOf[c] = (int)b;
  }
  std::vector<std::vector<double>> returns;
  std::vector<int> industry;
  for (const Goods& g : m.goods) {
    // Stocks with a late listing or a gap are left out: position k must mean the same day in each
    // series, or the correlation would compare different days.
    if (!IsStockCode(g.code) || g.bars.size() != m.tradingDays.size())
      continue;  // full histories only
    std::vector<double> r;
    for (size_t k = 1; k < g.bars.size(); ++k) r.push_back(g.bars[k].v[3] / g.bars[k - 1].v[3] - 1);
    returns.push_back(r);
    // at throws for a stock without a board, where operator[] would quietly put it into industry
    // 0.
    industry.push_back(industryOf.at(g.code));
  }
  // Two thirds of the 600 stocks must have a full history, so that the means rest on enough pairs.
  ASSERT_GT(returns.size(), 400u);
  double within = MeanCorrelation(returns, true, industry);
  double across = MeanCorrelation(returns, false, industry);
  EXPECT_GT(across, 0.1);            // the market factor
  EXPECT_GT(within, across + 0.08);  // the industry factor
  EXPECT_LT(within, 0.8);            // and each stock's own noise
}

TEST(Generator, IndicesFollowTheirMembers) {
  const Market& m = MediumMarket();
  // The Shanghai index's daily return against the mean return of Shanghai stocks.
  const Goods* index = mtest::FindGoods(m, "SHHQ000001");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->name, "上证指数");
  ASSERT_EQ(index->bars.size(), m.tradingDays.size());
  const std::set<std::string> sh = CodesOf(m, "内地股市\\沪市A股");
  size_t agree = 0;
  for (size_t k = 1; k < m.tradingDays.size(); ++k) {
    double indexReturn = index->bars[k].v[3] / index->bars[k - 1].v[3] - 1;
    double sum = 0;
    int n = 0;
    double volume = 0;
    for (const Goods& g : m.goods) {
      if (!sh.count(g.code)) continue;
      // Starting at 1 gives each bar a predecessor. It also leaves the volume of a stock's first
      // bar out of the sum, one reason why the volume check below is an upper bound and not an
      // equality.
      for (size_t j = 1; j < g.bars.size(); ++j)
        if (g.bars[j].date == m.tradingDays[k]) {
          // A return counts only if the stock's previous bar is from the previous trading day;
          // after a suspension it would span several days and not compare with the index's single
          // day. The volume is added either way.
          if (g.bars[j - 1].date == m.tradingDays[k - 1]) {
            sum += g.bars[j].v[3] / g.bars[j - 1].v[3] - 1;
            ++n;
          }
          volume += g.bars[j].v[5];
        }
    }
    // Only the direction is compared, because a plain mean of returns need not equal the index's
    // own return in size.
    agree += (indexReturn > 0) == (sum / n > 0);
    EXPECT_LE(volume, index->bars[k].v[5] + 0.5);  // the index's volume sums its members'
  }
  // With 120 trading days there are 119 returns, and 119 * 8 / 10 is 95 in whole numbers, so the
  // directions must agree on at least 96 days.
  EXPECT_GT(agree, (m.tradingDays.size() - 1) * 8 / 10);
}

}  // namespace
