// bench/analysis/KernelBench.cpp
// The pairwise kernels one by one, on every build (Linux, and the Windows builds under Wine).
// For each kernel of this build and processor: the row blocks of the whole triangle of the
// generated market's change records on one thread, under the bands of the finished lists (what
// most of a run works under), in ns per 20-term sum and, on 64-bit builds, as ratios to the
// arithmetic floor of each instruction set the processor has (and AVX2's in single precision,
// "avx2f", the floor of the AVX2 kernel's float screen; measured in the same rounds), best
// and median of the repeats (the scalar kernel runs once); every kernel's hits checked against
// the scalar kernel's, bit for bit. Then the engine's pairwise phase with each kernel on one thread
// and with the best kernel on the engine's default threads ("auto": a thread per processor the
// process may run on, where the work is worth it), its lists checked against the scalar kernel's
// run, and how many times faster the default threads are than one. With --copies C, C copies of
// the best kernel's single-thread triangle at once, each on its own processor, against one copy
// alone in the same rounds: the most C threads can make of the kernel on this machine (shared
// caches, memory, the host's other guests); each repeat runs those rounds and then every phase
// once, so that the phase and the copies see the same load. Exit status 1 on any difference, 2 on
// a bad argument.
#include <stdint.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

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

// Every row block of the triangle, in the engine's blocks; all hits in row order.
void RunTriangle(const tdv::SPairData& data, const tdv::SDropBands& bands, tdv::PFN_PairKernel run,
                 std::vector<tdv::SPairHit>& all) {
  all.clear();
  std::vector<std::vector<tdv::SPairHit>> hits;
  for (int32_t row0 = 0; row0 < data.n; row0 += tdv::kPairRowBlock) {
    const int32_t rows = std::min(tdv::kPairRowBlock, data.n - row0);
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
    const CRelativeArray* x[2] = {&a.PlusLists()[h], &a.MinusLists()[h]};
    const CRelativeArray* y[2] = {&b.PlusLists()[h], &b.MinusLists()[h]};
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
  if (a.Combined().size() != b.Combined().size()) return false;
  for (size_t k = 0; k < a.Combined().size(); ++k) {
    const SRelativeType &p = a.Combined()[k], &q = b.Combined()[k];
    if (p.pGoodsA != q.pGoodsA || p.pGoodsB != q.pGoodsB || p.nType != q.nType) return false;
  }
  return true;
}

#if defined(__GNUC__) && defined(__x86_64__)
// The arithmetic floor: eight independent multiply-then-add chains of V's lanes (a vector type
// of the compiler's), operands in registers, nothing else; seconds per 20-term sum (20
// multiply+add pairs of one lane). The build never fuses the multiply and the add.
template <class V>
__attribute__((always_inline)) inline double FloorOf(long steps) {
  typedef std::remove_reference_t<decltype(V{}[0])> T;
  const V one = V{} + T(1);
  V a0 = one * T(1e-9), a1 = one * T(2e-9), a2 = one * T(3e-9), a3 = one * T(4e-9);
  V b0 = one * T(1.5), b1 = one * T(2.5);
  V s0 = V{}, s1 = s0, s2 = s0, s3 = s0, s4 = s0, s5 = s0, s6 = s0, s7 = s0;
  const double t0 = Now();
  for (long i = 0; i < steps; ++i) {
    s0 = a0 * b0 + s0;
    s1 = a0 * b1 + s1;
    s2 = a1 * b0 + s2;
    s3 = a1 * b1 + s3;
    s4 = a2 * b0 + s4;
    s5 = a2 * b1 + s5;
    s6 = a3 * b0 + s6;
    s7 = a3 * b1 + s7;
    // The operands "change": every product is computed again each step.
    __asm__("" : "+v"(a0), "+v"(a1), "+v"(a2), "+v"(a3), "+v"(b0), "+v"(b1));
  }
  const double seconds = Now() - t0;
  const V all = ((s0 + s1) + (s2 + s3)) + ((s4 + s5) + (s6 + s7));
  if (all[0] < 0) std::printf("%g", static_cast<double>(all[0]));  // keeps the sums
  const int lanes = sizeof(V) / sizeof(T);
  return seconds / (static_cast<double>(steps) * 8 * lanes / 20);
}

typedef double CVector2d __attribute__((vector_size(16)));
typedef double CVector4d __attribute__((vector_size(32)));
typedef float CVector8f __attribute__((vector_size(32)));
typedef double CVector8d __attribute__((vector_size(64)));

// SSE2, two lanes: 16 multiply+add pairs a step.
__attribute__((noinline)) double FloorSse2(long steps) { return FloorOf<CVector2d>(steps); }
// AVX2, four lanes: 32 pairs a step.
__attribute__((target("avx2"), noinline)) double FloorAvx2(long steps) {
  return FloorOf<CVector4d>(steps);
}
// AVX2 in single precision, eight lanes: the floor of the AVX2 kernel's float screen, 64 pairs a
// step.
__attribute__((target("avx2"), noinline)) double FloorAvx2Float(long steps) {
  return FloorOf<CVector8f>(steps);
}
// AVX-512F, eight lanes: 64 pairs a step.
__attribute__((target("avx512f"), noinline)) double FloorAvx512(long steps) {
  return FloorOf<CVector8d>(steps);
}
#endif

// The arithmetic floors this build and processor can measure, each seconds per 20-term sum for
// the given multiply+add pairs (as many as the sums' terms).
struct SFloor {
  const char* name;
  double (*run)(long steps);
  int pairsPerStep;
};

std::vector<SFloor> Floors() {
  std::vector<SFloor> floors;
#if defined(__GNUC__) && defined(__x86_64__)
  floors.push_back({"sse2", FloorSse2, 16});
  if (tdv::PairKernelAvx2Supported()) {
    floors.push_back({"avx2", FloorAvx2, 32});
    floors.push_back({"avx2f", FloorAvx2Float, 64});
  }
  if (tdv::PairKernelAvx512Supported()) floors.push_back({"avx512", FloorAvx512, 64});
#endif
  return floors;
}

// The processors of the process's affinity mask, ascending (empty where it cannot be read).
std::vector<int> AffinityCpus() {
  std::vector<int> cpus;
#if defined(_WIN32)
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
    for (int c = 0; c < static_cast<int>(sizeof process * 8); ++c)
      if (process >> c & 1) cpus.push_back(c);
#elif defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &set)) cpus.push_back(c);
#endif
  return cpus;
}

bool PinThisThread(int cpu) {
#if defined(_WIN32)
  return SetThreadAffinityMask(GetCurrentThread(), static_cast<DWORD_PTR>(1) << cpu) != 0;
#elif defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
#else
  (void)cpu;
  return false;
#endif
}

// Independent single-thread runs of one kernel over the whole triangle, as many at once as a
// round asks for: copy k on its own thread, pinned to the k-th processor of the affinity mask,
// either on the one shared data (as the engine's helpers read it) or on a copy of its own, made
// on its own thread. Their aggregate throughput against one copy alone is what that many threads
// can at best make of the kernel on this machine. On 64-bit builds also the register-only loop
// of the floor of the kernel's instruction set, as many multiply+add pairs as the triangle: what
// the machine gives to that many copies of arithmetic that touches no memory.
class CCopies {
 public:
  enum EMode { kShared, kOwn, kFloor };

  CCopies(const tdv::SPairData& data, const tdv::SDropBands& bands, tdv::PFN_PairKernel run,
          const std::vector<tdv::SPairHit>& expected, const std::vector<int>& cpus,
          const SFloor* floor, long floorSteps)
      : m_data(data),
        m_bands(bands),
        m_run(run),
        m_expected(expected),
        m_pFloor(floor),
        m_nFloorSteps(floorSteps) {
    for (size_t k = 0; k < cpus.size(); ++k)
      m_copies.emplace_back(&CCopies::Loop, this, k, cpus[k]);
  }
  ~CCopies() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_bQuit = true;
    }
    m_cv.notify_all();
    for (auto& t : m_copies) t.join();
  }
  CCopies(const CCopies&) = delete;
  CCopies& operator=(const CCopies&) = delete;

  bool AllPinned() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait(lock, [&] { return m_nStarted == m_copies.size(); });
    return m_nPinned == m_copies.size();
  }

  // One round of the first count copies at once: seconds from the common start to the end of
  // the last of them. false in same when a copy's hits differ from the expected.
  double Round(size_t count, EMode mode, bool& same) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait(lock, [&] { return m_nStarted == m_copies.size(); });
    m_nActive = count;
    m_eMode = mode;
    m_nDone = 0;
    m_dLastEnd = 0;
    m_bSame = true;
    const double start = Now();
    ++m_nRound;
    lock.unlock();
    m_cv.notify_all();
    lock.lock();
    m_cv.wait(lock, [&] { return m_nDone == m_nActive; });
    if (!m_bSame) same = false;
    return m_dLastEnd - start;
  }

 private:
  void Loop(size_t k, int cpu) {
    const bool pinned = PinThisThread(cpu);
    tdv::SPairData own = m_data;  // first touched on this copy's processor
    std::vector<tdv::SPairHit> hits;
    hits.reserve(m_expected.size());
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      ++m_nStarted;
      if (pinned) ++m_nPinned;
    }
    m_cv.notify_all();
    int64_t seen = 0;
    for (;;) {
      EMode mode;
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [&] { return m_bQuit || (m_nRound != seen && k < m_nActive); });
        if (m_bQuit) return;
        seen = m_nRound;
        mode = m_eMode;
      }
      bool same = true;
      if (mode == kFloor) {
        m_pFloor->run(m_nFloorSteps);
      } else {
        RunTriangle(mode == kOwn ? own : m_data, m_bands, m_run, hits);
      }
      const double end = Now();
      if (mode != kFloor) same = SameHits(m_expected, hits);
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_dLastEnd = std::max(m_dLastEnd, end);
        if (!same) m_bSame = false;
        ++m_nDone;
      }
      m_cv.notify_all();
    }
  }

  const tdv::SPairData& m_data;
  const tdv::SDropBands m_bands;
  const tdv::PFN_PairKernel m_run;
  const std::vector<tdv::SPairHit>& m_expected;
  const SFloor* m_pFloor;
  const long m_nFloorSteps;
  std::vector<std::thread> m_copies;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  size_t m_nStarted = 0, m_nPinned = 0;  // guarded by m_mutex, as all below
  int64_t m_nRound = 0;
  size_t m_nActive = 0, m_nDone = 0;
  EMode m_eMode = kShared;
  bool m_bSame = true, m_bQuit = false;
  double m_dLastEnd = 0;
};

int Usage(const char* argv0) {
  std::fprintf(
      stderr,
      "usage: %s [--stocks N] [--repeat R] [--copies C] [--kernels LIST] [--no-phase]\n"
      "       [--best-phase] [--threads T]\n"
      "  --stocks N      stocks of the generated market (100..50000, default 5300)\n"
      "  --repeat R      runs of each kernel and phase, best and median (1..100, default 5)\n"
      "  --copies C      also C single-thread runs of the best kernel at once, each pinned to\n"
      "                  its own processor of the affinity mask, on shared and on own data,\n"
      "                  interleaved with one run alone (2..processors, or all)\n"
      "  --kernels LIST  only these kernels besides the scalar one (comma-separated names)\n"
      "  --no-phase      skip the engine's pairwise phase\n"
      "  --best-phase    the phase with the best kernel only (one thread and auto)\n"
      "  --threads T     the phase on T threads in place of the engine's default (2..64)\n",
      argv0);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int stocks = 5300, repeat = 5, copies = 0, threads = 0;
  bool phases = true, bestPhase = false;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (!std::strcmp(argv[i], "--stocks") && hasValue) {
      stocks = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--kernels") && hasValue) {
      only = std::string(",") + argv[++i] + ",";
    } else if (!std::strcmp(argv[i], "--copies") && hasValue) {
      ++i;
      copies = !std::strcmp(argv[i], "all") ? -1 : std::atoi(argv[i]);
      if (copies == 0) return Usage(argv[0]);
    } else if (!std::strcmp(argv[i], "--no-phase")) {
      phases = false;
    } else if (!std::strcmp(argv[i], "--threads") && hasValue) {
      threads = std::atoi(argv[++i]);
      if (threads < 2 || threads > 64) return Usage(argv[0]);
    } else if (!std::strcmp(argv[i], "--best-phase")) {
      bestPhase = true;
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
  std::vector<int> cpus = AffinityCpus();
  if (copies < 0) copies = static_cast<int>(cpus.size());
  if (copies == 1 || copies > static_cast<int>(cpus.size())) {
    if (cpus.size() < 2)
      std::fprintf(stderr, "%s: --copies needs at least 2 processors; this process may use %zu\n",
                   argv[0], cpus.size());
    else
      std::fprintf(stderr, "%s: --copies takes 2 to %zu (the processors this process may use)\n",
                   argv[0], cpus.size());
    return 2;
  }
  cpus.resize(static_cast<size_t>(copies));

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
  records.SetView(&view);
  records.SetDate(lastDate);
  records.RunChangePhase();
  const int32_t n = static_cast<int32_t>(records.Records().size());
  const double sums = static_cast<double>(n) * (n - 1) / 2 * kHorizonCount;
  std::printf(
      "kernel benchmark: %d stocks, %d records, %.0f sums of 20 terms, %d repeats, "
      "%d-bit build, %d processors\n",
      stocks, n, sums, repeat, static_cast<int>(sizeof(void*) * 8), tdv::AvailableProcessors());

  // The reference: the whole phase with the scalar kernel on one thread.
  CZivivedRun reference(host);
  reference.SetView(&view);
  reference.SwapRecords(records);
  reference.EngineOptions().nKernel = 1;
  reference.EngineOptions().nThreads = 1;
  reference.RunPairwisePhase();
  const tdv::SDropBands bands =
      tdv::DropBandsFromLists(reference.PlusLists(), reference.MinusLists());
  tdv::SPairData data;
  {
    SPairEngineOptions one;
    one.nThreads = 1;
    tdv::CPairEngine built(reference.Records(), data, one);  // builds the data, computes nothing
  }

  std::vector<SKernel> kernels = {{"scalar", tdv::PairKernelScalar}};
  if (tdv::PairKernelSse2Supported()) kernels.push_back({"sse2", tdv::PairKernelSse2});
  if (tdv::PairKernelAvx2Supported()) kernels.push_back({"avx2", tdv::PairKernelAvx2});
  if (tdv::PairKernelAvx512Supported()) kernels.push_back({"avx512", tdv::PairKernelAvx512});
  if (!only.empty()) {
    std::vector<SKernel> chosen(1, kernels[0]);
    for (size_t k = 1; k < kernels.size(); ++k)
      if (only.find(std::string(",") + kernels[k].name + ",") != std::string::npos)
        chosen.push_back(kernels[k]);
    kernels.swap(chosen);
  }

  // Round by round, every kernel and floor once a round, so that a change in the machine's load
  // falls on all alike.
  int failures = 0;
  const std::vector<SFloor> floorList = Floors();
  std::vector<std::vector<double>> floorTimes(floorList.size());
  std::vector<tdv::SPairHit> expected, got;
  std::vector<std::vector<double>> times(kernels.size());
  std::vector<size_t> hitCount(kernels.size());
  std::vector<bool> same(kernels.size(), true);
  for (int r = 0; r < std::max(repeat, 5); ++r) {
    for (size_t f = 0; f < floorList.size(); ++f)
      floorTimes[f].push_back(floorList[f].run(100000000));
    if (r >= repeat) continue;
    // The scalar kernel, the slowest by far, once.
    for (size_t k = r ? 1 : 0; k < kernels.size(); ++k) {
      const double t0 = Now();
      RunTriangle(data, bands, kernels[k].run, k ? got : expected);
      times[k].push_back(Now() - t0);
      hitCount[k] = (k ? got : expected).size();
      if (k && !SameHits(expected, got)) same[k] = false;
    }
  }
  // Every figure below also as a ratio to each floor (x NAME: times that floor).
  std::vector<double> floors;
  for (size_t f = 0; f < floorList.size(); ++f) {
    floors.push_back(*std::min_element(floorTimes[f].begin(), floorTimes[f].end()));
    std::printf("floor %s: %.3f ns a 20-term sum (multiply and add, registers only)\n",
                floorList[f].name, floors[f] * 1e9);
  }
  const auto ratios = [&](double secondsPerSum) {
    std::string text;
    char cell[32];
    for (double floor : floors) {
      std::snprintf(cell, sizeof cell, " %9.2f", secondsPerSum / floor);
      text += cell;
    }
    return text;
  };
  std::string floorHeads;
  for (const SFloor& f : floorList) {
    char cell[32];
    std::snprintf(cell, sizeof cell, " %9s", (std::string("x ") + f.name).c_str());
    floorHeads += cell;
  }
  std::printf("%-12s %10s %10s %8s%s %s\n", "kernel", "ns/sum", "median", "hits",
              floorHeads.c_str(), "check");
  for (size_t k = 0; k < kernels.size(); ++k) {
    if (!same[k]) ++failures;
    const double best = *std::min_element(times[k].begin(), times[k].end()) / sums;
    std::printf("%-12s %10.3f %10.3f %8zu%s %s\n", kernels[k].name, best * 1e9,
                Median(times[k]) * 1e9 / sums, hitCount[k], ratios(best).c_str(),
                k == 0    ? "reference"
                : same[k] ? "same hits"
                          : "DIFFERENT HITS");
  }

  // The phase as a run does it: filing, bands, helper threads. With --copies, each repeat runs
  // the copies' rounds and then every phase once, so that a change in the machine's load falls
  // on the copies and on the phases alike.
  struct SPhase {
    int32_t kernel, threads;
    std::vector<double> times;
    bool same;
  };
  std::vector<SPhase> phaseList;
  for (int32_t kernel = bestPhase ? tdv::BestPairKernel() : 1; kernel <= tdv::BestPairKernel();
       ++kernel)
    phaseList.push_back({kernel, 1, {}, true});
  phaseList.push_back({tdv::BestPairKernel(), threads, {}, true});
  if (!phases) phaseList.clear();
  const auto runPhase = [&](SPhase& p) {
    CZivivedRun run(host);
    run.SetView(&view);
    run.SwapRecords(reference);
    run.EngineOptions().nKernel = p.kernel;
    run.EngineOptions().nThreads = p.threads;
    // A whole-market run starts the helpers and prepares the phase's room as its change phase
    // begins (on a helper, or on the worker when there is none): both are ready by the time
    // the records are read.
    const int32_t records = static_cast<int32_t>(run.Records().size());
    run.StartPairHelpers(records);
    run.PreparePairData(records);
    if (run.PairHelpers()) {
      run.PairHelpers()->WaitUp();
      run.PairHelpers()->Wait();
    }
    const double t0 = Now();
    run.RunPairwisePhase();
    p.times.push_back(Now() - t0);
    run.SwapRecords(reference);
    if (!SameLists(reference, run)) p.same = false;
  };

  // The copies on shared data against one alone: best against best, median against median.
  double copiesGain = 0, copiesGainMedian = 0;
  if (copies > 1) {
    // The best kernel of the build; its hits were checked against the scalar kernel's above.
    const SKernel best = kernels.back();
    std::vector<tdv::SPairHit> bestHits;
    RunTriangle(data, bands, best.run, bestHits);
    // The floor of the best kernel's instruction set, as many multiply+add pairs as the
    // triangle's 20 a sum.
    const SFloor* copyFloor = nullptr;
    for (const SFloor& f : floorList)
      if (!std::strcmp(f.name, best.name)) copyFloor = &f;
    const long floorSteps = copyFloor ? static_cast<long>(sums * 20 / copyFloor->pairsPerStep) : 0;
    CCopies pool(data, bands, best.run, bestHits, cpus, copyFloor, floorSteps);
    if (!pool.AllPinned()) std::printf("copies: some could not be pinned to their processor\n");
    // Rounds of one copy alone, all copies on shared data, all on own data, then the floor
    // alone and on all, in turn.
    struct SRow {
      const char* name;
      bool all;
      CCopies::EMode mode;
      int alone;  // the row it is compared with
    };
    std::vector<SRow> rows = {{"one alone", false, CCopies::kShared, 0},
                              {"shared data", true, CCopies::kShared, 0},
                              {"own data", true, CCopies::kOwn, 0}};
    if (floorSteps > 0) {
      rows.push_back({"floor alone", false, CCopies::kFloor, 3});
      rows.push_back({"floor all", true, CCopies::kFloor, 3});
    }
    std::vector<std::vector<double>> rounds(rows.size());
    bool same = true;
    for (int r = 0; r < repeat; ++r) {
      for (size_t m = 0; m < rows.size(); ++m)
        rounds[m].push_back(pool.Round(rows[m].all ? cpus.size() : 1, rows[m].mode, same));
      for (SPhase& p : phaseList) runPhase(p);
    }
    if (!same) ++failures;
    copiesGain = copies * *std::min_element(rounds[0].begin(), rounds[0].end()) /
                 *std::min_element(rounds[1].begin(), rounds[1].end());
    copiesGainMedian = copies * Median(rounds[0]) / Median(rounds[1]);
    std::printf("copies of %s: %d single-thread runs at once, processors %d..%d\n", best.name,
                copies, cpus.front(), cpus.back());
    // ns/sum: the copies' aggregate (wall time over all their sums); x alone: their throughput
    // against one copy alone, best against best / median against median.
    std::printf("%-12s %6s %10s %10s %10s %10s %s\n", "copies", "runs", "ms", "median", "ns/sum",
                "x alone", "check");
    for (size_t m = 0; m < rows.size(); ++m) {
      const std::vector<double>& base = rounds[static_cast<size_t>(rows[m].alone)];
      const double alone = *std::min_element(base.begin(), base.end());
      const double aloneMedian = Median(base);
      const double runs = rows[m].all ? copies : 1;
      const double t = *std::min_element(rounds[m].begin(), rounds[m].end());
      // Aggregate throughput against one copy alone: best against best, and the medians.
      std::printf("%-12s %6.0f %10.1f %10.1f %10.3f %5.2f/%-4.2f %s\n", rows[m].name, runs, t * 1e3,
                  Median(rounds[m]) * 1e3, t * 1e9 / (sums * runs), runs * alone / t,
                  runs * aloneMedian / Median(rounds[m]),
                  rows[m].mode == CCopies::kFloor ? ""
                  : same                          ? "same hits"
                                                  : "DIFFERENT HITS");
    }
  } else {
    for (SPhase& p : phaseList)
      for (int r = 0; r < repeat; ++r) runPhase(p);
  }

  if (phases)
    std::printf("%-12s %10s %10s %8s%s %s\n", "phase", "ns/sum", "median", "ms", floorHeads.c_str(),
                "check");
  // The best kernel's phase, best and median: on one thread and on the threads asked for.
  double oneThread = 0, allThreads = 0, oneMedian = 0, allMedian = 0;
  for (const SPhase& p : phaseList) {
    if (!p.same) ++failures;
    const double best = *std::min_element(p.times.begin(), p.times.end());
    if (p.kernel == tdv::BestPairKernel()) {
      (p.threads == 1 ? oneThread : allThreads) = best;
      (p.threads == 1 ? oneMedian : allMedian) = Median(p.times);
    }
    char name[32];
    if (p.threads)
      std::snprintf(name, sizeof name, "k%d/t%d", p.kernel, p.threads);
    else
      std::snprintf(name, sizeof name, "k%d/auto", p.kernel);
    std::printf("%-12s %10.3f %10.3f %8.1f%s %s\n", name, best * 1e9 / sums,
                Median(p.times) * 1e9 / sums, best * 1e3, ratios(best / sums).c_str(),
                p.same ? "same lists" : "DIFFERENT LISTS");
  }
  if (oneThread > 0 && allThreads > 0) {
    char name[32];
    if (threads)
      std::snprintf(name, sizeof name, "k%d/t%d", tdv::BestPairKernel(), threads);
    else
      std::snprintf(name, sizeof name, "k%d/auto", tdv::BestPairKernel());
    std::printf("%s: %.2f times k%d/t1 (best against best; medians %.2f)", name,
                oneThread / allThreads, tdv::BestPairKernel(), oneMedian / allMedian);
    // Against the copies when they were as many as the phase's threads: the helpers asked for
    // (the caller, which files the rows, not counted), or by default the processors (a helper
    // for each but the caller's).
    const int32_t phaseThreads = threads ? threads : tdv::AvailableProcessors();
    if (copiesGain > 0 && copies == phaseThreads)
      std::printf(", %.0f %% of the %.2f times %d copies reach (medians %.0f %% of %.2f)",
                  100 * oneThread / allThreads / copiesGain, copiesGain, copies,
                  100 * oneMedian / allMedian / copiesGainMedian, copiesGainMedian);
    std::printf("\n");
  }
  if (failures) std::printf("kernel benchmark: %d differences\n", failures);
  return failures ? 1 : 0;
}
