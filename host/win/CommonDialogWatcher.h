// host/win/CommonDialogWatcher.h
// On Windows the plug-in's message boxes, save-file dialog and folder browser are the system's
// own modal windows. The watcher is a thread that looks for them (top-level "#32770" windows of
// this process) and answers each as a person would: it reads the window's texts, asks the
// HostUi for the answer, types it into the window's controls and presses the button. The
// HostUi's answers and counters are the same as on POSIX, where libtesselwin asks them directly.
#pragma once

#include <windows.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>

namespace tessel {

class HostUi;

class CommonDialogWatcher {
 public:
  explicit CommonDialogWatcher(HostUi& ui) : m_ui(ui) {}
  ~CommonDialogWatcher() { Stop(); }
  CommonDialogWatcher(const CommonDialogWatcher&) = delete;
  CommonDialogWatcher& operator=(const CommonDialogWatcher&) = delete;

  void Start();
  void Stop();

  // The kinds of system dialog the watcher tells apart, by their controls.
  enum class Kind { kNone, kMessageBox, kSaveFile, kFolderBrowser };
  static Kind Classify(HWND window);

 private:
  void Run();
  void Answer(HWND window, Kind kind);
  void AnswerMessageBox(HWND window);
  void AnswerSaveFile(HWND window);
  void AnswerFolderBrowser(HWND window);

  HostUi& m_ui;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  std::set<HWND> m_answered;
};

}  // namespace tessel
