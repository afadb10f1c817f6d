// platform/posix/src/Controls.cpp
// The predefined controls: their state and their messages. Each procedure runs on the control's
// own thread; notifications to the parent are sent after the lock is released.
#include <windows.h>
#include <commctrl.h>
#include <time.h>

#include <algorithm>
#include <cstring>

#include "Internal.h"

namespace tw {

namespace {

// Copies the caller's string, with a null pointer read as empty text.
std::string TextOf(LPARAM lParam) {
  const char* t = reinterpret_cast<const char*>(lParam);
  return t ? std::string(t) : std::string();
}

// Copies the parent and id under the lock and sends only after the block has released it, so the
// parent's handler runs without this function's lock and may send messages back to the control. A
// window that is gone or is no child sends nothing. The call returns once the parent has handled
// the message.
void NotifyCommand(HWND hwnd, WORD code) {
  HWND parent;
  int id;
  {
    Guard lk(Lock());
    Window* w = FindWindowObj(hwnd);
    if (!w || !w->child) return;
    parent = w->parent;
    id = w->id;
  }
  SendMessageA(parent, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(hwnd));
}

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12, as it indexes the table directly.
int DaysInMonth(int y, int m) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

// The month is tested before the day, and && stops at the first failure, so DaysInMonth never sees
// a month outside its table. wDayOfWeek is not tested; DateTimeProc computes it afresh.
bool ValidTime(const SYSTEMTIME& t) {
  return t.wYear >= 1601 && t.wYear <= 9999 && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 &&
         t.wDay <= DaysInMonth(t.wYear, t.wMonth) && t.wHour < 24 && t.wMinute < 60 &&
         t.wSecond < 60 && t.wMilliseconds < 1000;
}

WORD DayOfWeek(int y, int m, int d) {
  // Sakamoto's method: 0 = Sunday.
  static const int t[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count as the end of the previous year, so that a leap day falls last. For
  // 29 February 2024, y becomes 2023 and the sum is 2023 + 505 - 20 + 5 + 3 + 29 = 2545, which
  // leaves 4, a Thursday.
  if (m < 3) y -= 1;
  return static_cast<WORD>((y + y / 4 - y / 100 + y / 400 + t[m - 1] + d) % 7);
}

}  // namespace

// Copies as many whole characters as fit along with the terminating zero and returns the bytes
// copied without that zero. A null buffer or a size below 1 writes nothing and returns 0.
int CopyText(const std::string& text, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  size_t limit = static_cast<size_t>(size - 1);
  size_t n = 0;
  while (n < text.size()) {
    size_t len = GbkCharSize(text, n);
    // Stopping before a character that does not fit keeps a double-byte character from being cut
    // in half. With two 2-byte characters and a size of 4, the limit is 3, so just the first is
    // copied and the result is 2.
    if (n + len > limit) break;
    n += len;
  }
  memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

// Gives a new control the state its class starts with: a date picker shows the current local time,
// and a list gets its header window. Other kinds need nothing here.
void InitControl(Window* w) {
  switch (w->kind) {
    case Kind::DateTime: {
      time_t now = time(nullptr);
      struct tm lt;
      localtime_r(&now, &lt);
      w->time.wYear = static_cast<WORD>(lt.tm_year + 1900);
      w->time.wMonth = static_cast<WORD>(lt.tm_mon + 1);
      w->time.wDay = static_cast<WORD>(lt.tm_mday);
      w->time.wDayOfWeek = static_cast<WORD>(lt.tm_wday);
      w->time.wHour = static_cast<WORD>(lt.tm_hour);
      w->time.wMinute = static_cast<WORD>(lt.tm_min);
      w->time.wSecond = static_cast<WORD>(lt.tm_sec);
      break;
    }
    case Kind::ListView: {
      // The header is a child of the list, as on Windows.
      HWND list = w->handle;
      Window* h = NewWindow(Kind::Header, "SysHeader32", list, true);
      h->proc = HeaderProc;
      h->style = WS_CHILD | WS_VISIBLE;
      // The list is looked up again by its handle, so nothing below relies on w still being valid
      // after NewWindow has added another window.
      Window* self = FindWindowObj(list);
      h->rect = RECT{0, 0, self->rect.right - self->rect.left, 20};
      self->header = h->handle;
      break;
    }
    default:
      break;
  }
}

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == BM_CLICK) {
    // A click reaches a button only while it is enabled.
    if (!IsWindowEnabled(hwnd)) return 0;
    NotifyCommand(hwnd, BN_CLICKED);
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// WM_SETTEXT is handled without taking the lock here, because its notices run the parent's code. A
// parent that sets the text again from EN_CHANGE re-enters this procedure.
LRESULT CALLBACK EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case EM_SETREADONLY: {
      Guard lk(Lock());
      Window* w = FindWindowObj(hwnd);
      if (!w) return FALSE;
      if (wParam)
        w->style |= ES_READONLY;
      else
        w->style &= ~static_cast<DWORD>(ES_READONLY);
      return TRUE;
    }
    case WM_SETTEXT: {
      // A new text is reported as an edit reports it: EN_UPDATE, then EN_CHANGE.
      LRESULT r = DefWindowProcA(hwnd, msg, wParam, lParam);
      // Both notices follow the default handling and are sent only when it succeeds.
      if (r) {
        NotifyCommand(hwnd, EN_UPDATE);
        NotifyCommand(hwnd, EN_CHANGE);
      }
      return r;
    }
    default:
      return DefWindowProcA(hwnd, msg, wParam, lParam);
  }
}

// Holds the lock while it works on the entries and the selection. curSel is either -1 or a valid
// index: selecting checks the range, adding only appends, and clearing resets it. The text
// messages index items on the strength of that.
LRESULT CALLBACK ComboBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Guard lk(Lock());
  Window* w = FindWindowObj(hwnd);
  if (!w) return 0;
  int count = static_cast<int>(w->items.size());
  // Narrowing through a signed type keeps a wParam of -1 as -1, the usual way to say "no entry".
  int index = static_cast<int>(static_cast<intptr_t>(wParam));
  switch (msg) {
    case CB_ADDSTRING:
      w->items.push_back(TextOf(lParam));
      // count was taken before the append, so it is the new entry's index: the fourth string added
      // returns 3.
      return count;
    case CB_GETCOUNT:
      return count;
    case CB_GETCURSEL:
      return w->curSel;
    case CB_SETCURSEL:
      // Selecting sends no notice; a driver sends CBN_SELCHANGE itself, as on Windows.
      if (index < 0 || index >= count) {
        w->curSel = -1;
        return CB_ERR;
      }
      w->curSel = index;
      return index;
    case CB_GETLBTEXTLEN:
      if (index < 0 || index >= count) return CB_ERR;
      return static_cast<LRESULT>(w->items[index].size());
    case CB_GETLBTEXT: {
      if (index < 0 || index >= count || !lParam) return CB_ERR;
      const std::string& s = w->items[index];
      // The caller's buffer holds CB_GETLBTEXTLEN + 1 bytes, as the message requires.
      memcpy(reinterpret_cast<char*>(lParam), s.c_str(), s.size() + 1);
      return static_cast<LRESULT>(s.size());
    }
    case CB_RESETCONTENT:
      w->items.clear();
      w->curSel = -1;
      return CB_OKAY;
    case CB_FINDSTRINGEXACT: {
      std::string s = TextOf(lParam);
      // The search begins after the given entry and wraps round, trying that entry last. With 4
      // entries and index 2 the order is 3, 0, 1, 2; an index out of range starts at 0. With no
      // entries the loop does not run, so the modulo never divides by zero.
      int start = index < 0 || index >= count ? 0 : index + 1;
      for (int k = 0; k < count; ++k) {
        int i = (start + k) % count;
        if (EqualNoCase(w->items[i], s)) return i;
      }
      return CB_ERR;
    }
    case WM_GETTEXT:
      return CopyText(w->curSel >= 0 ? w->items[w->curSel] : std::string(),
                      reinterpret_cast<char*>(lParam), static_cast<int>(wParam));
    case WM_GETTEXTLENGTH:
      return w->curSel >= 0 ? static_cast<LRESULT>(w->items[w->curSel].size()) : 0;
    case WM_SETTEXT:
      // A drop-down list has no edit field: its text is the selected entry.
      return CB_ERR;
    default:
      break;
  }
  // The lock is given up before the default procedure is called, so that it does not run under
  // this one.
  lk.unlock();
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Keeps the columns and the rows of cell texts that stand for the list. A row may hold fewer cells
// than there are columns; the missing ones read as empty and are created when first written.
LRESULT CALLBACK ListViewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Guard lk(Lock());
  Window* w = FindWindowObj(hwnd);
  if (!w) return 0;
  int rowCount = static_cast<int>(w->rows.size());
  int colCount = static_cast<int>(w->columns.size());
  // Depending on the message, this is a row or a column index.
  int row = static_cast<int>(static_cast<intptr_t>(wParam));
  switch (msg) {
    case LVM_GETITEMCOUNT:
      return rowCount;
    case LVM_GETHEADER:
      return reinterpret_cast<LRESULT>(w->header);
    case LVM_INSERTCOLUMNA: {
      const LVCOLUMNA* c = reinterpret_cast<const LVCOLUMNA*>(lParam);
      if (!c || row < 0) return -1;
      // An index past the last column appends, and the position really used is returned.
      int at = std::min(row, colCount);
      Column col;
      if ((c->mask & LVCF_TEXT) && c->pszText) col.title = c->pszText;
      col.width = (c->mask & LVCF_WIDTH) ? c->cx : 50;
      col.fmt = (c->mask & LVCF_FMT) ? c->fmt : LVCFMT_LEFT;
      w->columns.insert(w->columns.begin() + at, col);
      // Existing cells move along with their columns. A row that ends before the new position is
      // left alone: with one cell and a column inserted at 2, it stays at one cell.
      for (auto& r : w->rows)
        if (static_cast<int>(r.size()) >= at) r.insert(r.begin() + at, std::string());
      return at;
    }
    case LVM_GETCOLUMNA: {
      LVCOLUMNA* c = reinterpret_cast<LVCOLUMNA*>(lParam);
      if (!c || row < 0 || row >= colCount) return FALSE;
      const Column& col = w->columns[row];
      if (c->mask & LVCF_TEXT) CopyText(col.title, c->pszText, c->cchTextMax);
      if (c->mask & LVCF_WIDTH) c->cx = col.width;
      if (c->mask & LVCF_FMT) c->fmt = col.fmt;
      if (c->mask & LVCF_SUBITEM) c->iSubItem = row;
      return TRUE;
    }
    case LVM_GETCOLUMNWIDTH:
      return row >= 0 && row < colCount ? w->columns[row].width : 0;
    case LVM_SETCOLUMNWIDTH:
      if (row < 0 || row >= colCount) return FALSE;
      // The width is a signed 16-bit value in the low word, so 0xFFFF becomes -1 and not 65535.
      w->columns[row].width = static_cast<int>(static_cast<short>(LOWORD(lParam)));
      return TRUE;
    case LVM_GETSTRINGWIDTHA:
      return 0;  // nothing is drawn: no text has a width
    case LVM_INSERTITEMA: {
      const LVITEMA* it = reinterpret_cast<const LVITEMA*>(lParam);
      // Only a whole row can be inserted; the texts of further columns are set afterwards.
      if (!it || it->iSubItem != 0 || it->iItem < 0) return -1;
      int at = std::min(it->iItem, rowCount);
      // At least one cell is made even when the list has no columns, so cells[0] exists.
      std::vector<std::string> cells(std::max(colCount, 1));
      if ((it->mask & LVIF_TEXT) && it->pszText) cells[0] = it->pszText;
      w->rows.insert(w->rows.begin() + at, std::move(cells));
      return at;
    }
    case LVM_SETITEMA:
    case LVM_SETITEMTEXTA: {
      const LVITEMA* it = reinterpret_cast<const LVITEMA*>(lParam);
      if (!it) return FALSE;
      // LVM_SETITEMA names the row in iItem and honours the mask; without LVIF_TEXT it changes
      // nothing and just reports whether the row exists. LVM_SETITEMTEXTA uses the row from wParam
      // and ignores the mask.
      if (msg == LVM_SETITEMA) {
        row = it->iItem;
        if (!(it->mask & LVIF_TEXT)) return row >= 0 && row < rowCount;
      }
      int sub = it->iSubItem;
      if (row < 0 || row >= rowCount || sub < 0 || sub >= std::max(colCount, 1)) return FALSE;
      auto& cells = w->rows[row];
      // A short row grows up to the written column: writing column 2 of a one-cell row makes it
      // three cells, the middle one empty.
      if (static_cast<int>(cells.size()) <= sub) cells.resize(sub + 1);
      cells[sub] = it->pszText ? it->pszText : "";
      return TRUE;
    }
    case LVM_GETITEMA:
    case LVM_GETITEMTEXTA: {
      LVITEMA* it = reinterpret_cast<LVITEMA*>(lParam);
      if (!it) return 0;
      if (msg == LVM_GETITEMA) {
        row = it->iItem;
        if (!(it->mask & LVIF_TEXT)) return row >= 0 && row < rowCount;
      }
      int sub = it->iSubItem;
      std::string text;
      bool exists = row >= 0 && row < rowCount && sub >= 0;
      if (exists && sub < static_cast<int>(w->rows[row].size())) text = w->rows[row][sub];
      // The copy is made even for a row or cell that does not exist, so a usable buffer then holds
      // an empty string and not its old contents.
      int n = CopyText(text, it->pszText, it->cchTextMax);
      // LVM_GETITEMA answers whether the item exists, LVM_GETITEMTEXTA how many bytes were copied.
      return msg == LVM_GETITEMA ? exists : n;
    }
    case LVM_DELETEITEM:
      if (row < 0 || row >= rowCount) return FALSE;
      w->rows.erase(w->rows.begin() + row);
      return TRUE;
    case LVM_DELETEALLITEMS:
      w->rows.clear();
      return TRUE;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      DWORD old = w->lvExStyle;
      // A mask of 0 means every bit is replaced. With old style 0x01 and a new value of 0x20, mask
      // 0x20 gives 0x21, while mask 0 gives 0x20. The previous style is returned.
      DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFFu;
      w->lvExStyle = (old & ~mask) | (static_cast<DWORD>(lParam) & mask);
      return old;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
      return w->lvExStyle;
    default:
      break;
  }
  lk.unlock();
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// The header stores no columns of its own and reads those of its parent list, so the two cannot
// disagree. Without a list the count is -1 and an item request fails.
LRESULT CALLBACK HeaderProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == HDM_GETITEMCOUNT || msg == HDM_GETITEMA) {
    Guard lk(Lock());
    Window* w = FindWindowObj(hwnd);
    Window* list = w ? FindWindowObj(w->parent) : nullptr;
    if (!list) return msg == HDM_GETITEMCOUNT ? -1 : FALSE;
    int count = static_cast<int>(list->columns.size());
    if (msg == HDM_GETITEMCOUNT) return count;
    int index = static_cast<int>(static_cast<intptr_t>(wParam));
    HDITEMA* item = reinterpret_cast<HDITEMA*>(lParam);
    if (!item || index < 0 || index >= count) return FALSE;
    const Column& col = list->columns[index];
    if (item->mask & HDI_TEXT) CopyText(col.title, item->pszText, item->cchTextMax);
    if (item->mask & HDI_WIDTH) item->cxy = col.width;
    if (item->mask & HDI_FORMAT) item->fmt = col.fmt;
    return TRUE;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK DateTimeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == DTM_GETSYSTEMTIME || msg == DTM_SETSYSTEMTIME) {
    Guard lk(Lock());
    Window* w = FindWindowObj(hwnd);
    if (!w) return msg == DTM_GETSYSTEMTIME ? GDT_ERROR : FALSE;
    SYSTEMTIME* st = reinterpret_cast<SYSTEMTIME*>(lParam);
    if (msg == DTM_GETSYSTEMTIME) {
      if (!st) return GDT_ERROR;
      *st = w->time;
      return GDT_VALID;
    }
    // Setting the time sends no notice; a driver sends DTN_DATETIMECHANGE itself.
    if (wParam != GDT_VALID || !st || !ValidTime(*st)) return FALSE;
    w->time = *st;
    // The caller's weekday is replaced by the one computed from the date, so the stored fields
    // agree.
    w->time.wDayOfWeek = DayOfWeek(st->wYear, st->wMonth, st->wDay);
    return TRUE;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK ProgressProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg < PBM_SETRANGE || msg > PBM_GETSTEP) return DefWindowProcA(hwnd, msg, wParam, lParam);
  Guard lk(Lock());
  Window* w = FindWindowObj(hwnd);
  if (!w) return 0;
  // Takes a long long so that sums can be passed in before they are narrowed. If the range is
  // reversed, the result is pbMin.
  auto clamp = [w](long long p) {
    return static_cast<int>(std::max<long long>(w->pbMin, std::min<long long>(w->pbMax, p)));
  };
  // Packs the low 16 bits of each end, so ends of a wider range are read in full only through
  // PBM_GETRANGE.
  LRESULT oldRange = MAKELRESULT(w->pbMin, w->pbMax);
  int old = w->pbPos;
  switch (msg) {
    case PBM_SETRANGE:
      // The 16-bit form: both ends are unsigned 16-bit values.
      w->pbMin = LOWORD(lParam);
      w->pbMax = HIWORD(lParam);
      // A new range pulls the position inside it: position 80 becomes 50 when the range shrinks to
      // 0 to 50.
      w->pbPos = clamp(w->pbPos);
      return oldRange;
    case PBM_SETRANGE32:
      w->pbMin = static_cast<int>(static_cast<intptr_t>(wParam));
      w->pbMax = static_cast<int>(lParam);
      w->pbPos = clamp(w->pbPos);
      return oldRange;
    case PBM_GETRANGE: {
      PBRANGE* r = reinterpret_cast<PBRANGE*>(lParam);
      if (r) {
        r->iLow = w->pbMin;
        r->iHigh = w->pbMax;
      }
      // wParam picks the end to return, and this works with a null structure pointer too.
      return wParam ? w->pbMin : w->pbMax;
    }
    case PBM_SETPOS:
      w->pbPos = clamp(static_cast<int>(static_cast<intptr_t>(wParam)));
      return old;
    case PBM_DELTAPOS:
      w->pbPos =
          clamp(static_cast<long long>(w->pbPos) + static_cast<int>(static_cast<intptr_t>(wParam)));
      return old;
    case PBM_GETPOS:
      return w->pbPos;
    case PBM_SETSTEP: {
      int oldStep = w->pbStep;
      w->pbStep = static_cast<int>(static_cast<intptr_t>(wParam));
      return oldStep;
    }
    case PBM_GETSTEP:
      return w->pbStep;
    case PBM_STEPIT: {
      // Past the end the bar starts over from the beginning.
      long long p = static_cast<long long>(w->pbPos) + w->pbStep;
      long long span = static_cast<long long>(w->pbMax) - w->pbMin;
      // With range 0 to 100, position 95 and step 10, p is 105 and wraps to 5. An empty range goes
      // to pbMin, which avoids dividing by zero. A negative step does not wrap; the clamp holds it
      // at pbMin.
      if (p > w->pbMax) p = span > 0 ? w->pbMin + (p - w->pbMin) % span : w->pbMin;
      w->pbPos = clamp(p);
      return old;
    }
    default:
      // Numbers inside the range that have no case answer 0 and do not reach the default
      // procedure.
      return 0;
  }
}

}  // namespace tw
