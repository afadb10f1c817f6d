// tests/host/FakePlugin.cpp
// A small plug-in module for the host's tests: it records every call the host makes, in order,
// and can be told to fail at a chosen step. Built twice: with the entry point, and (with
// FAKE_PLUGIN_NO_ENTRY) without it. Compiled with -fexec-charset=GBK like the real module.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "shell/HostApi.h"
#include "shell/PluginApi.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex g_mutex;
std::vector<std::string> g_log;
int g_mode = 0;

enum {
  kModeNormal = 0,
  kModeNoObject = 1,        // DllGetPluginObject2017 gives none
  kModeInitFails = 2,       // Initialize returns 0
  kModeNoCommandEvent = 3,  // the event list lacks 80000
  kModeKeeps = 4,           // keeps a goods list and a day series it obtained
};

void Log(const std::string& entry) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_log.push_back(entry);
}

const char* const kModules[] = {"FakeA.dll", "FakeB.dll", nullptr};
const int32_t kEvents[] = {kEventAddCommands, kEventStartup, 0};
const int32_t kEventsWithoutCommands[] = {kEventStartup, 0};

class FakePlugin : public IPlugin, public ICommandItemProvider {
 public:
  IGeneric* GetInterface(int32_t number) override {
    return number == 0 || number == 1 ? static_cast<IPlugin*>(this) : nullptr;
  }
  const char* const* GetRequiredModules() override {
    Log("modules");
    return kModules;
  }
  const int32_t* GetEventList() override {
    Log("events");
    return g_mode == kModeNoCommandEvent ? kEventsWithoutCommands : kEvents;
  }
  int32_t Initialize(IPluginHost* host) override {
    m_host = host;
    char path[260] = {0};
    host->GetHostPath(path, sizeof path);
    Log(std::string("init ") + path);
    return g_mode == kModeInitFails ? 0 : 1;
  }
  int32_t OnEvent(int32_t event) override {
    Log("event " + std::to_string(event));
    if (event != kEventAddCommands) return 0;
    if (g_mode == kModeKeeps) KeepWhatItObtains();
    ICommandItemRegistry* registry = m_host->GetCommandItemRegistry(kCommandRegistryId);
    if (!registry) return 0;
    registry->AddCommandItem(Item("数据分析", 1), this);
    registry->AddCommandItem(Item("数据导出", 2), this);
    return 0;
  }
  void Release() override {
    Log("release");
    delete this;
  }
  void NotifyCommandItem(intptr_t) override {}
  void UpdateCommandState(ICommandItem* item) override {
    Log("update " + std::to_string(item->GetCommandId()));
    // Command 2 is greyed, command 1 is left alone.
    if (item->GetCommandId() == 2) item->Enable(0);
  }
  void ExecuteCommand(ICommandItem* item) override {
    Log("execute " + std::to_string(item->GetCommandId()));
  }
  virtual ~FakePlugin() = default;

 private:
  static SCommandItem Item(const char* text, int32_t id) {
    SCommandItem item;
    std::memset(&item, 0, sizeof item);
    std::strncpy(item.szText, text, sizeof item.szText - 1);
    std::strncpy(item.szTip, text, sizeof item.szTip - 1);
    item.nCommandId = id;
    return item;
  }
  void KeepWhatItObtains() {
    void* factory = nullptr;
    if (!m_host->QueryService(kServiceObjectFactory, &factory)) return;
    auto* tree =
        static_cast<ICategoryTree*>(static_cast<IObjectFactory*>(factory)->CreateObject(2, 107));
    ICategory* category = tree ? tree->OpenCategory("内地股市\\沪深A股") : nullptr;
    IGoods** items = nullptr;
    int32_t n = category ? category->GetGoodsList(0, &items) : 0;
    Log("kept a list of " + std::to_string(n));
    if (n > 0 && items[0]) items[0]->GetDaySeries(0, -1);
  }
  IPluginHost* m_host = nullptr;
};

}  // namespace

#if !defined(FAKE_PLUGIN_NO_ENTRY)
FAKE_EXPORT IGeneric* DllGetPluginObject2017(int32_t version, int32_t number) {
  Log("get " + std::to_string(version) + " " + std::to_string(number));
  if (version != 1 || g_mode == kModeNoObject) return nullptr;
  FakePlugin* plugin = new FakePlugin;
  IGeneric* result = plugin->GetInterface(number);
  if (!result) delete plugin;
  return result;
}
#endif

// Test controls, reached by opening the same module file.
FAKE_EXPORT void FakePluginSetMode(int mode) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_mode = mode;
  g_log.clear();
}

// The calls so far, one a line.
FAKE_EXPORT void FakePluginLog(char* buffer, size_t size) {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::string all;
  for (const std::string& entry : g_log) all += entry + "\n";
  if (size == 0) return;
  size_t n = all.size() < size - 1 ? all.size() : size - 1;
  std::memcpy(buffer, all.data(), n);
  buffer[n] = '\0';
}

// The mode also comes from the environment, for runs of the tessel-host program itself.
namespace {
struct ModeFromEnvironment {
  ModeFromEnvironment() {
    if (const char* mode = std::getenv("FAKE_PLUGIN_MODE")) g_mode = std::atoi(mode);
  }
} g_modeFromEnvironment;
}  // namespace
