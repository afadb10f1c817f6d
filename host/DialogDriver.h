// host/DialogDriver.h
// Operating a dialog the way a person does, through the standard Win32 messages only, so the
// same code drives the dialogs on POSIX (libtesselwin) and on Windows. All calls on the thread
// that owns the dialog (the host's user-interface thread). Texts are code page 936 bytes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tessel {

// The top-level dialog with that title, or none.
HWND FindDialog(const std::string& title);

// The window's text.
std::string WindowText(HWND window);
std::string ControlText(HWND dialog, int id);
bool IsControlShown(HWND dialog, int id);
bool IsControlEnabled(HWND dialog, int id);

// Sets a date picker to yyyymmdd (time 00:00:00) and tells the dialog, as the picker does when
// the user picks a day. False when the control is missing or refuses the date.
bool SetPickerDate(HWND dialog, int id, uint32_t date);
// The picker's date as yyyymmdd; 0 when it has none.
uint32_t PickerDate(HWND dialog, int id);

// Selects the drop-down entry whose text is exactly text and tells the dialog. False when no
// entry has that text.
bool SelectComboEntry(HWND dialog, int id, const std::string& text);

// Types text into an edit control (the edit tells its dialog itself).
bool SetControlText(HWND dialog, int id, const std::string& text);

// Presses a push button.
bool ClickButton(HWND dialog, int id);

struct ProgressState {
  int low = 0;
  int high = 0;
  int position = 0;
};
ProgressState ReadProgress(HWND dialog, int id);

// A report-view list: its column titles and each row's cells.
struct ListContents {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
};
ListContents ReadList(HWND dialog, int id);

}  // namespace tessel
