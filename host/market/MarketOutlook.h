// host/market/MarketOutlook.h
// What the plug-in's commands will find in an imported market, for the import's summary.
#pragma once

#include <string>
#include <vector>

#include "Market.h"

namespace tessel {

// What the plug-in's export will find in market, one line each: the index and board file's
// three index codes, the boards' bars, the stock file's capital-flow records.
std::vector<std::string> ExportOutlook(const Market& market);

}  // namespace tessel
