// host/report/ReportPage.h
// The report page's HTML from what the model found: the run, how to read the numbers, the shape
// of the pairwise phase, the strongest pairs by board, per horizon the charted pairs, the
// combined row, the searchable table and the dialog's list as it stands.
#pragma once

#include <string>

#include "DialogDriver.h"
#include "report/ReportAssets.h"
#include "report/ReportModel.h"

namespace tessel {

struct ReportRun;

// chart: the charting library, or null for a page without charts (noCharts then says why).
std::string ReportPage(const ReportRun& run, const ListContents& list, const ReportModel& model,
                       const ReportScript* chart, const std::string& noCharts);

// Why the two stocks' 30 bars are not the same days (UTF-8), or empty when they are.
std::string WindowGap(const StockWindow& a, const StockWindow& b);

}  // namespace tessel
