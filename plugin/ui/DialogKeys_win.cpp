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
