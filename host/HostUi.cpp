// host/HostUi.cpp
#include "HostUi.h"

#include <chrono>
#include <cstring>

#if defined(_WIN32)
#include "win/CommonDialogWatcher.h"
#else
#include <tesselwin.h>
#endif

#include "services/TextCodec.h"

namespace tessel {

namespace {

const char kMainWindowClass[] = "TesselHostMainWindow";

LRESULT CALLBACK MainWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// The plug-in's texts are code page 936; the terminal's are UTF-8.
std::string ForTerminal(const char* gbk) { return GbkToUtf8Lossy(gbk ? gbk : ""); }

}  // namespace

HostUi::HostUi(std::ostream& err) : m_err(err) {}

HostUi::~HostUi() {
  // The plug-in is gone: nothing can add a note any more.
  for (const std::string& note : TakeNotes()) m_err << note << "\n";
#if defined(_WIN32)
  m_watcher.reset();
#else
  if (m_handlerInstalled) TwSetHostHandler(nullptr);
#endif
  if (m_mainWindow) DestroyWindow(m_mainWindow);
  // Let the destruction's messages through before the class goes.
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  UnregisterClassA(kMainWindowClass, nullptr);
}

bool HostUi::Create(std::string& error) {
  WNDCLASSA wc;
  std::memset(&wc, 0, sizeof wc);
  wc.lpfnWndProc = MainWindowProc;
  wc.lpszClassName = kMainWindowClass;
  RegisterClassA(&wc);  // a second HostUi in one process finds the class already there
  // The main window stays hidden: the host has no desktop of its own, only the dialogs matter.
  m_mainWindow = CreateWindowExA(0, kMainWindowClass, "tessel-host", WS_OVERLAPPEDWINDOW, 0, 0, 800,
                                 600, nullptr, nullptr, nullptr, nullptr);
  if (!m_mainWindow) {
    error = "cannot create the host's main window";
    return false;
  }
#if !defined(_WIN32)
  TwHostHandler handler;
  std::memset(&handler, 0, sizeof handler);
  handler.context = this;
  handler.messageBox = &HostUi::OnMessageBox;
  handler.getSaveFileName = &HostUi::OnSaveFileName;
  handler.browseForFolder = &HostUi::OnBrowseForFolder;
  handler.shellExecute = &HostUi::OnShellExecute;
  TwSetHostHandler(&handler);
  m_handlerInstalled = true;
#else
  m_watcher = std::make_unique<CommonDialogWatcher>(*this);
  m_watcher->Start();
#endif
  return true;
}

bool HostUi::PumpPending() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) return false;
    // Keys go to the dialog that owns the window they were meant for.
    HWND top = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    if (top && top != m_mainWindow && IsDialogMessageA(top, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return true;
}

bool HostUi::PumpUntil(const std::function<bool()>& done, int timeoutMs, int checkMs) {
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (!PumpPending()) return done();
    if (done()) return true;
    int wait = checkMs;
    if (timeoutMs >= 0) {
      auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - start)
                       .count();
      if (spent >= timeoutMs) return false;
      if (timeoutMs - spent < wait) wait = static_cast<int>(timeoutMs - spent);
    }
    // Wakes at once for a sent or posted message; the timeout bounds the time between checks.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(wait), QS_ALLINPUT);
  }
}

std::vector<std::string> HostUi::TakeNotes() {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<std::string> notes;
  notes.swap(m_notes);
  return notes;
}

std::vector<std::string> HostUi::OpenedFolders() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_openedFolders;
}

int HostUi::OnMessageBox(void* context, HWND, const char* text, const char* caption, UINT type) {
  HostUi& ui = *static_cast<HostUi*>(context);
  UINT buttons = type & 0x0F;
  std::lock_guard<std::mutex> lock(ui.m_mutex);
  if (buttons == MB_YESNO || buttons == MB_YESNOCANCEL) {
    // The only questions are the save-file dialog's "replace the file?": the file was named on
    // the command line, so the answer is yes.
    ui.m_notes.push_back("question: " + ForTerminal(text) + " -> yes");
    return IDYES;
  }
  ui.m_messageBoxes.fetch_add(1);
  std::string note = "message";
  if (caption && *caption) note += " (" + ForTerminal(caption) + ")";
  ui.m_notes.push_back(note + ": " + ForTerminal(text));
  return IDOK;
}

BOOL HostUi::OnSaveFileName(void* context, OPENFILENAMEA* ofn) {
  HostUi& ui = *static_cast<HostUi*>(context);
  std::lock_guard<std::mutex> lock(ui.m_mutex);
  ui.m_saveAsked.fetch_add(1);
  if (ui.m_savePath.empty() || !ofn || !ofn->lpstrFile || ofn->nMaxFile == 0) return FALSE;
  if (ui.m_savePath.size() + 1 > ofn->nMaxFile) {
    ui.m_notes.push_back("error: the file name is too long for the save-file dialog (" +
                         std::to_string(ofn->nMaxFile - 1) + " bytes at most): " + ui.m_savePath);
    return FALSE;
  }
  std::memcpy(ofn->lpstrFile, ui.m_savePath.c_str(), ui.m_savePath.size() + 1);
  return TRUE;
}

int HostUi::OnBrowseForFolder(void* context, HWND, const char*, char* path, size_t size) {
  HostUi& ui = *static_cast<HostUi*>(context);
  std::lock_guard<std::mutex> lock(ui.m_mutex);
  if (ui.m_folder.empty() || !path || size == 0) return 0;
  if (ui.m_folder.size() + 1 > size) {
    ui.m_notes.push_back("error: the folder name is too long for the folder browser (" +
                         std::to_string(size - 1) + " bytes at most): " + ui.m_folder);
    return 0;
  }
  std::memcpy(path, ui.m_folder.c_str(), ui.m_folder.size() + 1);
  return 1;
}

void HostUi::OnShellExecute(void* context, HWND, const char*, const char* file, const char*,
                            const char*, int) {
  HostUi& ui = *static_cast<HostUi*>(context);
  std::lock_guard<std::mutex> lock(ui.m_mutex);
  ui.m_openedFolders.emplace_back(file ? file : "");
}

}  // namespace tessel
