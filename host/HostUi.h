// host/HostUi.h
// The host's user-interface thread: its main window, the message pump the dialogs run in, and
// the answers to what a person would answer (message boxes, the save-file dialog, the folder
// browser, opening a folder). The thread that creates the HostUi is the user-interface thread;
// the answer callbacks may come from any thread.
#pragma once

#include <windows.h>
#include <commdlg.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace tessel {

#if defined(_WIN32)
class CommonDialogWatcher;  // answers the system's own dialogs (host/win/)
#endif

class HostUi {
 public:
  // err receives the notes not yet taken when the HostUi goes.
  explicit HostUi(std::ostream& err);
  ~HostUi();
  HostUi(const HostUi&) = delete;
  HostUi& operator=(const HostUi&) = delete;

  // False when the main window could not be created; error says why.
  bool Create(std::string& error);
  HWND MainWindow() const { return m_mainWindow; }

  // Handles every message waiting for this thread (posted and sent), routing dialog keys
  // through IsDialogMessageA. False once WM_QUIT was seen.
  bool PumpPending();
  // Pumps messages until done() is true or timeoutMs has passed (negative: no limit), waiting
  // about 50 ms between checks when nothing arrives. True when done() became true.
  bool PumpUntil(const std::function<bool()>& done, int timeoutMs = -1, int checkMs = 50);

  // What the answers will be.
  void SetSaveFileAnswer(const std::string& path) {
    Locked([&] { m_savePath = path; });
  }
  void SetFolderAnswer(const std::string& folder) {
    Locked([&] { m_folder = folder; });
  }

  // The message boxes, questions and refused answers since the last call, one line each (UTF-8),
  // for the user-interface thread to print between its progress lines: they come from any
  // thread, and a worker must not write into a progress line being drawn.
  std::vector<std::string> TakeNotes();

  // What happened so far.
  int MessageBoxCount() const { return m_messageBoxes.load(); }
  int SaveFileAsked() const { return m_saveAsked.load(); }
  std::vector<std::string> OpenedFolders() const;

 private:
#if defined(_WIN32)
  friend class CommonDialogWatcher;
  std::unique_ptr<CommonDialogWatcher> m_watcher;
#endif
  template <typename F>
  void Locked(F f) {
    std::lock_guard<std::mutex> lock(m_mutex);
    f();
  }
  static int OnMessageBox(void* context, HWND owner, const char* text, const char* caption,
                          UINT type);
  static BOOL OnSaveFileName(void* context, OPENFILENAMEA* ofn);
  static int OnBrowseForFolder(void* context, HWND owner, const char* title, char* path,
                               size_t size);
  static void OnShellExecute(void* context, HWND owner, const char* operation, const char* file,
                             const char* parameters, const char* directory, int showCmd);

  std::ostream& m_err;
  HWND m_mainWindow = nullptr;
  bool m_handlerInstalled = false;
  mutable std::mutex m_mutex;
  std::string m_savePath;  // empty: cancel the save-file dialog
  std::string m_folder;    // empty: cancel the folder browser
  std::vector<std::string> m_openedFolders;
  std::vector<std::string> m_notes;
  std::atomic<int> m_messageBoxes{0};
  std::atomic<int> m_saveAsked{0};
};

}  // namespace tessel
