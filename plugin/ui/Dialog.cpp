// plugin/ui/Dialog.cpp
#include "ui/Dialog.h"

#include <vector>

#include "ui/Controls.h"
#include "ui/DialogKeys.h"

namespace {

// RestoreFocus's request to the dialog's thread; wParam is the fallback control's id.
const UINT kMsgRestoreFocus = WM_APP + 0x54;

}  // namespace

CModelessDialog::CModelessDialog() : m_hWnd(NULL), m_hFocusBeforeRun(NULL) {}

CModelessDialog::~CModelessDialog() {
  // DestroyWindow sends its messages back through DialogProc while this runs, so the object must
  // still be intact here.
  if (m_hWnd && ::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
  m_hWnd = NULL;
}

BOOL CModelessDialog::Create(IResourceService* resources, HINSTANCE module, int templateId,
                             HWND parent) {
  // One window at a time: a second Create is refused until WM_NCDESTROY has cleared m_hWnd, after
  // which the object can be created again.
  if (m_hWnd || !resources) return FALSE;
  const SDialogResource* res = resources->LoadDialogTemplate(module, templateId, 0);
  if (!res || !res->pTemplate) return FALSE;
  // The templates use the list, progress bar and date picker classes: make sure they exist
  // whatever the host has set up.
  static const INITCOMMONCONTROLSEX kControls = {
      sizeof(INITCOMMONCONTROLSEX),
      ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS | ICC_DATE_CLASSES | ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&kControls);
  // this travels as the lParam of WM_INITDIALOG, where DialogProc stores the new handle. m_hWnd is
  // therefore set before this call returns, and hwnd only tells success from failure.
  HWND hwnd = ::CreateDialogIndirectParamA(
      res->hInstance, static_cast<LPCDLGTEMPLATEA>(res->pTemplate), parent,
      &CModelessDialog::DialogProc, reinterpret_cast<LPARAM>(this));
  return hwnd != NULL;
}

INT_PTR CALLBACK CModelessDialog::DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  CModelessDialog* self;
  if (msg == WM_INITDIALOG) {
    self = reinterpret_cast<CModelessDialog*>(lParam);
    // Set before HandleMessage runs, because OnInitDialog reaches the controls through m_hWnd.
    self->m_hWnd = hwnd;
    ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    // Paired with DetachDialogKeys on WM_NCDESTROY, so the key handling holds no handle of a
    // destroyed dialog.
    AttachDialogKeys(hwnd);
  } else {
    self = reinterpret_cast<CModelessDialog*>(::GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  }
  // Messages that come before WM_INITDIALOG, such as WM_SETFONT, find no object yet and are left
  // to the dialog manager.
  if (!self) return FALSE;
  INT_PTR handled = self->HandleMessage(msg, wParam, lParam);
  // The last message a window receives. The links between window and object are cut only after
  // HandleMessage, which still needs them; for other messages self is not touched again here.
  if (msg == WM_NCDESTROY) {
    DetachDialogKeys(hwnd);
    ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    self->m_hWnd = NULL;
  }
  return handled;
}

INT_PTR CModelessDialog::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      return OnInitDialog();
    case WM_COMMAND:
      OnCommand(LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_NOTIFY: {
      NMHDR* header = reinterpret_cast<NMHDR*>(lParam);
      if (!header) return FALSE;
      LRESULT r = OnNotify(static_cast<int>(wParam), header);
      ::SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, r);
      return TRUE;
    }
    case WM_DESTROY:
      OnDestroy();
      return TRUE;
    case kMsgRestoreFocus:
      RestoreDialogFocus(m_hWnd, m_hFocusBeforeRun, GetDlgItem(static_cast<int>(wParam)),
                         m_hFocusMovedByRun);
      return TRUE;
    default:
      break;
  }
  if (msg >= 0xC000 && msg <= 0xFFFF) {
    // A handler that shows a modal box may see its dialog replaced meanwhile: the result goes
    // to the window by handle, without this object.
    HWND hwnd = m_hWnd;
    LRESULT r = OnRegisteredMessage(msg, wParam, lParam);
    ::SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, r);
    return TRUE;
  }
  return FALSE;
}

BOOL CModelessDialog::OnInitDialog() {
  DoDataExchange(false);
  return TRUE;
}

void CModelessDialog::OnCommand(int id, int code) {
  // Other notifications, such as an edit's EN_CHANGE, also arrive as WM_COMMAND and must not close
  // the dialog.
  if (code != BN_CLICKED) return;
  if (id == IDOK)
    OnOK();
  else if (id == IDCANCEL)
    OnCancel();
}

LRESULT CModelessDialog::OnNotify(int, NMHDR*) { return 0; }

LRESULT CModelessDialog::OnRegisteredMessage(UINT, WPARAM, LPARAM) { return 0; }

void CModelessDialog::OnOK() {
  DoDataExchange(true);
  ShowWindow(SW_HIDE);
}

// No data exchange: the members keep their former values, while the controls keep the user's edits
// until UpdateData(FALSE) or new input overwrites them.
void CModelessDialog::OnCancel() { ShowWindow(SW_HIDE); }

void CModelessDialog::OnDestroy() {}

void CModelessDialog::DoDataExchange(bool) {}

BOOL CModelessDialog::UpdateData(BOOL save) {
  if (!m_hWnd) return FALSE;
  DoDataExchange(save != FALSE);
  return TRUE;
}

BOOL CModelessDialog::ShowWindow(int cmdShow) {
  return m_hWnd ? ::ShowWindow(m_hWnd, cmdShow) : FALSE;
}

void CModelessDialog::CenterWindow(HWND over) {
  if (!m_hWnd) return;
  RECT self, area;
  if (!::GetWindowRect(m_hWnd, &self)) return;
  RECT screen = {0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  if (!over || !::IsWindowVisible(over) || !::GetWindowRect(over, &area)) area = screen;
  int width = self.right - self.left, height = self.bottom - self.top;
  // With an area from 100 to 900 and a width of 300, x is 100 + (800 - 300) / 2 = 350.
  int x = area.left + (area.right - area.left - width) / 2;
  int y = area.top + (area.bottom - area.top - height) / 2;
  // Keep the caption on the screen.
  if (x + width > screen.right) x = screen.right - width;
  if (y + height > screen.bottom) y = screen.bottom - height;
  // Left and top are checked last so that they win for a window larger than the screen: 2000 wide
  // on 1920 gives x = -80 above, then 0 here.
  if (x < screen.left) x = screen.left;
  if (y < screen.top) y = screen.top;
  ::SetWindowPos(m_hWnd, NULL, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CModelessDialog::DestroyWindow() {
  if (!m_hWnd) return FALSE;
  // m_hWnd is cleared by DialogProc on WM_NCDESTROY, during this call.
  return ::DestroyWindow(m_hWnd);
}

void CModelessDialog::RememberFocus() {
  m_hFocusBeforeRun = m_hWnd ? FocusedDialogControl(m_hWnd) : NULL;
}

void CModelessDialog::NoteRunFocus() {
  const HWND focus = m_hWnd ? FocusedDialogControl(m_hWnd) : NULL;
  m_hFocusMovedByRun = focus != m_hFocusBeforeRun ? focus : NULL;
}

void CModelessDialog::RestoreFocus(int fallbackId) {
  // Sent: from a worker, the focus can only be moved on the dialog's own thread.
  if (m_hWnd) ::SendMessageA(m_hWnd, kMsgRestoreFocus, static_cast<WPARAM>(fallbackId), 0);
}

HWND CModelessDialog::GetDlgItem(int id) const { return m_hWnd ? ::GetDlgItem(m_hWnd, id) : NULL; }

void CModelessDialog::SetDlgItemText(int id, const std::string& text) {
  HWND c = GetDlgItem(id);
  if (c) ::SetWindowTextA(c, text.c_str());
}

std::string CModelessDialog::GetDlgItemText(int id) const {
  HWND c = GetDlgItem(id);
  if (!c) return std::string();
  CControl control;
  control.Attach(c);
  return control.GetWindowText();
}

void CModelessDialog::DdxControl(int id, CControl& control) { control.Bind(m_hWnd, id); }

void CModelessDialog::DdxText(bool save, int id, std::string& value) {
  if (save)
    value = GetDlgItemText(id);
  else
    SetDlgItemText(id, value);
}

void CModelessDialog::DdxCBString(bool save, int id, std::string& value) {
  CComboBox combo;
  if (!combo.Bind(m_hWnd, id)) return;
  if (save) {
    int sel = combo.GetCurSel();
    // No selection is saved as an empty string.
    value = sel == CB_ERR ? std::string() : combo.GetLBText(sel);
    return;
  }
  for (int i = 0, n = combo.GetCount(); i < n; ++i)
    if (combo.GetLBText(i) == value) {
      // The first entry whose text equals value is selected. Without a match the loop ends and the
      // selection stays as it was.
      combo.SetCurSel(i);
      return;
    }
}

void CModelessDialog::DdxDateTime(bool save, int id, SYSTEMTIME& value) {
  CDateTimeCtrl date;
  if (!date.Bind(m_hWnd, id)) return;
  if (save) {
    SYSTEMTIME st;
    // A picker that reports no valid date leaves value as it was.
    if (date.GetTime(&st) == GDT_VALID) value = st;
  } else {
    date.SetTime(value);
  }
}

void CModelessDialog::DdxDateTime(bool save, int id, time_t& value) {
  CDateTimeCtrl date;
  if (!date.Bind(m_hWnd, id)) return;
  if (save) {
    SYSTEMTIME st;
    if (date.GetTime(&st) != GDT_VALID) return;
    struct tm t = tm();
    // struct tm counts years from 1900 and months from 0, so March 2024 becomes 124 and 2. The
    // showing branch below reverses both shifts.
    t.tm_year = st.wYear - 1900;
    t.tm_mon = st.wMonth - 1;
    t.tm_mday = st.wDay;
    t.tm_hour = st.wHour;
    t.tm_min = st.wMinute;
    t.tm_sec = st.wSecond;
    t.tm_isdst = -1;  // daylight-saving time as the system knows it
    value = mktime(&t);
    return;
  }
  if (value == 0) return;
  struct tm t;
#if defined(_WIN32)
  // The two functions take their arguments in opposite order and signal failure differently;
  // either failure leaves the control unchanged.
  if (localtime_s(&t, &value) != 0) return;
#else
  if (!localtime_r(&value, &t)) return;
#endif
  // Zeroed first because struct tm has no milliseconds to fill in.
  SYSTEMTIME st = SYSTEMTIME();
  st.wYear = static_cast<WORD>(t.tm_year + 1900);
  st.wMonth = static_cast<WORD>(t.tm_mon + 1);
  st.wDay = static_cast<WORD>(t.tm_mday);
  // No shift: both count the weekday from Sunday as 0.
  st.wDayOfWeek = static_cast<WORD>(t.tm_wday);
  st.wHour = static_cast<WORD>(t.tm_hour);
  st.wMinute = static_cast<WORD>(t.tm_min);
  st.wSecond = static_cast<WORD>(t.tm_sec);
  date.SetTime(st);
}
