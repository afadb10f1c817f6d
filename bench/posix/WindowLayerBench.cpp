// bench/posix/WindowLayerBench.cpp
// What the window layer itself costs per operation. A cross-thread send should stay at a few
// microseconds (the same send costs about 200 us under Wine on these machines).
#include <windows.h>
#include <benchmark/benchmark.h>
#include <commctrl.h>

#include <atomic>

namespace {

// Answers WM_APP with wParam + 1, so a sent 41 comes back as 42; everything else takes the default
// handling.
LRESULT CALLBACK EchoProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_APP) return static_cast<LRESULT>(wParam + 1);
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// The class is registered on the first successful call and reused by later benchmarks; a failed
// registration is tried again on the next call. The window belongs to the calling thread and is
// never made visible.
HWND CreateEcho() {
  static bool registered = false;
  if (!registered) {
    WNDCLASSA wc = WNDCLASSA();
    wc.lpfnWndProc = EchoProc;
    wc.lpszClassName = "TwBenchEcho";
    registered = RegisterClassA(&wc) != 0;
  }
  return CreateWindowExA(0, "TwBenchEcho", "echo", 0, 0, 0, 1, 1, NULL, NULL, NULL, NULL);
}

struct SendJob {
  HWND target;
  int64_t count;
};

DWORD WINAPI SendLoop(LPVOID p) {
  SendJob* job = static_cast<SendJob*>(p);
  for (int64_t i = 0; i < job->count; ++i)
    SendMessageA(job->target, WM_APP, static_cast<WPARAM>(i), 0);
  return 0;
}

// A worker sends; this thread, the window's owner, handles the sends inside a pumping wait.
void BM_CrossThreadSend(benchmark::State& state) {
  HWND echo = CreateEcho();
  for (auto _ : state) {
    // The worker reads job from this stack frame, so the iteration must not end before the thread
    // has.
    SendJob job = {echo, state.range(0)};
    HANDLE t = CreateThread(NULL, 0, SendLoop, &job, 0, NULL);
    MSG msg;
    // The wait returns WAIT_OBJECT_0 once the worker has ended, and WAIT_OBJECT_0 + 1 when a send
    // is pending. PeekMessageA runs EchoProc for pending sends inside the call; without it the
    // worker would block in SendMessageA and the wait would never end.
    while (MsgWaitForMultipleObjects(1, &t, FALSE, INFINITE, QS_SENDMESSAGE) != WAIT_OBJECT_0)
      PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    CloseHandle(t);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  DestroyWindow(echo);
}
// Wall time counts because the work is split between two threads that wait for each other.
BENCHMARK(BM_CrossThreadSend)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SameThreadSend(benchmark::State& state) {
  HWND echo = CreateEcho();
  WPARAM i = 0;
  // A send to a window of the same thread calls its procedure directly, without a thread switch.
  for (auto _ : state) benchmark::DoNotOptimize(SendMessageA(echo, WM_APP, ++i, 0));
  state.SetItemsProcessed(state.iterations());
  DestroyWindow(echo);
}
BENCHMARK(BM_SameThreadSend);

void BM_PostAndDispatch(benchmark::State& state) {
  HWND echo = CreateEcho();
  for (auto _ : state) {
    // All 100 messages are queued first, then drained, so no iteration leaves messages to the
    // next.
    for (int i = 0; i < 100; ++i) PostMessageA(echo, WM_APP, static_cast<WPARAM>(i), 0);
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  }
  state.SetItemsProcessed(state.iterations() * 100);
  DestroyWindow(echo);
}
BENCHMARK(BM_PostAndDispatch);

// Filling a five-column list as the result list is filled: 201 rows.
void BM_FillList(benchmark::State& state) {
  HWND list = CreateWindowExA(0, "SysListView32", "", WS_POPUP | LVS_REPORT, 0, 0, 100, 100, NULL,
                              NULL, NULL, NULL);
  for (int c = 0; c < 5; ++c) {
    LVCOLUMNA col = LVCOLUMNA();
    col.mask = LVCF_TEXT | LVCF_WIDTH;
    col.pszText = const_cast<char*>("title");
    col.cx = 185;
    SendMessageA(list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&col));
  }
  char text[] = "AAAA-BBBB(0.873215)";
  for (auto _ : state) {
    // Clearing is timed too: from the second iteration on it removes the previous 201 rows.
    SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
    for (int r = 0; r < 201; ++r) {
      LVITEMA it = LVITEMA();
      it.mask = LVIF_TEXT;
      it.iItem = r;
      it.pszText = text;
      SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&it));
      for (int c = 1; c < 5; ++c) {
        // The insert set column 0; the same struct now fills columns 1 to 4, making 201 * 5 = 1005
        // sends per fill.
        it.iSubItem = c;
        SendMessageA(list, LVM_SETITEMTEXTA, static_cast<WPARAM>(r), reinterpret_cast<LPARAM>(&it));
      }
    }
  }
  DestroyWindow(list);
}
BENCHMARK(BM_FillList)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
