// host/report/ReportAssets.h
// The style and scripts of the report page, embedded into the host when it is built
// (host/report/report.css, report.js and, where the build found it, the system's charting
// library), each script with its hash for the page's content security policy.
#pragma once

#include <string>

namespace tessel {

struct ReportScript {
  std::string text;    // the element's content exactly as the hash covers it
  std::string source;  // 'sha256-...' for the policy's script-src (or style-src)
};

// The page's style sheet (source: for style-src).
ReportScript ReportStyle();

// The page's own script: search, sorting, the CSV download and the charts.
ReportScript ReportPageScript();

// The charting library's script. False with why set when this build embedded none or its text
// cannot stand inside a page's script element.
bool LoadChartLibrary(ReportScript& script, std::string& why);

}  // namespace tessel
