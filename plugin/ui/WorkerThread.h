// plugin/ui/WorkerThread.h
// A worker thread with waits that keep the calling (user-interface) thread responsive: while it
// waits, messages that the worker sends to this thread's windows are carried out, so a worker
// that updates its dialog never deadlocks against a waiting dialog.
//
// Each worker holds a reference to the module its code lives in, taken before it starts and
// released as the thread's very last act (FreeLibraryAndExitThread): a host that unloads the
// module while a worker is still running leaves the module in place until that worker is done.
#pragma once

#include <windows.h>

class CWorkerThread {
 public:
  typedef DWORD (*Function)(void* argument);

  CWorkerThread();
  // Waits (pumping sent messages) for a thread still running, then closes it.
  ~CWorkerThread();

  // Starts function(argument) at normal priority with the default stack. FALSE when a thread
  // of this object is still running or none could be created.
  BOOL Start(Function function, void* argument);
  // True from Start until the function has returned.
  BOOL IsRunning() const;
  // Waits at most timeoutMs (INFINITE allowed) for the thread to end. While waiting it handles
  // messages sent to this thread's windows, and, when window is given, the messages posted to
  // that window and its controls. TRUE when the thread has ended (or none was started).
  BOOL WaitPumping(DWORD timeoutMs, HWND window = NULL);
  // Waits without limit (pumping as WaitPumping(INFINITE)) and releases the thread.
  void Join();
  // Lets a running thread go without waiting: it runs on, and this object is free for the
  // next Start. The thread must own everything it still uses.
  void Detach();

 private:
  HANDLE m_hThread;

  CWorkerThread(const CWorkerThread&) = delete;
  CWorkerThread& operator=(const CWorkerThread&) = delete;
};
