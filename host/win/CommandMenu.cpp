// host/win/CommandMenu.cpp
#include "win/CommandMenu.h"

#include <string>
#include <vector>

#include "PluginSession.h"

namespace tessel {

namespace {

// Subclasses the main window and keeps the session and the previous window procedure as window
// properties, so no global state is needed. Attaching builds the menu; the new window procedure
// then rebuilds the popup whenever it opens and runs chosen commands, until detaching undoes it
// all. Item ids are tied to positions in the session's command list, which is read afresh both
// when filling the popup and when handling a choice.
const char kSessionProp[] = "TesselHostCommandSession";
const char kOldProcProp[] = "TesselHostCommandOldProc";
// "插件" in code page 936.
const char kMenuTitle[] = "\xB2\xE5\xBC\xFE";

PluginSession* SessionOf(HWND window) {
  return static_cast<PluginSession*>(GetPropA(window, kSessionProp));
}

HMENU CommandsPopup(HWND window) {
  HMENU bar = GetMenu(window);
  return bar ? GetSubMenu(bar, 0) : nullptr;
}

void Refresh(HWND window) {
  PluginSession* session = SessionOf(window);
  HMENU popup = CommandsPopup(window);
  if (!session || !popup) return;
  while (GetMenuItemCount(popup) > 0) DeleteMenu(popup, 0, MF_BYPOSITION);
  std::vector<HostCommandItem*> items = session->Commands();
  for (size_t i = 0; i < items.size(); ++i) {
    UINT flags = MF_STRING | (session->UpdateCommandState(items[i]) ? MF_ENABLED : MF_GRAYED);
    AppendMenuA(popup, flags, kFirstCommandMenuId + static_cast<UINT>(i), items[i]->Text().c_str());
  }
  DrawMenuBar(window);
}

LRESULT CALLBACK MenuWindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  WNDPROC old = reinterpret_cast<WNDPROC>(GetPropA(window, kOldProcProp));
  PluginSession* session = SessionOf(window);
  if (session && msg == WM_INITMENUPOPUP &&
      reinterpret_cast<HMENU>(wParam) == CommandsPopup(window)) {
    Refresh(window);
    return 0;
  }
  if (session && msg == WM_COMMAND && HIWORD(wParam) == 0 &&
      LOWORD(wParam) >= kFirstCommandMenuId) {
    std::vector<HostCommandItem*> items = session->Commands();
    // Id 40003 gives n = 2, the third command. The list may differ from the one the menu was
    // filled from, hence the bounds check.
    size_t n = LOWORD(wParam) - kFirstCommandMenuId;
    // A greyed command is not run, whatever sent the choice.
    if (n < items.size() && session->UpdateCommandState(items[n]))
      session->ExecuteCommand(items[n]);
    return 0;
  }
  return old ? CallWindowProcA(old, window, msg, wParam, lParam)
             : DefWindowProcA(window, msg, wParam, lParam);
}

}  // namespace

bool AttachCommandMenu(HWND mainWindow, PluginSession& session) {
  // The old-procedure property also marks a window as attached. Attaching twice would save
  // MenuWindowProc as its own predecessor, and forwarding a message would then recurse without
  // end.
  if (!mainWindow || GetPropA(mainWindow, kOldProcProp)) return false;
  HMENU bar = CreateMenu();
  HMENU popup = CreatePopupMenu();
  if (!bar || !popup ||
      !AppendMenuA(bar, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(popup), kMenuTitle) ||
      !SetMenu(mainWindow, bar)) {
    if (popup) DestroyMenu(popup);
    if (bar) DestroyMenu(bar);
    return false;
  }
  SetPropA(mainWindow, kSessionProp, &session);
  LONG_PTR old =
      SetWindowLongPtrA(mainWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MenuWindowProc));
  SetPropA(mainWindow, kOldProcProp, reinterpret_cast<HANDLE>(old));
  Refresh(mainWindow);
  return true;
}

void DetachCommandMenu(HWND mainWindow) {
  if (!mainWindow || !IsWindow(mainWindow)) return;
  HANDLE old = GetPropA(mainWindow, kOldProcProp);
  if (!old) return;
  // The old procedure goes back before the properties are removed; without them MenuWindowProc
  // would pass messages to DefWindowProcA instead.
  SetWindowLongPtrA(mainWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
  RemovePropA(mainWindow, kOldProcProp);
  RemovePropA(mainWindow, kSessionProp);
  HMENU bar = GetMenu(mainWindow);
  // SetMenu does not destroy the menu it replaces, so the bar is destroyed separately, which takes
  // its popup with it.
  SetMenu(mainWindow, nullptr);
  if (bar) DestroyMenu(bar);
}

void RefreshCommandMenu(HWND mainWindow) { Refresh(mainWindow); }

}  // namespace tessel
