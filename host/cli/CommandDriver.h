// host/cli/CommandDriver.h
// What both command drivers share: choose the plug-in's command as the menu would, find the
// dialog it opened, set its date box, and wait out its run while drawing the run's progress on
// standard error. On the host's user-interface thread.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "HostPaths.h"
#include "cli/RunProgress.h"

namespace tessel {

class HostRun;
class HostUi;

// One command's dialog as a driver operates it: the run's progress drawn on err, and the notes
// the answers to the plug-in's questions leave (they come from any thread) printed between its
// lines, from this thread only.
class CommandDriver {
 public:
  CommandDriver(HostRun& run, std::ostream& err);

  HostUi& Ui() { return m_ui; }

  // Runs the command (unless it is missing or greyed), finds the dialog titled title it opened,
  // sets its date box dateId to date (when not 0) and lets the dialog handle the change; *shown
  // is the date the box shows then. None after saying on err what went wrong. name and title
  // are UTF-8.
  HWND Open(int32_t command, const char* name, const char* title, int dateId, uint32_t date,
            uint32_t* shown);

  // Prints the notes not printed yet.
  void PrintNotes();
  // Handles the messages waiting for this thread, then prints the notes they left.
  void PumpAndPrintNotes();

  // Pumps until idle() holds, drawing the bar progressId and the status text statusId, and gives
  // that moment in *ended (when asked); then lets the messages posted at the end through. False
  // after saying on err that the dialog (name, UTF-8) went away during the run.
  bool WaitForRun(HWND dialog, const char* name, int progressId, int statusId,
                  const std::function<bool()>& idle,
                  std::chrono::steady_clock::time_point* ended = nullptr);

 private:
  HostRun& m_run;
  HostUi& m_ui;
  std::ostream& m_err;
  RunProgress m_progress;
};

}  // namespace tessel
