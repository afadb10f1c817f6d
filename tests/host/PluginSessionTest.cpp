// tests/host/PluginSessionTest.cpp: the loader's failures and a plug-in's life in the host.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Gbk.h"
#include "PluginSession.h"
#include "TempFolders.h"

namespace {

// The process id keeps test processes that run at once out of each other's folder. Within one
// process every call gives the same path, and create_directories accepts a folder that is already
// there.
std::string TempDir() {
  std::string dir = ::testing::TempDir() + "tessel_host_session_" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  tdvtest::TempFolders::RemoveAtExit(dir);
  return dir;
}

TEST(PluginModuleTest, LoadFailuresNameTheFileAndTheProblem) {
  std::string dir = TempDir();
  std::string text = dir + "/not_a_module.eve";
  std::ofstream(text) << "this is text, not a module\n";
  struct Case {
    std::string path, says;
  } cases[] = {
      {dir + "/missing.eve", "module file not found"},
      {dir, "is a folder"},
      {text, "cannot load module"},
      {FAKE_PLUGIN_NO_ENTRY_PATH, "has no entry point DllGetPluginObject2017"},
  };
  // A failed load must leave the module empty, so a caller may go by IsLoaded or Entry alone. The
  // message has to hold both the problem and the very path asked for.
  for (const Case& c : cases) {
    tessel::PluginModule module;
    std::string error;
    EXPECT_FALSE(module.Load(c.path, error)) << c.path;
    EXPECT_FALSE(module.IsLoaded());
    EXPECT_EQ(module.Entry(), nullptr);
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_NE(error.find(c.path), std::string::npos) << error;
  }
}

TEST(PluginModuleTest, ResolvesTheEntryPoint) {
  tessel::PluginModule module;
  std::string error;
  ASSERT_TRUE(module.Load(FAKE_PLUGIN_PATH, error)) << error;
  EXPECT_NE(module.Entry(), nullptr);
  module.Unload();
  EXPECT_FALSE(module.IsLoaded());
}

tessel::Market TinyMarket() {
  tessel::Market m;
  tessel::Goods g;
  g.code = "SHHQ600000";
  g.name = "测试";
  m.goods.push_back(g);
  m.tradingDays = {20240102};
  return m;
}

// Opens the fake module a second time to reach its controls; the host's load then shares it, so
// the log outlives the host's unload.
class FakePluginTest : public ::testing::Test {
 protected:
  FakePluginTest() : market(TinyMarket()), services(market, "/tmp/fake-host") {
    handle = dlopen(FAKE_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(handle, nullptr) << dlerror();
    setMode = reinterpret_cast<void (*)(int)>(dlsym(handle, "FakePluginSetMode"));
    readLog = reinterpret_cast<void (*)(char*, size_t)>(dlsym(handle, "FakePluginLog"));
    // The mode is state inside the module, which may stay loaded from one test to the next, so
    // each test starts by putting it back to 0.
    setMode(0);
  }
  ~FakePluginTest() override { dlclose(handle); }

  std::string Log() {
    // The buffer starts as zeros and the result is read as a C string, so it ends at the first
    // zero byte.
    std::vector<char> buffer(65536);
    readLog(buffer.data(), buffer.size());
    return buffer.data();
  }

  // Members are built in the order declared, and services is constructed from market, so market
  // has to stay above it.
  tessel::Market market;
  tessel::HostServices services;
  void* handle = nullptr;
  void (*setMode)(int) = nullptr;
  void (*readLog)(char*, size_t) = nullptr;
};

TEST_F(FakePluginTest, LifeFollowsTheHostsOrder) {
  tessel::PluginSession session;
  std::string error;
  ASSERT_TRUE((session.Load(FAKE_PLUGIN_PATH, error) && session.Begin(services, error))) << error;
  // The plug-in lists 80000 before 26000; the host sends startup first all the same.
  EXPECT_EQ(Log(), "get 1 0\nmodules\nevents\ninit /tmp/fake-host/\nevent 26000\nevent 80000\n");
  EXPECT_EQ(session.RequiredModules(), (std::vector<std::string>{"FakeA.dll", "FakeB.dll"}));
  // Events gives the plug-in's own order, not the order of sending shown in the log.
  EXPECT_EQ(session.Events(), (std::vector<int32_t>{80000, 26000}));

  std::vector<tessel::HostCommandItem*> commands = session.Commands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0]->Text(), tdvtest::Gbk("数据分析"));
  EXPECT_EQ(commands[1]->Text(), tdvtest::Gbk("数据导出"));
  // The argument is the command's id, not its index: 2 finds commands[1], and 3 belongs to no
  // command.
  EXPECT_EQ(session.FindCommand(2), commands[1]);
  EXPECT_EQ(session.FindCommand(3), nullptr);
  EXPECT_TRUE(session.UpdateCommandState(commands[0]));   // never greyed
  EXPECT_FALSE(session.UpdateCommandState(commands[1]));  // greyed by the plug-in
  session.ExecuteCommand(commands[0]);
  session.Stop();
  EXPECT_FALSE(session.IsRunning());
  session.Stop();  // a second stop does nothing
  EXPECT_EQ(Log(),
            "get 1 0\nmodules\nevents\ninit /tmp/fake-host/\nevent 26000\nevent 80000\n"
            "update 1\nupdate 2\nexecute 1\nrelease\n");
}

TEST_F(FakePluginTest, FailuresEndWithTheObjectReleased) {
  struct Case {
    int mode;
    // In mode 1 the log stops after the request, as there is no object to release. In mode 2 the
    // object exists when its initialisation fails, so the log must close with a release and show
    // no event.
    std::string says, log;
  } cases[] = {
      {1, "gave no plug-in object", "get 1 0\n"},
      {2, "failed to initialise", "get 1 0\nmodules\nevents\ninit /tmp/fake-host/\nrelease\n"},
  };
  for (const Case& c : cases) {
    setMode(c.mode);
    tessel::PluginSession session;
    std::string error;
    EXPECT_FALSE((session.Load(FAKE_PLUGIN_PATH, error) && session.Begin(services, error)));
    EXPECT_FALSE(session.IsRunning());
    EXPECT_FALSE(session.ModuleRejected());
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    // The text for mode 2 does not begin with that of mode 1, although the fixture holds the
    // module open throughout, so the log has to start afresh for each case.
    EXPECT_EQ(Log(), c.log) << c.mode;
    EXPECT_TRUE(session.Commands().empty());
  }
  tessel::PluginSession session;
  std::string error;
  // Load fails here, so Begin is not reached. Of the failures in this test only this one counts as
  // a rejected module; in the two modes above the module itself could be used.
  EXPECT_FALSE((session.Load(FAKE_PLUGIN_NO_ENTRY_PATH, error) && session.Begin(services, error)));
  EXPECT_TRUE(session.ModuleRejected());
}

TEST_F(FakePluginTest, NoCommandsWithoutTheEventOrTheRegistry) {
  // In mode 3 event 80000 is absent from the log, and without it no command is added.
  setMode(3);
  {
    tessel::PluginSession session;
    std::string error;
    ASSERT_TRUE((session.Load(FAKE_PLUGIN_PATH, error) && session.Begin(services, error))) << error;
    EXPECT_EQ(Log(), "get 1 0\nmodules\nevents\ninit /tmp/fake-host/\nevent 26000\n");
    EXPECT_TRUE(session.Commands().empty());
  }
  setMode(0);
  // Mode 0 lists event 80000 again, so here it is the refused registry that leaves the list empty,
  // and Begin still succeeds.
  services.Refuse(tessel::HostPart::kRegistry);
  tessel::PluginSession session;
  std::string error;
  ASSERT_TRUE((session.Load(FAKE_PLUGIN_PATH, error) && session.Begin(services, error))) << error;
  EXPECT_TRUE(session.Commands().empty());
}

// The real module: its two commands as the host receives them.
TEST(RealModuleTest, AddsItsTwoCommandsReady) {
  tessel::Market market = TinyMarket();
  std::string dir = TempDir() + "/host";
  tessel::HostServices services(market, dir);
  tessel::PluginSession session;
  std::string error;
  ASSERT_TRUE((session.Load(TDV_MODULE_PATH, error) && session.Begin(services, error))) << error;
  EXPECT_EQ(session.Events(), (std::vector<int32_t>{26000, 80000}));
  EXPECT_EQ(session.RequiredModules().size(), 3u);
  std::vector<tessel::HostCommandItem*> commands = session.Commands();
  ASSERT_EQ(commands.size(), 2u);
  // These literals are UTF-8 while the host holds command texts and tips in GBK, so both sides are
  // compared as GBK bytes.
  const char* texts[2] = {"数据分析", "数据导出"};
  for (int i = 0; i < 2; ++i) {
    const SCommandItem& item = commands[i]->Item();
    EXPECT_EQ(item.nCommandId, i + 1);
    EXPECT_EQ(commands[i]->Text(), tdvtest::Gbk(texts[i]));
    EXPECT_EQ(std::string(item.szTip), tdvtest::Gbk(texts[i]));
    EXPECT_EQ(item.nStyle, 511);
    EXPECT_EQ(item.nImage, -1);
    EXPECT_EQ(item.nPlace, 4);
    EXPECT_EQ(item.nGroup, 200);
    EXPECT_TRUE(session.UpdateCommandState(commands[i]));
  }
  // Initialize made the output folder under the host folder.
  EXPECT_TRUE(std::filesystem::is_directory(dir + "/Zivived/DataOutPut"));
  session.Stop();
  // Asked after Stop, so that whatever the plug-in gives back on release is counted too.
  EXPECT_TRUE(services.Counters().Balanced());
}

}  // namespace
