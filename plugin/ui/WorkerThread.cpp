// plugin/ui/WorkerThread.cpp
#include "ui/WorkerThread.h"

namespace {

struct StartRecord {
  CWorkerThread::Function function;
  void* argument;
  HMODULE module;  // a reference to the module of this code, or none
};

DWORD WINAPI ThreadEntry(LPVOID parameter) {
  const StartRecord record = *static_cast<StartRecord*>(parameter);
  delete static_cast<StartRecord*>(parameter);
  const DWORD result = record.function(record.argument);
  // Nothing of this module runs after the reference is gone: the call does not return.
  if (record.module) ::FreeLibraryAndExitThread(record.module, result);
  return result;
}

// A new reference to the module that holds ThreadEntry, or none (code linked into a program).
HMODULE ReferenceThisModule() {
  HMODULE module = NULL;
  if (!::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCSTR>(&ThreadEntry), &module))
    return NULL;
  return module;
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
  StartRecord* record = new StartRecord{function, argument, ReferenceThisModule()};
  DWORD id = 0;
  m_hThread = ::CreateThread(NULL, 0, &ThreadEntry, record, 0, &id);
  if (!m_hThread) {
    if (record->module) ::FreeLibrary(record->module);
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

void CWorkerThread::Detach() {
  if (!m_hThread) return;
  ::CloseHandle(m_hThread);
  m_hThread = NULL;
}
