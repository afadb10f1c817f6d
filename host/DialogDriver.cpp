// host/DialogDriver.cpp
#include "DialogDriver.h"

#include <commctrl.h>

#include <cstring>

namespace tessel {

// Operates a dialog from outside with window messages, as a person would: finds it by title, fills
// in its controls, presses buttons and reads back texts, progress and lists. Controls are looked
// up by id on each call and no state is kept between calls. A missing control yields false, 0 or
// an empty result. Setters that change a control silently also send the dialog the notice a
// person's action would cause, since its handlers depend on it. Texts are passed as code page
// bytes, not UTF-8.
HWND FindDialog(const std::string& title) { return FindWindowA("#32770", title.c_str()); }

std::string WindowText(HWND window) {
  if (!window) return std::string();
  int length = GetWindowTextLengthA(window);
  if (length <= 0) return std::string();
  // One byte more than the text, for the terminator that GetWindowTextA writes.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  int n = GetWindowTextA(window, &text[0], length + 1);
  // Cut to the count really copied, which drops the terminator and allows for a text that became
  // shorter since its length was asked.
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return text;
}

std::string ControlText(HWND dialog, int id) { return WindowText(GetDlgItem(dialog, id)); }

bool IsControlShown(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  return control && IsWindowVisible(control);
}

bool IsControlEnabled(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  return control && IsWindowEnabled(control);
}

// Sets the control first and tells the dialog second, so a handler that reads the box finds the
// new date. If the control refuses the date, no notice is sent.
bool SetPickerDate(HWND dialog, int id, uint32_t date) {
  HWND picker = GetDlgItem(dialog, id);
  if (!picker) return false;
  SYSTEMTIME st;
  std::memset(&st, 0, sizeof st);
  // Splits the number by decimal places: 20240315 gives 2024, then 3, then 15.
  st.wYear = static_cast<WORD>(date / 10000);
  st.wMonth = static_cast<WORD>(date / 100 % 100);
  st.wDay = static_cast<WORD>(date % 100);
  if (!SendMessageA(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&st)))
    return false;
  // A program's DTM_SETSYSTEMTIME sends no notice; a person's pick does, so send it here.
  NMDATETIMECHANGE change;
  std::memset(&change, 0, sizeof change);
  change.nmhdr.hwndFrom = picker;
  change.nmhdr.idFrom = static_cast<UINT_PTR>(id);
  change.nmhdr.code = DTN_DATETIMECHANGE;
  change.dwFlags = GDT_VALID;
  change.st = st;
  SendMessageA(dialog, WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&change));
  return true;
}

uint32_t PickerDate(HWND dialog, int id) {
  HWND picker = GetDlgItem(dialog, id);
  if (!picker) return 0;
  SYSTEMTIME st;
  std::memset(&st, 0, sizeof st);
  // Any answer but GDT_VALID means the box holds no date, reported as 0 like a missing control.
  if (SendMessageA(picker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&st)) != GDT_VALID)
    return 0;
  return static_cast<uint32_t>(st.wYear) * 10000u + st.wMonth * 100u + st.wDay;
}

// Selects the first entry whose bytes equal text exactly. Without a match the selection stays as
// it was and no notice is sent.
bool SelectComboEntry(HWND dialog, int id, const std::string& text) {
  HWND combo = GetDlgItem(dialog, id);
  if (!combo) return false;
  LRESULT count = SendMessageA(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    LRESULT length = SendMessageA(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
    if (length < 0) continue;
    std::string entry(static_cast<size_t>(length) + 1, '\0');
    SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&entry[0]));
    // The buffer has room for the terminator; without this cut the extra byte would make the
    // comparison below fail.
    entry.resize(std::strlen(entry.c_str()));
    if (entry != text) continue;
    SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
    // CB_SETCURSEL sends no notice; a person's selection does.
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(combo));
    return true;
  }
  return false;
}

bool SetControlText(HWND dialog, int id, const std::string& text) {
  HWND control = GetDlgItem(dialog, id);
  if (!control) return false;
  return SendMessageA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str())) != 0;
}

bool ClickButton(HWND dialog, int id) {
  HWND button = GetDlgItem(dialog, id);
  if (!button) return false;
  // Sent and not posted, so the dialog has handled the click when this returns. The result true
  // says that the button exists, not that the click had an effect.
  SendMessageA(button, BM_CLICK, 0, 0);
  return true;
}

ProgressState ReadProgress(HWND dialog, int id) {
  ProgressState state;
  HWND bar = GetDlgItem(dialog, id);
  if (!bar) return state;
  PBRANGE range;
  std::memset(&range, 0, sizeof range);
  SendMessageA(bar, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
  state.low = range.iLow;
  state.high = range.iHigh;
  state.position = static_cast<int>(SendMessageA(bar, PBM_GETPOS, 0, 0));
  return state;
}

namespace {

// Starts with 256 bytes and takes four times as much on each retry.
std::string CellText(HWND list, int row, int column) {
  // The list gives no length: grow the buffer until the text fits with room to spare.
  for (int size = 256;; size *= 4) {
    std::string buffer(static_cast<size_t>(size), '\0');
    LVITEMA item;
    std::memset(&item, 0, sizeof item);
    item.iSubItem = column;
    item.pszText = &buffer[0];
    item.cchTextMax = size;
    LRESULT n = SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row),
                             reinterpret_cast<LPARAM>(&item));
    // A count of size - 1 may mean a cut text, so 255 bytes in a 256-byte buffer lead to another
    // try with 1024. At 16777216 bytes the loop ends with whatever fitted.
    if (n < size - 1 || size >= (1 << 24)) {
      buffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
      return buffer;
    }
  }
}

}  // namespace

// Copies titles and cells row by row; each row gets as many cells as there are columns, empty ones
// included.
ListContents ReadList(HWND dialog, int id) {
  ListContents contents;
  HWND list = GetDlgItem(dialog, id);
  if (!list) return contents;
  HWND header = reinterpret_cast<HWND>(SendMessageA(list, LVM_GETHEADER, 0, 0));
  // The list is not asked for its column count directly; its header control is. Without a header
  // there are no columns, and the rows come back without cells.
  int columns = header ? static_cast<int>(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
  for (int c = 0; c < columns; ++c) {
    char title[256] = {0};
    LVCOLUMNA column;
    std::memset(&column, 0, sizeof column);
    column.mask = LVCF_TEXT;
    column.pszText = title;
    // Titles longer than 255 bytes are cut here, unlike cells, which are read with a growing
    // buffer.
    column.cchTextMax = sizeof title;
    SendMessageA(list, LVM_GETCOLUMNA, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&column));
    contents.columns.emplace_back(title);
  }
  int rows = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
  for (int r = 0; r < rows; ++r) {
    std::vector<std::string> cells;
    for (int c = 0; c < columns; ++c) cells.push_back(CellText(list, r, c));
    contents.rows.push_back(std::move(cells));
  }
  return contents;
}

}  // namespace tessel
