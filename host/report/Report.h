// host/report/Report.h
// `tessel-host analysis --report FILE.html`: one self-contained HTML page (UTF-8) of an analysis
// the dialog has just shown. The host runs the analysis again with the engine library over the
// same market to know which goods each cell of the dialog's list stands for (host/report/:
// the model, the page, its style and scripts); the charts are drawn in the browser by the
// charting library built into the host, where the build had one. Everything on the host's
// user-interface thread, after the run.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "DialogDriver.h"
#include "report/ReportAssets.h"

namespace tessel {

class HostServices;

// What the report tells about the run besides the list.
struct ReportRun {
  uint32_t date = 0;        // the dialog's date, yyyymmdd
  bool single = false;      // "个股" instead of "全部"
  std::string code;         // the code typed into the dialog, in the host's form (UTF-8)
  double seconds = 0;       // from the press of "计算" to the result
  std::string emptyReason;  // the notes the command line printed for an empty list (UTF-8)
};

// The page. chartLibrary: the charting library, or null for a page with tables only (noCharts
// then says why).
std::string BuildAnalysisReport(const ReportRun& run, const ListContents& list,
                                HostServices& services, const ReportScript* chartLibrary,
                                const std::string& noCharts);

// The whole report for the driver: says on err where it went, why it has no charts, or why it
// could not be written (then false).
bool WriteAnalysisReport(const std::string& path, const ReportRun& run, const ListContents& list,
                         HostServices& services, std::ostream& err);

}  // namespace tessel
