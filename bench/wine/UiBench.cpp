// bench/wine/UiBench.cpp
// Where the analysis dialog's thread spends its time during a run, under Wine (or Windows):
// the module loaded by the host's session over a market bundle, the dialog made by the system.
// For one whole-market run it reports
//  - how long the dialog takes to answer: a probe thread sends WM_NULL to the dialog every
//    20 ms and times each answer (the worst and the 95th percentile);
//  - the time the dialog's thread spends in each kind of message to the dialog and its
//    controls (a call-window hook of the thread, first run only: the hook costs time itself),
//    the run's control updates among them;
//  - the fill of the result list ("SHOW_LIST"): the handler, and the handler with the drawing
//    that follows until the queue is empty; and the export button's rebuild of the list.
// With --export, the export dialog instead: whole runs (their length, and the answers to the
// probe), and runs stopped by Escape, by the close box and by "取消" at a quarter and at half of a
// run's length: the time from the key or click to the stop's end (the dialog hidden, its worker
// ended). --module FILE loads another build of the module (an earlier one, for a before and
// after).
// Usage: tdv_wine_ui_bench.exe --market-dir DIR [--runs N] [--export] [--module FILE]
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DialogDriver.h"
#include "HostPaths.h"
#include "HostUi.h"
#include "PluginSession.h"
#include "market/Bundle.h"
#include "resource.h"
#include "services/HostServices.h"
#include "services/TextCodec.h"

namespace tessel {
namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Time spent by this thread in window procedures, per window class and message, outermost
// calls only (a message handled inside another is counted in that one).
struct MessageTimes {
  struct Entry {
    int count = 0;
    double ms = 0;
  };
  std::map<std::pair<std::string, UINT>, Entry> entries;
  std::vector<Clock::time_point> starts;
  HWND dialog = nullptr;
  bool on = false;
};
MessageTimes g_times;
HHOOK g_callHook = nullptr, g_retHook = nullptr;

bool Watched(HWND hwnd) {
  return g_times.on && hwnd && (hwnd == g_times.dialog || IsChild(g_times.dialog, hwnd));
}

LRESULT CALLBACK CallHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION && Watched(reinterpret_cast<CWPSTRUCT*>(lParam)->hwnd))
    g_times.starts.push_back(Clock::now());
  return CallNextHookEx(g_callHook, code, wParam, lParam);
}

LRESULT CALLBACK RetHook(int code, WPARAM wParam, LPARAM lParam) {
  const CWPRETSTRUCT* m = reinterpret_cast<CWPRETSTRUCT*>(lParam);
  if (code == HC_ACTION && Watched(m->hwnd) && !g_times.starts.empty()) {
    Clock::time_point start = g_times.starts.back();
    g_times.starts.pop_back();
    if (g_times.starts.empty()) {
      char cls[64] = {0};
      GetClassNameA(m->hwnd, cls, sizeof cls);
      MessageTimes::Entry& e = g_times.entries[{cls, m->message}];
      ++e.count;
      e.ms += Ms(Clock::now() - start);
    }
  }
  return CallNextHookEx(g_retHook, code, wParam, lParam);
}

const char* MessageName(UINT msg) {
  switch (msg) {
    case WM_SETTEXT:
      return "WM_SETTEXT";
    case WM_GETTEXT:
      return "WM_GETTEXT";
    case WM_PAINT:
      return "WM_PAINT";
    case WM_NCPAINT:
      return "WM_NCPAINT";
    case WM_ERASEBKGND:
      return "WM_ERASEBKGND";
    case WM_CTLCOLORSTATIC:
      return "WM_CTLCOLORSTATIC";
    case WM_SHOWWINDOW:
      return "WM_SHOWWINDOW";
    case WM_WINDOWPOSCHANGING:
      return "WM_WINDOWPOSCHANGING";
    case WM_WINDOWPOSCHANGED:
      return "WM_WINDOWPOSCHANGED";
    case WM_ENABLE:
      return "WM_ENABLE";
    case WM_NOTIFY:
      return "WM_NOTIFY";
    case WM_COMMAND:
      return "WM_COMMAND";
    case WM_TIMER:
      return "WM_TIMER";
    case WM_NULL:
      return "WM_NULL";
    case PBM_SETPOS:
      return "PBM_SETPOS";
    case PBM_SETRANGE32:
      return "PBM_SETRANGE32";
    case LVM_INSERTITEMA:
      return "LVM_INSERTITEMA";
    case LVM_SETITEMTEXTA:
      return "LVM_SETITEMTEXTA";
    case LVM_DELETEALLITEMS:
      return "LVM_DELETEALLITEMS";
    case LVM_GETITEMCOUNT:
      return "LVM_GETITEMCOUNT";
    case WM_SETREDRAW:
      return "WM_SETREDRAW";
    default:
      return nullptr;
  }
}

void PrintTimes(const char* title, double wallMs) {
  std::vector<std::pair<double, std::string>> rows;
  double total = 0;
  for (const auto& kv : g_times.entries) {
    const char* name = MessageName(kv.first.second);
    char label[128];
    if (name)
      std::snprintf(label, sizeof label, "%s %s", kv.first.first.c_str(), name);
    else
      std::snprintf(label, sizeof label, "%s 0x%04X", kv.first.first.c_str(), kv.first.second);
    char line[256];
    std::snprintf(line, sizeof line, "    %-44s %7d  %9.1f ms", label, kv.second.count,
                  kv.second.ms);
    rows.push_back({kv.second.ms, line});
    total += kv.second.ms;
  }
  std::sort(rows.rbegin(), rows.rend());
  std::printf("%s: %.1f ms in the dialog's messages of %.1f ms\n", title, total, wallMs);
  for (size_t i = 0; i < rows.size() && i < 12; ++i) std::printf("%s\n", rows[i].second.c_str());
}

// Sends WM_NULL to the dialog every 20 ms and keeps how long each answer took.
class Prober {
 public:
  explicit Prober(HWND dialog) : m_dialog(dialog), m_thread([this] { Run(); }) {}
  ~Prober() { Stop(); }
  // Joins the probe thread; a probe under way is answered meanwhile (sent messages are
  // carried out while this thread waits), so the last one does not run into its timeout.
  void Stop() {
    m_stop = true;
    while (!m_done) {
      MSG msg;
      PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_SENDMESSAGE);
    }
    if (m_thread.joinable()) m_thread.join();
  }
  std::vector<double> answers;

 private:
  void Run() {
    while (!m_stop) {
      Clock::time_point t0 = Clock::now();
      DWORD_PTR result = 0;
      SendMessageTimeoutA(m_dialog, WM_NULL, 0, 0, SMTO_NORMAL, 30000, &result);
      answers.push_back(Ms(Clock::now() - t0));
      Sleep(20);
    }
    m_done = true;
  }
  HWND m_dialog;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_done{false};
  std::thread m_thread;
};

// Handles this thread's messages until done() holds, timing the dispatch of "SHOW_LIST" and
// everything after it until the queue is empty.
struct ListFill {
  double handlerMs = -1, withDrawingMs = -1;
};
bool PumpRun(HostUi& ui, const std::function<bool()>& done, ListFill& fill) {
  const UINT showList = RegisterWindowMessageA("SHOW_LIST");
  Clock::time_point deadline = Clock::now() + std::chrono::minutes(10);
  Clock::time_point fillStart;
  bool filling = false;
  while (!done() || filling) {
    if (Clock::now() > deadline) return false;
    MSG msg;
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (filling) {
        fill.withDrawingMs = Ms(Clock::now() - fillStart);
        filling = false;
        continue;
      }
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
      continue;
    }
    const bool isFill = msg.message == showList;
    Clock::time_point t0 = Clock::now();
    if (!IsDialogMessageA(GetAncestor(msg.hwnd ? msg.hwnd : ui.MainWindow(), GA_ROOT), &msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    if (isFill) {
      fill.handlerMs = Ms(Clock::now() - t0);
      fillStart = t0;
      filling = true;
    }
  }
  return true;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

// The market, the services, the main window and the plug-in, as the host sets them up.
struct BenchHost {
  Market market;
  std::unique_ptr<HostServices> services;
  HostUi ui{std::cerr};
  PluginSession session;
  bool Start(const std::string& marketDir, const std::string& module) {
    BundleError bundleError;
    if (!ReadBundle(marketDir, market, bundleError)) {
      std::fprintf(stderr, "%s\n", bundleError.Text().c_str());
      return false;
    }
    std::string error;
    char cwd[MAX_PATH] = {0};
    GetCurrentDirectoryA(sizeof cwd, cwd);
    const std::string hostDir = WithTrailingSeparator(cwd) + "ui-bench-host\\";
    if (!MakeFolders(hostDir, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return false;
    }
    services = std::make_unique<HostServices>(market, hostDir);
    if (!ui.Create(error)) return false;
    services->SetMainWindow(ui.MainWindow());
    if (!session.Load(module.empty() ? DefaultModulePath() : module, error) ||
        !session.Begin(*services, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return false;
    }
    return true;
  }
  HWND Open(int command, const char* title) {
    HostCommandItem* item = session.FindCommand(command);
    if (!item) return nullptr;
    session.ExecuteCommand(item);
    ui.PumpPending();
    return FindDialog(Utf8ToGbk(title));
  }
};

// Handles this thread's messages until done() holds after a message (or the queue is empty);
// false after ten minutes.
bool PumpUntil(HostUi& ui, const std::function<bool()>& done) {
  const Clock::time_point deadline = Clock::now() + std::chrono::minutes(10);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    MSG msg;
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
      continue;
    }
    if (!IsDialogMessageA(GetAncestor(msg.hwnd ? msg.hwnd : ui.MainWindow(), GA_ROOT), &msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  return true;
}

int MainExport(const std::string& marketDir, int runs, const std::string& module) {
  BenchHost host;
  if (!host.Start(marketDir, module)) return 2;
  const char kTitle[] = "Brisen数据输出";
  HWND dialog = host.Open(kCommandDataExport, kTitle);
  if (!dialog) return 2;
  auto idle = [&] {
    return IsControlShown(dialog, IDOK) && !IsControlShown(dialog, IDC_OUT_PROGRESS);
  };
  std::printf("market: %zu goods; %d whole export(s)\n", host.market.goods.size(), runs);
  double shortest = 0;
  for (int r = 0; r < runs; ++r) {
    g_times.dialog = dialog;
    g_times.entries.clear();
    const bool hooked = r == 0;
    if (hooked) {
      g_callHook = SetWindowsHookExA(WH_CALLWNDPROC, CallHook, nullptr, GetCurrentThreadId());
      g_retHook = SetWindowsHookExA(WH_CALLWNDPROCRET, RetHook, nullptr, GetCurrentThreadId());
    }
    g_times.on = hooked;
    Clock::time_point t0 = Clock::now();
    Prober prober(dialog);
    ClickButton(dialog, IDOK);
    const bool ended = PumpUntil(host.ui, idle);
    const double runMs = Ms(Clock::now() - t0);
    prober.Stop();
    g_times.on = false;
    if (g_callHook) {
      UnhookWindowsHookEx(g_callHook);
      UnhookWindowsHookEx(g_retHook);
      g_callHook = g_retHook = nullptr;
    }
    if (!ended) {
      std::printf("export %d did not end\n", r + 1);
      return 1;
    }
    if (!hooked && (shortest == 0 || runMs < shortest)) shortest = runMs;
    std::printf(
        "export %d%s: %.0f ms; answers to %zu probes: worst %.1f ms, 95%% %.1f ms, median %.1f "
        "ms\n",
        r + 1, hooked ? " (hooked)" : "", runMs, prober.answers.size(),
        prober.answers.empty() ? 0
                               : *std::max_element(prober.answers.begin(), prober.answers.end()),
        Percentile(prober.answers, 0.95), Percentile(prober.answers, 0.5));
    if (hooked) PrintTimes("export", runMs);
  }
  if (shortest == 0) return 0;
  // Stops: a fresh dialog each time (a stopped dialog stays hidden until the next command).
  struct Stop {
    const char* name;
    UINT msg;
    WPARAM wParam;
  } stops[] = {{"Escape", WM_KEYDOWN, VK_ESCAPE},
               {"close box", WM_SYSCOMMAND, SC_CLOSE},
               {"取消", BM_CLICK, 0}};
  for (const Stop& stop : stops) {
    for (double share : {0.25, 0.5}) {
      dialog = host.Open(kCommandDataExport, kTitle);
      if (!dialog) return 2;
      ClickButton(dialog, IDOK);
      const Clock::time_point begun = Clock::now();
      const auto at =
          begun + std::chrono::microseconds(static_cast<int64_t>(shortest * share * 1000));
      PumpUntil(host.ui, [&] { return Clock::now() >= at || idle(); });
      if (idle()) {
        std::printf("%s at %.0f %%: the export had ended already\n", stop.name, share * 100);
        continue;
      }
      // As the system queues them: the key for the focused control, the click for the window.
      const Clock::time_point pressed = Clock::now();
      HWND target = stop.msg == WM_KEYDOWN ? GetFocus()
                    : stop.msg == BM_CLICK ? GetDlgItem(dialog, IDCANCEL)
                                           : dialog;
      PostMessageA(target ? target : dialog, stop.msg, stop.wParam, 0);
      PumpUntil(host.ui, [&] { return !IsWindowVisible(dialog); });
      std::printf("%s at %.0f %% (%.0f ms into the run): stopped in %.1f ms\n", stop.name,
                  share * 100, Ms(pressed - begun), Ms(Clock::now() - pressed));
    }
  }
  return 0;
}

int Main(const std::string& marketDir, int runs, const std::string& module) {
  BenchHost host;
  if (!host.Start(marketDir, module)) return 2;
  HostUi& ui = host.ui;
  const Market& market = host.market;
  HWND dialog = host.Open(kCommandDataAnalysis, "数据分析");
  if (!dialog) return 2;
  g_times.dialog = dialog;
  g_callHook = SetWindowsHookExA(WH_CALLWNDPROC, CallHook, nullptr, GetCurrentThreadId());
  g_retHook = SetWindowsHookExA(WH_CALLWNDPROCRET, RetHook, nullptr, GetCurrentThreadId());

  std::printf("market: %zu goods; %d run(s) of \"全部\"\n", market.goods.size(), runs);
  auto idle = [&] {
    return ControlText(dialog, IDC_COMPUTE) == Utf8ToGbk("计算") &&
           IsControlEnabled(dialog, IDC_COMPUTE) && !IsControlShown(dialog, IDC_PROGRESS);
  };
  // The hooks cost time of their own: the first run shows where the time goes, the others
  // are timed without them.
  for (int r = 0; r < runs; ++r) {
    const bool hooked = r == 0;
    if (!hooked && g_callHook) {
      UnhookWindowsHookEx(g_callHook);
      UnhookWindowsHookEx(g_retHook);
      g_callHook = g_retHook = nullptr;
    }
    g_times.entries.clear();
    g_times.on = hooked;
    ListFill fill;
    Clock::time_point t0 = Clock::now();
    Prober prober(dialog);
    ClickButton(dialog, IDC_COMPUTE);
    bool ended = PumpRun(ui, idle, fill);
    double runMs = Ms(Clock::now() - t0);
    prober.Stop();
    g_times.on = false;
    if (!ended) {
      std::printf("run %d did not end\n", r + 1);
      return 1;
    }
    const size_t rows = ReadList(dialog, IDC_LIST_RESULT).rows.size();
    std::printf(
        "run %d%s: %.0f ms; answers to %zu probes: worst %.1f ms, 95%% %.1f ms, median %.1f ms\n",
        r + 1, hooked ? " (hooked)" : "", runMs, prober.answers.size(),
        prober.answers.empty() ? 0
                               : *std::max_element(prober.answers.begin(), prober.answers.end()),
        Percentile(prober.answers, 0.95), Percentile(prober.answers, 0.5));
    std::printf("run %d: list fill of %zu rows: handler %.1f ms, with its drawing %.1f ms\n", r + 1,
                rows, fill.handlerMs, fill.withDrawingMs);
    if (hooked) PrintTimes("run", runMs);
  }

  // The export button's rebuild of the list, cancelled at the save-file dialog.
  ui.SetSaveFileAnswer(std::string());
  Clock::time_point t0 = Clock::now();
  ClickButton(dialog, IDC_EXPORT);
  ui.PumpPending();
  std::printf("export button (list rebuilt, save cancelled): %.1f ms\n", Ms(Clock::now() - t0));
  if (g_callHook) {
    UnhookWindowsHookEx(g_callHook);
    UnhookWindowsHookEx(g_retHook);
  }
  ClickButton(dialog, IDCANCEL);
  return 0;
}

}  // namespace
}  // namespace tessel

int main(int argc, char** argv) {
  std::string marketDir, module;
  int runs = 1;
  bool exportRuns = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--market-dir" && i + 1 < argc)
      marketDir = argv[++i];
    else if (a == "--module" && i + 1 < argc)
      module = argv[++i];
    else if (a == "--export")
      exportRuns = true;
    else if (a == "--runs" && i + 1 < argc)
      runs = std::atoi(argv[++i]);
    else {
      std::fprintf(stderr,
                   "usage: tdv_wine_ui_bench.exe --market-dir DIR [--runs N] [--export] "
                   "[--module FILE]\n");
      return 2;
    }
  }
  if (marketDir.empty() || runs < 1) {
    std::fprintf(stderr, "usage: tdv_wine_ui_bench.exe --market-dir DIR [--runs N]\n");
    return 2;
  }
  if (exportRuns) return tessel::MainExport(marketDir, runs, module);
  return tessel::Main(marketDir, runs, module);
}
