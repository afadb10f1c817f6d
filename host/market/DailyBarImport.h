// host/market/DailyBarImport.h
// Daily bars as data libraries and terminals' export menus write them, into the host's market:
// one stock's bars per file or a long table with a code column, columns found by their English
// or Chinese header names, codes in every usual form (CodeForms.h), names and industries from a
// names file. What the files do not give is derived (the change from consecutive closes, the
// trading days, the A-share categories, one board per industry) and said in the summary.
// docs/market-data.md describes the forms for users.
#pragma once

#include <string>
#include <vector>

#include "Bundle.h"
#include "ForeignTable.h"
#include "Market.h"
#include "Progress.h"

namespace tessel {

struct DailyBarOptions {
  std::vector<std::string> paths;  // files, or folders whose .csv, .txt and .tsv files are read
  std::string namesFile;           // code, name and optional industry; empty: none
  TextEncoding encoding = TextEncoding::kAuto;
  bool volumeInLots = false;       // volumes are multiplied by 100
  bool amountInThousands = false;  // amounts are multiplied by 1000
  bool skipBadRows = false;        // skip malformed rows instead of refusing the import
};

// Reads the files of options and builds the market to store: the imported market alone, or,
// with base, base merged with it (MergeMarket). summary gets the lines that tell the user what
// was read, derived and skipped. False with error (file:line:column) on a refusal; result is
// then left empty.
bool ImportDailyBars(const DailyBarOptions& options, const Market* base, Market& result,
                     std::vector<std::string>& summary, BundleError& error,
                     Progress* progress = nullptr);

// Adds add to base: new goods are appended, a goods' bars, capital-flow records and item values
// on a date it already has are replaced and the others kept, a name is taken unless it is just
// the code, category entries not yet listed are appended, new items and trading days are added.
// False with error when an item number means another item in base; base is then unchanged.
bool MergeMarket(Market& base, const Market& add, std::string& error);

// What the plug-in's export will find in market, one line each: the index and board file's
// three index codes, the boards' bars, the stock file's capital-flow records.
std::vector<std::string> ExportOutlook(const Market& market);

}  // namespace tessel
