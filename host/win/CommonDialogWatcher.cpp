// host/win/CommonDialogWatcher.cpp
#include "win/CommonDialogWatcher.h"

#include <commctrl.h>
#include <commdlg.h>
#include <dlgs.h>
#include <shlobj.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "HostUi.h"
#include "services/TextCodec.h"

namespace tessel {

namespace {

// The message box's text label and the folder browser's title label.
const int kMessageBoxTextId = 0xFFFF;
const int kBrowserTitleId = 0x3742;
// Bound in milliseconds for each timed send below; TextOf and SelectedTreeText turn a send that
// reaches it into an empty string.
const DWORD kSendTimeoutMs = 5000;

// The zeroed buffer makes a failed call, such as one for a window that has just closed, give an
// empty name, which matches none of the classes compared here.
std::string ClassOf(HWND window) {
  char name[64] = {0};
  GetClassNameA(window, name, sizeof name);
  return name;
}

// A null window gives an empty string, so callers can pass the result of GetDlgItem unchecked. The
// bytes are in the ANSI code page and at most 4095 are kept.
std::string TextOf(HWND window) {
  if (!window) return std::string();
  char text[4096] = {0};
  DWORD_PTR n = 0;
  // The window belongs to the user-interface thread: never wait on it without a bound.
  if (!SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                           SMTO_ABORTIFHUNG, kSendTimeoutMs, &n))
    return std::string();
  return std::string(text, std::strlen(text));
}

// Serves both EnumWindows and EnumChildWindows; returning TRUE keeps the enumeration going. Both
// run it before they return, so param may point to a vector on the caller's stack.
BOOL CALLBACK Collect(HWND window, LPARAM param) {
  reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
  return TRUE;
}

// EnumChildWindows also visits grandchildren, so Classify finds a tree that sits inside a
// container control, which GetDlgItem would not reach.
std::vector<HWND> Children(HWND window) {
  std::vector<HWND> children;
  EnumChildWindows(window, Collect, reinterpret_cast<LPARAM>(&children));
  return children;
}

// A press of the button as the mouse gives it; posted, so that a dialog the press opens (the
// question before a file is replaced) does not hold the watcher.
void Press(HWND dialog, int id) {
  HWND button = GetDlgItem(dialog, id);
  if (button) PostMessageA(button, BM_CLICK, 0, 0);
}

// The dialogs' bytes are taken as GBK and turned into UTF-8 for the log; the paths typed into the
// dialogs stay unconverted.
std::string ForTerminal(const std::string& gbk) { return GbkToUtf8Lossy(gbk); }

// The text of the tree's highlighted item (a folder's display name).
std::string SelectedTreeText(HWND tree) {
  // Two zeros are told apart here: a zero return means the send failed or timed out, a zero item
  // means that nothing is highlighted.
  DWORD_PTR item = 0;
  if (!SendMessageTimeoutA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs,
                           &item) ||
      !item)
    return std::string();
  char text[MAX_PATH] = {0};
  TVITEMA tv;
  std::memset(&tv, 0, sizeof tv);
  tv.mask = TVIF_TEXT;
  tv.hItem = reinterpret_cast<HTREEITEM>(item);
  tv.pszText = text;
  tv.cchTextMax = sizeof text;
  DWORD_PTR ok = 0;
  // The system does not marshal pointers for messages above WM_USER. Passing &tv works because Run
  // picks only windows of this process, so the tree can write straight into text.
  if (!SendMessageTimeoutA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&tv), SMTO_ABORTIFHUNG,
                           kSendTimeoutMs, &ok) ||
      !ok)
    return std::string();
  return text;
}

}  // namespace

// Does nothing while a thread exists. The flag is cleared before the thread is created, otherwise
// a start after Stop would see it still set and Run would return at once.
void CommonDialogWatcher::Start() {
  if (m_thread.joinable()) return;
  m_stop = false;
  m_thread = std::thread([this] { Run(); });
}

// Run reads the flag between passes and the folder browser between attempts, so the join can last
// as long as the answer in progress. A second call finds nothing to join.
void CommonDialogWatcher::Stop() {
  m_stop = true;
  if (m_thread.joinable()) m_thread.join();
}

// Judges by class and control ids alone and keeps no state. For example, a "#32770" window with
// edt1, cmb1 and IDOK is a save-file dialog; one with a tree and IDOK is a folder browser.
CommonDialogWatcher::Kind CommonDialogWatcher::Classify(HWND window) {
  if (ClassOf(window) != "#32770") return Kind::kNone;
  if (GetDlgItem(window, cmb13) || GetDlgItem(window, edt1)) {
    if (GetDlgItem(window, cmb1) && GetDlgItem(window, IDOK)) return Kind::kSaveFile;
  }
  // One walk over the descendants settles both flags: a single edit or list rules out a message
  // box, and a tree anywhere marks a folder browser.
  bool onlyLabelsAndButtons = true, tree = false;
  for (HWND child : Children(window)) {
    std::string cls = ClassOf(child);
    if (cls == WC_TREEVIEWA) tree = true;
    if (cls != "Static" && cls != "Button") onlyLabelsAndButtons = false;
  }
  if (tree && GetDlgItem(window, IDOK)) return Kind::kFolderBrowser;
  if (onlyLabelsAndButtons && GetDlgItem(window, kMessageBoxTextId) &&
      (GetDlgItem(window, IDOK) || GetDlgItem(window, IDYES) || GetDlgItem(window, IDCANCEL)))
    return Kind::kMessageBox;
  return Kind::kNone;
}

// Polls on m_thread: each pass lists the top-level windows, forgets the closed ones and answers
// the new ones. Only this thread touches m_answered, so the set needs no lock.
void CommonDialogWatcher::Run() {
  const DWORD self = GetCurrentProcessId();
  while (!m_stop) {
    std::vector<HWND> windows;
    EnumWindows(Collect, reinterpret_cast<LPARAM>(&windows));
    // The system reuses handle values, so a closed dialog must leave the set, or a later dialog
    // with the same handle would be skipped and stay open.
    for (auto it = m_answered.begin(); it != m_answered.end();)
      it = IsWindow(*it) ? std::next(it) : m_answered.erase(it);
    for (HWND window : windows) {
      DWORD process = 0;
      GetWindowThreadProcessId(window, &process);
      if (process != self || !IsWindowVisible(window) || m_answered.count(window)) continue;
      Kind kind = Classify(window);
      // Such a window is not recorded, so a dialog whose controls are still being created is
      // classified again on the next pass, about 20 ms later.
      if (kind == Kind::kNone) continue;
      // Recorded before the answer: the button press is only posted, so the dialog may still be
      // visible on the next pass and must not be answered twice.
      m_answered.insert(window);
      Answer(window, kind);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void CommonDialogWatcher::Answer(HWND window, Kind kind) {
  switch (kind) {
    case Kind::kMessageBox:
      AnswerMessageBox(window);
      break;
    case Kind::kSaveFile:
      AnswerSaveFile(window);
      break;
    case Kind::kFolderBrowser:
      AnswerFolderBrowser(window);
      break;
    case Kind::kNone:
      break;
  }
}

void CommonDialogWatcher::AnswerMessageBox(HWND window) {
  std::string text = TextOf(GetDlgItem(window, kMessageBoxTextId));
  std::string caption = TextOf(window);
  // Rebuilt from the buttons present, so it carries no icon flags: Yes with Cancel gives
  // MB_YESNOCANCEL, Yes without it MB_YESNO.
  UINT type = GetDlgItem(window, IDYES) ? (GetDlgItem(window, IDCANCEL) ? MB_YESNOCANCEL : MB_YESNO)
              : GetDlgItem(window, IDCANCEL) ? MB_OKCANCEL
                                             : MB_OK;
  int answer =
      HostUi::OnMessageBox(&m_ui, GetWindow(window, GW_OWNER), text.c_str(), caption.c_str(), type);
  // Press ignores an id that has no button, and the box is already in m_answered, so an answer the
  // box lacks is replaced by OK if present, else by Cancel.
  if (!GetDlgItem(window, answer)) answer = GetDlgItem(window, IDOK) ? IDOK : IDCANCEL;
  Press(window, answer);
}

void CommonDialogWatcher::AnswerSaveFile(HWND window) {
  std::string title = TextOf(window);
  // The filter box lists the filters as the dialog shows them.
  std::string filters;
  HWND types = GetDlgItem(window, cmb1);
  LRESULT count = SendMessageA(types, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    char entry[512] = {0};
    // CB_GETLBTEXT takes no buffer size, so the length is asked first. It excludes the final zero:
    // 511 characters still fit, 512 are skipped.
    if (SendMessageA(types, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0) >= LRESULT(sizeof entry))
      continue;
    SendMessageA(types, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(entry));
    filters += std::string(filters.empty() ? "" : " | ") + entry;
  }
  // Counted from 0, hence the + 1 in the log line; CB_ERR (-1) for no selection is logged as entry
  // 0.
  LRESULT selected = SendMessageA(types, CB_GETCURSEL, 0, 0);

  char chosen[MAX_PATH] = {0};
  OPENFILENAMEA ofn;
  std::memset(&ofn, 0, sizeof ofn);
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = GetWindow(window, GW_OWNER);
  ofn.lpstrFile = chosen;
  ofn.nMaxFile = sizeof chosen;
  ofn.lpstrTitle = title.c_str();
  BOOL typed = HostUi::OnSaveFileName(&m_ui, &ofn);

  // A relative name is meant from the host's working folder, not the dialog's current one.
  char full[MAX_PATH] = {0};
  // Returns the length without the zero when the path fits, the size needed when it does not, and
  // 0 on failure. So only 0 < n < 260 is a usable path; anything else cancels the dialog, as a
  // refusal does.
  DWORD n = typed ? GetFullPathNameA(chosen, sizeof full, full, nullptr) : 0;
  {
    std::lock_guard<std::mutex> lock(m_ui.m_mutex);
    m_ui.m_err << "save-file dialog \"" << ForTerminal(title) << "\", filters "
               << ForTerminal(filters) << " (entry " << selected + 1 << " chosen): "
               << (typed && n > 0 && n < sizeof full ? "typing " + ForTerminal(full) : "cancel")
               << "\n";
    m_ui.m_err.flush();
  }
  if (!typed || n == 0 || n >= sizeof full) {
    Press(window, IDCANCEL);
    return;
  }
  // The file name box: an editable drop-down whose edit takes the typing, or a plain edit.
  HWND box = GetDlgItem(window, cmb13);
  // FindWindowExA looks at direct children only; when the edit is not one of them, the text goes
  // to the box itself.
  HWND edit = box ? FindWindowExA(box, nullptr, "Edit", nullptr) : nullptr;
  if (!edit) edit = box ? box : GetDlgItem(window, edt1);
  DWORD_PTR ignored = 0;
  SendMessageTimeoutA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(full), SMTO_ABORTIFHUNG,
                      kSendTimeoutMs, &ignored);
  // The text was sent and this click is posted, so the name is in place before the dialog handles
  // OK.
  Press(window, IDOK);
}

void CommonDialogWatcher::AnswerFolderBrowser(HWND window) {
  std::string title = TextOf(GetDlgItem(window, kBrowserTitleId));
  char folder[MAX_PATH] = {0};
  int chosen = HostUi::OnBrowseForFolder(&m_ui, GetWindow(window, GW_OWNER), title.c_str(), folder,
                                         sizeof folder);
  {
    std::lock_guard<std::mutex> lock(m_ui.m_mutex);
    m_ui.m_err << "folder browser \"" << ForTerminal(title)
               << "\": " << (chosen ? "choosing " + ForTerminal(folder) : std::string("cancel"))
               << "\n";
    m_ui.m_err.flush();
  }
  if (!chosen) {
    Press(window, IDCANCEL);
    return;
  }
  // Selecting the folder in the browser's tree, as clicking through it does, and looking that
  // the folder is highlighted before pressing OK (the tree may still be filling).
  std::string name = folder;
  while (!name.empty() && (name.back() == '\\' || name.back() == '/')) name.pop_back();
  // Reduces the path to the name a tree item shows: "D:\data\out\" has lost its last separator
  // above and becomes "out".
  size_t slash = name.find_last_of("\\/");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  HWND tree = FindWindowExA(window, nullptr, WC_TREEVIEWA, nullptr);
  // At most 100 tries with 100 ms between them, about ten seconds plus the time of the sends; OK
  // is pressed after the last one even without a match.
  for (int attempt = 0; attempt < 100 && !m_stop; ++attempt) {
    DWORD_PTR result = 0;
    // TRUE says that lParam is a path string; FALSE would mean an item id list.
    SendMessageTimeoutA(window, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(folder),
                        SMTO_ABORTIFHUNG, kSendTimeoutMs, &result);
    // Without a tree as direct child there is nothing to compare, so one selection message is
    // enough.
    if (!tree || SelectedTreeText(tree) == name) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  Press(window, IDOK);
}

}  // namespace tessel
