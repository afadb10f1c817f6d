// host/CommandDialog.h
// The first steps both command drivers take: choose the plug-in's command as the menu would,
// find the dialog it opened, and set its date box. On the host's user-interface thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace tessel {

class HostRun;

// Runs the command (unless it is missing or greyed) and returns the dialog titled title, or
// none after saying on err what went wrong. name and title are UTF-8.
HWND OpenCommandDialog(HostRun& run, int32_t command, const char* name, const char* title,
                       std::ostream& err);

// Sets the date box id of dialog to date (when not 0), lets the dialog handle the change, and
// gives the date the box shows then in *shown. False after saying on err that it took no date.
bool ApplyDialogDate(HostRun& run, HWND dialog, int id, uint32_t date, uint32_t* shown,
                     std::ostream& err);

// A path from the command line (UTF-8) as the plug-in's file system takes it: the same bytes on
// POSIX, the code page's on Windows.
std::string PathFromCommandLine(const std::string& path);
// The reverse, for the terminal: a path of the plug-in's file system as UTF-8.
std::string PathForTerminal(const std::string& path);

}  // namespace tessel
