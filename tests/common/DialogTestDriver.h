// tests/common/DialogTestDriver.h: a person's hand on a dialog, through the Win32 API alone:
// pressing buttons, setting a date picker the way its own notification reports it, reading
// controls back, and handling the thread's messages until something holds.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace tdvtest {

// Whether the window has the visible style itself (its parent may still be hidden).
inline bool StyleVisible(HWND h) { return h && (GetWindowLongA(h, GWL_STYLE) & WS_VISIBLE) != 0; }

inline std::string WindowText(HWND h) {
  char buffer[4096] = {};
  GetWindowTextA(h, buffer, sizeof buffer);
  return buffer;
}

inline void Click(HWND dialog, int id) { SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

// A date as yyyymmdd, and back.
inline SYSTEMTIME Day(uint32_t d) {
  SYSTEMTIME st = {};
  st.wYear = static_cast<WORD>(d / 10000);
  st.wMonth = static_cast<WORD>(d / 100 % 100);
  st.wDay = static_cast<WORD>(d % 100);
  return st;
}
inline uint32_t DateOf(const SYSTEMTIME& st) {
  return st.wYear * 10000u + st.wMonth * 100u + st.wDay;
}

// Sets the picker as a person would: the control changes, then the dialog hears of it.
inline void PickDate(HWND dialog, int picker, uint32_t d) {
  HWND control = GetDlgItem(dialog, picker);
  SYSTEMTIME st = Day(d);
  SendMessageA(control, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&st));
  NMDATETIMECHANGE nm = {};
  nm.nmhdr.hwndFrom = control;
  nm.nmhdr.idFrom = static_cast<UINT_PTR>(picker);
  nm.nmhdr.code = DTN_DATETIMECHANGE;
  nm.dwFlags = GDT_VALID;
  nm.st = st;
  SendMessageA(dialog, WM_NOTIFY, static_cast<WPARAM>(picker), reinterpret_cast<LPARAM>(&nm));
}

// The date the picker shows.
inline uint32_t PickerDate(HWND dialog, int picker) {
  SYSTEMTIME st = {};
  SendMessageA(GetDlgItem(dialog, picker), DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&st));
  return DateOf(st);
}

// Handles this thread's messages until done() holds, waking at least every `wake`; false once
// `limit` has passed (a hang). With a dialog, its keyboard messages go through it first.
inline bool PumpMessagesUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
                              DWORD wake, HWND dialog = NULL) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    MsgWaitForMultipleObjects(0, NULL, FALSE, wake, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
      if (dialog && IsWindow(dialog) && IsDialogMessageA(dialog, &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  return true;
}

}  // namespace tdvtest
