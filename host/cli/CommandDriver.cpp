// host/cli/CommandDriver.cpp
#include "cli/CommandDriver.h"

#include <chrono>

#include "DialogDriver.h"
#include "HostRun.h"
#include "market/Progress.h"
#include "services/TextCodec.h"

namespace tessel {

namespace {

HWND OpenCommandDialog(HostRun& run, int32_t command, const char* name, const char* title,
                       std::ostream& err) {
  PluginSession& session = run.Session();
  HostCommandItem* item = session.FindCommand(command);
  if (!item) {
    err << "tessel-host: the module offers no command \"" << name << "\"\n";
    return nullptr;
  }
  if (!session.UpdateCommandState(item)) {
    err << "tessel-host: the command \"" << name << "\" is greyed\n";
    return nullptr;
  }
  session.ExecuteCommand(item);
  run.Ui().PumpPending();
  HWND dialog = FindDialog(Utf8ToGbk(title));
  if (!dialog) err << "tessel-host: the dialog \"" << name << "\" did not open\n";
  return dialog;
}

bool ApplyDialogDate(HostRun& run, HWND dialog, int id, uint32_t date, uint32_t* shown,
                     std::ostream& err) {
  if (date != 0) {
    if (!SetPickerDate(dialog, id, date)) {
      err << "tessel-host: the date box does not take " << date << "\n";
      return false;
    }
    run.Ui().PumpPending();
  }
  *shown = PickerDate(dialog, id);
  return true;
}

}  // namespace

CommandDriver::CommandDriver(HostRun& run, std::ostream& err)
    : m_run(run), m_ui(run.Ui()), m_err(err), m_progress(err, IsTerminalStderr(err)) {}

HWND CommandDriver::Open(int32_t command, const char* name, const char* title, int dateId,
                         uint32_t date, uint32_t* shown) {
  HWND dialog = OpenCommandDialog(m_run, command, name, title, m_err);
  if (!dialog || !ApplyDialogDate(m_run, dialog, dateId, date, shown, m_err)) return nullptr;
  return dialog;
}

void CommandDriver::PrintNotes() {
  for (const std::string& note : m_ui.TakeNotes()) m_progress.Note(note);
}

void CommandDriver::PumpAndPrintNotes() {
  m_ui.PumpPending();
  PrintNotes();
}

bool CommandDriver::WaitForRun(HWND dialog, const char* name, int progressId, int statusId,
                               const std::function<bool()>& idle,
                               std::chrono::steady_clock::time_point* ended) {
  // The end is looked for after every batch of messages; the bar and the notes are read a few
  // hundred times a second at most. A worker's sends wait while this thread reads the dialog,
  // and an export sends thousands of status texts.
  std::chrono::steady_clock::time_point shown{};
  m_ui.PumpUntil([&] {
    if (!IsWindow(dialog)) return true;
    if (idle()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now - shown < std::chrono::milliseconds(2)) return false;
    shown = now;
    PrintNotes();
    ProgressState bar = ReadProgress(dialog, progressId);
    m_progress.Show(bar.low, bar.high, bar.position, GbkToUtf8Lossy(ControlText(dialog, statusId)));
    return false;
  });
  // The last steps and the end of the run may come in one batch of messages: show where the bar
  // stopped, so that a run that got to its end is always seen at 100 %.
  if (IsWindow(dialog)) {
    ProgressState bar = ReadProgress(dialog, progressId);
    m_progress.Show(bar.low, bar.high, bar.position, std::string());
  }
  m_progress.Finish();
  if (ended) *ended = std::chrono::steady_clock::now();
  if (!IsWindow(dialog)) {
    m_err << "tessel-host: the dialog \"" << name << "\" went away during the run\n";
    return false;
  }
  // The end message was posted before the controls were restored: let it through.
  PumpAndPrintNotes();
  return true;
}

}  // namespace tessel
