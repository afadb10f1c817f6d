// tests/shell/PluginObject_test.cpp
// The module loaded as a host loads it: dlopen, the exported factory, a recording fake host.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Gbk.h"
#include "shell/HostApi.h"
#include "shell/PluginApi.h"

namespace {

// Loads the plug-in module with dlopen and drives it through its exported factory against fake
// host objects that record what it asks for. The fixture opens the module and makes a temporary
// host folder for each test. A test then creates a plug-in, calls Initialize with the fake host,
// sends event 80000 where commands are needed, and ends with Release. The fakes keep requests in
// vectors, so order and count can be checked afterwards, and their switches make single requests
// fail. A plug-in must be released before the fixture goes, because its code lives in the loaded
// module.
struct Module {
  void* handle = nullptr;
  PFN_DllGetPluginObject2017 factory = nullptr;
  Module() {
    handle = dlopen(TDV_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (handle)
      factory =
          reinterpret_cast<PFN_DllGetPluginObject2017>(dlsym(handle, "DllGetPluginObject2017"));
  }
  ~Module() {
    if (handle) dlclose(handle);
  }
};

// Counts calls to Enable as well as keeping the last value, so a test can tell "never touched" (0
// calls, still -1) from "set to 0" or "set to 1".
struct FakeCommandItem : ICommandItem {
  int32_t id;
  int enableCalls = 0;
  int32_t enabled = -1;
  explicit FakeCommandItem(int32_t n) : id(n) {}
  void Enable(int32_t e) override {
    ++enableCalls;
    enabled = e;
  }
  int32_t GetCommandId() override { return id; }
};

// Holds the record by value, so its bytes can be compared after AddCommandItem returns; the
// provider is a plain pointer that is usable only until the plug-in is released.
struct Added {
  SCommandItem item;
  ICommandItemProvider* provider;
};

struct FakeRegistry : ICommandItemRegistry {
  std::vector<Added> added;
  void AddCommandItem(SCommandItem item, ICommandItemProvider* provider) override {
    added.push_back({item, provider});
  }
};

struct FakeCatalog : IDataCatalog {
  int32_t GetTradingDayCount() override { return 0; }
  void GetTradingDays(int32_t, uint32_t*) override {}
  IDataItemList* GetDataItemList() override { return nullptr; }
};

struct FakeDirectory : ICatalogDirectory {
  FakeCatalog catalog;
  std::vector<std::string> asked;
  IDataCatalog* FindCatalog(const char* guid) override {
    // Noted before the comparison, so an unknown identifier would show up in the list too.
    asked.push_back(guid);
    return std::strcmp(guid, TDV_DATA_CATALOG_GUID) == 0 ? &catalog : nullptr;
  }
};

struct FakeFinder : IGoodsFinder {
  IGoods* FindGoods(const char*) override { return nullptr; }
};
struct FakeTree : ICategoryTree {
  ICategory* OpenCategory(const char*) override { return nullptr; }
};

// Hands out its own members for three exact kind and version pairs and null for any other pair, so
// a changed version number in the module looks like a refusal. The fakes belong to the factory and
// must outlive the plug-in that uses them.
struct FakeFactory : IObjectFactory {
  FakeFinder finder;
  FakeTree tree;
  FakeDirectory directory;
  bool giveFinder = true, giveTree = true, giveDirectory = true;
  std::vector<std::pair<int, int>> created;
  void* CreateObject(int32_t kind, int32_t version) override {
    // Recorded before the answer is chosen, so refused requests count as well.
    created.push_back({kind, version});
    if (kind == 7 && version == 150) return giveFinder ? &finder : nullptr;
    if (kind == 2 && version == 107) return giveTree ? &tree : nullptr;
    if (kind == 23 && version == 193) return giveDirectory ? &directory : nullptr;
    return nullptr;
  }
};

struct FakeResources : IResourceService {
  void TranslateText(int32_t, const char*, char* buffer, int32_t size) override {
    // Leaves an empty string rather than an unset buffer; a size of 0 or less writes nothing.
    if (size > 0) buffer[0] = 0;
  }
  int32_t LoadResString(char*, int32_t, HINSTANCE, int32_t) override { return 0; }
  const SDialogResource* LoadDialogTemplate(HINSTANCE, int32_t, int32_t) override {
    return nullptr;
  }
};

struct FakeGoodsData : IGoodsDataService {
  IGoodsData* GetGoodsData(int32_t, IGoods*) override { return nullptr; }
};

struct FakeHost : IPluginHost {
  std::string path;
  FakeFactory factory;
  FakeResources resources;
  FakeGoodsData goodsData;
  // Service 59 is answered with the address of this plain int, so the tests hold only while the
  // module makes no virtual call through it.
  int service59 = 0;
  FakeRegistry registry;
  bool giveRegistry = true;
  int refuse = 0;  // a service number to refuse
  std::vector<int> queried;
  void GetHostPath(char* buffer, int32_t size) override {
    // strncpy adds no terminator when the path fills the buffer, hence the explicit zero in the
    // last byte. The size must be at least 1.
    std::strncpy(buffer, path.c_str(), size - 1);
    buffer[size - 1] = 0;
  }
  int32_t QueryService(int32_t number, void** service) override {
    // The refused number is logged too: with refuse = 45 the list ends as 100, 45, which gives the
    // count of 2 expected in the failure table.
    queried.push_back(number);
    if (number == refuse) return 0;
    switch (number) {
      case 100:
        *service = &factory;
        return 1;
      case 45:
        *service = &resources;
        return 1;
      case 59:
        *service = &service59;
        return 1;
      case 94:
        *service = &goodsData;
        return 1;
    }
    return 0;
  }
  ICommandItemRegistry* GetCommandItemRegistry(int32_t id) override {
    return (giveRegistry && id == 407) ? &registry : nullptr;
  }
  HWND GetMainWindow() override { return nullptr; }
};

// The module is declared before the host, so it is destroyed last and dlclose runs after the fakes
// are gone.
class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(module_.handle, nullptr) << dlerror();
    ASSERT_NE(module_.factory, nullptr);
    // mkdtemp overwrites the six X characters in place, so this has to be a writable array and not
    // a pointer to a literal.
    char tmpl[] = "/tmp/tdv-host-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // The closing slash matters: the module appends its output folder directly to this path.
    host_.path = dir_ + "/";
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  // The caller owns the result and ends it with Release. A null from the factory stays null
  // through the cast.
  IPlugin* NewPlugin() { return static_cast<IPlugin*>(module_.factory(1, 0)); }
  static bool IsDir(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  Module module_;
  FakeHost host_;
  std::string dir_;
};

TEST_F(PluginTest, FactoryVersionAndInterfaceNumbers) {
  // The first argument accepts only 1 among the values tried here; the second picks the interface,
  // where 0 and 1 are known and both lead to the same object.
  EXPECT_EQ(module_.factory(2, 1), nullptr);
  EXPECT_EQ(module_.factory(0, 0), nullptr);
  EXPECT_EQ(module_.factory(1, 5), nullptr);  // the object is destroyed again (LSan checks)
  EXPECT_EQ(module_.factory(1, -1), nullptr);
  IGeneric* a = module_.factory(1, 0);
  IGeneric* b = module_.factory(1, 1);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);  // a new object per call
  EXPECT_EQ(a->GetInterface(0), a);
  EXPECT_EQ(a->GetInterface(1), a);
  EXPECT_EQ(b->GetInterface(0), b);
  EXPECT_EQ(a->GetInterface(2), nullptr);
  // Release must also work on an object that was never initialized.
  static_cast<IPlugin*>(a)->Release();
  static_cast<IPlugin*>(b)->Release();
}

TEST_F(PluginTest, ModuleAndEventLists) {
  IPlugin* p = NewPlugin();
  ASSERT_NE(p, nullptr);
  const char* const* modules = p->GetRequiredModules();
  ASSERT_NE(modules, nullptr);
  // The list is three names closed by a null pointer; the assertion stops the test before strlen
  // could be given a null.
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(modules[i], nullptr);
    EXPECT_GT(std::strlen(modules[i]), 0u);
  }
  EXPECT_EQ(modules[3], nullptr);
  const int32_t* events = p->GetEventList();
  ASSERT_NE(events, nullptr);
  EXPECT_EQ(events[0], 26000);
  EXPECT_EQ(events[1], 80000);
  // Zero ends the event list.
  EXPECT_EQ(events[2], 0);
  p->Release();
}

TEST_F(PluginTest, InitializeQueriesServicesInOrderAndCreatesTheOutputFolder) {
  IPlugin* p = NewPlugin();
  ASSERT_EQ(p->Initialize(&host_), 1);
  EXPECT_EQ(host_.queried, (std::vector<int>{100, 45, 59, 94}));
  // Only the finder and the tree are created here; the directory (23, 193) is not requested until
  // after Initialize.
  ASSERT_EQ(host_.factory.created.size(), 2u);
  EXPECT_EQ(host_.factory.created[0], std::make_pair(7, 150));
  EXPECT_EQ(host_.factory.created[1], std::make_pair(2, 107));
  EXPECT_TRUE(IsDir(dir_ + "/Zivived/DataOutPut"));
  p->Release();
}

TEST_F(PluginTest, HostFolderWithoutSeparatorRunsTogetherWithTheOutputFolder) {
  // Without a slash, ".../host" and "Zivived" join to ".../hostZivived". The result still lies
  // inside the temporary folder, so TearDown removes it.
  host_.path = dir_ + "/host";
  IPlugin* p = NewPlugin();
  ASSERT_EQ(p->Initialize(&host_), 1);
  EXPECT_TRUE(IsDir(dir_ + "/hostZivived/DataOutPut"));
  p->Release();
}

TEST_F(PluginTest, InitializeFailsAtTheFirstRefusal) {
  struct Case {
    int refuse;
    bool finder, tree;
    size_t queries;
  };
  // Columns are the refused service, whether finder and tree are given, and the expected number of
  // queries. Refusing 59, the third service asked for, stops after 3; the last two rows refuse no
  // service, so all 4 are queried before the missing object makes Initialize fail.
  const Case cases[] = {{100, true, true, 1}, {45, true, true, 2}, {59, true, true, 3},
                        {94, true, true, 4},  {0, false, true, 4}, {0, true, false, 4}};
  for (const Case& c : cases) {
    // A fresh host for each case, since the query list only grows. It outlives the plug-in, which
    // is released at the end of the same pass even though Initialize failed.
    FakeHost host;
    host.path = dir_ + "/";
    host.refuse = c.refuse;
    host.factory.giveFinder = c.finder;
    host.factory.giveTree = c.tree;
    IPlugin* p = NewPlugin();
    EXPECT_EQ(p->Initialize(&host), 0) << c.refuse << c.finder << c.tree;
    EXPECT_EQ(host.queried.size(), c.queries);
    p->Release();
  }
}

TEST_F(PluginTest, Event80000AddsTheTwoCommandRecords) {
  IPlugin* p = NewPlugin();
  ASSERT_EQ(p->Initialize(&host_), 1);
  p->OnEvent(26000);
  p->OnEvent(12345);
  EXPECT_TRUE(host_.registry.added.empty());
  p->OnEvent(80000);
  ASSERT_EQ(host_.registry.added.size(), 2u);
  EXPECT_EQ(host_.factory.directory.asked, std::vector<std::string>{TDV_DATA_CATALOG_GUID});

  const std::string texts[2] = {tdvtest::Gbk("数据分析"), tdvtest::Gbk("数据导出")};
  // Checks the conversion helper itself: four characters become eight GBK bytes.
  EXPECT_EQ(texts[0], "\xCA\xFD\xBE\xDD\xB7\xD6\xCE\xF6");
  for (int i = 0; i < 2; ++i) {
    // The whole 220-byte record is compared, so the bytes after each text and those from 204 to
    // 215 must be zero too. The text stands twice, at 4 and at 68, and the command number at 216
    // is 1 for the first record and 2 for the second.
    unsigned char expected[220];
    std::memset(expected, 0, sizeof expected);
    auto put32 = [&](int off, int32_t v) { std::memcpy(expected + off, &v, 4); };
    auto put16 = [&](int off, int16_t v) { std::memcpy(expected + off, &v, 2); };
    put32(0, 511);
    std::memcpy(expected + 4, texts[i].data(), texts[i].size());
    std::memcpy(expected + 68, texts[i].data(), texts[i].size());
    put32(196, -1);
    put16(200, 4);
    put16(202, 200);
    put32(216, i + 1);
    EXPECT_EQ(std::memcmp(&host_.registry.added[i].item, expected, 220), 0) << i;
  }
  ICommandItemProvider* provider = host_.registry.added[0].provider;
  EXPECT_EQ(provider, host_.registry.added[1].provider);
  // The provider is a different address from the plug-in pointer, so one must not be cast to the
  // other through void*; GetInterface leads back to the plug-in.
  EXPECT_NE(static_cast<void*>(provider), static_cast<void*>(p));
  EXPECT_EQ(provider->GetInterface(0), p);
  EXPECT_EQ(provider->GetInterface(1), p);

  p->OnEvent(80000);  // every event 80000 adds them again
  EXPECT_EQ(host_.registry.added.size(), 4u);
  p->Release();
}

// Both objects are optional: Initialize still succeeds without them, and event 80000 has to pass
// quietly over each null.
TEST_F(PluginTest, NoRegistryNoCommandsAndNoDirectoryNoCatalog) {
  host_.giveRegistry = false;
  host_.factory.giveDirectory = false;
  IPlugin* p = NewPlugin();
  ASSERT_EQ(p->Initialize(&host_), 1);
  p->OnEvent(80000);
  EXPECT_TRUE(host_.registry.added.empty());
  EXPECT_TRUE(host_.factory.directory.asked.empty());
  p->Release();
}

TEST_F(PluginTest, CommandStateAndUnknownCommands) {
  IPlugin* p = NewPlugin();
  ASSERT_EQ(p->Initialize(&host_), 1);
  p->OnEvent(80000);
  // at() throws on an empty list, which fails the test instead of reading past the end.
  ICommandItemProvider* provider = host_.registry.added.at(0).provider;
  // Numbers 1 and 2 match the command numbers in the added records; 3 belongs to no command.
  FakeCommandItem analysis(1), exportItem(2), other(3);
  provider->UpdateCommandState(&analysis);
  provider->UpdateCommandState(&exportItem);
  provider->UpdateCommandState(&other);
  EXPECT_EQ(analysis.enableCalls, 0);  // "数据分析" is never greyed
  EXPECT_EQ(exportItem.enableCalls, 1);
  EXPECT_EQ(exportItem.enabled, 1);  // no export under way
  EXPECT_EQ(other.enableCalls, 0);
  provider->ExecuteCommand(&other);  // ignored
  // Nothing is checked after this call; it only has to return.
  provider->NotifyCommandItem(42);
  p->Release();
}

}  // namespace
