// host/report/ReportAssets.cpp
#include "report/ReportAssets.h"

#include <cstddef>

#include "report/ReportText.h"

// Wraps byte arrays linked into the host as script and style texts, each paired with a policy
// source made from its hash. The style and the page's own script are handed out as they are, while
// the chart library exists only under its build macro and is checked before use; otherwise the
// loader returns false with a reason.
extern const unsigned char g_report_css[];
extern const size_t g_report_cssSize;
extern const char g_report_cssSha256[];
extern const unsigned char g_report_js[];
extern const size_t g_report_jsSize;
extern const char g_report_jsSha256[];
#if defined(TESSEL_REPORT_CHART_JS)
extern const unsigned char g_chart_js[];
extern const size_t g_chart_jsSize;
extern const char g_chart_jsSha256[];
#endif

namespace tessel {

namespace {

std::string Bytes(const unsigned char* bytes, size_t size) {
  return std::string(reinterpret_cast<const char*>(bytes), size);
}

}  // namespace

ReportScript ReportStyle() {
  return {Bytes(g_report_css, g_report_cssSize), ScriptHashSource(g_report_cssSha256)};
}

ReportScript ReportPageScript() {
  return {Bytes(g_report_js, g_report_jsSize), ScriptHashSource(g_report_jsSha256)};
}

bool LoadChartLibrary(ReportScript& script, std::string& why) {
#if defined(TESSEL_REPORT_CHART_JS)
  script = {Bytes(g_chart_js, g_chart_jsSize), ScriptHashSource(g_chart_jsSha256)};
  // Inside <script> the text must not end the element early.
  std::string lower = script.text;
  // Lowering a copy makes the search below catch any letter case, while script.text keeps the
  // exact bytes its hash covers.
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (script.text.empty() || lower.find("</script") != std::string::npos ||
      lower.find("<!--") != std::string::npos) {
    // Drops the hash together with the text, so a refused library leaves nothing half set.
    script = ReportScript();
    why = std::string("the chart library built in from ") + TESSEL_REPORT_CHART_JS +
          " cannot stand inside a page's script";
    return false;
  }
  return true;
#elif defined(_WIN32)
  script = ReportScript();
  why = "the Windows build carries no chart library";
  return false;
#else
  script = ReportScript();
  why =
      "this build has no chart library (the Debian package libjs-chart.js was not installed "
      "when it was built)";
  return false;
#endif
}

}  // namespace tessel
