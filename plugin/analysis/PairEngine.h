// plugin/analysis/PairEngine.h
// The all-pairs comparison without the per-pair overhead. Every coefficient is computed with the
// same operations, in the same order, as CZivivedRun::CalcRelative: the centred changes and
// their sums of squares belong to one record and are computed once; the sum of products of a
// pair is accumulated term by term, each vector lane holding one pair. A pair whose |r| is
// certainly below the test, or certainly strictly inside the part of its full list that is
// dropped, is passed over before the square root; every other pair gets the exact r and the
// exact test. Rows are handed out in order, each with its significant pairs in (j, horizon)
// order, so the caller files them exactly as the pair-by-pair loop would.
#pragma once

#include <stdint.h>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "analysis/HelperThreads.h"
#include "analysis/PairKernels.h"
#include "analysis/ZivivedRun.h"

namespace tdv {

// One significant coefficient of row i with column j (> i) for horizon h.
struct SPairHit {
  int32_t j;
  int32_t h;
  double r;
};

// Per horizon and sign (0 plus, 1 minus), the band of r^2 that the full list drops: a
// coefficient of that sign whose r^2 lies strictly between lo and hi is certainly dropped.
// Empty (lo = inf, hi = 0) until the list is full.
struct SDropBands {
  double lo[kHorizonCount][2];
  double hi[kHorizonCount][2];
};

SDropBands DropBandsFromLists(const CRelativeArray plus[kHorizonCount],
                              const CRelativeArray minus[kHorizonCount]);

// Memory for the kernels' aligned loads: 64-byte aligned. resize() leaves the new elements
// uninitialised, so that whoever fills them first touches their pages.
template <class T>
struct SAlignedAllocator {
  typedef T value_type;
  SAlignedAllocator() = default;
  template <class U>
  SAlignedAllocator(const SAlignedAllocator<U>&) {}
  T* allocate(size_t n) {
    return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(64)));
  }
  void deallocate(T* p, size_t) { ::operator delete(p, std::align_val_t(64)); }
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(args)...);
  }
  template <class U>
  bool operator==(const SAlignedAllocator<U>&) const {
    return true;
  }
  template <class U>
  bool operator!=(const SAlignedAllocator<U>&) const {
    return false;
  }
};
typedef std::vector<double, SAlignedAllocator<double>> CAlignedDoubles;
typedef std::vector<float, SAlignedAllocator<float>> CAlignedFloats;

// Centred data of all records, laid out for the kernels. Immutable once built.
struct SPairData {
  int32_t n = 0;     // records
  int32_t nPad = 0;  // columns rounded up to a multiple of 8
  // Per horizon: the centred changes x_j[t] - mean_j in blocks of eight records,
  // cols[h][(j / 8 * 20 + t) * 8 + j % 8], read as columns and, with a stride of 8, as rows;
  // sums of squares; 1 / sum where it is in the safe range, 0 where the sum is 0 (r = 0 with
  // every record: never significant) and for the padding, else NaN; force[h][j] all ones when
  // record j must always take the exact path (a sum outside the safe range but 0).
  CAlignedDoubles cols[kHorizonCount];
  std::vector<double> sxx[kHorizonCount];
  CAlignedDoubles inv[kHorizonCount];
  std::vector<uint64_t> force[kHorizonCount];
  std::vector<uint8_t> safe[kHorizonCount];
  // The same changes divided by sqrt(sxx), as float, laid out as cols (0 where the sum is not
  // in the safe range), and per block of eight the blocks before it holding a forced record
  // (nPad / 8 + 1 counts): the AVX2 kernel's screen.
  CAlignedFloats unit[kHorizonCount];
  std::vector<int32_t> exactBefore[kHorizonCount];
};

// Room for the data of up to records records, every page of it written, so that building the
// data there takes no page faults: a run has a helper prepare it while the records are read.
void PreparePairData(int32_t records, SPairData& data);

// Rows of the engine's unit of work (the first, small blocks aside).
const int32_t kPairRowBlock = 32;

// Finds the significant pairs of rows [row0, row0 + rowCount) with every later column, given
// the bands in force. hits[k] receives row row0 + k in (j, h) order. kernel as
// SPairEngineOptions::nKernel, at most BestPairKernel().
void ComputeRowBlock(const SPairData& data, int32_t row0, int32_t rowCount, const SDropBands& bands,
                     int32_t kernel, std::vector<std::vector<SPairHit>>& hits);
// The same with a given kernel function, for the columns of the blocks of eight
// [pairBegin, pairLimit) only (pairLimit < 0: to the end).
void ComputeRowBlockWith(const SPairData& data, int32_t row0, int32_t rowCount,
                         const SDropBands& bands, PFN_PairKernel run,
                         std::vector<std::vector<SPairHit>>& hits, int32_t pairBegin = 0,
                         int32_t pairLimit = -1);

// 4 when the processor and the system run the AVX-512 kernel, 3 the AVX2 kernel, else 2 on x86
// (SSE2), else 1 (scalar).
int32_t BestPairKernel();

// The processors this process may run on (at least 1): the default number of threads.
int32_t AvailableProcessors();

// The helper threads the engine takes for records records with these options (0: none, the
// worker computes every block).
int32_t PairHelperCount(int32_t records, const SPairEngineOptions& options);

// Hands out the rows of the triangle in order; computes them on the caller's thread or on
// helper threads that run a bounded number of row blocks ahead. The first, small blocks, which
// bring the bands into force, are split by columns among the caller and the helpers.
class CPairEngine {
 public:
  CPairEngine(const SPairData& data, const SPairEngineOptions& options);
  // Builds data from records first, on the caller and the helpers (in the room data already
  // has when it was prepared for as many records or more).
  CPairEngine(const std::vector<std::unique_ptr<SStockZDInfo>>& records, SPairData& data,
              const SPairEngineOptions& options);
  ~CPairEngine();  // stops and joins the helpers
  CPairEngine(const CPairEngine&) = delete;
  CPairEngine& operator=(const CPairEngine&) = delete;

  // The hits of row i. Rows must be asked for in ascending order. The reference stays valid
  // until the next call.
  const std::vector<SPairHit>& Row(int32_t i);
  // Bands from the lists as they now stand; blocks computed from now on may use them.
  void UpdateBands(const SDropBands& bands);
  // Stops the helpers quickly and joins them. Row() may not be called afterwards.
  void Stop();

  // Helper threads (0: the caller computes every block): those of options.pHelpers when given,
  // else the engine's own, which start in the background.
  int32_t Threads() const { return m_nThreads; }

 private:
  struct SSlot {
    int32_t nBlock = -1;
    bool bReady = false;
    bool bFailed = false;  // the helper could not compute it
    std::vector<std::vector<SPairHit>> hits;
  };

  // Parts of a piece of work, each preferably taken by the thread of its number (the caller 0,
  // the helpers 1.. in the order they came up): part p of every warm block reads the columns
  // that part p of the build wrote, so that they stay in that thread's cache.
  struct SParts {
    int32_t nParts = 0;  // 0: no work
    int32_t nClaimed = 0;
    int32_t nDone = 0;
    std::vector<uint8_t> claimed;
    void Reset(int32_t parts);
    int32_t Claim(int32_t self);  // -1: none left
  };

  // One of the first, small blocks, split by columns among the worker and the helpers.
  struct SWarmTask {
    int32_t nBlock = -1;
    SParts parts;
    bool bFailed = false;
    SDropBands bands;
    std::vector<int32_t> pairStart;                        // each part's first pair, then the end
    std::vector<std::vector<std::vector<SPairHit>>> hits;  // per part, per row
  };

  void Start(const SPairEngineOptions& options, bool build);
  void BuildData();
  void BuildTask(int32_t task);
  int32_t Cut(int32_t part, int32_t parts) const;  // first column block of a part
  void HelperLoop();
  void ComputeBlock(int32_t block, const SDropBands& bands,
                    std::vector<std::vector<SPairHit>>& hits) const;
  void ComputeWarmBlock(int32_t block, const SDropBands& bands);
  void ComputeWarmPart(int32_t part);  // a claimed part, without the lock

  const SPairData& m_data;
  int32_t m_nKernel;
  std::vector<int32_t> m_blockStart;  // first row of each block, then n
  int32_t m_nBlocks = 0;
  int32_t m_nWarmBlocks = 0;  // the first, small blocks, computed by the worker itself
  int32_t m_nCurrent = -1;    // block whose rows Row() hands out
  SSlot* m_pCurrent = nullptr;
  SSlot m_inline;  // blocks the worker computes itself

  std::mutex m_mutex;
  std::condition_variable m_cv;
  SDropBands m_bands;        // guarded by m_mutex
  int32_t m_nNextBlock = 0;  // next block to hand to a helper; guarded
  int32_t m_nReleased = 0;   // blocks below this have been filed; guarded
  bool m_bBlocksOpen =
      false;             // the helpers may take blocks before the warm ones are filed; guarded
  bool m_bStop = false;  // guarded
  std::vector<SSlot> m_slots;  // block b lives in slot b % size once claimed
  SWarmTask m_warm;            // guarded, but for the hits of a claimed part
  // Building the data: the records in parts, all horizons of a part at once.
  const std::vector<std::unique_ptr<SStockZDInfo>>* m_pRecords = nullptr;
  SPairData* m_pBuild = nullptr;
  SParts m_build;     // guarded
  int32_t m_nUp = 0;  // helpers that came up; guarded
  int32_t m_nThreads = 0;
  std::unique_ptr<CHelperThreads> m_pOwnHelpers;  // when the options give none
  CHelperThreads* m_pHelpers = nullptr;           // running HelperLoop until Stop
};

}  // namespace tdv
