// host/cli/AnalysisDriver.h
// `tessel-host analysis`: the analysis command's dialog run as a person would: scope and code
// set, "计算" pressed, the list printed, saved through the save-file dialog and written as a
// report when asked.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace tessel {

class HostRun;

struct AnalysisOptions {
  uint32_t date = 0;       // 0: the dialog's own date (the latest trading day)
  bool single = false;     // "个股" instead of "全部"
  std::string code;        // as typed (UTF-8)
  std::string savePath;    // empty: do not save
  std::string reportPath;  // UTF-8; empty: no report
};

// Exit status 0 done, 1 the run reported a failure.
int RunAnalysisDialog(HostRun& run, const AnalysisOptions& options, std::ostream& out,
                      std::ostream& err);

}  // namespace tessel
