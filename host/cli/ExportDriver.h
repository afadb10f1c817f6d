// host/cli/ExportDriver.h
// `tessel-host export`: the export command's dialog run as a person would: the date set, the
// folder chosen in the folder browser, the run waited out and its files named.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace tessel {

class HostRun;

struct ExportOptions {
  uint32_t date = 0;   // 0: the dialog's own date
  std::string folder;  // empty: the plug-in's default folder
};

// Exit status 0 done, 1 the run reported a failure.
int RunExportDialog(HostRun& run, const ExportOptions& options, std::ostream& out,
                    std::ostream& err);

}  // namespace tessel
