// bench/export/ExportBench.cpp: gathering and writing both export files for the last trading day
// of the default market, on one thread. Target: under 1 s.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "export/OutputRun.h"
#include "market/Generator.h"
#include "services/HostServices.h"

namespace {

// Times GatherGoods and RunExport together against a generated market served by the host services.
// The static DefaultMarket wires up the services a COutputRun is given and makes a temporary
// folder, once, on the first call of Market. NullView only counts progress steps, and Resources
// answers the string lookup itself while passing its other calls on to the host's service.
class NullView : public IOutputView {
 public:
  long steps = 0;
  void PostProgressStep() override { ++steps; }
  void SetStatusText(const char*) override {}
};

// The string resource the module would give; the host answers the rest.
class Resources : public IResourceService {
 public:
  IResourceService* inner = nullptr;
  void TranslateText(int32_t f, const char* t, char* b, int32_t s) override {
    inner->TranslateText(f, t, b, s);
  }
  int32_t LoadResString(char* buffer, int32_t size, HINSTANCE, int32_t number) override {
    static const char kText[] = "\xD6\xF7\xC1\xA6\xB3\xD6\xB2\xD6";  // the main-holding item
    // The buffer must hold the 8 bytes and the terminator, 9 in all; the returned length leaves
    // the terminator out. Other numbers give 0 and leave the buffer untouched.
    if (number != 1 || size < static_cast<int32_t>(sizeof kText)) return 0;
    std::copy(kText, kText + sizeof kText, buffer);
    return static_cast<int32_t>(sizeof kText - 1);
  }
  const SDialogResource* LoadDialogTemplate(HINSTANCE m, int32_t id, int32_t f) override {
    return inner->LoadDialogTemplate(m, id, f);
  }
};

struct DefaultMarket {
  // Declared before services, which is built from it: members are initialised in this order and
  // destroyed in reverse.
  tessel::Market market = tessel::GenerateMarket(tessel::GeneratorOptions());
  std::unique_ptr<tessel::HostServices> services =
      std::make_unique<tessel::HostServices>(market, "/tmp/");
  Resources resources;
  SPluginServices host;
  std::string folder;

  DefaultMarket() {
    IPluginHost* h = services->Host();
    void* p = nullptr;
    h->QueryService(kServiceObjectFactory, &p);
    auto* factory = static_cast<IObjectFactory*>(p);
    h->QueryService(kServiceResource, &p);
    // Must be set before a call reaches the wrapper, which goes through inner without a check.
    resources.inner = static_cast<IResourceService*>(p);
    h->QueryService(kServiceGoodsData, &p);
    host.pGoodsDataService = static_cast<IGoodsDataService*>(p);
    host.pResourceService = &resources;
    host.pGoodsFinder = static_cast<IGoodsFinder*>(factory->CreateObject(7, 150));
    host.pCategoryTree = static_cast<ICategoryTree*>(factory->CreateObject(2, 107));
    auto* dir = static_cast<ICatalogDirectory*>(factory->CreateObject(23, 193));
    host.pDataCatalog = dir->FindCatalog(TDV_DATA_CATALOG_GUID);
    // A writable array, since mkdtemp replaces the X's in place.
    char tmpl[] = "/tmp/tdv_export_bench_XXXXXX";
    folder = std::string(mkdtemp(tmpl)) + "/";
  }
  ~DefaultMarket() { std::system(("rm -rf '" + folder + "'").c_str()); }
};

DefaultMarket& Market() {
  static DefaultMarket m;
  return m;
}

void BM_ExportDefaultMarket(benchmark::State& state) {
  DefaultMarket& m = Market();
  COutputRun run(m.host);
  run.m_strPath = m.folder;
  run.m_nDate = *std::max_element(m.market.tradingDays.begin(), m.market.tradingDays.end());
  run.BuildArgIDList();
  long steps = 0;
  for (auto _ : state) {
    // A new view per pass, so steps ends as the count of the last export alone and can be set
    // beside ProgressTotal.
    NullView view;
    run.GatherGoods();
    run.RunExport(view);
    steps = view.steps;
  }
  state.counters["steps"] = static_cast<double>(steps);
  state.counters["total"] = static_cast<double>(run.ProgressTotal());
  state.counters["failed"] = static_cast<double>(run.m_arrFailedFiles.size());
}
BENCHMARK(BM_ExportDefaultMarket)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
