// plugin/ui/Controls.cpp
#include "ui/Controls.h"

#include <vector>

// Gives dialogs small objects that turn method calls into window messages for one control. Bind
// stores the control's handle, and most methods then go through Send, which answers 0 while no
// handle is stored. Methods for which 0 would be a valid index or a success code test the handle
// themselves and return their own error value. Text is passed in as a pointer for the length of
// the call and read back through a local buffer. A failed Bind leaves the object unbound, dropping
// any earlier handle.
BOOL CControl::Bind(HWND dialog, int id) {
  m_hWnd = dialog ? ::GetDlgItem(dialog, id) : NULL;
  return m_hWnd != NULL;
}

LRESULT CControl::Send(UINT msg, WPARAM wParam, LPARAM lParam) const {
  return m_hWnd ? ::SendMessageA(m_hWnd, msg, wParam, lParam) : 0;
}

void CControl::SetWindowText(const std::string& text) {
  if (m_hWnd) ::SetWindowTextA(m_hWnd, text.c_str());
}

std::string CControl::GetWindowText() const {
  if (!m_hWnd) return std::string();
  // The reported length excludes the terminator, hence the extra byte below. It may exceed the
  // real length, so the string is built from the count WM_GETTEXT returns.
  int length = static_cast<int>(Send(WM_GETTEXTLENGTH));
  if (length <= 0) return std::string();
  std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
  int n =
      static_cast<int>(Send(WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data())));
  if (n < 0) n = 0;
  return std::string(buffer.data(), static_cast<size_t>(n));
}

BOOL CControl::EnableWindow(BOOL enable) { return m_hWnd ? ::EnableWindow(m_hWnd, enable) : FALSE; }

BOOL CControl::ShowWindow(int cmdShow) { return m_hWnd ? ::ShowWindow(m_hWnd, cmdShow) : FALSE; }

void CProgressCtrl::SetRange32(int lower, int upper) {
  Send(PBM_SETRANGE32, static_cast<WPARAM>(lower), static_cast<LPARAM>(upper));
}

int CProgressCtrl::SetPos(int pos) {
  return static_cast<int>(Send(PBM_SETPOS, static_cast<WPARAM>(pos)));
}

int CProgressCtrl::SetStep(int step) {
  return static_cast<int>(Send(PBM_SETSTEP, static_cast<WPARAM>(step)));
}

// Advances by the step given to SetStep. TRUE means the message was queued, not that the bar has
// moved.
BOOL CProgressCtrl::PostStepIt() {
  return m_hWnd ? ::PostMessageA(m_hWnd, PBM_STEPIT, 0, 0) : FALSE;
}

BOOL CProgressCtrl::PostPos(int pos) {
  return m_hWnd ? ::PostMessageA(m_hWnd, PBM_SETPOS, static_cast<WPARAM>(pos), 0) : FALSE;
}

int CListCtrl::InsertColumn(int col, const std::string& title, int format, int width) {
  LVCOLUMNA c = LVCOLUMNA();
  c.mask = LVCF_TEXT | LVCF_FMT | LVCF_SUBITEM;
  c.fmt = format;
  c.pszText = const_cast<char*>(title.c_str());
  c.iSubItem = col;
  // A negative width leaves LVCF_WIDTH out of the mask, so the control ignores cx and picks its
  // own width.
  if (width >= 0) {
    c.mask |= LVCF_WIDTH;
    c.cx = width;
  }
  // Send would give 0 for an unbound object, which is a valid column index, so -1 is returned
  // instead.
  return m_hWnd ? static_cast<int>(Send(LVM_INSERTCOLUMNA, static_cast<WPARAM>(col),
                                        reinterpret_cast<LPARAM>(&c)))
                : -1;
}

DWORD CListCtrl::SetExtendedStyle(DWORD style) {
  return static_cast<DWORD>(Send(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(style)));
}

void CListCtrl::SetRedraw(BOOL redraw) {
  if (!m_hWnd) return;
  Send(WM_SETREDRAW, redraw ? TRUE : FALSE);
  // Turning drawing back on does not repaint what changed meanwhile, so the whole list is
  // invalidated.
  if (redraw) ::InvalidateRect(m_hWnd, NULL, TRUE);
}

BOOL CListCtrl::DeleteAllItems() { return static_cast<BOOL>(Send(LVM_DELETEALLITEMS)); }

int CListCtrl::GetItemCount() const { return static_cast<int>(Send(LVM_GETITEMCOUNT)); }

int CListCtrl::InsertItem(int item, const std::string& text) {
  if (!m_hWnd) return -1;
  LVITEMA it = LVITEMA();
  it.mask = LVIF_TEXT;
  it.iItem = item;
  it.pszText = const_cast<char*>(text.c_str());
  return static_cast<int>(Send(LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&it)));
}

// The count and the insertion are separate messages; use the returned index rather than a count
// read earlier.
int CListCtrl::AppendItem(const std::string& text) { return InsertItem(GetItemCount(), text); }

// The row travels in wParam and the column in the structure. The const_cast is needed for the
// structure's type; the control only reads the text.
BOOL CListCtrl::SetItemText(int item, int subItem, const std::string& text) {
  LVITEMA it = LVITEMA();
  it.iSubItem = subItem;
  it.pszText = const_cast<char*>(text.c_str());
  return static_cast<BOOL>(
      Send(LVM_SETITEMTEXTA, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it)));
}

std::string CListCtrl::GetItemText(int item, int subItem) const {
  if (!m_hWnd) return std::string();
  // The message copies what fits; grow the buffer until the text ends before its end.
  std::vector<char> buffer(256);
  for (;;) {
    LVITEMA it = LVITEMA();
    it.iSubItem = subItem;
    it.pszText = buffer.data();
    it.cchTextMax = static_cast<int>(buffer.size());
    buffer[0] = '\0';
    int n = static_cast<int>(
        Send(LVM_GETITEMTEXTA, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it)));
    if (n < 0) n = 0;
    // A count close to the buffer size may mean a cut text, so it is accepted only with room to
    // spare. For 300 bytes the 256-byte buffer is too small and the next, 1024, holds it, as 302 <
    // 1024. Growth stops at 2^26 bytes, where whatever fitted is returned.
    if (static_cast<size_t>(n) + 2 < buffer.size() || buffer.size() >= (1u << 26))
      return std::string(buffer.data(), static_cast<size_t>(n));
    buffer.assign(buffer.size() * 4, '\0');
  }
}

int CListCtrl::GetColumnWidth(int col) const {
  return m_hWnd ? static_cast<int>(Send(LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(col))) : 0;
}

BOOL CListCtrl::SetColumnWidth(int col, int width) {
  return m_hWnd ? static_cast<BOOL>(
                      Send(LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(col), MAKELPARAM(width, 0)))
                : FALSE;
}

int CListCtrl::GetStringWidth(const std::string& text) const {
  return m_hWnd ? static_cast<int>(
                      Send(LVM_GETSTRINGWIDTHA, 0, reinterpret_cast<LPARAM>(text.c_str())))
                : 0;
}

int CListCtrl::GetColumnCount() const {
  HWND header = reinterpret_cast<HWND>(Send(LVM_GETHEADER));
  if (!header) return 0;
  int n = static_cast<int>(::SendMessageA(header, HDM_GETITEMCOUNT, 0, 0));
  return n < 0 ? 0 : n;
}

std::string CListCtrl::GetColumnTitle(int col, int maxBytes) const {
  if (!m_hWnd || maxBytes <= 0) return std::string();
  // cchTextMax counts the terminator, so one byte more than maxBytes is provided.
  std::vector<char> buffer(static_cast<size_t>(maxBytes) + 1, '\0');
  LVCOLUMNA c = LVCOLUMNA();
  c.mask = LVCF_TEXT;
  c.pszText = buffer.data();
  c.cchTextMax = static_cast<int>(buffer.size());
  if (!Send(LVM_GETCOLUMNA, static_cast<WPARAM>(col), reinterpret_cast<LPARAM>(&c)))
    return std::string();
  return std::string(buffer.data());
}

DWORD CDateTimeCtrl::GetTime(SYSTEMTIME* time) const {
  // GDT_VALID is 0, the value Send gives without a handle, so an unbound picker must report
  // GDT_ERROR explicitly or its caller would use an unset time.
  if (!m_hWnd || !time) return static_cast<DWORD>(GDT_ERROR);
  return static_cast<DWORD>(Send(DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(time)));
}

BOOL CDateTimeCtrl::SetTime(const SYSTEMTIME& time) {
  return static_cast<BOOL>(Send(DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&time)));
}

int CComboBox::AddString(const std::string& text) {
  if (!m_hWnd) return CB_ERR;
  return static_cast<int>(Send(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())));
}

// Passing -1 clears the selection, and the control answers CB_ERR for that too, so the result
// alone does not show a failure.
int CComboBox::SetCurSel(int index) {
  if (!m_hWnd) return CB_ERR;
  return static_cast<int>(Send(CB_SETCURSEL, static_cast<WPARAM>(index)));
}

int CComboBox::GetCurSel() const { return m_hWnd ? static_cast<int>(Send(CB_GETCURSEL)) : CB_ERR; }

int CComboBox::GetCount() const { return static_cast<int>(Send(CB_GETCOUNT)); }

std::string CComboBox::GetLBText(int index) const {
  if (!m_hWnd) return std::string();
  int length = static_cast<int>(Send(CB_GETLBTEXTLEN, static_cast<WPARAM>(index)));
  // CB_ERR is negative and marks a missing entry; testing it first keeps it out of the buffer
  // size.
  if (length < 0) return std::string();
  std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
  int n = static_cast<int>(
      Send(CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer.data())));
  if (n < 0) return std::string();
  return std::string(buffer.data(), static_cast<size_t>(n));
}
