// tests/faults/PluginRig.h
// The real module in the stand-in host, driven the way a person drives it: a market, the host's
// services over it (with their fault switches and hand-back counters), the user-interface thread
// (the test's thread) with its main window and answers, and the plug-in session. Shared by the
// fault, race and soak programs.
#pragma once

#include <windows.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DialogDriver.h"
#include "DialogTestSupport.h"
#include "Gbk.h"
#include "HostUi.h"
#include "HostileHost.h"
#include "PluginSession.h"
#include "RecordPath.h"
#include "TempFolders.h"
#include "market/Generator.h"
#include "market/Market.h"
#include "resource.h"
#include "services/HostServices.h"

namespace tdvrig {

// A small generated market: every kind of goods, category and record the plug-in reads.
inline tessel::Market SmallMarket(int stocks = 60, int days = 40) {
  tessel::GeneratorOptions options;
  options.stocks = stocks;
  options.days = days;
  options.seed = 7;
  options.lastDate = 20240628;
  return tessel::GenerateMarket(options);
}

inline std::string ReadFileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The names in folder, sorted.
inline std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A fresh folder under the test's temporary folder, ending with '/'; removed when the test ends.
inline std::string FreshFolder(const std::string& name) {
  namespace fs = std::filesystem;
  std::string dir = ::testing::TempDir() + "tdv_" + name + "_" + std::to_string(::getpid()) + "/";
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  tdvtest::TempFolders::RemoveAtExit(dir);
  return dir;
}

// Process resources the soak and the races watch.
inline int CountEntries(const char* dir) {
  int n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(dir, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}
inline int ThreadCount() { return CountEntries("/proc/self/task"); }
inline int DescriptorCount() { return CountEntries("/proc/self/fd"); }

// Waits until the process is back to at most threads threads (a worker that ended may take a
// moment to leave /proc, longer on a loaded machine); false when it is not within 60 s.
inline bool ThreadsBackTo(int threads) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (ThreadCount() > threads && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return ThreadCount() <= threads;
}

// A test whose workers must all be gone at its end, measured against the threads the process had
// at its start.
class ThreadCountingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A sanitizer's runtime starts its own helper thread with the first thread; count it in.
    std::thread([] {}).join();
    m_baseThreads = ThreadCount();
  }
  // Success once the process is back to the threads it had at the start.
  ::testing::AssertionResult ThreadsBack() const {
    if (ThreadsBackTo(m_baseThreads)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << ThreadCount() << " threads, " << m_baseThreads << " before";
  }

 private:
  int m_baseThreads = 0;
};

// Time since t, in Unit (std::chrono::microseconds, milliseconds).
template <typename Unit>
int64_t Since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<Unit>(std::chrono::steady_clock::now() - t).count();
}

// The length of the shortest of three whole runs (run() starts one and waits for its end), in
// microseconds: a run slowed down by a passing load does not stretch what a run takes.
inline int64_t ShortestOfThreeUs(const std::function<void()>& run) {
  int64_t shortest = INT64_MAX;
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    shortest = std::min(shortest, Since<std::chrono::microseconds>(start) + 1);
  }
  return shortest;
}

// Random moments within a run, for stopping it there. Runs get faster when the load of other
// tests passes, so a run found ended at its moment shortens the span to that moment: it stays an
// upper bound of what a run takes, and the moments keep falling inside the runs.
class RunMoments {
 public:
  // lengthUs: what a run took when measured; past: how far beyond it the moments reach (a share).
  RunMoments(int64_t lengthUs, double past) : m_length(lengthUs), m_past(past) {}
  template <typename Random>
  int64_t Next(Random& random) {
    const int64_t span = m_length + static_cast<int64_t>(m_length * m_past);
    m_last = std::uniform_int_distribution<int64_t>(0, span)(random);
    return m_last;
  }
  // The run stopped at the last moment had already ended.
  void Ended() { m_length = std::max<int64_t>(1, std::min(m_length, m_last)); }

 private:
  int64_t m_length;
  double m_past;
  int64_t m_last = 0;
};

// Pumps the user-interface thread for about us microseconds, as a person's idle host does.
inline void PumpFor(tessel::HostUi& ui, int64_t us) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(us);
  do ui.PumpPending();
  while (std::chrono::steady_clock::now() < end);
}

class PluginRig {
 public:
  explicit PluginRig(tessel::Market market, const std::string& name = "rig")
      : m_market(std::move(market)), m_hostDir(FreshFolder(name)), m_ui(m_uiLog) {
    m_services.Reset(m_market, m_hostDir);
  }
  ~PluginRig() { Stop(); }

  tessel::HostServices& Services() { return *m_services; }
  tessel::HostUi& Ui() { return m_ui; }
  tessel::PluginSession& Session() { return *m_session; }
  const std::string& HostDir() const { return m_hostDir; }
  // What the host showed the user so far (message boxes, questions), one a line, UTF-8.
  std::string UiLog() {
    for (const std::string& note : m_ui.TakeNotes()) m_uiLog << note << "\n";
    return m_uiLog.str();
  }
  // The plug-in's default output folder under the host folder.
  std::string DefaultFolder() const { return m_hostDir + "Zivived/DataOutPut/"; }

  // Puts a host that spoils its answers between the plug-in and the services; before Start.
  void MakeHostile(Hostility fault) {
    m_hostile = std::make_unique<HostileHost>(m_services->Host(), fault);
  }

  // Start as an assertion: failure says why.
  ::testing::AssertionResult Started() {
    std::string error;
    if (Start(error)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << error;
  }
  // Main window, then the plug-in through Initialize and its events.
  bool Start(std::string& error) {
    if (!m_ui.MainWindow() && !m_ui.Create(error)) return false;
    m_services->SetMainWindow(m_ui.MainWindow());
    if (m_hostile) return StartHostile(error);
    m_session = std::make_unique<tessel::PluginSession>();
    return m_session->Load(TDV_MODULE_PATH, error) && m_session->Begin(*m_services, error);
  }
  void Stop() {
    if (m_session) m_session->Stop();
    if (m_plugin) m_plugin->Release();
    m_plugin = nullptr;
    m_module.Unload();
  }

  // The latest item the plug-in added for a command number, or none.
  tessel::HostCommandItem* FindCommand(int32_t command) {
    if (m_session) return m_session->FindCommand(command);
    std::vector<tessel::HostCommandItem*> items = m_services->Commands();
    for (auto it = items.rbegin(); it != items.rend(); ++it)
      if ((*it)->GetCommandId() == command) return *it;
    return nullptr;
  }
  // Runs a command as the host's menu does; false when the plug-in did not offer it.
  bool Execute(int32_t command) {
    tessel::HostCommandItem* item = FindCommand(command);
    if (!item) return false;
    item->Provider()->ExecuteCommand(item);
    m_ui.PumpPending();
    return true;
  }
  bool CommandReady(int32_t command) {
    tessel::HostCommandItem* item = FindCommand(command);
    if (!item) return false;
    item->Provider()->UpdateCommandState(item);
    return item->Enabled() != 0;
  }

  HWND ExportDialog() { return tessel::FindDialog(tdvtest::Gbk("Brisen数据输出")); }
  // The stop wait of every export dialog OpenExport opens from now on (0: the dialog's own).
  void SetExportStopWait(unsigned ms) { m_exportStopWaitMs = ms; }

  // "数据导出": the dialog, its date snapped to date (0: its own), folder chosen through the
  // browser when not empty. None when it did not open.
  HWND OpenExport(uint32_t date = 0, const std::string& folder = std::string()) {
    if (!Execute(2)) return nullptr;
    HWND dialog = ExportDialog();
    if (!dialog) return nullptr;
    if (m_exportStopWaitMs) tdvtest::SetExportStopWait(dialog, m_exportStopWaitMs);
    if (date) {
      tessel::SetPickerDate(dialog, IDC_OUT_DATE, date);
      m_ui.PumpPending();
    }
    if (!folder.empty()) {
      // The folder browser answers without the final separator.
      std::string answer = folder;
      while (answer.size() > 1 && answer.back() == '/') answer.pop_back();
      m_ui.SetFolderAnswer(answer);
      tessel::ClickButton(dialog, IDC_OUT_CHOOSE);
      m_ui.PumpPending();
      m_ui.SetFolderAnswer(std::string());
    }
    return dialog;
  }
  // Presses OK; true when the run state showed.
  bool StartExport(HWND dialog) {
    tessel::ClickButton(dialog, 1);
    return !tessel::IsControlShown(dialog, 1);
  }
  bool ExportIdle(HWND dialog) {
    return !IsWindow(dialog) ||
           (tessel::IsControlShown(dialog, 1) && !tessel::IsControlShown(dialog, IDC_OUT_PROGRESS));
  }
  // Pumps until the export dialog is idle again; false on time-out.
  bool WaitExport(HWND dialog, int timeoutMs = 60000) {
    return m_ui.PumpUntil([&] { return ExportIdle(dialog); }, timeoutMs, 5);
  }
  std::string ExportStatus(HWND dialog) { return tessel::ControlText(dialog, IDC_OUT_STATUS); }

  HWND AnalysisDialog() { return tessel::FindDialog(tdvtest::Gbk("数据分析")); }

  // "数据分析": the dialog with its date box set to date (0: its own), the scope "全部" or, when
  // code is not empty, "个股" with the code typed. None when it did not open.
  HWND OpenAnalysis(uint32_t date = 0, const std::string& code = std::string()) {
    if (!Execute(1)) return nullptr;
    HWND dialog = AnalysisDialog();
    if (!dialog) return nullptr;
    if (date) tessel::SetPickerDate(dialog, IDC_DATE, date);
    tessel::SelectComboEntry(dialog, IDC_SCOPE, tdvtest::Gbk(code.empty() ? "全部" : "个股"));
    tessel::SetControlText(dialog, IDC_STOCK_CODE, code);
    m_ui.PumpPending();
    return dialog;
  }
  // Presses "计算"; true when the button turned into "取消".
  bool StartAnalysis(HWND dialog) {
    tessel::ClickButton(dialog, IDC_COMPUTE);
    return tessel::ControlText(dialog, IDC_COMPUTE) != tdvtest::Gbk("计算");
  }
  // Presses the compute button while it reads "取消".
  void CancelAnalysis(HWND dialog) { tessel::ClickButton(dialog, IDC_COMPUTE); }
  bool AnalysisIdle(HWND dialog) {
    return !IsWindow(dialog) || (tessel::ControlText(dialog, IDC_COMPUTE) == tdvtest::Gbk("计算") &&
                                 tessel::IsControlEnabled(dialog, IDC_COMPUTE) &&
                                 !tessel::IsControlShown(dialog, IDC_PROGRESS));
  }
  // Pumps until the analysis dialog is idle, then lets its posted result message through.
  bool WaitAnalysis(HWND dialog, int timeoutMs = 120000) {
    bool idle = m_ui.PumpUntil([&] { return AnalysisIdle(dialog); }, timeoutMs, 5);
    m_ui.PumpPending();
    return idle;
  }
  tessel::ListContents AnalysisList(HWND dialog) {
    return tessel::ReadList(dialog, IDC_LIST_RESULT);
  }
  // Presses "导出" and answers the save-file dialog with path.
  void SaveTable(HWND dialog, const std::string& path) {
    m_ui.SetSaveFileAnswer(path);
    tessel::ClickButton(dialog, IDC_EXPORT);
    m_ui.PumpPending();
    m_ui.SetSaveFileAnswer(std::string());
  }

  // The two files of an export into folder (ending with '/') for date.
  static std::string BoardFile(const std::string& folder, uint32_t date) {
    return folder + std::to_string(date) + "_OutPutFile_Board.txt";
  }
  static std::string StockFile(const std::string& folder, uint32_t date) {
    return folder + std::to_string(date) + "_OutPutFile_Stock.txt";
  }

  // Every object handed out for one use has come back.
  ::testing::AssertionResult Balanced() {
    tessel::HostCounters c = m_services->Counters();
    if (c.Balanced()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "series " << c.seriesCreated << " given, " << c.seriesReleased << " released; lists "
           << c.listsGiven << " given, " << c.listsFreed << " freed, " << c.listsFreedUnknown
           << " unknown; data " << c.dataGiven << " given, " << c.dataUnlocked << " unlocked";
  }

 private:
  // The plug-in's life on a hostile host, as the host's session leads it on the stand-in host.
  bool StartHostile(std::string& error) {
    if (!m_module.Load(TDV_MODULE_PATH, error)) return false;
    m_plugin = static_cast<IPlugin*>(m_module.Entry()(1, 0));
    if (!m_plugin) {
      error = "no plug-in object";
      return false;
    }
    if (!m_plugin->Initialize(m_hostile.get())) {
      error = "the plug-in failed to initialise";
      Stop();
      return false;
    }
    m_plugin->OnEvent(kEventStartup);
    m_plugin->OnEvent(kEventAddCommands);
    return true;
  }

  tessel::Market m_market;
  std::string m_hostDir;
  std::ostringstream m_uiLog;
  tessel::HostUi m_ui;
  tdvtest::ServicesOnPath m_services;
  std::unique_ptr<tessel::PluginSession> m_session;
  std::unique_ptr<HostileHost> m_hostile;
  tessel::PluginModule m_module;  // the hostile host's own loading of the module
  unsigned m_exportStopWaitMs = 0;
  IPlugin* m_plugin = nullptr;
};

// Limits the size of every file this process writes, as a disk that fills up at that many bytes
// would; restores the old limit when it goes. Writes past the limit fail with EFBIG.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &m_old);
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit = m_old;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_old); }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit m_old{};
};

}  // namespace tdvrig
