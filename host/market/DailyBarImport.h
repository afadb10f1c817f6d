// host/market/DailyBarImport.h
// Daily bars as data libraries and terminals' export menus write them, into the host's market:
// one stock's bars per file or a long table with a code column, columns found by their English
// or Chinese header names (or given for files without a usable header), codes in every usual
// form (CodeForms.h), names and industries from a names file. What the files do not give is
// derived (the change from consecutive closes, the trading days, the A-share categories, one
// board per industry) and said in the summary. docs/market-data.md describes the forms for users.
#pragma once

#include <string>
#include <vector>

#include "Bundle.h"
#include "ForeignTable.h"
#include "Market.h"
#include "Progress.h"

namespace tessel {

// How the files of one PATH are read.
struct DailyBarPathOptions {
  bool volumeInLots = false;       // volumes are multiplied by 100
  bool amountInThousands = false;  // amounts are multiplied by 1000
  // The files' columns in order when they have no usable header (every line is data): header
  // names as the files would spell them, or "-" for a column to ignore. Empty: a header line.
  std::vector<std::string> columns;
};

struct DailyBarOptions {
  std::vector<std::string> paths;  // files, or folders whose .csv, .txt and .tsv files are read
  // For each of paths, how it is read; when shorter, the others take the fields below.
  std::vector<DailyBarPathOptions> pathOptions;
  std::string namesFile;  // code, name and optional industry; empty: none
  TextEncoding encoding = TextEncoding::kAuto;
  bool volumeInLots = false;
  bool amountInThousands = false;
  bool skipBadRows = false;  // skip malformed rows instead of refusing the import
};

// Checks a --columns list ("date,open,high,low,close,volume,amount"): every name a header name
// the import knows, or "-"; date and the four prices present once. False with why set.
bool ParseColumnList(const std::string& text, std::vector<std::string>& columns, std::string& why);

// Reads the files of options and builds the market to store: the imported market alone, or,
// with base, base merged with it (MergeMarket, MarketMerge.h), the changes that depend on a
// replaced or added bar derived again. summary gets the lines that tell the user what was read,
// derived and skipped. False with error (file:line:column) on a refusal, among them an import or a
// file of bars that yields no bar; result is then left empty.
bool ImportDailyBars(const DailyBarOptions& options, const Market* base, Market& result,
                     std::vector<std::string>& summary, BundleError& error,
                     Progress* progress = nullptr);

}  // namespace tessel
