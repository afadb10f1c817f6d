// host/report/Report.cpp
#include "report/Report.h"

#include "WholeFile.h"
#include "report/ReportModel.h"
#include "report/ReportPage.h"

namespace tessel {

// Turns a finished run into a page in two steps, a model recomputed from the services and the HTML
// rendered from it, and writes the result to a path, with the outcome told on err.
std::string BuildAnalysisReport(const ReportRun& run, const ListContents& list,
                                HostServices& services, const ReportScript* chartLibrary,
                                const std::string& noCharts) {
  const ReportModel model(services, run.date, run.single, run.code, list);
  return ReportPage(run, list, model, chartLibrary, noCharts);
}

bool WriteAnalysisReport(const std::string& path, const ReportRun& run, const ListContents& list,
                         HostServices& services, std::ostream& err) {
  ReportScript library;
  std::string why;
  const bool charts = LoadChartLibrary(library, why);
  // A missing library is no failure: the page is then built with a null library, and why doubles
  // as the reason it prints.
  if (!charts) err << "report: " << why << ": tables only\n";
  std::string page, error;
  try {
    page = BuildAnalysisReport(run, list, services, charts ? &library : nullptr, why);
  } catch (const std::exception& e) {
    err << "tessel-host: the report could not be built: " << e.what() << "\n";
    return false;
  }
  if (!WriteFileWhole(path, page, error)) {
    err << "tessel-host: the report could not be written: " << error << "\n";
    return false;
  }
  err << "report " << path << "\n";
  return true;
}

}  // namespace tessel
