// host/CommandDialog.cpp
#include "CommandDialog.h"

#include "DialogDriver.h"
#include "HostRun.h"
#include "services/TextCodec.h"

namespace tessel {

// Runs a command only if the session finds it and its state update does not report it greyed, then
// looks up the dialog by its GBK title; the other functions set that dialog's date and convert
// paths between UTF-8 and the Windows code page.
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
  // Messages still queued are handled before the search, so a dialog opened through one of them is
  // found too.
  run.Ui().PumpPending();
  HWND dialog = FindDialog(Utf8ToGbk(title));
  if (!dialog) err << "tessel-host: the dialog \"" << name << "\" did not open\n";
  return dialog;
}

// On a refused date *shown is left unwritten, so check the result before reading it.
bool ApplyDialogDate(HostRun& run, HWND dialog, int id, uint32_t date, uint32_t* shown,
                     std::ostream& err) {
  if (date != 0) {
    if (!SetPickerDate(dialog, id, date)) {
      err << "tessel-host: the date box does not take " << date << "\n";
      return false;
    }
    // Pumping before the read-back lets *shown include any change the dialog's handlers make.
    run.Ui().PumpPending();
  }
  *shown = PickerDate(dialog, id);
  return true;
}

std::string PathFromCommandLine(const std::string& path) {
#if defined(_WIN32)
  return Utf8ToGbk(path);
#else
  return path;
#endif
}

std::string PathForTerminal(const std::string& path) {
#if defined(_WIN32)
  return GbkToUtf8Lossy(path);
#else
  return path;
#endif
}

}  // namespace tessel
