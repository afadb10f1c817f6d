// platform/posix/src/Dialog.cpp
// Dialogs from templates, the dialog manager (default procedure, Enter, Escape, close box).
#include <windows.h>
#include <commctrl.h>

#include "DialogTemplate.h"
#include "Internal.h"

using namespace tw;

namespace {

// Dialog base units of a template's font: pixels of the font's height at 96 dots per inch, and
// half of it as the average character width (the CJK fonts' half-width ASCII).
void BaseUnits(const DialogTemplate& t, int* bx, int* by) {
  if (!t.hasFont || t.pointSize == 0 || t.pointSize == 0x7FFF) {
    *bx = 8;
    *by = 16;
    return;
  }
  int height = MulDiv(t.pointSize, 96, 72);
  *by = height;
  *bx = (height + 1) / 2;
}

}  // namespace

HWND WINAPI CreateDialogIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA dialogTemplate,
                                       HWND parent, DLGPROC dialogProc, LPARAM initParam) {
  if (!dialogTemplate) return NULL;
  // Templates from registered resources are read within their bounds; others, as on Windows,
  // are trusted to be complete.
  const unsigned char* begin = reinterpret_cast<const unsigned char*>(dialogTemplate);
  const unsigned char* end = ResourceEnd(begin);
  size_t size = end ? static_cast<size_t>(end - begin) : static_cast<size_t>(1) << 20;
  DialogTemplate t;
  if (!ParseDialogTemplate(begin, size, &t)) return NULL;
  if (t.style & WS_CHILD) return NULL;  // child dialogs are not offered

  HWND hwnd;
  HWND focus = NULL;
  {
    Guard lk(Lock());
    if (parent && !FindWindowObj(parent)) return NULL;
    // Resolve every class first: a control of an unknown class fails the whole dialog.
    std::vector<ClassInfo> classes(t.items.size());
    for (size_t i = 0; i < t.items.size(); ++i) {
      const TemplateName& c = t.items[i].windowClass;
      bool found = c.isOrdinal ? LookupClassOrdinal(c.ordinal, &classes[i])
                               : LookupClass(c.text, &classes[i]);
      if (!found || classes[i].kind == Kind::Dialog) return NULL;
    }
    Window* d = NewWindow(Kind::Dialog, "#32770", parent, false);
    d->proc = DialogWndProc;
    d->dlgProc = dialogProc;
    d->instance = instance;
    d->style = t.style & ~WS_VISIBLE;
    d->exStyle = t.exStyle;
    d->text = t.title;
    BaseUnits(t, &d->baseX, &d->baseY);
    ComputeInsets(d);
    POINT origin = {0, 0};
    if (parent && !(t.style & DS_ABSALIGN)) {
      Window* p = FindWindowObj(parent);
      RECT pr;
      ScreenRect(p, &pr);
      origin.x = pr.left + p->inset.left;
      origin.y = pr.top + p->inset.top;
    }
    int left = origin.x + MulDiv(t.x, d->baseX, 4);
    int top = origin.y + MulDiv(t.y, d->baseY, 8);
    int width = MulDiv(t.cx, d->baseX, 4) + d->inset.left + d->inset.right;
    int height = MulDiv(t.cy, d->baseY, 8) + d->inset.top + d->inset.bottom;
    d->rect = RECT{left, top, left + width, top + height};
    hwnd = d->handle;
    int bx = d->baseX, by = d->baseY;
    bool haveDefault = false;
    for (size_t i = 0; i < t.items.size(); ++i) {
      const DialogItemTemplate& it = t.items[i];
      Window* c = NewWindow(classes[i].kind, classes[i].name, hwnd, true);
      c->proc = classes[i].proc;
      c->style = it.style | WS_CHILD;
      c->exStyle = it.exStyle;
      c->id = static_cast<int>(static_cast<WORD>(it.id));
      c->instance = instance;
      c->text = it.title.isOrdinal ? std::string() : it.title.text;
      int x = MulDiv(it.x, bx, 4), y = MulDiv(it.y, by, 8);
      c->rect = RECT{x, y, x + MulDiv(it.cx, bx, 4), y + MulDiv(it.cy, by, 8)};
      ComputeInsets(c);
      InitControl(c);
      if (c->kind == Kind::Button && (c->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON && !haveDefault) {
        FindWindowObj(hwnd)->defId = c->id;
        haveDefault = true;
      }
      if (!focus && (c->style & WS_TABSTOP) && !(c->style & WS_DISABLED)) focus = c->handle;
    }
  }
  // The dialog procedure may keep what it needs at WM_INITDIALOG; its result (focus) is moot here.
  DialogWndProc(hwnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), initParam);
  if (!IsWindow(hwnd)) return NULL;
  if (t.style & WS_VISIBLE) ShowWindow(hwnd, SW_SHOW);
  return hwnd;
}

namespace tw {

// The window procedure of every dialog: the dialog procedure first, then the dialog manager's
// own handling of what it leaves.
LRESULT CALLBACK DialogWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  DLGPROC proc;
  {
    Guard lk(Lock());
    Window* w = FindWindowObj(hwnd);
    if (!w) return 0;
    proc = w->dlgProc;
    if (msg != WM_INITDIALOG) w->msgResult = 0;
  }
  INT_PTR handled = proc ? proc(hwnd, msg, wParam, lParam) : FALSE;
  if (msg == WM_INITDIALOG) return handled;
  if (handled) {
    Guard lk(Lock());
    Window* w = FindWindowObj(hwnd);
    return w ? w->msgResult : 0;
  }
  switch (msg) {
    case WM_CLOSE: {
      // The close box is the cancel command, unless the cancel button is disabled.
      HWND cancel = GetDlgItem(hwnd, IDCANCEL);
      if (cancel && !IsWindowEnabled(cancel)) return 0;
      PostMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                   reinterpret_cast<LPARAM>(cancel));
      return 0;
    }
    case DM_GETDEFID: {
      Guard lk(Lock());
      Window* w = FindWindowObj(hwnd);
      return w ? MAKELRESULT(w->defId, DC_HASDEFID) : 0;
    }
    case DM_SETDEFID: {
      Guard lk(Lock());
      Window* w = FindWindowObj(hwnd);
      if (w) w->defId = static_cast<int>(wParam);
      return TRUE;
    }
    case WM_DESTROY:
    case WM_NCDESTROY:
    case WM_COMMAND:
    case WM_NOTIFY:
      return 0;
    default:
      return DefWindowProcA(hwnd, msg, wParam, lParam);
  }
}

}  // namespace tw

BOOL WINAPI IsDialogMessageA(HWND dialog, LPMSG msg) {
  if (!msg || !dialog || !IsWindow(dialog)) return FALSE;
  {
    Guard lk(Lock());
    if (!IsSelfOrDescendant(dialog, msg->hwnd)) return FALSE;
  }
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) {
    LRESULT def = SendMessageA(dialog, DM_GETDEFID, 0, 0);
    int id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
    HWND button = GetDlgItem(dialog, id);
    // Enter presses the default button, and nothing while it is disabled.
    if (button && !IsWindowEnabled(button)) return TRUE;
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    return TRUE;
  }
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) {
    HWND cancel = GetDlgItem(dialog, IDCANCEL);
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                 reinterpret_cast<LPARAM>(cancel));
    return TRUE;
  }
  DispatchMessageA(msg);
  return TRUE;
}
