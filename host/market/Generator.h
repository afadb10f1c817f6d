// host/market/Generator.h
// The default market: a deterministic synthetic Shanghai and Shenzhen A-share market for a host
// that has no real one. Same options, same market, on every machine (integer and IEEE
// arithmetic only, no library transcendental functions, no unordered iteration).
//
// What it makes, for N stocks and D trading days:
// - stocks SHHQ6xxxxx, SZHQ00xxxx and SZHQ30xxxx (about 45/29/26 %; beyond about 17,000
//   stocks the Shenzhen and 688 ranges are full and the rest are SHHQ6xxxxx), with Chinese names (a
//   few contain a comma, a few carry "ST"/"*ST"); each belongs to one of 30 industries;
// - the index goods SHHQ000001 (Shanghai stocks), SZHQ399001 (the 500 largest Shenzhen stocks)
//   and SZHQ399106 (all Shenzhen stocks) and one board goods per industry, SHHQ880301 onwards,
//   each with its own bars built from its members' cap-weighted returns, summed volume, amount
//   and float shares;
// - daily stock returns = beta * market factor + gamma * industry factor + own noise, closes
//   rounded to cents and held within +/-10 % of the previous close (open, high and low too);
//   item 4 is the percentage change of the close; volumes in shares, amounts in yuan;
// - some stocks are suspended for a spell (no bar on those days), a few until the last day,
//   and some list during the period (bars start late);
// - the extra item "主力持仓" (item 8) on every bar, and one capital-flow record per stock bar
//   (main-force, retail and "dare-to-die" amounts in yuan; a266 or a286 sometimes exceeds the
//   main-force amount, so that figures 3 and 4 come out negative);
// - the categories "内地股市\沪深A股", "内地股市\沪市A股", "内地股市\深市A股",
//   "内地股市\行业板块指数" (the boards), "Veltra板块\深成40" (the 40 largest Shenzhen stocks)
//   and "Veltra板块\<industry>" per industry with members (an industry without members, only
//   possible in very small markets, has no category);
// - trading days: the weekdays up to the last date minus fixed holidays (1 January, the spring
//   festival week, 4-6 April, 1-5 May, 1-7 October), ascending.
#pragma once

#include <cstdint>
#include <vector>

#include "Market.h"
#include "Progress.h"

namespace tessel {

constexpr int kDefaultStocks = 5300;
constexpr int kDefaultDays = 250;
constexpr uint64_t kDefaultSeed = 20240601;
// The default market ends on the last trading day on or before this date (a Friday).
constexpr uint32_t kDefaultLastDateBound = 20261218;
constexpr int kMaxStocks = 50000;
constexpr int kMaxDays = 5000;
// stocks x days at most (50,000 stocks over 250 days): the generated market is held in memory,
// about 200 bytes a stock-day, so about 2.5 GB at the most; the default market is 1.3 million.
constexpr int64_t kMaxStockDays = 12500000;
constexpr int kMainHoldingItem = 8;

struct GeneratorOptions {
  int stocks = kDefaultStocks;
  int days = kDefaultDays;
  uint64_t seed = kDefaultSeed;
  uint32_t lastDate =
      kDefaultLastDateBound;  // the last trading day on or before it ends the market
};

// True for the generator's fixed holidays.
bool IsHoliday(uint32_t date);
bool IsTradingDay(uint32_t date);

// The last trading day on or before date (date itself when it is one).
uint32_t TradingDayOnOrBefore(uint32_t date);

// The `days` trading days ending on TradingDayOnOrBefore(lastDate), ascending. Fewer when the
// calendar runs out before year 1000.
std::vector<uint32_t> TradingCalendar(uint32_t lastDate, int days);

// Options must be in range: 1 <= stocks <= kMaxStocks, 1 <= days <= kMaxDays,
// stocks * days <= kMaxStockDays, lastDate valid.
Market GenerateMarket(const GeneratorOptions& options, Progress* progress = nullptr);

}  // namespace tessel
