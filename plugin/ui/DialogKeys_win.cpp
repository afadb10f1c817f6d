// plugin/ui/DialogKeys_win.cpp
// The host terminal's message loop knows nothing of our dialogs, so it never calls
// IsDialogMessage for them. A message hook of the dialog's thread does it instead: a key meant
// for one of our dialogs is handled there and reaches the host's loop as WM_NULL.
#include <algorithm>
#include <vector>

#include "ui/DialogKeys.h"

namespace {

struct ThreadDialogs {
  HHOOK hook = NULL;
  std::vector<HWND> dialogs;
};
thread_local ThreadDialogs t_dialogs;

LRESULT CALLBACK GetMessageHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION && wParam == PM_REMOVE) {
    MSG* msg = reinterpret_cast<MSG*>(lParam);
    if (msg->hwnd && msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST) {
      HWND root = ::GetAncestor(msg->hwnd, GA_ROOT);
      const std::vector<HWND>& d = t_dialogs.dialogs;
      if (root && std::find(d.begin(), d.end(), root) != d.end() && ::IsDialogMessageA(root, msg)) {
        msg->message = WM_NULL;
        msg->wParam = 0;
        msg->lParam = 0;
      }
    }
  }
  return ::CallNextHookEx(t_dialogs.hook, code, wParam, lParam);
}

}  // namespace

void AttachDialogKeys(HWND dialog) {
  if (!t_dialogs.hook)
    t_dialogs.hook =
        ::SetWindowsHookExA(WH_GETMESSAGE, &GetMessageHook, NULL, ::GetCurrentThreadId());
  t_dialogs.dialogs.push_back(dialog);
}

void DetachDialogKeys(HWND dialog) {
  std::vector<HWND>& d = t_dialogs.dialogs;
  d.erase(std::remove(d.begin(), d.end(), dialog), d.end());
  if (d.empty() && t_dialogs.hook) {
    ::UnhookWindowsHookEx(t_dialogs.hook);
    t_dialogs.hook = NULL;
  }
}

namespace {

// A control of dialog that can hold the focus: enabled and shown, as is the dialog's path to it.
bool CanTakeFocus(HWND dialog, HWND control) {
  if (!control || !::IsChild(dialog, control)) return false;
  for (HWND w = control; w && w != dialog; w = ::GetParent(w))
    if (!::IsWindowEnabled(w) || !::IsWindowVisible(w)) return false;
  return true;
}

// Moves the focus with the dialog manager's own move: the default button follows a focused
// push button.
void MoveDialogFocus(HWND dialog, HWND control) {
  ::SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
}

}  // namespace

HWND FocusedDialogControl(HWND dialog) {
  HWND focus = ::GetFocus();
  return focus && ::IsChild(dialog, focus) ? focus : NULL;
}

// Where the user can put the focus: a control that can take it and is a tab stop (or lies in
// one, as a combo box's edit does). The dialog manager parks it elsewhere when the control
// that had it goes, on a label for instance.
bool IsUserFocus(HWND dialog, HWND focus) {
  if (!CanTakeFocus(dialog, focus)) return false;
  HWND control = focus;
  while (::GetParent(control) != dialog) control = ::GetParent(control);
  return (::GetWindowLongA(control, GWL_STYLE) & WS_TABSTOP) != 0;
}

void RestoreDialogFocus(HWND dialog, HWND control, HWND fallback, HWND moved) {
  if (!::IsWindowVisible(dialog) || ::GetActiveWindow() != dialog) return;
  HWND focus = ::GetFocus();
  if (focus && focus != moved && IsUserFocus(dialog, focus)) return;
  HWND target = CanTakeFocus(dialog, control) ? control : fallback;
  if (CanTakeFocus(dialog, target)) MoveDialogFocus(dialog, target);
}
