// host/cli/ExportDriver.cpp
// The export dialog operated as a person would, through its controls.
#include "cli/ExportDriver.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "DialogDriver.h"
#include "HostPaths.h"
#include "HostRun.h"
#include "cli/CommandDriver.h"
#include "cli/RunDiagnosis.h"
#include "resource.h"
#include "services/TextCodec.h"

namespace tessel {

int RunExportDialog(HostRun& run, const ExportOptions& options, std::ostream& out,
                    std::ostream& err) {
  CommandDriver driver(run, err);
  HostUi& ui = driver.Ui();
  const std::string failurePrefix = Utf8ToGbk("导出失败：");

  uint32_t date = 0;
  HWND dialog = driver.Open(kCommandDataExport, "数据导出", "Brisen数据输出", IDC_OUT_DATE,
                            options.date, &date);
  if (!dialog) return 1;
  if (options.date != 0 && date != options.date)
    err << "date " << options.date << " is not a trading day: the dialog chose " << date << "\n";
  else
    err << "date " << date << "\n";

  if (!options.folder.empty()) {
    std::string folder;
    try {
      folder = PathFromCommandLine(options.folder);
    } catch (const std::exception&) {
      err << "tessel-host: export: the folder name cannot be written in the plug-in's code page\n";
      return 2;
    }
    // The system's folder browser may still be filling its tree when it is answered and then
    // give another folder; like a person, look at the path box and choose again.
    int attempt = 0;
    do {
      ui.SetFolderAnswer(folder);
      ClickButton(dialog, IDC_OUT_CHOOSE);
      driver.PumpAndPrintNotes();
      ui.SetFolderAnswer(std::string());
    } while (ControlText(dialog, IDC_OUT_PATH) != folder && ++attempt < 3);
    if (ControlText(dialog, IDC_OUT_PATH) != folder) {
      err << "tessel-host: the dialog did not take the folder " << options.folder << "\n";
      return 1;
    }
  }
  // The folder the files go to, as the path box shows it; a chosen folder lacks the separator.
  std::string folder = ControlText(dialog, IDC_OUT_PATH);
  if (!folder.empty() && folder.back() != TDV_PATH_SEP) folder += TDV_PATH_SEP;

  // File names as the plug-in makes them: folder, date, "_", name. Without trading days the
  // plug-in writes under date 0 whatever the date box shows.
  auto fileNames = [&](uint32_t d) {
    return std::vector<std::string>{folder + std::to_string(d) + "_OutPutFile_Board.txt",
                                    folder + std::to_string(d) + "_OutPutFile_Stock.txt"};
  };
  std::vector<std::string> files = fileNames(date);
  const std::vector<std::string> dateZeroFiles = fileNames(0);
  const FileStamp before[2] = {Stamp(files[0]), Stamp(files[1])};
  const FileStamp beforeZero[2] = {Stamp(dateZeroFiles[0]), Stamp(dateZeroFiles[1])};

  // The export looks up capital flow on the dialog's date snapped to a trading day: the latest
  // at or before it, or the first when it lies before all. So no lookup is of a date before the
  // latest trading day at or before the date, nor, without one, before the date itself.
  uint32_t latest = 0;
  for (uint32_t day : run.MarketData().tradingDays)
    if (day <= date) latest = std::max(latest, day);
  run.Services().SetFlowDatesFrom(latest != 0 ? latest : date);

  ClickButton(dialog, IDOK);
  // The press shows the running state at once: the idle controls go.
  if (IsControlShown(dialog, IDOK)) {
    err << "tessel-host: the export did not start\n";
    return 1;
  }
  auto idle = [&] {
    return IsControlShown(dialog, IDOK) && !IsControlShown(dialog, IDC_OUT_PROGRESS);
  };
  if (!driver.WaitForRun(dialog, "数据导出", IDC_OUT_PROGRESS, IDC_OUT_STATUS, idle)) return 1;

  // The dialog names the files it could not create or finish on its status line.
  std::string status = ControlText(dialog, IDC_OUT_STATUS);
  std::vector<std::string> failedFiles;
  if (status.compare(0, failurePrefix.size(), failurePrefix) == 0) {
    std::string rest = status.substr(failurePrefix.size());
    for (size_t at = 0; at <= rest.size();) {
      size_t next = rest.find("; ", at);
      std::string file = rest.substr(at, next == std::string::npos ? std::string::npos : next - at);
      if (!file.empty()) failedFiles.push_back(file);
      if (next == std::string::npos) break;
      at = next + 2;
    }
  }
  // The files went under date 0 when neither was written under the date and either under 0.
  bool underDate = false, underZero = false;
  for (int k = 0; k < 2; ++k) {
    auto named = [&](const std::string& f) {
      return std::find(failedFiles.begin(), failedFiles.end(), f) != failedFiles.end();
    };
    underDate = underDate || named(files[k]) || Stamp(files[k]).WrittenSince(before[k]);
    underZero =
        underZero || named(dateZeroFiles[k]) || Stamp(dateZeroFiles[k]).WrittenSince(beforeZero[k]);
  }
  if (date != 0 && !underDate && underZero) {
    files = dateZeroFiles;
    err << "note: the market has no trading days: the plug-in wrote its files under date 0\n";
  }
  const FileStamp* stamps = files == dateZeroFiles ? beforeZero : before;
  // Why the files hold nothing, when they do (the stock file's lines follow three header lines).
  if (failedFiles.empty()) {
    const bool boardWritten = Stamp(files[0]).WrittenSince(stamps[0]);
    bool stockEmpty = false;
    // fopen takes the code page's bytes as they are on Windows too.
    if (Stamp(files[1]).WrittenSince(stamps[1])) {
      if (std::FILE* f = std::fopen(files[1].c_str(), "rb")) {
        int lines = 0, c;
        while (lines < 4 && (c = std::fgetc(f)) != EOF) lines += c == '\n';
        std::fclose(f);
        stockEmpty = lines <= 3;
      }
    }
    ExplainExport(run.MarketData(), run.Records(), date, boardWritten, stockEmpty, err);
  }

  int failed = 0;
  for (const std::string& file : failedFiles) {
    err << "tessel-host: the export could not write " << PathForTerminal(file) << "\n";
    ++failed;
  }
  for (int k = 0; k < 2; ++k) {
    const std::string& file = files[k];
    if (std::find(failedFiles.begin(), failedFiles.end(), file) != failedFiles.end()) continue;
    FileStamp after = Stamp(file);
    if (after.WrittenSince(stamps[k])) {
      out << PathForTerminal(file) << "\n";
    } else if (failedFiles.empty()) {
      // Not attempted: the board file needs the three index goods in the market.
      err << "note: the plug-in wrote no " << PathForTerminal(file) << "\n";
    }
  }
  out.flush();
  return failed ? 1 : 0;
}

}  // namespace tessel
