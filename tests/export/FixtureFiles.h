// tests/export/FixtureFiles.h: the export files of the fixture market, byte for byte as written
// out by hand (UTF-8 here; GbkLines turns them into the file's code page 936 lines).
#pragma once

#include <iterator>
#include <string>
#include <vector>

namespace tdvtest {

// Builds the text that the export tests expect, as UTF-8 lines without line ends. BoardFile and
// StockFile put the fixed title, blank and column rows around the data lines a test passes in, so
// the test decides which rows appear and in what order. The data lines hold values worked out from
// FixtureMarket for 20240105, so a changed number there needs the matching change here.
inline const std::string kBoardHead[] = {
    "沪深两市收盘状况：,,,,,,,,,,,,,,,",
    "",
    "市场,日期,开,高,低,收,涨跌幅,成交额,成交量,主力买入额,主力卖出额,私募买入额,私募卖出额,"
    "散户买入额,散户卖出额,主力持仓,散户敢死队买入额,散户敢死队卖出额",
};
inline const std::string kBoardMiddle[] = {
    "",
    "所有行业板块买卖情况：,,,,,,,,,,,,,,,,,,",
    "",
    "日期,代码,名称,主力买入额,主力卖出额,私募买入额,私募卖出额,散户买入额,散户卖出额,开盘价,"
    "收盘价,最高价,最低价,涨跌幅,成交额,成交量,流通盘,流通市值,主力持仓,散户敢死队买入额,"
    "散户敢死队卖出额",
};
inline const std::string kStockHead[] = {
    "所有个股买卖情况：,,,,,,,,,,,,,,,,,,",
    "",
    "日期,股票代码,股票名称,主力买入额,主力卖出额,私募买入额,私募卖出额,散户买入额,散户卖出额,"
    "开盘价,收盘价,最高价,最低价,涨跌幅,成交额,成交量,流通盘,流通市值,主力持仓,"
    "散户敢死队买入额,散户敢死队卖出额",
};

// Turnover is summed over stocks 600000 and 600001, not read from the index bar: 132000.50 + 5250
// = 137250.50 and 12345 + 1000 = 13345.
inline const char kLineSH[] =
    "沪市,20240105,3000.50,3010.25,2990.75,3005.00,0.50,137250.50,13345,9007199254740996.00,"
    "300.00,-5.00,-200.00,4000.00,6000.00,123.25,7.00,8.00";
inline const char kLineSZZ[] =
    "深综,20240105,2000.00,2010.00,1990.00,2005.50,-0.25,0.00,0,0.00,0.00,0.00,0.00,0.00,0.00,"
    "0.00,0.00,0.00";
// Flows, turnover and market value add up members 600000 and 000001, for example 10750000 +
// 37000000 = 47750000. Prices, float shares and holding are the board's own.
inline const char kLineBank[] =
    "20240105,SHHQ880001,银行,9007199254744996.00,6300.00,3495.00,5200.00,4040.00,6060.00,"
    "1000.00,1005.00,1010.00,990.00,0.50,132000.50,12345.00,3000000.00,47750000.00,77.25,6.00,"
    "10.00";
inline const char kLineEstate[] =
    "20240105,SHHQ880002,地产,0.00,0.00,0.00,0.00,0.00,0.00,500.00,502.50,505.00,495.00,-0.50,"
    "0.00,0.00,1500000.00,0.00,0.00,0.00,0.00";
inline const char kLineBroker[] =
    "20240105,SHHQ880003,券商,0.00,0.00,0.00,0.00,0.00,0.00,0.00,800.25,0.00,0.00,0.00,0.00,0.00,"
    "2500000.00,10500000.00,9.50,0.00,0.00";
// Main buying is (2^53 + 1) + 2, which rounds to 2^53 + 4 as a double. Private buying takes 2^53 +
// 8 from the exact sum and leaves -5.
inline const char kLineS1[] =
    "20240105,SHHQ600000,浦发银行,9007199254740996.00,300.00,-5.00,-200.00,4000.00,6000.00,10.50,"
    "10.75,11.00,10.25,2.50,132000.50,12345.00,1000000.00,10750000.00,55.50,7.00,8.00";
// The comma in the name is not quoted, so this row splits into 22 fields under 21 headings.
inline const char kLineS2[] =
    "20240105,SHHQ600001,甲,乙股份,0.00,0.00,0.00,0.00,0.00,0.00,5.00,5.25,5.50,4.75,-1.50,"
    "5250.00,1000.00,2000000.00,10500000.00,0.00,0.00,0.00";
// Close, float shares and holding date from 20240104 (9.25 * 4000000 = 37000000), while the flows
// come from the 20240105 record.
inline const char kLineS3[] =
    "20240105,SZHQ000001,平安银行,4000.00,6000.00,3500.00,5400.00,40.00,60.00,0.00,9.25,0.00,0.00,"
    "0.00,0.00,0.00,4000000.00,37000000.00,11.75,-1.00,2.00";

// Empty lists still give both titles and both column rows.
inline std::vector<std::string> BoardFile(std::vector<std::string> indexLines,
                                          std::vector<std::string> boardLines) {
  std::vector<std::string> all(std::begin(kBoardHead), std::end(kBoardHead));
  all.insert(all.end(), indexLines.begin(), indexLines.end());
  all.insert(all.end(), std::begin(kBoardMiddle), std::end(kBoardMiddle));
  all.insert(all.end(), boardLines.begin(), boardLines.end());
  return all;
}

inline std::vector<std::string> StockFile(std::vector<std::string> lines) {
  std::vector<std::string> all(std::begin(kStockHead), std::end(kStockHead));
  all.insert(all.end(), lines.begin(), lines.end());
  return all;
}

}  // namespace tdvtest
