// bench/analysis/AnalysisBench.cpp
// The all-pairs phase and the whole run at 1,000, 2,500, 5,300, 20,000 and 50,000 stocks of the
// generated market, the engine against the straightforward form, side by side. Every engine result
// is checked against the straightforward one, bit for bit; a difference fails the benchmark.
//
// Counters: records (stocks with a change record), dots (20-term sums of products, four per
// pair), ns_per_dot (best iteration), x_literal and x_literal_mean (how many times faster than
// the straightforward form measured in the same run, for the best and the mean iteration),
// kernel (1 scalar, 2 SSE2, 3 AVX2, 4 AVX-512), x_one_thread (the pairwise phase on all threads
// against one thread with the same kernel, measured just before), peak_MiB (growth of the process's
// peak resident memory during the run). The kernels alone: tdv_kernel_bench.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "LiteralAnalysis.h"
#include "analysis/PairEngine.h"
#include "market/Generator.h"
#include "services/HostServices.h"
#include "shell/PluginObject.h"

namespace {

// The view of a dialog that is not there: every call lands and does nothing.
struct NullView : IZivivedView {
  void SetProgressRange(int32_t, int32_t) override {}
  void SetProgressPos(int32_t pos) override { benchmark::DoNotOptimize(pos); }
  void ShowStatus(const std::string& text) override { benchmark::DoNotOptimize(text.data()); }
  void ShowMessage(const char*) override {}
  void PostShowList(int32_t) override {}
  void RestoreControls() override {}
};

struct Env {
  tessel::Market market;
  std::unique_ptr<tessel::HostServices> services;
  IGoodsFinder* finder = nullptr;
  ICategoryTree* tree = nullptr;
  uint32_t lastDate = 0;
  SPluginServices host;                  // the finder and the tree
  std::unique_ptr<CZivivedRun> records;  // change records of the last date, built once
  NullView view;
  bool literalDone = false;
  literal::SResult literalPairs;  // the straightforward all-pairs result
  double literalPairSeconds = 0;
  double literalRunSeconds = 0;
  double onePairSeconds[5] = {0, 0, 0, 0, 0};  // best pairwise phase on one thread, per kernel
};

Env& GetEnv(int stocks) {
  static std::map<int, std::unique_ptr<Env>> envs;
  std::unique_ptr<Env>& e = envs[stocks];
  if (!e) {
    e.reset(new Env);
    tessel::GeneratorOptions options;
    options.stocks = stocks;
    options.days = 80;
    e->market = tessel::GenerateMarket(options);
    e->services.reset(new tessel::HostServices(e->market, "/tmp/"));
    IObjectFactory* factory = nullptr;
    e->services->Host()->QueryService(kServiceObjectFactory, reinterpret_cast<void**>(&factory));
    e->finder = static_cast<IGoodsFinder*>(factory->CreateObject(7, 150));
    e->tree = static_cast<ICategoryTree*>(factory->CreateObject(2, 107));
    for (uint32_t d : e->market.tradingDays) e->lastDate = std::max(e->lastDate, d);
    e->host.pGoodsFinder = e->finder;
    e->host.pCategoryTree = e->tree;
    e->records.reset(new CZivivedRun(e->host));
    e->records->SetView(&e->view);
    e->records->SetDate(e->lastDate);
    e->records->RunChangePhase();
  }
  return *e;
}

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Peak resident memory so far, and a reset of it to the memory now in use (Linux).
long PeakKiB() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  long kib = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::atol(line + 6);
  std::fclose(f);
  return kib;
}
void ResetPeak() {
  malloc_trim(0);  // freed memory goes back, so a run must fault in what it uses
  FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (!f) return;
  std::fputs("5", f);
  std::fclose(f);
}

void EnsureLiteral(Env& e) {
  if (e.literalDone) return;
  std::atomic<int32_t> cancel{0};
  std::string status;
  const auto t0 = std::chrono::steady_clock::now();
  literal::PairwisePhase(e.records->Records(), e.view, cancel, status, e.literalPairs);
  e.literalPairSeconds = Seconds(t0, std::chrono::steady_clock::now());
  e.literalDone = true;
}

double Dots(const Env& e) {
  const double n = static_cast<double>(e.records->Records().size());
  return n * (n - 1) / 2 * kHorizonCount;
}

void BM_PairsLiteral(benchmark::State& state) {
  Env& e = GetEnv(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    literal::SResult result;
    std::atomic<int32_t> cancel{0};
    std::string status;
    const auto t0 = std::chrono::steady_clock::now();
    literal::PairwisePhase(e.records->Records(), e.view, cancel, status, result);
    const double s = Seconds(t0, std::chrono::steady_clock::now());
    if (!e.literalDone || s < e.literalPairSeconds) e.literalPairSeconds = s;
    if (!e.literalDone) {
      e.literalPairs = std::move(result);
      e.literalDone = true;
    }
  }
  state.counters["records"] = static_cast<double>(e.records->Records().size());
  state.counters["ns_per_dot"] = e.literalPairSeconds * 1e9 / Dots(e);
}

void BM_PairsEngine(benchmark::State& state) {
  Env& e = GetEnv(static_cast<int>(state.range(0)));
  EnsureLiteral(e);
  CZivivedRun& run = *e.records;
  run.EngineOptions().nThreads = static_cast<int32_t>(state.range(1));
  const int32_t kernel = std::min(static_cast<int32_t>(state.range(2)), tdv::BestPairKernel());
  run.EngineOptions().nKernel = kernel;
  double best = 1e30, sum = 0;
  for (auto _ : state) {
    state.PauseTiming();
    run.ClearLists();
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    run.RunPairwisePhase();
    const double s = Seconds(t0, std::chrono::steady_clock::now());
    best = std::min(best, s);
    sum += s;
  }
  const double mean = sum / static_cast<double>(state.iterations());
  std::string why;
  if (!literal::SameResult(e.literalPairs, run, &why)) state.SkipWithError(why.c_str());
  state.counters["records"] = static_cast<double>(run.Records().size());
  state.counters["dots"] = Dots(e);
  state.counters["ns_per_dot"] = best * 1e9 / Dots(e);
  state.counters["x_literal"] = e.literalPairSeconds / best;
  state.counters["x_literal_mean"] = e.literalPairSeconds / mean;
  state.counters["threads"] =
      run.EngineOptions().nThreads > 0 ? run.EngineOptions().nThreads : tdv::AvailableProcessors();
  state.counters["kernel"] = kernel;
  if (run.EngineOptions().nThreads == 1) e.onePairSeconds[kernel] = best;
  if (run.EngineOptions().nThreads != 1 && e.onePairSeconds[kernel] > 0)
    state.counters["x_one_thread"] = e.onePairSeconds[kernel] / best;
}

// A whole run as the dialog starts it: change records, all pairs, combined list, end.
void BM_RunLiteral(benchmark::State& state) {
  Env& e = GetEnv(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    CZivivedRun run(e.host);
    run.SetView(&e.view);
    run.SetDate(e.lastDate);
    literal::SResult result;
    std::string status;
    const auto t0 = std::chrono::steady_clock::now();
    literal::ChangePhase(run, e.view, e.tree);
    std::atomic<int32_t> cancel{0};
    literal::PairwisePhase(run.Records(), e.view, cancel, run.Status(), result);
    const double s = Seconds(t0, std::chrono::steady_clock::now());
    if (e.literalRunSeconds == 0 || s < e.literalRunSeconds) e.literalRunSeconds = s;
  }
}

void BM_RunEngine(benchmark::State& state) {
  Env& e = GetEnv(static_cast<int>(state.range(0)));
  EnsureLiteral(e);
  double best = 1e30, sum = 0;
  long peak = 0;
  bool same = true;
  std::string why;
  for (auto _ : state) {
    std::unique_ptr<CZivivedRun> run(new CZivivedRun(e.host));
    run->SetView(&e.view);
    run->SetDate(e.lastDate);
    run->Scope() = kScopeAll;
    run->EngineOptions().nThreads = static_cast<int32_t>(state.range(1));
    run->Begin();
    ResetPeak();
    const long before = PeakKiB();
    const auto t0 = std::chrono::steady_clock::now();
    CZivivedRun::ZivivedThreadProc(run.get());
    const double s = Seconds(t0, std::chrono::steady_clock::now());
    best = std::min(best, s);
    sum += s;
    peak = std::max(peak, PeakKiB() - before);
    state.PauseTiming();
    if (same && !literal::SameResult(e.literalPairs, *run, &why)) same = false;
    run.reset();
    state.ResumeTiming();
  }
  if (!same) state.SkipWithError(why.c_str());
  state.counters["records"] = static_cast<double>(e.records->Records().size());
  if (e.literalRunSeconds > 0) {
    state.counters["x_literal"] = e.literalRunSeconds / best;
    state.counters["x_literal_mean"] =
        e.literalRunSeconds / (sum / static_cast<double>(state.iterations()));
  }
  state.counters["peak_MiB"] = peak / 1024.0;
}

// The largest sizes run the straightforward form once, for its all-pairs lists (at 95 to 130 ns
// a sum: about 100 s at 20,000 stocks, 11 minutes at 50,000); its whole run stops at 5,300.
void Sizes(benchmark::internal::Benchmark* b, bool withThreads, int most = 50000) {
  for (int stocks : {1000, 2500, 5300, 20000, 50000}) {
    if (stocks > most) break;
    if (withThreads) {
      b->Args({stocks, 1});
      b->Args({stocks, 0});
    } else {
      b->Args({stocks});
    }
  }
}

BENCHMARK(BM_PairsLiteral)
    ->Apply([](benchmark::internal::Benchmark* b) { Sizes(b, false); })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_PairsEngine)
    ->Apply([](benchmark::internal::Benchmark* b) {
      // Every kernel on one thread, then the fastest on one thread and on all.
      for (int stocks : {1000, 2500, 5300}) {
        for (int kernel : {1, 2, 3}) b->Args({stocks, 1, kernel});
        b->Args({stocks, 1, 4});
        b->Args({stocks, 0, 4});
      }
    })
    ->ArgNames({"stocks", "threads", "kernel"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime();
BENCHMARK(BM_RunLiteral)
    ->Apply([](benchmark::internal::Benchmark* b) { Sizes(b, false, 5300); })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_RunEngine)
    ->Apply([](benchmark::internal::Benchmark* b) { Sizes(b, true); })
    ->ArgNames({"stocks", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
