// platform/posix/src/Internal.h
// The state behind libtesselwin: windows, per-thread message queues, kernel objects. One lock
// guards all of it; no window procedure, dialog procedure or host callback is ever called while
// it is held.
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tw {

std::mutex& Lock();
typedef std::unique_lock<std::mutex> Guard;

struct ThreadQueue;

// A message sent from another thread, waiting in the receiver's queue. It lives on the
// sender's stack until done is set.
struct SentMessage {
  HWND hwnd = NULL;
  UINT msg = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  std::function<LRESULT()> action;  // when set, run on the receiver instead of the window procedure
  LRESULT result = 0;
  bool done = false;
  ThreadQueue* sender = nullptr;
};

struct ThreadQueue {
  DWORD tid = 0;
  std::condition_variable cv;
  std::deque<MSG> posted;
  std::deque<SentMessage*> sent;
  bool newPosted = false;  // something was posted since the last PeekMessage
  // Bumped (under the lock) by everything that may end a wait of this thread, so that a
  // waiter can spin briefly on it before it sleeps on cv.
  std::atomic<unsigned> epoch{0};
};

// Wakes the thread of q (requires the lock).
void Wake(ThreadQueue* q);

enum class Kind {
  Generic,
  Dialog,
  Button,
  Static,
  Edit,
  ComboBox,
  ListView,
  Header,
  DateTime,
  Progress
};

struct Column {
  std::string title;
  int width = 0;
  int fmt = 0;
};

struct Window {
  HWND handle = NULL;
  Kind kind = Kind::Generic;
  std::string className;
  DWORD ownerTid = 0;
  HWND parent = NULL;  // the parent of a child window, the owner of a top-level one
  bool child = false;
  std::vector<HWND> children;  // in creation (template) order
  int id = 0;
  DWORD style = 0;
  DWORD exStyle = 0;
  std::string text;
  RECT rect = {0, 0, 0, 0};   // in the parent's client coordinates; screen for top-level windows
  RECT inset = {0, 0, 0, 0};  // non-client widths: left, top, right, bottom
  WNDPROC proc = nullptr;
  DLGPROC dlgProc = nullptr;
  HINSTANCE instance = NULL;
  LONG_PTR userData = 0;
  LONG_PTR msgResult = 0;
  LONG_PTR dlgUser = 0;
  bool destroying = false;

  // Dialog
  int baseX = 8, baseY = 16;
  int defId = IDOK;
  // Combo box
  std::vector<std::string> items;
  int curSel = -1;
  // List view (and its header, which reads its parent's columns)
  std::vector<Column> columns;
  std::vector<std::vector<std::string>> rows;
  DWORD lvExStyle = 0;
  HWND header = NULL;
  // Date picker
  SYSTEMTIME time = {};
  // Progress bar
  int pbMin = 0, pbMax = 100, pbPos = 0, pbStep = 10;
};

// All of these require the lock.
Window* FindWindowObj(HWND hwnd);
Window* NewWindow(Kind kind, const std::string& className, HWND parent, bool child);
ThreadQueue* CurrentQueue();
DWORD CurrentTid();
void ScreenRect(const Window* w, RECT* out);
void ComputeInsets(Window* w);
// True when h is root or one of its child windows, at any depth.
bool IsSelfOrDescendant(HWND root, HWND h);
// Forgets the windows of a thread that has ended (requires the lock).
void DropWindowsOfThread(DWORD tid);

// Runs fn on the owner thread of hwnd: directly when that is this thread, else as a sent
// message (waiting as SendMessage waits). 0 when the window does not exist. Without the lock.
LRESULT RunOnOwner(HWND hwnd, const std::function<LRESULT()>& fn);

// Window procedures of the predefined classes.
LRESULT CALLBACK ButtonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK StaticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK EditProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ComboBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ListViewProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK HeaderProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK DateTimeProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ProgressProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK DialogWndProc(HWND, UINT, WPARAM, LPARAM);

struct ClassInfo {
  Kind kind = Kind::Generic;
  std::string name;  // canonical spelling
  WNDPROC proc = nullptr;
};
// Predefined or registered class by name (case-insensitive) or template ordinal; false if none.
// Both require the lock.
bool LookupClass(const std::string& name, ClassInfo* out);
bool LookupClassOrdinal(WORD ordinal, ClassInfo* out);
// Sets up the state of a new control of a predefined kind (requires the lock).
void InitControl(Window* w);

// Bytes of the GBK character that starts at text[i] (i < text.size()): 2 for a lead byte
// (0x81..0xFE) followed by another byte, else 1. Scanning by it never takes a trail byte 0x5C
// for a backslash, nor splits a character.
inline size_t GbkCharSize(const std::string& text, size_t i) {
  const unsigned char c = static_cast<unsigned char>(text[i]);
  return c >= 0x81 && c <= 0xFE && i + 1 < text.size() ? 2 : 1;
}

// Copies text into buffer of size bytes (with its zero), never splitting a double-byte
// character; returns the bytes copied without the zero.
int CopyText(const std::string& text, char* buffer, int size);
// Conversions at the edges: resource texts are UTF-16LE, the API's texts GBK.
std::string Utf16ToGbk(const unsigned char* utf16le, size_t units);
std::string Utf8ToGbk(const std::string& utf8);
bool EqualNoCase(const std::string& a, const std::string& b);

// The end of the registered resource bytes that contain p, or null (takes the lock itself).
const unsigned char* ResourceEnd(const void* p);

}  // namespace tw
