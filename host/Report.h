// host/Report.h
// `tessel-host analysis --report FILE.html`: one self-contained HTML page (UTF-8) built from
// what the analysis dialog shows (its list's cells, code page 936) and from the host's own
// market (the closes of the charted stocks, found by the names in the cells). The charts are
// drawn in the browser by the system's charting library, inlined into the page; without it the
// page has the tables only. Everything on the host's user-interface thread, after the run.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace tessel {

class HostServices;
struct ListContents;

// What the report tells about the run besides the list.
struct ReportRun {
  uint32_t date = 0;    // the dialog's date, yyyymmdd
  bool single = false;  // "个股" instead of "全部"
  std::string code;     // the code typed into the dialog, in the host's form (UTF-8)
  double seconds = 0;   // from the press of "计算" to the result
};

// The charting library's script, read from its installed file. False with why set when this
// build found no library or the file cannot be read or inlined.
bool LoadChartLibrary(std::string& script, std::string& why);

// The page. chartLibrary is the library's script, or empty for a page with tables only (it then
// says why: noCharts).
std::string BuildAnalysisReport(const ReportRun& run, const ListContents& list,
                                HostServices& services, const std::string& chartLibrary,
                                const std::string& noCharts);

// Writes bytes as the file path (UTF-8, as the command line gives it) completely or not at all:
// a temporary file in the same folder, renamed over the target once complete. False with error.
bool WriteFileWhole(const std::string& path, const std::string& bytes, std::string& error);

// The whole report for the driver: says on err where it went, why it has no charts, or why it
// could not be written (then false).
bool WriteAnalysisReport(const std::string& path, const ReportRun& run, const ListContents& list,
                         HostServices& services, std::ostream& err);

}  // namespace tessel
