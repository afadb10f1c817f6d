// platform/posix/src/Windows.cpp
// The window table, window classes, creation and destruction, and the window state functions.
#include <windows.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "Internal.h"

namespace tw {

namespace {

// Windows by handle; handles are never reused, and ascending handles are creation order.
std::map<uintptr_t, std::unique_ptr<Window>>& Table() {
  // The map is allocated once and never freed, so it outlives the destruction of static objects at
  // exit. Callers hold the lock while they use it.
  static auto* t = new std::map<uintptr_t, std::unique_ptr<Window>>;
  return *t;
}
// NewWindow adds 4 before use, so the first handle is 0x10004 and no handle is ever NULL. The same
// number is the table key.
uintptr_t g_nextWindow = 0x10000;

struct RegisteredClass {
  std::string name;
  WNDPROC proc;
  HINSTANCE instance;
};
std::vector<RegisteredClass>& Classes() {
  static auto* c = new std::vector<RegisteredClass>;
  return *c;
}

const int kScreenWidth = 1920;
const int kScreenHeight = 1080;
// Added to the top inset of windows that carry the full WS_CAPTION style.
const int kCaption = 23;

struct Predefined {
  const char* name;
  Kind kind;
  WNDPROC proc;
};
// Names that LookupClass knows without registration. CreateWindowExA refuses the #32770 entry by
// its kind.
const Predefined kPredefined[] = {
    {"Button", Kind::Button, ButtonProc},
    {"Static", Kind::Static, StaticProc},
    {"Edit", Kind::Edit, EditProc},
    {"ComboBox", Kind::ComboBox, ComboBoxProc},
    {"SysListView32", Kind::ListView, ListViewProc},
    {"SysHeader32", Kind::Header, HeaderProc},
    {"SysDateTimePick32", Kind::DateTime, DateTimeProc},
    {"msctls_progress32", Kind::Progress, ProgressProc},
    {"#32770", Kind::Dialog, DialogWndProc},
};

// Takes a child out of its parent's list. Owned top-level windows are in no such list, so there is
// nothing to do for them; a parent that has already gone is tolerated.
void Unlink(Window* w) {
  if (!w->child) return;
  Window* p = FindWindowObj(w->parent);
  if (!p) return;
  auto& c = p->children;
  c.erase(std::remove(c.begin(), c.end(), w->handle), c.end());
}

// Destroys hwnd and what belongs to it, on its owner thread; the lock is held on entry and exit.
void DestroyTree(Guard& lk, HWND hwnd) {
  Window* w = FindWindowObj(hwnd);
  // The flag is never cleared, so a window procedure that calls DestroyWindow on its own window
  // during WM_DESTROY gets no second round of messages.
  if (!w || w->destroying) return;
  w->destroying = true;
  // Owned top-level windows of the same thread go first.
  std::vector<HWND> owned;
  // Handles are collected first, because the recursive calls erase table entries and would upset
  // this iteration. Windows owned by other threads are left alone, since only the owner thread may
  // destroy a window.
  for (auto& e : Table())
    if (!e.second->child && e.second->parent == hwnd && e.second->ownerTid == w->ownerTid)
      owned.push_back(e.second->handle);
  for (HWND o : owned) DestroyTree(lk, o);
  // The recursion gives up the lock in between, so the old pointer may be stale and the handle has
  // to be looked up again.
  w = FindWindowObj(hwnd);
  if (!w) return;
  w->style &= ~WS_VISIBLE;
  WNDPROC proc = w->proc;
  // The procedure runs without the lock, as it will call functions here that take it. After each
  // such call w is fetched anew.
  lk.unlock();
  if (proc) proc(hwnd, WM_DESTROY, 0, 0);
  lk.lock();
  w = FindWindowObj(hwnd);
  if (!w) return;
  // A copy, because every destroyed child removes itself from w->children through Unlink. A parent
  // thus gets WM_DESTROY before its children and WM_NCDESTROY after them.
  std::vector<HWND> children = w->children;
  for (HWND c : children) DestroyTree(lk, c);
  lk.unlock();
  if (proc) proc(hwnd, WM_NCDESTROY, 0, 0);
  lk.lock();
  w = FindWindowObj(hwnd);
  if (!w) return;
  // Must come before the erase, which frees the Window that w points to.
  Unlink(w);
  Table().erase(reinterpret_cast<uintptr_t>(hwnd));
}

// Climbs from child to parent and stops at the first top-level window. The visibility of an owner
// does not count.
bool VisibleChain(const Window* w) {
  for (; w; w = w->child ? FindWindowObj(w->parent) : nullptr)
    if (!(w->style & WS_VISIBLE)) return false;
  return true;
}

// Works with ScreenRect in mutual recursion: a child's screen position needs its parent's client
// origin, which in turn needs the parent's screen position.
void ClientOrigin(const Window* w, POINT* pt) {
  RECT r;
  ScreenRect(w, &r);
  pt->x = r.left + w->inset.left;
  pt->y = r.top + w->inset.top;
}

// Every command but SW_HIDE just sets the visible flag; there is no minimized or maximized state.
// The result is the earlier visibility, not success.
BOOL ShowWindowHere(HWND hwnd, int cmdShow) {
  Guard lk(Lock());
  Window* w = FindWindowObj(hwnd);
  if (!w) return FALSE;
  BOOL was = (w->style & WS_VISIBLE) != 0;
  if (cmdShow == SW_HIDE)
    w->style &= ~WS_VISIBLE;
  else
    w->style |= WS_VISIBLE;
  return was;
}

// Returns whether the window was disabled before, so FALSE can mean either that it was enabled or
// that it does not exist.
BOOL EnableWindowHere(HWND hwnd, BOOL enable) {
  Guard lk(Lock());
  Window* w = FindWindowObj(hwnd);
  if (!w) return FALSE;
  BOOL wasDisabled = (w->style & WS_DISABLED) != 0;
  if (enable)
    w->style &= ~WS_DISABLED;
  else
    w->style |= WS_DISABLED;
  return wasDisabled;
}

BOOL SetWindowPosHere(HWND hwnd, int x, int y, int cx, int cy, UINT flags) {
  Guard lk(Lock());
  Window* w = FindWindowObj(hwnd);
  if (!w) return FALSE;
  // The old size is taken before the move changes left and top. With SWP_NOSIZE a window at
  // (10,10)-(110,60) moved to (50,50) ends at (150,100).
  int width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
  if (!(flags & SWP_NOSIZE)) {
    // A negative size becomes 0, so right and bottom never lie before left and top.
    width = std::max(cx, 0);
    height = std::max(cy, 0);
  }
  if (!(flags & SWP_NOMOVE)) {
    w->rect.left = x;
    w->rect.top = y;
  }
  w->rect.right = w->rect.left + width;
  w->rect.bottom = w->rect.top + height;
  if (flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
  if (flags & SWP_HIDEWINDOW) w->style &= ~WS_VISIBLE;
  return TRUE;
}

}  // namespace

// Call with the lock held. The pointer belongs to the table and is good only until the lock is
// released; keep the handle and look it up again afterwards.
Window* FindWindowObj(HWND hwnd) {
  auto it = Table().find(reinterpret_cast<uintptr_t>(hwnd));
  return it == Table().end() ? nullptr : it->second.get();
}

// Call with the lock held. The table owns the new window and the calling thread becomes its owner
// thread. The caller still has to fill in procedure, style, text and rectangle.
Window* NewWindow(Kind kind, const std::string& className, HWND parent, bool child) {
  std::unique_ptr<Window> w(new Window);
  g_nextWindow += 4;
  w->handle = reinterpret_cast<HWND>(g_nextWindow);
  w->kind = kind;
  w->className = className;
  w->ownerTid = CurrentTid();
  CurrentQueue();
  w->parent = parent;
  w->child = child;
  Window* raw = w.get();
  Table()[g_nextWindow] = std::move(w);
  if (child) {
    // Appending keeps the children in creation order, on which GetWindow and GetDlgItem rely.
    Window* p = FindWindowObj(parent);
    if (p) p->children.push_back(raw->handle);
  }
  return raw;
}

// Removes a thread's windows without sending WM_DESTROY or WM_NCDESTROY, unlike DestroyTree. No
// window procedure runs, so the lock can stay held throughout.
void DropWindowsOfThread(DWORD tid) {
  for (auto it = Table().begin(); it != Table().end();) {
    if (it->second->ownerTid == tid) {
      Unlink(it->second.get());
      // erase returns the next entry, so the loop advances only in the other branch.
      it = Table().erase(it);
    } else {
      ++it;
    }
  }
}

// A child's rect is relative to its parent's client area, a top-level one is already in screen
// coordinates. A child at (10,10) in a window at (100,100) with insets of 8 left and 31 top starts
// at (118,141).
void ScreenRect(const Window* w, RECT* out) {
  *out = w->rect;
  if (!w->child) return;
  Window* p = FindWindowObj(w->parent);
  if (!p) return;
  POINT o;
  ClientOrigin(p, &o);
  out->left += o.x;
  out->right += o.x;
  out->top += o.y;
  out->bottom += o.y;
}

// Only the widest matching frame counts, so the tests run from thick to thin. This reads style,
// exStyle and kind, which must be set before the call.
void ComputeInsets(Window* w) {
  int frame = 0;
  if (w->style & WS_THICKFRAME)
    frame = 8;
  else if ((w->style & WS_DLGFRAME) || (w->exStyle & WS_EX_DLGMODALFRAME) ||
           (w->kind == Kind::Dialog && (w->style & DS_MODALFRAME)))
    frame = 3;
  else if (w->style & WS_BORDER)
    frame = 1;
  if (w->exStyle & WS_EX_CLIENTEDGE) frame += 2;
  w->inset.left = w->inset.right = w->inset.bottom = frame;
  // WS_CAPTION consists of two bits, WS_BORDER and WS_DLGFRAME, so both are compared; one alone
  // brings no caption. With WS_THICKFRAME and a caption the sides are 8 and the top is 8 + 23 =
  // 31.
  w->inset.top = frame + ((w->style & WS_CAPTION) == WS_CAPTION ? kCaption : 0);
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

// Call with the lock held. The name handed out is the one in the class entry, not the caller's
// spelling: "BUTTON" yields "Button", which GetClassNameA later reports. On failure out is left
// untouched.
bool LookupClass(const std::string& name, ClassInfo* out) {
  for (const RegisteredClass& c : Classes())
    if (EqualNoCase(c.name, name)) {
      out->kind = Kind::Generic;
      out->name = c.name;
      out->proc = c.proc;
      return true;
    }
  for (const Predefined& p : kPredefined)
    if (EqualNoCase(p.name, name)) {
      out->kind = p.kind;
      out->name = p.name;
      out->proc = p.proc;
      return true;
    }
  return false;
}

// The numbers by which Windows dialog templates name the standard controls. Others, such as 0x83,
// find no class.
bool LookupClassOrdinal(WORD ordinal, ClassInfo* out) {
  switch (ordinal) {
    case 0x80:
      return LookupClass("Button", out);
    case 0x81:
      return LookupClass("Edit", out);
    case 0x82:
      return LookupClass("Static", out);
    case 0x85:
      return LookupClass("ComboBox", out);
    default:
      return false;
  }
}

}  // namespace tw

using namespace tw;

// ---- classes and creation ----------------------------------------------------------------------

ATOM WINAPI RegisterClassA(const WNDCLASSA* wc) {
  if (!wc || !wc->lpszClassName || !*wc->lpszClassName || !wc->lpfnWndProc) return 0;
  Guard lk(Lock());
  ClassInfo existing;
  // The lookup covers predefined names too and ignores case, so "button" cannot be registered
  // either.
  if (LookupClass(wc->lpszClassName, &existing)) return 0;
  Classes().push_back(RegisteredClass{wc->lpszClassName, wc->lpfnWndProc, wc->hInstance});
  // The atom only signals success by being non-zero, starting at 0xC001. CreateWindowExA and
  // UnregisterClassA turn down atoms in place of names.
  return static_cast<ATOM>(0xC000 + Classes().size());
}

// Only registered classes are searched, so predefined ones cannot be removed. Windows already
// created go on working, as they hold their own copy of the class name and procedure.
BOOL WINAPI UnregisterClassA(LPCSTR className, HINSTANCE) {
  if (!className || IS_INTRESOURCE(className)) return FALSE;
  Guard lk(Lock());
  auto& c = Classes();
  for (auto it = c.begin(); it != c.end(); ++it)
    if (EqualNoCase(it->name, className)) {
      c.erase(it);
      return TRUE;
    }
  return FALSE;
}

// Works in two stages: the record is built and put into the table under the lock, then the
// creation messages are sent without it, as the procedure may call back into these functions.
HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x,
                            int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID param) {
  if (!className || IS_INTRESOURCE(className)) return NULL;
  bool child = (style & WS_CHILD) != 0;
  HWND hwnd;
  WNDPROC proc;
  {
    Guard lk(Lock());
    ClassInfo ci;
    if (!LookupClass(className, &ci) || ci.kind == Kind::Dialog) return NULL;
    // A child needs an existing parent, and NULL is never found. A top-level window may go without
    // an owner, but one that is given must exist.
    if (child && !FindWindowObj(parent)) return NULL;
    if (parent && !FindWindowObj(parent)) return NULL;
    Window* w = NewWindow(ci.kind, ci.name, parent, child);
    w->proc = ci.proc;
    // The window stays hidden until both creation messages have been accepted; ShowWindow at the
    // end then applies WS_VISIBLE. The CREATESTRUCTA still carries the style as asked for.
    w->style = style & ~WS_VISIBLE;
    w->exStyle = exStyle;
    w->instance = instance;
    w->text = windowName ? windowName : "";
    // For a child the menu argument carries the control id.
    w->id = child ? static_cast<int>(reinterpret_cast<intptr_t>(menu)) : 0;
    // A default x makes the given y irrelevant, and a default width does the same for the height.
    if (x == CW_USEDEFAULT) x = y = 100;
    if (width == CW_USEDEFAULT) {
      width = 800;
      height = 600;
    }
    w->rect = RECT{x, y, x + width, y + height};
    ComputeInsets(w);
    InitControl(w);
    hwnd = w->handle;
    proc = w->proc;
  }
  CREATESTRUCTA cs = CREATESTRUCTA();
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = parent;
  cs.cx = width;
  cs.cy = height;
  cs.x = x;
  cs.y = y;
  cs.style = static_cast<LONG>(style);
  cs.lpszName = windowName;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;
  // A refusal of WM_NCCREATE skips WM_CREATE. Either refusal removes the window again, so the
  // procedure also sees the destruction messages.
  if (!proc(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) ||
      proc(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(hwnd);
    return NULL;
  }
  // The procedure may have destroyed the window while handling the messages, even though it
  // reported success.
  if (!IsWindow(hwnd)) return NULL;
  if (style & WS_VISIBLE) ShowWindow(hwnd, SW_SHOW);
  return hwnd;
}

BOOL WINAPI DestroyWindow(HWND hwnd) {
  Guard lk(Lock());
  Window* w = FindWindowObj(hwnd);
  if (!w || w->ownerTid != CurrentTid()) return FALSE;  // only the owner thread destroys
  DestroyTree(lk, hwnd);
  return TRUE;
}

// Holds the lock only around access to the text. WM_CLOSE and WM_SYSCOMMAND go on without it,
// since destroying and sending run window procedures.
LRESULT WINAPI DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_NCCREATE:
      return TRUE;
    case WM_SETTEXT: {
      Guard lk(Lock());
      Window* w = FindWindowObj(hwnd);
      if (!w) return FALSE;
      const char* t = reinterpret_cast<const char*>(lParam);
      w->text = t ? t : "";
      return TRUE;
    }
    case WM_GETTEXT: {
      Guard lk(Lock());
      Window* w = FindWindowObj(hwnd);
      if (!w) return 0;
      return CopyText(w->text, reinterpret_cast<char*>(lParam), static_cast<int>(wParam));
    }
    case WM_GETTEXTLENGTH: {
      Guard lk(Lock());
      Window* w = FindWindowObj(hwnd);
      return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits of wParam are for the system's own use and are masked off: 0xF063 still
      // counts as SC_CLOSE, 0xF060.
      if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageA(hwnd, WM_CLOSE, 0, 0);
      return 0;
    default:
      return 0;
  }
}

// ---- state -------------------------------------------------------------------------------------

BOOL WINAPI IsWindow(HWND hwnd) {
  Guard lk(Lock());
  return FindWindowObj(hwnd) != nullptr;
}

BOOL WINAPI IsWindowVisible(HWND hwnd) {
  Guard lk(Lock());
  Window* w = FindWindowObj(hwnd);
  return w && VisibleChain(w);
}

// Only tells whether the window exists; no area is recorded for painting.
BOOL WINAPI InvalidateRect(HWND hwnd, LPCRECT, BOOL) {
  Guard lk(Lock());
  return FindWindowObj(hwnd) ? TRUE : FALSE;
}

BOOL WINAPI IsWindowEnabled(HWND hwnd) {
  Guard lk(Lock());
  Window* w = FindWindowObj(hwnd);
  return w && !(w->style & WS_DISABLED);
}

// Changes of another thread's window are carried out by that thread, as on Windows, so the
// caller waits for it.
BOOL WINAPI ShowWindow(HWND hwnd, int cmdShow) {
  // The arguments are captured by value and the handle is looked up again on the owner thread,
  // because the window may be gone by the time the call runs there.
  return static_cast<BOOL>(
      RunOnOwner(hwnd, [hwnd, cmdShow]() -> LRESULT { return ShowWindowHere(hwnd, cmdShow); }));
}

BOOL WINAPI EnableWindow(HWND hwnd, BOOL enable) {
  return static_cast<BOOL>(
      RunOnOwner(hwnd, [hwnd, enable]() -> LRESULT { return EnableWindowHere(hwnd, enable); }));
}

// The insert-after window is ignored, so the order of windows stays that of their creation.
BOOL WINAPI SetWindowPos(HWND hwnd, HWND, int x, int y, int cx, int cy, UINT flags) {
  return static_cast<BOOL>(
      RunOnOwner(hwnd, [=]() -> LRESULT { return SetWindowPosHere(hwnd, x, y, cx, cy, flags); }));
}

BOOL WINAPI SetWindowTextA(HWND hwnd, LPCSTR text) {
  if (!IsWindow(hwnd)) return FALSE;
  // Sent as a message so that the window's own procedure can handle the text; DefWindowProcA
  // merely stores it.
  return static_cast<BOOL>(SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)));
}

int WINAPI GetWindowTextA(HWND hwnd, LPSTR buffer, int maxCount) {
  if (!buffer || maxCount <= 0) return 0;
  // The buffer holds an empty string even if the procedure writes nothing.
  buffer[0] = '\0';
  return static_cast<int>(SendMessageA(hwnd, WM_GETTEXT, static_cast<WPARAM>(maxCount),
                                       reinterpret_cast<LPARAM>(buffer)));
}

int WINAPI GetWindowTextLengthA(HWND hwnd) {
  return static_cast<int>(SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

int WINAPI GetClassNameA(HWND hwnd, LPSTR buffer, int maxCount) {
  Guard lk(Lock());
  Window* w = FindWindowObj(hwnd);
  if (!w) return 0;
  return CopyText(w->className, buffer, maxCount);
}

// One field serves both roles: the parent of a child or the owner of a top-level window.
HWND WINAPI GetParent(HWND hwnd) {
  Guard lk(Lock());
  Window* w = FindWindowObj(hwnd);
  return w ? w->parent : NULL;
}

HWND WINAPI GetAncestor(HWND hwnd, UINT flags) {
  Guard lk(Lock());
  Window* w = FindWindowObj(hwnd);
  if (!w) return NULL;
  if (flags == GA_PARENT) return w->child ? w->parent : NULL;
  // Climbs to the top-level window, which is the answer for GA_ROOT. GA_ROOTOWNER then follows the
  // owners from there.
  while (w->child) {
    Window* p = FindWindowObj(w->parent);
    if (!p) break;
    w = p;
  }
  if (flags == GA_ROOTOWNER)
    while (w->parent) {
      Window* o = FindWindowObj(w->parent);
      if (!o) break;
      w = o;
    }
  return w->handle;
}

HWND WINAPI GetWindow(HWND hwnd, UINT cmd) {
  Guard lk(Lock());
  Window* w = FindWindowObj(hwnd);
  if (!w) return NULL;
  if (cmd == GW_CHILD) return w->children.empty() ? NULL : w->children.front();
  if (cmd == GW_OWNER) return w->child ? NULL : w->parent;
  std::vector<HWND> siblings;
  if (w->child) {
    Window* p = FindWindowObj(w->parent);
    if (p) siblings = p->children;
  } else {
    // Top-level windows of all threads are siblings, in ascending handle order and so oldest
    // first.
    for (auto& e : Table())
      if (!e.second->child) siblings.push_back(e.second->handle);
  }
  auto it = std::find(siblings.begin(), siblings.end(), hwnd);
  if (it == siblings.end()) return NULL;
  switch (cmd) {
    case GW_HWNDFIRST:
      return siblings.front();
    case GW_HWNDLAST:
      return siblings.back();
    case GW_HWNDNEXT:
      return it + 1 == siblings.end() ? NULL : *(it + 1);
    case GW_HWNDPREV:
      return it == siblings.begin() ? NULL : *(it - 1);
    default:
      return NULL;
  }
}

// Searches direct children only. If several share an id, the one created first wins.
HWND WINAPI GetDlgItem(HWND dialog, int id) {
  Guard lk(Lock());
  Window* d = FindWindowObj(dialog);
  if (!d) return NULL;
  for (HWND c : d->children) {
    Window* w = FindWindowObj(c);
    if (w && w->id == id) return c;
  }
  return NULL;
}

int WINAPI GetDlgCtrlID(HWND hwnd) {
  Guard lk(Lock());
  Window* w = FindWindowObj(hwnd);
  return w && w->child ? w->id : 0;
}

LONG_PTR WINAPI GetWindowLongPtrA(HWND hwnd, int index) {
  Guard lk(Lock());
  Window* w = FindWindowObj(hwnd);
  if (!w) return 0;
  switch (index) {
    case GWL_STYLE:
      // The cast to LONG keeps the sign as on Windows: a style with WS_POPUP, the top bit, comes
      // back negative.
      return static_cast<LONG>(w->style);
    case GWL_EXSTYLE:
      return static_cast<LONG>(w->exStyle);
    case GWLP_ID:
      return w->id;
    case GWLP_USERDATA:
      return w->userData;
    case GWLP_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT:
      return reinterpret_cast<LONG_PTR>(w->parent);
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(w->proc);
    default:
      break;
  }
  // These slots exist for dialogs only; for other windows the same indices give 0.
  if (w->kind == Kind::Dialog) {
    if (index == DWLP_MSGRESULT) return w->msgResult;
    if (index == static_cast<int>(DWLP_DLGPROC)) return reinterpret_cast<LONG_PTR>(w->dlgProc);
    if (index == static_cast<int>(DWLP_USER)) return w->dlgUser;
  }
  return 0;
}

// Returns the previous value, so 0 may mean failure or an old value of 0. Indices not handled here
// change nothing.
LONG_PTR WINAPI SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
  Guard lk(Lock());
  Window* w = FindWindowObj(hwnd);
  if (!w) return 0;
  LONG_PTR old = 0;
  switch (index) {
    case GWL_STYLE:
      old = static_cast<LONG>(w->style);
      // Visibility and the disabled state are bits of this style, so writing it changes them too,
      // without any message.
      w->style = static_cast<DWORD>(value);
      return old;
    case GWL_EXSTYLE:
      old = static_cast<LONG>(w->exStyle);
      w->exStyle = static_cast<DWORD>(value);
      return old;
    case GWLP_ID:
      old = w->id;
      w->id = static_cast<int>(value);
      return old;
    case GWLP_USERDATA:
      old = w->userData;
      w->userData = value;
      return old;
    case GWLP_WNDPROC:
      old = reinterpret_cast<LONG_PTR>(w->proc);
      w->proc = reinterpret_cast<WNDPROC>(value);
      return old;
    default:
      break;
  }
  if (w->kind == Kind::Dialog) {
    if (index == DWLP_MSGRESULT) {
      old = w->msgResult;
      w->msgResult = value;
    } else if (index == static_cast<int>(DWLP_DLGPROC)) {
      old = reinterpret_cast<LONG_PTR>(w->dlgProc);
      w->dlgProc = reinterpret_cast<DLGPROC>(value);
    } else if (index == static_cast<int>(DWLP_USER)) {
      old = w->dlgUser;
      w->dlgUser = value;
    }
  }
  return old;
}

BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT rect) {
  if (!rect) return FALSE;
  Guard lk(Lock());
  Window* w = FindWindowObj(hwnd);
  if (!w) return FALSE;
  ScreenRect(w, rect);
  return TRUE;
}

BOOL WINAPI GetClientRect(HWND hwnd, LPRECT rect) {
  if (!rect) return FALSE;
  Guard lk(Lock());
  Window* w = FindWindowObj(hwnd);
  if (!w) return FALSE;
  rect->left = rect->top = 0;
  // The client area starts at (0,0) and never gets negative. A width of 100 with insets of 3 on
  // both sides gives 94. The 0L brings both arguments of max to the type long.
  rect->right = std::max(0L + w->rect.right - w->rect.left - w->inset.left - w->inset.right, 0L);
  rect->bottom = std::max(0L + w->rect.bottom - w->rect.top - w->inset.top - w->inset.bottom, 0L);
  return TRUE;
}

BOOL WINAPI MapDialogRect(HWND dialog, LPRECT rect) {
  if (!rect) return FALSE;
  Guard lk(Lock());
  Window* d = FindWindowObj(dialog);
  if (!d || d->kind != Kind::Dialog) return FALSE;
  // Dialog units are quarters of the base width and eighths of the base height. With a base of 6
  // by 13, 40 units across are 60 pixels, and 14 down are 22.75, which MulDiv rounds to 23.
  rect->left = MulDiv(rect->left, d->baseX, 4);
  rect->right = MulDiv(rect->right, d->baseX, 4);
  rect->top = MulDiv(rect->top, d->baseY, 8);
  rect->bottom = MulDiv(rect->bottom, d->baseY, 8);
  return TRUE;
}

int WINAPI GetSystemMetrics(int index) {
  if (index == SM_CXSCREEN) return kScreenWidth;
  if (index == SM_CYSCREEN) return kScreenHeight;
  return 0;
}

namespace {
// A null criterion matches every window. Class names are compared without regard to case, titles
// exactly.
bool WindowMatches(const Window* w, LPCSTR className, LPCSTR windowName) {
  if (className && !IS_INTRESOURCE(className) && !EqualNoCase(w->className, className))
    return false;
  if (windowName && w->text != windowName) return false;
  return true;
}
}  // namespace

HWND WINAPI FindWindowA(LPCSTR className, LPCSTR windowName) {
  Guard lk(Lock());
  // The newest top-level window first, as the topmost of the z-order.
  for (auto it = Table().rbegin(); it != Table().rend(); ++it) {
    const Window* w = it->second.get();
    // A window whose destruction has begun is still in the table but is no longer found.
    if (!w->child && !w->destroying && WindowMatches(w, className, windowName)) return w->handle;
  }
  return NULL;
}
