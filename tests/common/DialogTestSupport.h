// tests/common/DialogTestSupport.h: what the dialog tests need besides the host's dialog driver
// (DialogDriver.h, which they operate the dialogs with): a control's own visible style, and
// handling the thread's messages until something holds.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>

#include "DialogDriver.h"

namespace tdvtest {

// Whether the window has the visible style itself (its parent may still be hidden).
inline bool StyleVisible(HWND h) {
  return h && (GetWindowLongPtrA(h, GWL_STYLE) & WS_VISIBLE) != 0;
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

// Sets how long the export dialog's stop waits for its worker (the dialog's own is 10 s).
inline void SetExportStopWait(HWND dialog, unsigned ms) {
  SendMessageA(dialog, RegisterWindowMessageA("TesselDataVevivud.ExportStopWait"), ms, 0);
}

}  // namespace tdvtest
