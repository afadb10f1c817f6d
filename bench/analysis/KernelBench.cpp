// bench/analysis/KernelBench.cpp
// The pairwise kernels one by one, on every build (Linux, and the Windows builds under Wine).
// For each kernel of this build and processor, and for the kernels as they were before the
// register tiles: the row blocks of the whole triangle of the generated market's change records
// on one thread, under the bands of the finished lists (what most of a run works under), in ns
// per 20-term sum (and against the arithmetic floor on 64-bit builds with AVX2), best and median of
// the repeats (the scalar kernel runs once); every kernel's hits checked against the scalar
// kernel's, bit for bit. Then the engine's pairwise phase with each kernel on one thread and with
// the best kernel on the engine's default threads ("auto": a thread per processor the process may
// run on, where the work is worth it), its lists checked against the scalar kernel's run. Exit
// status 1 on any difference, 2 on a bad argument.
#include <stdint.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

#include "PreviousKernels.h"
#include "analysis/PairEngine.h"
#include "market/Generator.h"
#include "services/HostServices.h"
#include "shell/PluginObject.h"
#include "shell/Services.h"

namespace {

struct NullView : IZivivedView {
  void SetProgressRange(int32_t, int32_t) override {}
  void SetProgressPos(int32_t) override {}
  void ShowStatus(const std::string&) override {}
  void ShowMessage(const char*) override {}
  void PostShowList(int32_t) override {}
  void RestoreControls() override {}
};

struct SKernel {
  const char* name;
  tdv::PFN_PairKernel run;
};

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Every row block of the triangle; all hits in row order.
void RunTriangle(const tdv::SPairData& data, const tdv::SDropBands& bands, tdv::PFN_PairKernel run,
                 std::vector<tdv::SPairHit>& all) {
  all.clear();
  std::vector<std::vector<tdv::SPairHit>> hits;
  for (int32_t row0 = 0; row0 < data.n; row0 += 32) {
    const int32_t rows = std::min(32, data.n - row0);
    tdv::ComputeRowBlockWith(data, row0, rows, bands, run, hits);
    for (const auto& row : hits) all.insert(all.end(), row.begin(), row.end());
  }
}

bool SameHits(const std::vector<tdv::SPairHit>& a, const std::vector<tdv::SPairHit>& b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k)
    if (a[k].j != b[k].j || a[k].h != b[k].h || std::memcmp(&a[k].r, &b[k].r, sizeof(double)))
      return false;
  return true;
}

bool SameLists(const CZivivedRun& a, const CZivivedRun& b) {
  for (int32_t h = 0; h < kHorizonCount; ++h) {
    const CRelativeArray* x[2] = {&a.m_arrPlusRelative[h], &a.m_arrMinusRelative[h]};
    const CRelativeArray* y[2] = {&b.m_arrPlusRelative[h], &b.m_arrMinusRelative[h]};
    for (int32_t s = 0; s < 2; ++s) {
      if (x[s]->size() != y[s]->size()) return false;
      for (size_t k = 0; k < x[s]->size(); ++k) {
        const SRelativeInfo &p = (*x[s])[k], &q = (*y[s])[k];
        if (p.pGoodsA != q.pGoodsA || p.pGoodsB != q.pGoodsB ||
            std::memcmp(&p.dRelative, &q.dRelative, sizeof(double)))
          return false;
      }
    }
  }
  if (a.m_arrRelativeType.size() != b.m_arrRelativeType.size()) return false;
  for (size_t k = 0; k < a.m_arrRelativeType.size(); ++k) {
    const SRelativeType &p = a.m_arrRelativeType[k], &q = b.m_arrRelativeType[k];
    if (p.pGoodsA != q.pGoodsA || p.pGoodsB != q.pGoodsB || p.nType != q.nType) return false;
  }
  return true;
}

#if defined(__GNUC__) && defined(__x86_64__)
// The arithmetic floor: eight independent multiply-then-add chains of four lanes, operands in
// registers, nothing else; seconds per 20-term sum (20 multiply+add pairs of one lane).
__attribute__((target("avx2"), noinline)) double FloorAvx2(long steps) {
  __m256d a0 = _mm256_set1_pd(1e-9), a1 = _mm256_set1_pd(2e-9), a2 = _mm256_set1_pd(3e-9);
  __m256d a3 = _mm256_set1_pd(4e-9), b0 = _mm256_set1_pd(1.5), b1 = _mm256_set1_pd(2.5);
  __m256d s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0, s3 = s0, s4 = s0, s5 = s0, s6 = s0, s7 = s0;
  const double t0 = Now();
  for (long i = 0; i < steps; ++i) {
    s0 = _mm256_add_pd(_mm256_mul_pd(a0, b0), s0);
    s1 = _mm256_add_pd(_mm256_mul_pd(a0, b1), s1);
    s2 = _mm256_add_pd(_mm256_mul_pd(a1, b0), s2);
    s3 = _mm256_add_pd(_mm256_mul_pd(a1, b1), s3);
    s4 = _mm256_add_pd(_mm256_mul_pd(a2, b0), s4);
    s5 = _mm256_add_pd(_mm256_mul_pd(a2, b1), s5);
    s6 = _mm256_add_pd(_mm256_mul_pd(a3, b0), s6);
    s7 = _mm256_add_pd(_mm256_mul_pd(a3, b1), s7);
    // The operands "change": every product is computed again each step.
    __asm__("" : "+x"(a0), "+x"(a1), "+x"(a2), "+x"(a3), "+x"(b0), "+x"(b1));
  }
  const double seconds = Now() - t0;
  const __m256d all = _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(s0, s1), _mm256_add_pd(s2, s3)),
                                    _mm256_add_pd(_mm256_add_pd(s4, s5), _mm256_add_pd(s6, s7)));
  double lanes[4];
  _mm256_storeu_pd(lanes, all);
  if (lanes[0] < 0) std::printf("%g", lanes[0]);  // keeps the sums
  return seconds / (static_cast<double>(steps) * 32 / 20);
}
#endif

int Usage(const char* argv0) {
  std::fprintf(
      stderr,
      "usage: %s [--stocks N] [--repeat R]\n"
      "  --stocks N   stocks of the generated market (100..50000, default 5300)\n"
      "  --repeat R   runs of each kernel and phase, best and median (1..100, default 5)\n",
      argv0);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int stocks = 5300, repeat = 5;
  bool phases = true;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (!std::strcmp(argv[i], "--stocks") && hasValue) {
      stocks = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--kernels") && hasValue) {
      only = std::string(",") + argv[++i] + ",";
    } else if (!std::strcmp(argv[i], "--no-phase")) {
      phases = false;
    } else if (!std::strcmp(argv[i], "--repeat") && hasValue) {
      repeat = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--help")) {
      Usage(argv[0]);
      return 0;
    } else {
      return Usage(argv[0]);
    }
  }
  if (stocks < 100 || stocks > 50000 || repeat < 1 || repeat > 100) return Usage(argv[0]);

  tessel::GeneratorOptions options;
  options.stocks = stocks;
  options.days = 80;
  tessel::Market market = tessel::GenerateMarket(options);
  tessel::HostServices services(market, ".");
  IObjectFactory* factory = nullptr;
  services.Host()->QueryService(kServiceObjectFactory, reinterpret_cast<void**>(&factory));
  SPluginServices host;
  host.pGoodsFinder = static_cast<IGoodsFinder*>(factory->CreateObject(7, 150));
  host.pCategoryTree = static_cast<ICategoryTree*>(factory->CreateObject(2, 107));
  uint32_t lastDate = 0;
  for (uint32_t d : market.tradingDays) lastDate = std::max(lastDate, d);

  NullView view;
  CZivivedRun records(host);
  records.m_pView = &view;
  records.m_nDate = lastDate;
  records.RunChangePhase();
  const int32_t n = static_cast<int32_t>(records.m_arrStockZD.size());
  const double sums = static_cast<double>(n) * (n - 1) / 2 * kHorizonCount;
  std::printf(
      "kernel benchmark: %d stocks, %d records, %.0f sums of 20 terms, %d repeats, "
      "%d-bit build, %d processors\n",
      stocks, n, sums, repeat, static_cast<int>(sizeof(void*) * 8), tdv::AvailableProcessors());

  // The reference: the whole phase with the scalar kernel on one thread.
  CZivivedRun reference(host);
  reference.m_pView = &view;
  reference.m_arrStockZD.swap(records.m_arrStockZD);
  reference.m_engineOptions.nKernel = 1;
  reference.m_engineOptions.nThreads = 1;
  reference.RunPairwisePhase();
  const tdv::SDropBands bands =
      tdv::DropBandsFromLists(reference.m_arrPlusRelative, reference.m_arrMinusRelative);
  tdv::SPairData data;
  tdv::BuildPairData(reference.m_arrStockZD, data, 1);

  std::vector<SKernel> kernels = {{"scalar", tdv::PairKernelScalar}};
  if (before::Sse2Kernel()) kernels.push_back({"sse2-before", before::Sse2Kernel()});
  if (tdv::PairKernelSse2Supported()) kernels.push_back({"sse2", tdv::PairKernelSse2});
  if (before::Avx2Kernel()) kernels.push_back({"avx2-before", before::Avx2Kernel()});
  if (tdv::PairKernelAvx2Supported()) kernels.push_back({"avx2", tdv::PairKernelAvx2});
  if (!only.empty()) {
    std::vector<SKernel> chosen(1, kernels[0]);
    for (size_t k = 1; k < kernels.size(); ++k)
      if (only.find(std::string(",") + kernels[k].name + ",") != std::string::npos)
        chosen.push_back(kernels[k]);
    kernels.swap(chosen);
  }

  // Round by round, every kernel once a round, so that a change in the machine's load falls on
  // all alike.
  int failures = 0;
  std::vector<tdv::SPairHit> expected, got;
  std::vector<std::vector<double>> times(kernels.size());
  std::vector<size_t> hitCount(kernels.size());
  std::vector<bool> same(kernels.size(), true);
  for (int r = 0; r < repeat; ++r) {
    // The scalar kernel, the slowest by far, once.
    for (size_t k = r ? 1 : 0; k < kernels.size(); ++k) {
      const double t0 = Now();
      RunTriangle(data, bands, kernels[k].run, k ? got : expected);
      times[k].push_back(Now() - t0);
      hitCount[k] = (k ? got : expected).size();
      if (k && !SameHits(expected, got)) same[k] = false;
    }
  }
  double floor = 0;
#if defined(__GNUC__) && defined(__x86_64__)
  if (tdv::PairKernelAvx2Supported()) {
    std::vector<double> floors;
    for (int r = 0; r < std::max(repeat, 5); ++r) floors.push_back(FloorAvx2(100000000));
    floor = *std::min_element(floors.begin(), floors.end());
    std::printf("floor: %.3f ns a 20-term sum (AVX2 multiply and add, registers only)\n",
                floor * 1e9);
  }
#endif
  std::printf("%-12s %10s %10s %8s %8s %s\n", "kernel", "ns/sum", "median", "x floor", "hits",
              "check");
  for (size_t k = 0; k < kernels.size(); ++k) {
    if (!same[k]) ++failures;
    const double best = *std::min_element(times[k].begin(), times[k].end()) / sums;
    std::printf("%-12s %10.3f %10.3f %8.2f %8zu %s\n", kernels[k].name, best * 1e9,
                Median(times[k]) * 1e9 / sums, floor > 0 ? best / floor : 0.0, hitCount[k],
                k == 0    ? "reference"
                : same[k] ? "same hits"
                          : "DIFFERENT HITS");
  }

  // The phase as a run does it: filing, bands, helper threads.
  struct SPhase {
    int32_t kernel, threads;
  };
  std::vector<SPhase> phaseList;
  for (int32_t kernel = 1; kernel <= tdv::BestPairKernel(); ++kernel)
    phaseList.push_back({kernel, 1});
  phaseList.push_back({tdv::BestPairKernel(), 0});
  if (!phases) phaseList.clear();
  if (phases)
    std::printf("%-12s %10s %10s %8s %8s %s\n", "phase", "ns/sum", "median", "x floor", "ms",
                "check");
  for (const SPhase& p : phaseList) {
    std::vector<double> times;
    bool same = true;
    for (int r = 0; r < repeat; ++r) {
      CZivivedRun run(host);
      run.m_pView = &view;
      run.m_arrStockZD.swap(reference.m_arrStockZD);
      run.m_engineOptions.nKernel = p.kernel;
      run.m_engineOptions.nThreads = p.threads;
      const double t0 = Now();
      run.RunPairwisePhase();
      times.push_back(Now() - t0);
      run.m_arrStockZD.swap(reference.m_arrStockZD);
      if (!SameLists(reference, run)) same = false;
    }
    if (!same) ++failures;
    const double best = *std::min_element(times.begin(), times.end());
    char name[32];
    if (p.threads)
      std::snprintf(name, sizeof name, "k%d/t%d", p.kernel, p.threads);
    else
      std::snprintf(name, sizeof name, "k%d/auto", p.kernel);
    std::printf("%-12s %10.3f %10.3f %8.2f %8.1f %s\n", name, best * 1e9 / sums,
                Median(times) * 1e9 / sums, floor > 0 ? best / sums / floor : 0.0, best * 1e3,
                same ? "same lists" : "DIFFERENT LISTS");
  }
  if (failures) std::printf("kernel benchmark: %d differences\n", failures);
  return failures ? 1 : 0;
}
