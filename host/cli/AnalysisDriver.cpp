// host/cli/AnalysisDriver.cpp
// The analysis dialog operated as a person would, through its controls.
#include "cli/AnalysisDriver.h"

#include <chrono>
#include <sstream>

#include "DialogDriver.h"
#include "HostPaths.h"
#include "HostRun.h"
#include "cli/CommandDriver.h"
#include "cli/RunDiagnosis.h"
#include "report/Report.h"
#include "report/ReportModel.h"
#include "resource.h"
#include "services/TextCodec.h"
#include "util/Gbk.h"

namespace tessel {

namespace {

// The file the save-file dialog ends up with: the dialog adds the default extension to a name
// without one. Scanned byte by byte, so it serves the code page 936 form on Windows too, where a
// trail byte can equal the backslash.
std::string SavedFileName(const std::string& path) {
  size_t dot = std::string::npos;  // a dot in the last name
  for (size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
#if defined(_WIN32)
    if (tdv::GbkCharSize(path.data(), path.size(), i) == 2) {
      ++i;
      continue;
    }
#endif
    if (c == '/' || c == '\\')
      dot = std::string::npos;
    else if (c == '.')
      dot = i;
  }
  return dot != std::string::npos ? path : path + ".xls";
}

void PrintList(const ListContents& list, std::ostream& out) {
  auto line = [&](const std::vector<std::string>& cells) {
    for (size_t c = 0; c < cells.size(); ++c) {
      if (c) out << '\t';
      out << GbkToUtf8Lossy(cells[c]);
    }
    out << '\n';
  };
  line(list.columns);
  for (const auto& row : list.rows) line(row);
  out.flush();
}

}  // namespace

int RunAnalysisDialog(HostRun& run, const AnalysisOptions& options, std::ostream& out,
                      std::ostream& err) {
  CommandDriver driver(run, err);
  HostUi& ui = driver.Ui();
  const std::string computeText = Utf8ToGbk("计算");

  uint32_t shown = 0;
  HWND dialog =
      driver.Open(kCommandDataAnalysis, "数据分析", "数据分析", IDC_DATE, options.date, &shown);
  if (!dialog) return 1;
  if (options.date != 0 && shown != options.date)
    err << "date " << options.date << " is after the latest trading day: the dialog chose " << shown
        << "\n";
  else
    err << "date " << shown << "\n";

  const std::string scope = Utf8ToGbk(options.single ? "个股" : "全部");
  if (!SelectComboEntry(dialog, IDC_SCOPE, scope)) {
    err << "tessel-host: the scope box has no entry \"" << (options.single ? "个股" : "全部")
        << "\"\n";
    return 1;
  }
  std::string code = options.code;  // the host's code once resolved
  if (!options.code.empty()) {
    // 600000, 600000.SH or sh600000 typed as the host's code; the command line made sure the
    // code has a code page 936 form.
    if (!ResolveTypedCode(run.MarketData(), code, err)) return 2;
    SetControlText(dialog, IDC_STOCK_CODE, Utf8ToGbk(code));
  }
  ui.PumpPending();

  int boxesBefore = ui.MessageBoxCount();
  const auto pressed = std::chrono::steady_clock::now();
  ClickButton(dialog, IDC_COMPUTE);
  // The press starts the worker at once and turns the button into "取消".
  if (ControlText(dialog, IDC_COMPUTE) == computeText) {
    err << "tessel-host: the analysis did not start\n";
    return 1;
  }

  auto idle = [&] {
    return ControlText(dialog, IDC_COMPUTE) == computeText &&
           IsControlEnabled(dialog, IDC_COMPUTE) && !IsControlShown(dialog, IDC_PROGRESS);
  };
  std::chrono::steady_clock::time_point ended;
  if (!driver.WaitForRun(dialog, "数据分析", IDC_PROGRESS, IDC_STATUS, idle, &ended)) return 1;
  const std::chrono::duration<double> took = ended - pressed;

  // A message box of the run is a failure of the command; the list the dialog shows then (its
  // empty layout) is still printed and saved, as the user would see and save it.
  const bool failed = ui.MessageBoxCount() != boxesBefore;
  if (failed) err << "tessel-host: the analysis reported a failure\n";
  const int boxesAfterRun = ui.MessageBoxCount();
  ListContents list = ReadList(dialog, IDC_LIST_RESULT);
  PrintList(list, out);
  err << list.rows.size() << " result rows\n";
  std::ostringstream why;  // also for the report's empty page
  if (!failed && !options.single && list.rows.size() < kHorizonCount * kRelativeListMax / 2) {
    // The whole-market layout left a horizon out (its lists not both full): how many each
    // kept, from the host's own run of the engine.
    ReportModel model(run.Services(), shown, false, code, list);
    size_t kept[kHorizonCount][2];
    for (int h = 0; h < kHorizonCount; ++h) {
      kept[h][0] = model.Kept(h, true);
      kept[h][1] = model.Kept(h, false);
    }
    if (list.rows.empty())
      ExplainEmptyAnalysis(run.MarketData(), run.Records(), shown, why, kept, kRelativeListMax);
    else
      ExplainHorizonsLeftOut(kept, kRelativeListMax, why);
  } else if (list.rows.empty() && !failed) {
    ExplainEmptyAnalysis(run.MarketData(), run.Records(), shown, why);
  }
  err << why.str();
  // Before "导出", which fills the list anew.
  bool reportFailed = false;
  if (!options.reportPath.empty()) {
    ReportRun report{shown, options.single, code, took.count(), why.str()};
    reportFailed = !WriteAnalysisReport(options.reportPath, report, list, run.Services(), err);
  }

  if (!options.savePath.empty()) {
    // savedPath is how the file system knows the file; saved names it on the terminal.
    const std::string savedPath = SavedFileName(PathFromCommandLine(options.savePath));
    const std::string saved = PathForTerminal(savedPath);
    FileStamp before = Stamp(savedPath);
    int asked = ui.SaveFileAsked();
    // The save-file dialog is answered with the path as the plug-in's file system takes it.
    ui.SetSaveFileAnswer(PathFromCommandLine(options.savePath));
    ClickButton(dialog, IDC_EXPORT);
    driver.PumpAndPrintNotes();
    ui.SetSaveFileAnswer(std::string());
    FileStamp after = Stamp(savedPath);
    if (ui.SaveFileAsked() == asked) {
      err << "tessel-host: \"导出\" did not ask for a file\n";
      return 1;
    }
    if (!after.WrittenSince(before)) {
      err << "tessel-host: the list could not be saved as " << saved << "\n";
      return 1;
    }
    if (ui.MessageBoxCount() != boxesAfterRun) return 1;
    err << "saved " << saved << "\n";
  }
  return failed || reportFailed ? 1 : 0;
}

}  // namespace tessel
