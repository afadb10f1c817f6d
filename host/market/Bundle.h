// host/market/Bundle.h
// The market bundle: a folder of UTF-8 CSV files (goods.csv, categories.csv, trading_days.csv,
// bars.csv, items.csv, item_values.csv, capital_flow.csv) that the host imports into its store
// and exports from it, and that the Windows host reads directly. Portable C++17, no database.
//
// ReadBundle validates everything before it hands back a market: a refusal names the file, the
// line and the column (1-based, in characters) of the offending field. Only regular files are
// read; names and codes hold no control characters. Bars on days the trading-day list lacks are
// kept: the host's list and its day series are separate answers, and the plug-in is made for
// markets where they disagree. A UTF-8 byte-order mark at the start of a file is skipped (lines
// and columns are counted without it).
// WriteBundle writes the canonical form: goods in market order, categories in market order with
// their entries, bars, item values and capital-flow records per goods in ascending date (item
// values by date, then item), numbers as the shortest text that reads back to the same double, LF
// line ends, fields quoted only where they contain a comma, a quote or a line break. Reading a
// canonical bundle and writing it again gives the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Csv.h"
#include "FileSet.h"
#include "Market.h"
#include "Progress.h"

namespace tessel {

// Reads the bundle in dir. On refusal returns false and sets error; market is then left empty.
bool ReadBundle(const std::string& dir, Market& market, BundleError& error,
                Progress* progress = nullptr);

// Writes market as a canonical bundle into dir (created when missing). The seven files are
// written beside the old ones as a set (FileSet.h): they replace the old ones together once all
// are complete, a failure or a killed process leaves the old bundle whole, and a second writer
// into dir meanwhile is refused. False with a message naming the file on a write failure, or
// dir when another process writes into it. writer: the file writes (null: the system's).
bool WriteBundle(const Market& market, const std::string& dir, std::string& error,
                 Progress* progress = nullptr, FileWriter* writer = nullptr);

// The number of bars that lie on a day market.tradingDays does not hold.
uint64_t BarsOffTradingDays(const Market& market);

// The canonical text of a number: the shortest decimal that reads back to v, in fixed notation
// for 1e-6 <= |v| < 1e21 and zero, in exponent notation otherwise.
void AppendNumber(std::string& out, double v);

// The most bytes one bundle file may hold (the largest market the generator makes needs less
// than half of it); ReadBundle refuses a larger file before reading it.
constexpr uint64_t kMaxBundleFileBytes = uint64_t{4} << 30;

// The seven file names, in the order ReadBundle reads them.
extern const char* const kBundleFiles[7];

}  // namespace tessel
