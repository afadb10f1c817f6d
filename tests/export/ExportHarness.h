// tests/export/ExportHarness.h: an export run over the stand-in host's services on a small
// market, with a recording view and decorators that let a test change single host answers.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Gbk.h"
#include "RecordPath.h"
#include "export/OutputRun.h"
#include "market/Market.h"
#include "services/HostServices.h"

namespace tdvtest {

// Records what the writers ask of their dialog; can raise the stop flag at a chosen status.
class RecordingView : public IOutputView {
 public:
  int steps = 0;
  std::vector<std::string> statuses;  // GBK
  std::function<void(const std::string&)> onStatus;

  void PostProgressStep() override { ++steps; }
  void SetStatusText(const char* text) override {
    statuses.push_back(text ? text : "");
    if (onStatus) onStatus(statuses.back());
  }
};

// Answers string resource 1 like the module does; everything else goes to the host.
class ResourceDecorator : public IResourceService {
 public:
  IResourceService* inner = nullptr;
  std::string mainHolding = Gbk("主力持仓");

  void TranslateText(int32_t flags, const char* text, char* buffer, int32_t size) override {
    inner->TranslateText(flags, text, buffer, size);
  }
  int32_t LoadResString(char* buffer, int32_t size, HINSTANCE, int32_t number) override {
    if (number != 1 || size <= 0) return 0;
    const size_t n = std::min(mainHolding.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, mainHolding.data(), n);
    buffer[n] = '\0';
    return static_cast<int32_t>(n);
  }
  const SDialogResource* LoadDialogTemplate(HINSTANCE m, int32_t id, int32_t flags) override {
    return inner->LoadDialogTemplate(m, id, flags);
  }
};

// A capital-flow object whose header a test spoils; records come from the host's own block.
class SpoiledGoodsData : public IGoodsData {
 public:
  IGoodsData* inner;
  SGoodsDataHeader header{};
  std::function<void(SGoodsDataHeader&)> spoil;
  explicit SpoiledGoodsData(IGoodsData* in, std::function<void(SGoodsDataHeader&)> s)
      : inner(in), spoil(std::move(s)) {}
  int32_t Lock() override { return inner->Lock(); }
  const SGoodsDataHeader* GetBlock() override {
    const SGoodsDataHeader* h = inner->GetBlock();
    if (!h) return nullptr;
    header = *h;
    spoil(header);
    return &header;
  }
  void Unlock() override { inner->Unlock(); }
};

// Lets a test spoil the block header of chosen goods (by GBK code).
class FlowDecorator : public IGoodsDataService {
 public:
  IGoodsDataService* inner = nullptr;
  std::map<std::string, std::function<void(SGoodsDataHeader&)>> spoil;
  std::vector<std::unique_ptr<SpoiledGoodsData>> made;
  std::function<void(IGoods*)> onGet;  // called before the host answers

  IGoodsData* GetGoodsData(int32_t kind, IGoods* goods) override {
    if (onGet) onGet(goods);
    IGoodsData* d = inner->GetGoodsData(kind, goods);
    if (!d || !goods) return d;
    auto it = spoil.find(goods->GetCode());
    if (it == spoil.end()) return d;
    made.push_back(std::make_unique<SpoiledGoodsData>(d, it->second));
    return made.back().get();
  }
};

// A fresh temporary folder, removed with its files at the end.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/tdv_export_XXXXXX";
    const char* d = mkdtemp(tmpl);
    if (d) m_path = d;
  }
  ~TempDir() {
    if (!m_path.empty()) std::system(("rm -rf '" + m_path + "'").c_str());
  }
  const std::string& Path() const { return m_path; }  // without a final separator

 private:
  std::string m_path;
};

inline bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// UTF-8 lines joined with CR LF after each, as GBK bytes.
inline std::string GbkLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += Gbk(l) + "\r\n";
  return out;
}

// Host services over a market, and an export run reaching them the way the plug-in does.
class ExportHarness {
 public:
  explicit ExportHarness(const tessel::Market& market) : m_market(market) {
    services.Reset(m_market, "/tmp/");
    IPluginHost* h = services->Host();
    void* p = nullptr;
    IObjectFactory* factory = nullptr;
    if (h->QueryService(kServiceObjectFactory, &p)) factory = static_cast<IObjectFactory*>(p);
    if (h->QueryService(kServiceResource, &p)) resources.inner = static_cast<IResourceService*>(p);
    if (h->QueryService(kServiceGoodsData, &p)) flow.inner = static_cast<IGoodsDataService*>(p);
    host.pResourceService = &resources;
    host.pGoodsDataService = &flow;
    if (factory) {
      host.pGoodsFinder = static_cast<IGoodsFinder*>(factory->CreateObject(7, 150));
      host.pCategoryTree = static_cast<ICategoryTree*>(factory->CreateObject(2, 107));
      auto* dir = static_cast<ICatalogDirectory*>(factory->CreateObject(23, 193));
      if (dir) host.pDataCatalog = dir->FindCatalog(TDV_DATA_CATALOG_GUID);
    }
  }

  tessel::Market m_market;
  ServicesOnPath services;
  ResourceDecorator resources;
  FlowDecorator flow;
  SPluginServices host;
};

}  // namespace tdvtest
