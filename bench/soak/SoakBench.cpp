// bench/soak/SoakBench.cpp
// Soak: analyses and exports back to back on the default market, in one plug-in life, the way a
// user leaves the terminal running all day. After a first cycle (which builds what stays: the
// dialogs, the host's caches), the threads and the open descriptors of the process must stay
// where they were, the heap in use must not grow from the first half of the settled cycles to the
// second, resident memory must stay within the allocator's steps, and every host object must
// come back. Reported as counters; the benchmark fails on any leak.
//   TDV_SOAK_CYCLES  number of analysis + export cycles (default 100)
//   TDV_SOAK_STOCKS  stocks of the generated market (default: the default market's)
#include <benchmark/benchmark.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "PluginRig.h"

namespace {

// Resident set size in KiB.
long ResidentKb() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Bytes the program holds from the allocator, over all arenas: what a leak makes grow, whatever
// the allocator keeps resident besides.
long HeapInUseKb() {
  struct mallinfo2 m = mallinfo2();
  return static_cast<long>((m.uordblks + m.hblkhd) / 1024);
}

int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

struct Cycle {
  bool ok = true;
  std::string why;
};

Cycle RunCycle(tdvrig::PluginRig& rig) {
  Cycle c;
  HWND analysis = rig.OpenAnalysis();
  if (!analysis || !rig.StartAnalysis(analysis) || !rig.WaitAnalysis(analysis, 600000))
    return {false, "the analysis did not run to its end"};
  if (rig.AnalysisList(analysis).rows.empty()) return {false, "the analysis gave no rows"};
  HWND exportDialog = rig.OpenExport();
  if (!exportDialog || !rig.StartExport(exportDialog) || !rig.WaitExport(exportDialog, 600000))
    return {false, "the export did not run to its end"};
  if (rig.ExportStatus(exportDialog).find(tdvtest::Gbk("导出失败")) != std::string::npos)
    return {false, "the export failed: " + tdvtest::Utf8(rig.ExportStatus(exportDialog))};
  return c;
}

void BM_SoakAnalysisAndExport(benchmark::State& state) {
  const int cycles = EnvInt("TDV_SOAK_CYCLES", 100);
  tessel::GeneratorOptions options;
  options.stocks = EnvInt("TDV_SOAK_STOCKS", tessel::kDefaultStocks);
  tdvrig::PluginRig rig(tessel::GenerateMarket(options), "soak");
  std::string error;
  if (!rig.Start(error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) {
    Cycle first = RunCycle(rig);
    if (!first.ok) {
      state.SkipWithError(first.why.c_str());
      return;
    }
    const long rss0 = ResidentKb();
    const int threads0 = tdvrig::ThreadCount(), fds0 = tdvrig::DescriptorCount();
    // The allocator settles during the first cycles (its thresholds adapt to the run's large
    // buffers); a leak shows as growth from the first half of the settled cycles to the second.
    const int settle = std::max(1, cycles / 10);
    const int middle = settle + (cycles - settle) / 2;
    long firstHalfMax = 0, secondHalfMax = 0, rssMax = rss0;
    long heapFirst = 0, heapSecond = 0;  // peaks of the heap in use, per settled half
    for (int i = 1; i < cycles; ++i) {
      Cycle c = RunCycle(rig);
      if (!c.ok) {
        state.SkipWithError(("cycle " + std::to_string(i) + ": " + c.why).c_str());
        return;
      }
      const long rss = ResidentKb();
      rssMax = std::max(rssMax, rss);
      const long heap = HeapInUseKb();
      if (i >= settle && i < middle) {
        firstHalfMax = std::max(firstHalfMax, rss);
        heapFirst = std::max(heapFirst, heap);
      }
      if (i >= middle) {
        secondHalfMax = std::max(secondHalfMax, rss);
        heapSecond = std::max(heapSecond, heap);
      }
      if (i % 10 == 0 || std::getenv("TDV_SOAK_TRACE"))
        std::fprintf(stderr, "soak: cycle %d rss %ld KiB heap %ld KiB threads %d fds %d\n", i, rss,
                     heap, tdvrig::ThreadCount(), tdvrig::DescriptorCount());
    }
    if (firstHalfMax == 0) firstHalfMax = rss0;
    if (secondHalfMax == 0) secondHalfMax = firstHalfMax;
    if (heapFirst == 0) heapFirst = HeapInUseKb();
    if (heapSecond == 0) heapSecond = heapFirst;
    const long rss1 = ResidentKb();
    const int threads1 = tdvrig::ThreadCount(), fds1 = tdvrig::DescriptorCount();
    const long growth = secondHalfMax - firstHalfMax;
    state.counters["cycles"] = cycles;
    state.counters["rss_start_kb"] = static_cast<double>(rss0);
    state.counters["rss_end_kb"] = static_cast<double>(rss1);
    state.counters["rss_max_kb"] = static_cast<double>(rssMax);
    state.counters["rss_settled_growth_kb"] = static_cast<double>(growth);
    state.counters["heap_settled_growth_kb"] = static_cast<double>(heapSecond - heapFirst);
    state.counters["threads_start"] = threads0;
    state.counters["threads_end"] = threads1;
    state.counters["fds_start"] = fds0;
    state.counters["fds_end"] = fds1;
    std::fprintf(
        stderr,
        "soak: %d cycles, rss %ld -> %ld KiB (max %ld), settled halves' rss peaks %ld -> %ld KiB, "
        "heap peaks %ld -> %ld KiB, threads %d -> %d, fds %d -> %d\n",
        cycles, rss0, rss1, rssMax, firstHalfMax, secondHalfMax, heapFirst, heapSecond, threads0,
        threads1, fds0, fds1);
    // The heap in use: 1 % of its peak or 1 MiB of noise. Resident memory also carries the
    // allocator's retained pages, which rise in steps as its thresholds adapt: 10 % or 32 MiB.
    if (heapSecond - heapFirst > std::max(heapFirst / 100, 1024L))
      state.SkipWithError("the heap in use grows from cycle to cycle");
    if (growth > std::max(firstHalfMax / 10, 32L * 1024))
      state.SkipWithError("resident memory grows from cycle to cycle");
    if (threads1 > threads0) state.SkipWithError("threads left behind");
    if (fds1 > fds0) state.SkipWithError("descriptors left open");
  }
  rig.Stop();
  if (!rig.Balanced()) state.SkipWithError("host objects not handed back");
}

BENCHMARK(BM_SoakAnalysisAndExport)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
