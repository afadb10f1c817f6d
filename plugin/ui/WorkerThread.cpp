// plugin/ui/WorkerThread.cpp
#include "ui/WorkerThread.h"

namespace {

struct StartRecord {
  CWorkerThread::Function function;
  void* argument;
};

DWORD WINAPI ThreadEntry(LPVOID parameter) {
  StartRecord record = *static_cast<StartRecord*>(parameter);
  delete static_cast<StartRecord*>(parameter);
  return record.function(record.argument);
}

}  // namespace

CWorkerThread::CWorkerThread() : m_hThread(NULL) {}

CWorkerThread::~CWorkerThread() { Join(); }

BOOL CWorkerThread::Start(Function function, void* argument) {
  if (!function || IsRunning()) return FALSE;
  if (m_hThread) {
    ::CloseHandle(m_hThread);
    m_hThread = NULL;
  }
  StartRecord* record = new StartRecord{function, argument};
  DWORD id = 0;
  m_hThread = ::CreateThread(NULL, 0, &ThreadEntry, record, 0, &id);
  if (!m_hThread) {
    delete record;
    return FALSE;
  }
  return TRUE;
}

BOOL CWorkerThread::IsRunning() const {
  return m_hThread && ::WaitForSingleObject(m_hThread, 0) == WAIT_TIMEOUT;
}

BOOL CWorkerThread::WaitPumping(DWORD timeoutMs, HWND window) {
  if (!m_hThread) return TRUE;
  DWORD start = ::GetTickCount();
  DWORD wakeMask = window ? QS_ALLINPUT : QS_SENDMESSAGE;
  for (;;) {
    DWORD remaining = INFINITE;
    if (timeoutMs != INFINITE) {
      DWORD elapsed = ::GetTickCount() - start;
      remaining = elapsed >= timeoutMs ? 0 : timeoutMs - elapsed;
    }
    DWORD r = ::MsgWaitForMultipleObjects(1, &m_hThread, FALSE, remaining, wakeMask);
    if (r == WAIT_OBJECT_0) return TRUE;
    if (r != WAIT_OBJECT_0 + 1) return FALSE;  // timed out, or the handle is gone
    // Sent messages are handled inside PeekMessage; posted ones only for the given window.
    MSG msg;
    if (window) {
      while (::PeekMessageA(&msg, window, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
      }
    } else {
      ::PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
  }
}

void CWorkerThread::Join() {
  if (!m_hThread) return;
  WaitPumping(INFINITE);
  ::CloseHandle(m_hThread);
  m_hThread = NULL;
}

DWORD CWorkerThread::GetExitCode() const {
  DWORD code = STILL_ACTIVE;
  if (m_hThread) ::GetExitCodeThread(m_hThread, &code);
  return code;
}
