// platform/posix/src/Queues.cpp
// Threads, their message queues, sent and posted messages, waits and kernel objects.
#include <windows.h>
#include <pthread.h>
#include <setjmp.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <unordered_map>

#include "Internal.h"

namespace tw {

std::mutex& Lock() {
  static std::mutex* m = new std::mutex;  // never destroyed: threads may outlive static destruction
  return *m;
}

namespace {

typedef std::chrono::steady_clock Clock;

std::atomic<DWORD> g_nextTid{0x104};

// Queues of the living threads, by thread id (under the lock).
std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>>& Queues() {
  static auto* q = new std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>>;
  return *q;
}

void ReleaseThreadState(DWORD tid);

// The calling thread's id and queue, created on first use and released at thread exit.
struct ThreadSlot {
  DWORD tid = 0;
  std::shared_ptr<ThreadQueue> queue;
  // Set while a thread of CreateThread runs its start function: FreeLibraryAndExitThread leaves
  // through it with the module to release and the exit code.
  jmp_buf* exitJump = nullptr;
  HMODULE exitModule = NULL;
  DWORD exitCode = 0;
  ~ThreadSlot() {
    if (tid) ReleaseThreadState(tid);
  }
};
thread_local ThreadSlot t_slot;

// Thread objects (kernel handles).
struct ThreadObject {
  DWORD tid = 0;
  bool signaled = false;
  DWORD exitCode = STILL_ACTIVE;
};
std::map<uintptr_t, std::shared_ptr<ThreadObject>>& Handles() {
  static auto* h = new std::map<uintptr_t, std::shared_ptr<ThreadObject>>;
  return *h;
}
uintptr_t g_nextHandle = 0x1000;

void NotifyAll() {
  for (auto& q : Queues()) Wake(q.second.get());
}

std::shared_ptr<ThreadObject> FindHandle(HANDLE h) {
  auto it = Handles().find(reinterpret_cast<uintptr_t>(h));
  return it == Handles().end() ? nullptr : it->second;
}

// A thread ends: its windows go away, and what was sent to it is answered with 0.
void ReleaseThreadState(DWORD tid) {
  Guard lk(Lock());
  auto it = Queues().find(tid);
  if (it == Queues().end()) return;
  std::shared_ptr<ThreadQueue> q = it->second;
  Queues().erase(it);
  for (SentMessage* sm : q->sent) {
    sm->result = 0;
    sm->done = true;
    Wake(sm->sender);
  }
  q->sent.clear();
  DropWindowsOfThread(tid);
}

// Handles every message sent to this thread from others (the lock is held on entry and exit).
void ProcessSent(Guard& lk, ThreadQueue* q) {
  while (!q->sent.empty()) {
    SentMessage* sm = q->sent.front();
    q->sent.pop_front();
    LRESULT r = 0;
    Window* w = FindWindowObj(sm->hwnd);
    if (w && w->ownerTid == q->tid) {
      WNDPROC proc = w->proc;
      lk.unlock();
      if (sm->action)
        r = sm->action();
      else if (proc)
        r = proc(sm->hwnd, sm->msg, sm->wParam, sm->lParam);
      lk.lock();
    }
    sm->result = r;
    sm->done = true;
    Wake(sm->sender);
  }
}

bool Matches(const MSG& m, HWND filter, UINT lo, UINT hi) {
  if (filter == reinterpret_cast<HWND>(-1)) {
    if (m.hwnd) return false;
  } else if (filter && !IsSelfOrDescendant(filter, m.hwnd)) {
    return false;
  }
  if (lo == 0 && hi == 0) return true;
  return m.message >= lo && m.message <= hi;
}

// Takes (or only looks at) the first posted message that passes the filter.
bool TakePosted(ThreadQueue* q, MSG* out, HWND filter, UINT lo, UINT hi, bool remove) {
  for (auto it = q->posted.begin(); it != q->posted.end(); ++it) {
    if (!Matches(*it, filter, lo, hi)) continue;
    *out = *it;
    if (remove) q->posted.erase(it);
    return true;
  }
  return false;
}

BOOL PostTo(ThreadQueue* q, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  MSG m = MSG();
  m.hwnd = hwnd;
  m.message = msg;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = GetTickCount();
  q->posted.push_back(m);
  q->newPosted = true;
  Wake(q);
  return TRUE;
}

ThreadQueue* QueueOf(DWORD tid) {
  auto it = Queues().find(tid);
  return it == Queues().end() ? nullptr : it->second.get();
}

struct Deadline {
  explicit Deadline(DWORD ms)
      : infinite(ms == INFINITE), end(Clock::now() + std::chrono::milliseconds(ms)) {}
  bool Passed() const { return !infinite && Clock::now() >= end; }
  bool infinite;
  Clock::time_point end;
};

inline void CpuRelax() {
#if defined(__i386__) || defined(__x86_64__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// Waits (the lock held on entry and exit) until the thread of q is woken or the deadline
// passes. A spin of up to 50 us first: a reply or a message that follows within microseconds
// costs no sleep and wake-up of the thread. A worker's sends to the user-interface thread are
// such ping-pongs: tessel_posix_bench's BM_CrossThreadSend/10000 takes 18-28 ms with the spin
// and 118-205 ms without it (same build, runs interleaved, six rounds).
void WaitOn(Guard& lk, ThreadQueue* q, const Deadline* deadline) {
  const unsigned seen = q->epoch.load(std::memory_order_relaxed);
  lk.unlock();
  const Clock::time_point spinEnd = Clock::now() + std::chrono::microseconds(50);
  bool woken = false;
  for (unsigned i = 1;; ++i) {
    if (q->epoch.load(std::memory_order_acquire) != seen) {
      woken = true;
      break;
    }
    if ((i & 63) == 0 && Clock::now() >= spinEnd) break;
    CpuRelax();
  }
  lk.lock();
  if (woken || q->epoch.load(std::memory_order_relaxed) != seen) return;
  if (!deadline || deadline->infinite)
    q->cv.wait(lk);
  else
    q->cv.wait_until(lk, deadline->end);
}

// Sends to a window of another thread and waits, handling what is sent to this thread meanwhile.
LRESULT SendAcross(Guard& lk, Window* w, SentMessage& sm) {
  ThreadQueue* target = QueueOf(w->ownerTid);
  if (!target) return 0;
  ThreadQueue* me = CurrentQueue();
  sm.sender = me;
  target->sent.push_back(&sm);
  Wake(target);
  while (!sm.done) {
    if (!me->sent.empty())
      ProcessSent(lk, me);
    else
      WaitOn(lk, me, nullptr);
  }
  return sm.result;
}

}  // namespace

DWORD CurrentTid() {
  if (!t_slot.tid) t_slot.tid = g_nextTid.fetch_add(4);
  return t_slot.tid;
}

ThreadQueue* CurrentQueue() {
  if (!t_slot.queue) {
    DWORD tid = CurrentTid();
    t_slot.queue = std::make_shared<ThreadQueue>();
    t_slot.queue->tid = tid;
    Queues()[tid] = t_slot.queue;
  }
  return t_slot.queue.get();
}

bool IsSelfOrDescendant(HWND root, HWND h) {
  for (Window* w = FindWindowObj(h); w; w = w->child ? FindWindowObj(w->parent) : nullptr)
    if (w->handle == root) return true;
  return false;
}

LRESULT RunOnOwner(HWND hwnd, const std::function<LRESULT()>& fn) {
  Guard lk(Lock());
  Window* w = FindWindowObj(hwnd);
  if (!w) return 0;
  if (w->ownerTid == CurrentTid()) {
    lk.unlock();
    return fn();
  }
  SentMessage sm;
  sm.hwnd = hwnd;
  sm.action = fn;
  return SendAcross(lk, w, sm);
}

void Wake(ThreadQueue* q) {
  q->epoch.fetch_add(1, std::memory_order_release);
  q->cv.notify_all();
}

}  // namespace tw

using namespace tw;

// ---- messages ----------------------------------------------------------------------------------

LRESULT WINAPI SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Guard lk(Lock());
  Window* w = FindWindowObj(hwnd);
  if (!w) return 0;
  if (w->ownerTid == CurrentTid()) {
    WNDPROC proc = w->proc;
    lk.unlock();
    return proc ? proc(hwnd, msg, wParam, lParam) : 0;
  }
  SentMessage sm;
  sm.hwnd = hwnd;
  sm.msg = msg;
  sm.wParam = wParam;
  sm.lParam = lParam;
  return SendAcross(lk, w, sm);
}

BOOL WINAPI PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Guard lk(Lock());
  if (!hwnd) return PostTo(CurrentQueue(), NULL, msg, wParam, lParam);
  Window* w = FindWindowObj(hwnd);
  if (!w) return FALSE;
  ThreadQueue* q = QueueOf(w->ownerTid);
  if (!q) return FALSE;
  return PostTo(q, hwnd, msg, wParam, lParam);
}

BOOL WINAPI PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg) {
  if (!msg) return FALSE;
  UINT kinds = removeMsg >> 16;
  if (kinds == 0) kinds = QS_ALLINPUT | QS_ALLPOSTMESSAGE;
  Guard lk(Lock());
  ThreadQueue* q = CurrentQueue();
  if (kinds & QS_SENDMESSAGE) ProcessSent(lk, q);
  if (!(kinds & (QS_POSTMESSAGE | QS_ALLPOSTMESSAGE | QS_INPUT))) return FALSE;
  q->newPosted = false;
  return TakePosted(q, msg, hwnd, filterMin, filterMax, (removeMsg & PM_REMOVE) != 0);
}

BOOL WINAPI TranslateMessage(const MSG* msg) {
  // No character messages are generated: the dialogs read no typed characters.
  return msg && msg->message == WM_KEYDOWN;
}

LRESULT WINAPI DispatchMessageA(const MSG* msg) {
  if (!msg || !msg->hwnd) return 0;
  WNDPROC proc;
  {
    Guard lk(Lock());
    Window* w = FindWindowObj(msg->hwnd);
    if (!w || w->ownerTid != CurrentTid()) return 0;
    proc = w->proc;
  }
  return proc ? proc(msg->hwnd, msg->message, msg->wParam, msg->lParam) : 0;
}

UINT WINAPI RegisterWindowMessageA(LPCSTR name) {
  if (!name || !*name) return 0;
  static std::vector<std::string>* names = new std::vector<std::string>;
  Guard lk(Lock());
  for (size_t i = 0; i < names->size(); ++i)
    if (EqualNoCase((*names)[i], name)) return static_cast<UINT>(0xC000 + i);
  if (names->size() >= 0x4000) return 0;
  names->push_back(name);
  return static_cast<UINT>(0xC000 + names->size() - 1);
}

// ---- waits -------------------------------------------------------------------------------------

DWORD WINAPI MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                       DWORD milliseconds, DWORD wakeMask) {
  if (waitAll) return WAIT_FAILED;  // waiting for all objects is not offered
  if (count && !handles) return WAIT_FAILED;
  Deadline deadline(milliseconds);
  Guard lk(Lock());
  ThreadQueue* q = CurrentQueue();
  for (;;) {
    for (DWORD i = 0; i < count; ++i) {
      std::shared_ptr<ThreadObject> t = FindHandle(handles[i]);
      if (!t) return WAIT_FAILED;
      if (t->signaled) return WAIT_OBJECT_0 + i;
    }
    bool input = false;
    if ((wakeMask & QS_SENDMESSAGE) && !q->sent.empty()) input = true;
    if ((wakeMask & QS_ALLPOSTMESSAGE) && !q->posted.empty()) input = true;
    // As on Windows, only what arrived since the last look at the queue wakes the wait.
    if ((wakeMask & (QS_POSTMESSAGE | QS_INPUT)) && q->newPosted) input = true;
    if (input) return WAIT_OBJECT_0 + count;
    if (deadline.Passed()) return WAIT_TIMEOUT;
    WaitOn(lk, q, &deadline);
  }
}

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  Deadline deadline(milliseconds);
  Guard lk(Lock());
  ThreadQueue* q = CurrentQueue();
  for (;;) {
    std::shared_ptr<ThreadObject> t = FindHandle(handle);
    if (!t) return WAIT_FAILED;
    if (t->signaled) return WAIT_OBJECT_0;
    if (deadline.Passed()) return WAIT_TIMEOUT;
    // Messages sent to this thread are not handled here: that is the deadlock risk of a
    // thread that waits for a worker without pumping.
    WaitOn(lk, q, &deadline);
  }
}

// ---- threads -----------------------------------------------------------------------------------

namespace {

// start(parameter), or what FreeLibraryAndExitThread ended it with. The module is released
// here, in this library, after every frame of the start function is gone.
__attribute__((noinline)) DWORD RunThreadStart(LPTHREAD_START_ROUTINE start, LPVOID parameter) {
  jmp_buf jump;
  t_slot.exitJump = &jump;
  if (setjmp(jump) != 0) {
    t_slot.exitJump = nullptr;
    FreeLibrary(t_slot.exitModule);
    t_slot.exitModule = NULL;
    return t_slot.exitCode;
  }
  const DWORD result = start(parameter);
  t_slot.exitJump = nullptr;
  return result;
}

}  // namespace

void WINAPI FreeLibraryAndExitThread(HMODULE module, DWORD exitCode) {
  if (t_slot.exitJump) {
    t_slot.exitModule = module;
    t_slot.exitCode = exitCode;
    longjmp(*t_slot.exitJump, 1);
  }
  FreeLibrary(module);
  pthread_exit(nullptr);
}

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, size_t, LPTHREAD_START_ROUTINE start,
                           LPVOID parameter, DWORD creationFlags, LPDWORD threadId) {
  if (!start || creationFlags != 0) return NULL;  // suspended creation is not offered
  auto obj = std::make_shared<ThreadObject>();
  obj->tid = g_nextTid.fetch_add(4);
  HANDLE h;
  {
    Guard lk(Lock());
    uintptr_t value = (g_nextHandle += 4);
    Handles()[value] = obj;
    h = reinterpret_cast<HANDLE>(value);
  }
  try {
    std::thread([obj, start, parameter]() {
      t_slot.tid = obj->tid;
      {
        Guard lk(Lock());
        CurrentQueue();
      }
      DWORD result = RunThreadStart(start, parameter);
      ReleaseThreadState(obj->tid);
      t_slot.tid = 0;
      t_slot.queue.reset();
      Guard lk(Lock());
      obj->exitCode = result;
      obj->signaled = true;
      NotifyAll();
    }).detach();
  } catch (...) {
    Guard lk(Lock());
    Handles().erase(reinterpret_cast<uintptr_t>(h));
    return NULL;
  }
  if (threadId) *threadId = obj->tid;
  return h;
}

BOOL WINAPI CloseHandle(HANDLE handle) {
  Guard lk(Lock());
  return Handles().erase(reinterpret_cast<uintptr_t>(handle)) ? TRUE : FALSE;
}

BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
  Guard lk(Lock());
  std::shared_ptr<ThreadObject> t = FindHandle(thread);
  if (!t || !exitCode) return FALSE;
  *exitCode = t->exitCode;
  return TRUE;
}

DWORD WINAPI GetTickCount(void) {
  return static_cast<DWORD>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
          .count());
}

int WINAPI MulDiv(int number, int numerator, int denominator) {
  // Rounds half away from zero, as the Windows function does.
  if (denominator == 0) return -1;
  long long p = static_cast<long long>(number) * numerator;
  long long d = denominator;
  bool negative = (p < 0) != (d < 0);
  unsigned long long ap = p < 0 ? -static_cast<unsigned long long>(p) : p;
  unsigned long long ad = d < 0 ? -static_cast<unsigned long long>(d) : d;
  unsigned long long q = (ap + ad / 2) / ad;
  if (q > 0x7FFFFFFFULL + (negative ? 1 : 0)) return -1;
  return negative ? static_cast<int>(-static_cast<long long>(q)) : static_cast<int>(q);
}
