// bench/market/MarketBench.cpp
// Generating the default market, importing it as a bundle into a store, and loading the store
// into memory (and, when the host's services are built, into the host: the services over the
// loaded market); opening the store on demand as the host does now, and reading every goods'
// bars through it. Loads are also measured in a fresh process of this program (--load-probe), so
// that the peak resident memory is the load's own and not that of the benchmarks before it.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "Bundle.h"
#include "Generator.h"
#include "Store.h"

#ifdef TESSEL_BENCH_HOST_SERVICES
#include "services/HostServices.h"
#endif

namespace {

struct Fixture {
  std::string dir, bundle, store;
  Fixture() {
    std::string base =
        (std::filesystem::temp_directory_path() / "tessel-market-bench-XXXXXX").string();
    if (!mkdtemp(&base[0])) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    dir = base;
    bundle = dir + "/bundle";
    store = dir + "/market.db";
  }
  ~Fixture() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // The default bundle and a store imported from it, made once and not timed.
  void Prepare() {
    if (prepared) return;
    std::string error;
    tessel::Market m = tessel::GenerateMarket(tessel::GeneratorOptions());
    if (!tessel::WriteBundle(m, bundle, error) || !tessel::SaveStore(m, store, error)) {
      std::cerr << error << "\n";
      std::exit(1);
    }
    prepared = true;
  }
  bool prepared = false;
};

Fixture* g_fixture = nullptr;

double MiB(double bytes) { return bytes / (1024.0 * 1024.0); }

double MarketBytes(const tessel::Market& m) {
  double bytes = 0;
  for (const tessel::Goods& g : m.goods)
    bytes += sizeof g + g.bars.capacity() * sizeof(tessel::Bar) +
             g.flow.capacity() * sizeof(tessel::FlowRecord) +
             g.items.capacity() * sizeof(tessel::ItemValue);
  return bytes;
}

void BM_GenerateDefaultMarket(benchmark::State& state) {
  uint64_t bars = 0;
  for (auto _ : state) {
    tessel::Market m = tessel::GenerateMarket(tessel::GeneratorOptions());
    bars = 0;
    for (const tessel::Goods& g : m.goods) bars += g.bars.size();
    benchmark::DoNotOptimize(m.goods.data());
  }
  state.counters["bars"] = (double)bars;
}
BENCHMARK(BM_GenerateDefaultMarket)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WriteDefaultBundle(benchmark::State& state) {
  tessel::Market m = tessel::GenerateMarket(tessel::GeneratorOptions());
  std::string error;
  for (auto _ : state) {
    if (!tessel::WriteBundle(m, g_fixture->dir + "/written", error))
      state.SkipWithError(error.c_str());
  }
}
BENCHMARK(BM_WriteDefaultBundle)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ImportDefaultBundle(benchmark::State& state) {
  g_fixture->Prepare();
  const std::string target = g_fixture->dir + "/imported.db";
  for (auto _ : state) {
    tessel::Market m;
    tessel::BundleError be;
    std::string error;
    if (!tessel::ReadBundle(g_fixture->bundle, m, be)) state.SkipWithError(be.Text().c_str());
    if (!tessel::SaveStore(m, target, error)) state.SkipWithError(error.c_str());
  }
  state.counters["bundle_MiB"] = [] {
    double bytes = 0;
    for (const char* f : tessel::kBundleFiles)
      bytes += (double)std::filesystem::file_size(g_fixture->bundle + "/" + f);
    return MiB(bytes);
  }();
}
BENCHMARK(BM_ImportDefaultBundle)->Unit(benchmark::kMillisecond)->Iterations(2);

// A bundle of 80,000 data items beside the default market's other files: the duplicate checks of
// items.csv grow with the items, not with their square.
void BM_ReadBundleWithManyItems(benchmark::State& state) {
  g_fixture->Prepare();
  const std::string many = g_fixture->dir + "/many-items";
  std::error_code ec;
  std::filesystem::create_directories(many, ec);
  for (const char* f : tessel::kBundleFiles)
    std::filesystem::copy_file(g_fixture->bundle + "/" + f, many + "/" + f,
                               std::filesystem::copy_options::overwrite_existing, ec);
  {
    std::string items = "name,item\n主力持仓,8\n";
    for (int i = 0; i < 80000; ++i)
      items += "item" + std::to_string(i) + "," + std::to_string(100 + i) + "\n";
    std::FILE* f = std::fopen((many + "/items.csv").c_str(), "wb");
    if (!f || std::fwrite(items.data(), 1, items.size(), f) != items.size()) std::exit(1);
    std::fclose(f);
  }
  for (auto _ : state) {
    tessel::Market m;
    tessel::BundleError be;
    if (!tessel::ReadBundle(many, m, be)) state.SkipWithError(be.Text().c_str());
    state.counters["items"] = (double)m.items.size();
  }
}
BENCHMARK(BM_ReadBundleWithManyItems)->Unit(benchmark::kMillisecond)->Iterations(2);

// The same load in a fresh process (this program run with --load-probe): its own time and peak
// resident memory, as counters of state. what is "" for the store alone, " host" for the host,
// " reader" for the store opened on demand with the host's services over it.
void FreshLoad(benchmark::State& state, const char* what) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return;
  self[n] = 0;
  std::string cmd = std::string("'") + self + "' --load-probe '" + g_fixture->store + "'" + what;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    double seconds = 0, rssKiB = 0;
    if (std::fscanf(p, "%lf %lf", &seconds, &rssKiB) == 2) {
      state.counters["fresh_load_s"] = seconds;
      state.counters["fresh_peak_rss_MiB"] = rssKiB / 1024.0;
    }
    pclose(p);
  }
}

void BM_LoadDefaultStore(benchmark::State& state) {
  g_fixture->Prepare();
  double marketBytes = 0;
  for (auto _ : state) {
    tessel::Market m;
    std::string error;
    if (!tessel::LoadStore(g_fixture->store, m, error)) state.SkipWithError(error.c_str());
    marketBytes = MarketBytes(m);
  }
  state.counters["market_MiB"] = MiB(marketBytes);
  state.counters["store_MiB"] = MiB((double)std::filesystem::file_size(g_fixture->store));

  FreshLoad(state, "");
}
BENCHMARK(BM_LoadDefaultStore)->Unit(benchmark::kMillisecond)->Iterations(5);

#ifdef TESSEL_BENCH_HOST_SERVICES
void BM_LoadDefaultIntoHost(benchmark::State& state) {
  g_fixture->Prepare();
  for (auto _ : state) {
    tessel::Market m;
    std::string error;
    if (!tessel::LoadStore(g_fixture->store, m, error)) state.SkipWithError(error.c_str());
    tessel::HostServices services(m, g_fixture->dir);
    benchmark::DoNotOptimize(services.Host());
  }
  FreshLoad(state, " host");
}
BENCHMARK(BM_LoadDefaultIntoHost)->Unit(benchmark::kMillisecond)->Iterations(3);
#endif

// What the host does at start now: open the store for reading on demand (the goods' codes and
// names, categories, trading days, items) and build its services over that; then every goods'
// bars read once, as a whole-market analysis asks for them.
void BM_OpenDefaultOnDemand(benchmark::State& state) {
  g_fixture->Prepare();
  for (auto _ : state) {
    std::string error;
    std::unique_ptr<tessel::StoreReader> reader =
        tessel::StoreReader::Open(g_fixture->store, error);
    if (!reader) {
      state.SkipWithError(error.c_str());
      break;
    }
#ifdef TESSEL_BENCH_HOST_SERVICES
    tessel::HostServices services(*reader, g_fixture->dir);
    benchmark::DoNotOptimize(services.Host());
#endif
  }
  FreshLoad(state, " reader");
}
BENCHMARK(BM_OpenDefaultOnDemand)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ReadEveryGoodsBarsOnDemand(benchmark::State& state) {
  g_fixture->Prepare();
  std::string error;
  std::unique_ptr<tessel::StoreReader> reader = tessel::StoreReader::Open(g_fixture->store, error);
  if (!reader) {
    state.SkipWithError(error.c_str());
    return;
  }
  double bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (size_t i = 0; i < reader->Catalog().goods.size(); ++i) {
      tessel::PackedRecords bars;
      if (!reader->ReadBars(i, bars, error)) state.SkipWithError(error.c_str());
      bytes += static_cast<double>(bars.count * tessel::kPackedBarBytes);
    }
  }
  state.counters["bars_MiB"] = MiB(bytes);
}
BENCHMARK(BM_ReadEveryGoodsBarsOnDemand)->Unit(benchmark::kMillisecond)->Iterations(5);

// Child mode: load the store once (and build the host's services over it when asked), print
// seconds and peak RSS in KiB.
int LoadProbe(const char* store, bool host, bool reader) {
  auto t0 = std::chrono::steady_clock::now();
  tessel::Market m;
  std::string error;
  std::unique_ptr<tessel::StoreReader> opened;
  if (reader) {
    opened = tessel::StoreReader::Open(store, error);
    if (!opened) {
      std::cerr << error << "\n";
      return 1;
    }
#ifdef TESSEL_BENCH_HOST_SERVICES
    tessel::HostServices services(*opened, "/tmp");
    benchmark::DoNotOptimize(services.Host());
#endif
  } else if (!tessel::LoadStore(store, m, error)) {
    std::cerr << error << "\n";
    return 1;
  }
#ifdef TESSEL_BENCH_HOST_SERVICES
  std::unique_ptr<tessel::HostServices> services;
  if (host) services = std::make_unique<tessel::HostServices>(m, "/tmp");
#else
  if (host) return 1;
#endif
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  std::printf("%.6f %ld\n", seconds, (long)ru.ru_maxrss);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--load-probe") == 0)
    return LoadProbe(argv[2], argc == 4 && std::strcmp(argv[3], "host") == 0,
                     argc == 4 && std::strcmp(argv[3], "reader") == 0);
  Fixture fixture;
  g_fixture = &fixture;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
