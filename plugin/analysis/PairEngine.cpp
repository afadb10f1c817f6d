// plugin/analysis/PairEngine.cpp
#include "analysis/PairEngine.h"

#if defined(_WIN32)
#include <windows.h>
#elif defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/PairKernels.h"
#include "analysis/Relative.h"

namespace tdv {

namespace {

const int32_t kChunkPairs = 8;  // blocks of eight columns per cache chunk (64 columns)
// The AVX2 kernel's: two runs of its float screen (224 columns, 18 KiB of floats).
const int32_t kScreenChunkPairs = 28;
// Least rows x column blocks of a part of a warm block (some 6 us under bands in force); with no
// band in force yet, most pairs are hits to be tested exactly, and a pair counts kUnbanded.
const int32_t kWarmPartWork = 128;
const int32_t kUnbanded = 8;
const double kSumsPerHelper = 2e6;  // by default a helper for every 2 million sums (some 3 ms)
// The kernels' lower bound on v / sxx = sxy^2 / (sxx syy): a pair passes the test only with
// r^2 > 2.101^2 / (18 + 2.101^2) = 0.1969377, which 0.19693 undercuts by 4e-5 relative, far
// more than the few units in the last place between v / sxx and the r^2 of the exact test. The
// pairs between the two (|r| 0.44377..0.44378) are few; the old bound 0.1965 let through every
// pair down to |r| 0.4433, each an exact coefficient computed for nothing.
const double kTestFloor = 0.19693;
// Relative margin on the squared bands; far above the rounding of the sums and of r itself.
const double kBandMargin = 1e-9;
// Sums of squares inside this range keep every product and quotient of the filter normal.
const double kSafeMin = 1e-100, kSafeMax = 1e100;

}  // namespace

SDropBands DropBandsFromLists(const CRelativeArray plus[kHorizonCount],
                              const CRelativeArray minus[kHorizonCount]) {
  SDropBands bands;
  const size_t full = kRelativeListMax, half = kRelativeListHalf;
  for (int32_t h = 0; h < kHorizonCount; ++h) {
    for (int32_t sign = 0; sign < 2; ++sign) {
      bands.lo[h][sign] = std::numeric_limits<double>::infinity();
      bands.hi[h][sign] = 0;
      const CRelativeArray& list = sign ? minus[h] : plus[h];
      if (list.size() != full) continue;
      // A full list drops r strictly between entries 50 and 49: for the plus list |r| in
      // (e50, e49), for the minus list |r| in (-e49, -e50).
      const double lo = sign ? -list[half - 1].dRelative : list[half].dRelative;
      const double hi = sign ? -list[half].dRelative : list[half - 1].dRelative;
      if (!(lo > 0 && hi > lo)) continue;
      bands.lo[h][sign] = lo * lo * (1 + kBandMargin);
      bands.hi[h][sign] = hi * hi * (1 - kBandMargin);
    }
  }
  return bands;
}

namespace {

// The sizes of the data of n records; the columns are left for BuildRange to fill. Data made
// for more records keeps its room.
void PrepareData(int32_t n, SPairData& data) {
  data.n = n;
  data.nPad = (n + 7) / 8 * 8;
  for (int32_t h = 0; h < kHorizonCount; ++h) {
    data.cols[h].resize(static_cast<size_t>(data.nPad) * kTermCount);
    data.sxx[h].assign(data.nPad, 0.0);
    data.inv[h].assign(data.nPad, 0.0);
    data.force[h].assign(data.nPad, 0);
    data.safe[h].assign(data.nPad, 0);
    data.unit[h].resize(static_cast<size_t>(data.nPad) * kTermCount);
    data.exactBefore[h].assign(static_cast<size_t>(data.nPad / 8) + 1, 0);
  }
}

}  // namespace

void PreparePairData(int32_t records, SPairData& data) {
  PrepareData(records, data);
  for (int32_t h = 0; h < kHorizonCount; ++h) {
    std::fill(data.cols[h].begin(), data.cols[h].end(), 0.0);
    std::fill(data.unit[h].begin(), data.unit[h].end(), 0.0f);
  }
}

namespace {

// The blocks before each block that hold a forced record, once every part is built.
void CountExactBlocks(SPairData& data) {
  for (int32_t h = 0; h < kHorizonCount; ++h) {
    int32_t count = 0;
    for (int32_t b = 0; b < data.nPad / 8; ++b) {
      data.exactBefore[h][static_cast<size_t>(b)] = count;
      bool forced = false;
      for (int32_t lane = 0; lane < 8; ++lane) forced = forced || data.force[h][b * 8 + lane];
      count += forced ? 1 : 0;
    }
    data.exactBefore[h][static_cast<size_t>(data.nPad / 8)] = count;
  }
}

// Horizon h of records [i0, i1), i0 and i1 multiples of 8 (or i1 = nPad): every column value of
// their blocks of eight, 0 for the padding past n, and, for the records, their sums and flags.
// The eight records of a block are worked on side by side, each with its own operations in its
// own order: their sums of squares are eight separate chains of adds.
void BuildRange(const std::vector<std::unique_ptr<SStockZDInfo>>& records, int32_t h, int32_t i0,
                int32_t i1, SPairData& data) {
  const int32_t n = data.n;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  static const double kNone[kTermCount] = {};
  for (int32_t b = i0 / 8; b < i1 / 8; ++b) {
    double* cols = data.cols[h].data() + static_cast<size_t>(b) * 8 * kTermCount;
    float* unit = data.unit[h].data() + static_cast<size_t>(b) * 8 * kTermCount;
    // A series too short for a coefficient behaves as one that does not vary: r = 0. So do
    // the padding lanes past n.
    const double* x[8];
    double cx[8], sxx[8];
    for (int32_t lane = 0; lane < 8; ++lane) {
      const int32_t i = b * 8 + lane;
      const CZDSeries* series = i < n && records[i] ? HorizonSeries(*records[i], h) : nullptr;
      const bool usable = series && series->size() >= static_cast<size_t>(kTermCount) + 1;
      x[lane] = usable ? series->data() : kNone;
      cx[lane] = usable ? series->back() : 0.0;
      sxx[lane] = 0;
    }
    for (int32_t t = 0; t < kTermCount; ++t) {
      for (int32_t lane = 0; lane < 8; ++lane) {
        const double dx = x[lane][t] - cx[lane];
        sxx[lane] = dx * dx + sxx[lane];
        cols[t * 8 + lane] = dx;
      }
    }
    for (int32_t lane = 0; lane < 8; ++lane) {
      const int32_t i = b * 8 + lane;
      const bool safe = sxx[lane] >= kSafeMin && sxx[lane] <= kSafeMax;
      if (i < n) {
        data.sxx[h][i] = sxx[lane];
        data.safe[h][i] = safe ? 1 : 0;
        // A sum of 0 gives r = 0 with every record: no pair of it passes the test.
        data.inv[h][i] = safe ? 1 / sxx[lane] : sxx[lane] == 0 ? 0 : nan;
        data.force[h][i] = safe || sxx[lane] == 0 ? 0 : ~static_cast<uint64_t>(0);
      }
      const double scale = safe ? 1 / std::sqrt(sxx[lane]) : 0;
      for (int32_t t = 0; t < kTermCount; ++t)
        unit[t * 8 + lane] = safe ? static_cast<float>(cols[t * 8 + lane] * scale) : 0.0f;
    }
  }
}

}  // namespace

int32_t BestPairKernel() {
  if (PairKernelAvx512Supported()) return 4;
  if (PairKernelAvx2Supported()) return 3;
  if (PairKernelSse2Supported()) return 2;
  return 1;
}

int32_t AvailableProcessors() {
  int32_t count = 0;
#if defined(_WIN32)
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
    for (; process; process &= process - 1) ++count;
#elif defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) count = CPU_COUNT(&set);
#endif
  if (count <= 0) count = static_cast<int32_t>(std::thread::hardware_concurrency());
  return std::max(1, count);
}

namespace {

// A row's 20 terms, each in four lanes, for the kernels' aligned loads.
struct alignas(64) SRowTerms {
  double v[kTermCount * 4 * 4];
};

}  // namespace

namespace {

PFN_PairKernel KernelFunction(int32_t kernel) {
  switch (kernel) {
    case 4:
      return PairKernelAvx512;
    case 3:
      return PairKernelAvx2;
    case 2:
      return PairKernelSse2;
    default:
      return PairKernelScalar;
  }
}

}  // namespace

void ComputeRowBlock(const SPairData& data, int32_t row0, int32_t rowCount, const SDropBands& bands,
                     int32_t kernel, std::vector<std::vector<SPairHit>>& hits) {
  ComputeRowBlockWith(data, row0, rowCount, bands, KernelFunction(kernel), hits);
}

void ComputeRowBlockWith(const SPairData& data, int32_t row0, int32_t rowCount,
                         const SDropBands& bands, PFN_PairKernel run,
                         std::vector<std::vector<SPairHit>>& hits, int32_t pairBegin,
                         int32_t pairLimit) {
  const int32_t n = data.n;
  const double inf = std::numeric_limits<double>::infinity();
  hits.resize(static_cast<size_t>(rowCount));
  for (auto& row : hits) row.clear();
  const int32_t groups = (rowCount + 3) / 4;
  const int32_t pairEnd = pairLimit < 0 ? data.nPad / 8 : std::min(pairLimit, data.nPad / 8);
  SKernelHit buffer[32 * kScreenChunkPairs];
  const int32_t chunk = run == PairKernelAvx2 ? kScreenChunkPairs : kChunkPairs;

  // Where each horizon's hits begin in a row's list: every horizon appends in ascending j.
  std::vector<size_t> starts(static_cast<size_t>(rowCount) * kHorizonCount);
  for (int32_t h = 0; h < kHorizonCount; ++h) {
    for (int32_t k = 0; k < rowCount; ++k)
      starts[static_cast<size_t>(k) * kHorizonCount + h] = hits[static_cast<size_t>(k)].size();
    std::vector<SKernelTile> tiles(static_cast<size_t>(groups));
    // The four-lane copies of the rows' terms: the SSE2 kernel's alone.
    std::vector<SRowTerms> terms(run == PairKernelSse2 ? static_cast<size_t>(groups) : 0);
    std::vector<int32_t> firstPair(static_cast<size_t>(groups));
    for (int32_t g = 0; g < groups; ++g) {
      SKernelTile& tile = tiles[g];
      const int32_t i0 = row0 + g * 4;
      double sxx[4];
      for (int32_t r = 0; r < 4; ++r) {
        const int32_t i = i0 + r;
        const bool present = r < rowCount - g * 4;
        const int32_t src = present ? i : row0;
        const double* row =
            data.cols[h].data() + static_cast<size_t>(src / 8) * 8 * kTermCount + src % 8;
        tile.rows[r] = row;
        if (!terms.empty())
          for (int32_t t = 0; t < kTermCount; ++t)
            for (int32_t lane = 0; lane < 4; ++lane)
              terms[g].v[(t * 4 + r) * 4 + lane] = row[t * 8];
        tile.unitRows[r] =
            data.unit[h].data() + static_cast<size_t>(src / 8) * 8 * kTermCount + src % 8;
        tile.rowForce[r] = 0;
        const bool safe = present && data.safe[h][i];
        // A row of sxx = 0 (r = 0 with every column) has no pair to find, as a padding row.
        const bool none = !present || data.sxx[h][i] == 0;
        if (!safe && !none) tile.rowForce[r] = ~static_cast<uint64_t>(0);
        sxx[r] = safe ? data.sxx[h][i] : 0;
        tile.lo[r] = safe ? kTestFloor * sxx[r] : none ? inf : -inf;
        for (int32_t sign = 0; sign < 2; ++sign) {
          tile.a[sign][r] = safe ? bands.lo[h][sign] * sxx[r] : inf;
          tile.b[sign][r] = safe ? bands.hi[h][sign] * sxx[r] : 0;
        }
      }
      tile.bcast = terms.empty() ? nullptr : terms[g].v;
      tile.cols = data.cols[h].data();
      tile.inv = data.inv[h].data();
      tile.force = data.force[h].data();
      tile.unitCols = data.unit[h].data();
      tile.exactBefore = data.exactBefore[h].data();
      PrepareScreen(tile, sxx);
      firstPair[g] = std::max(pairBegin, (i0 + 1) / 8);
    }
    const int32_t chunkStart = firstPair[0] / chunk * chunk;
    for (int32_t c0 = chunkStart; c0 < pairEnd; c0 += chunk) {
      const int32_t c1 = std::min(pairEnd, c0 + chunk);
      for (int32_t g = 0; g < groups; ++g) {
        SKernelTile& tile = tiles[g];
        tile.pb0 = std::max(c0, firstPair[g]);
        tile.pb1 = c1;
        if (tile.pb0 >= tile.pb1) continue;
        const int32_t count = run(tile, buffer);
        const int32_t present = rowCount - g * 4;
        for (int32_t k = 0; k < count; ++k) {
          const SKernelHit& hit = buffer[k];
          if (hit.row >= present) continue;  // a padding row of the last group
          const int32_t i = row0 + g * 4 + hit.row;
          const int32_t j = hit.col;
          if (j <= i || j >= n) continue;
          const double r = RelativeFromSums(hit.sxy, data.sxx[h][i], data.sxx[h][j]);
          if (!RelativeIsSignificant(r)) continue;
          hits[static_cast<size_t>(i - row0)].push_back(SPairHit{j, h, r});
        }
      }
    }
  }
  // Merge the four runs into (j, h) order; the merge is stable, so equal j keep horizon order.
  const auto byColumn = [](const SPairHit& x, const SPairHit& y) { return x.j < y.j; };
  for (int32_t k = 0; k < rowCount; ++k) {
    std::vector<SPairHit>& row = hits[static_cast<size_t>(k)];
    const size_t* start = &starts[static_cast<size_t>(k) * kHorizonCount];
    for (int32_t h = 1; h < kHorizonCount; ++h) {
      const size_t end = h + 1 < kHorizonCount ? start[h + 1] : row.size();
      std::inplace_merge(row.begin(), row.begin() + start[h], row.begin() + end, byColumn);
    }
  }
}

CPairEngine::CPairEngine(const SPairData& data, const SPairEngineOptions& options) : m_data(data) {
  Start(options, false);
}

CPairEngine::CPairEngine(const std::vector<std::unique_ptr<SStockZDInfo>>& records, SPairData& data,
                         const SPairEngineOptions& options)
    : m_data(data) {
  PrepareData(static_cast<int32_t>(records.size()), data);
  m_pRecords = &records;
  m_pBuild = &data;
  Start(options, true);
  BuildData();
}

void CPairEngine::Start(const SPairEngineOptions& options, bool build) {
  const SPairData& data = m_data;
  const int32_t best = BestPairKernel();
  m_nKernel = options.nKernel > 0 ? std::min(options.nKernel, best) : best;
  // The lists start empty and drop nothing: the first blocks are small (1, 2, 4, 8, 16 rows)
  // and computed by the worker itself, so that the bands are in force early; then blocks of the
  // working size go to the helpers. The helpers' first two rounds of blocks are computed under
  // the bands of those first rows' lists, which let many pairs through: they are half the size,
  // so that rows are filed and the bands tighten sooner (on 15 processors the phase took 0.92
  // times as long).
  const int32_t processors = AvailableProcessors();
  int32_t halfBlocks = processors > 1 ? 2 * processors : 0;
  m_blockStart.push_back(0);
  for (int32_t size = 1; m_blockStart.back() < data.n; size = std::min(size * 2, kPairRowBlock)) {
    int32_t rows = size;
    if (size == kPairRowBlock && halfBlocks > 0) {
      rows = kPairRowBlock / 2;
      --halfBlocks;
    }
    m_blockStart.push_back(std::min(data.n, m_blockStart.back() + rows));
    if (size < kPairRowBlock) ++m_nWarmBlocks;
  }
  m_nBlocks = static_cast<int32_t>(m_blockStart.size()) - 1;
  m_nWarmBlocks = std::min(m_nWarmBlocks, m_nBlocks);
  m_nNextBlock = m_nWarmBlocks;
  for (int32_t h = 0; h < kHorizonCount; ++h) {
    for (int32_t sign = 0; sign < 2; ++sign) {
      m_bands.lo[h][sign] = std::numeric_limits<double>::infinity();
      m_bands.hi[h][sign] = 0;
    }
  }
  int32_t threads =
      std::max(1, std::min(PairHelperCount(data.n, options), m_nBlocks - m_nWarmBlocks));
  CHelperThreads* helpers = options.pHelpers;
  if (threads > 1 && !helpers) {
    try {
      m_pOwnHelpers.reset(new CHelperThreads(threads));
      helpers = m_pOwnHelpers.get();
    } catch (...) {
      // No memory for them: the worker alone.
    }
  }
  if (helpers) threads = std::min(threads, helpers->Capacity());
  if (threads <= 1) {
    if (build) m_build.Reset(1);
    return;
  }
  m_slots.resize(static_cast<size_t>(threads) * 3);
  m_nThreads = threads;
  // One part of the build for the caller and each helper; the caller takes those of helpers
  // that are not up yet.
  if (build) m_build.Reset(threads + 1);
  // The worker begins at once; the work goes to whichever helpers are there.
  helpers->Run(threads, [this] { HelperLoop(); });
  m_pHelpers = helpers;
}

int32_t PairHelperCount(int32_t records, const SPairEngineOptions& options) {
  if (options.nThreads > 0) return options.nThreads == 1 ? 0 : options.nThreads;
  // One thread per processor in all: the worker, whose filing and first blocks every helper
  // waits for and which must not wait for a processor itself, and a helper for each other
  // (two on two processors; 15 helpers on 15 processors took 1.2 times as long as 14). None
  // for less work than a helper's start and hand-offs are worth (a thread start alone costs
  // milliseconds under some Windows layers).
  const int32_t processors = AvailableProcessors();
  const double sums = static_cast<double>(records) * records / 2 * kHorizonCount;
  const int32_t threads = std::min(processors > 1 ? std::max(2, processors - 1) : 1,
                                   static_cast<int32_t>(sums / kSumsPerHelper));
  return threads > 1 ? threads : 0;
}

void CPairEngine::SParts::Reset(int32_t parts) {
  nParts = parts;
  nClaimed = 0;
  nDone = 0;
  claimed.assign(static_cast<size_t>(parts), 0);
}

int32_t CPairEngine::SParts::Claim(int32_t self) {
  if (nClaimed >= nParts) return -1;
  int32_t part = self;
  if (part >= nParts || claimed[static_cast<size_t>(part)]) {
    // Another's part: from the last, whose helper comes up last.
    for (part = nParts - 1; claimed[static_cast<size_t>(part)];) --part;
  }
  claimed[static_cast<size_t>(part)] = 1;
  ++nClaimed;
  return part;
}

int32_t CPairEngine::Cut(int32_t part, int32_t parts) const {
  return static_cast<int32_t>(static_cast<int64_t>(m_data.nPad / 8) * part / parts);
}

CPairEngine::~CPairEngine() { Stop(); }

void CPairEngine::BuildTask(int32_t task) {
  const int32_t i0 = Cut(task, m_build.nParts) * 8, i1 = Cut(task + 1, m_build.nParts) * 8;
  for (int32_t h = 0; h < kHorizonCount; ++h) BuildRange(*m_pRecords, h, i0, i1, *m_pBuild);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_build.nDone;
  }
  m_cv.notify_all();
}

void CPairEngine::BuildData() {
  for (;;) {
    int32_t task;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      task = m_build.Claim(0);
    }
    if (task < 0) break;
    BuildTask(task);
  }
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait(lock, [&] { return m_build.nDone == m_build.nParts; });
  }
  // Before any block is handed out (the helpers see it through the lock that releases them).
  CountExactBlocks(*m_pBuild);
}

void CPairEngine::ComputeBlock(int32_t block, const SDropBands& bands,
                               std::vector<std::vector<SPairHit>>& hits) const {
  const int32_t row0 = m_blockStart[static_cast<size_t>(block)];
  ComputeRowBlock(m_data, row0, m_blockStart[static_cast<size_t>(block) + 1] - row0, bands,
                  m_nKernel, hits);
}

void CPairEngine::ComputeWarmPart(int32_t part) {
  const int32_t row0 = m_blockStart[static_cast<size_t>(m_warm.nBlock)];
  const int32_t rows = m_blockStart[static_cast<size_t>(m_warm.nBlock) + 1] - row0;
  bool failed = false;
  try {
    ComputeRowBlockWith(m_data, row0, rows, m_warm.bands, KernelFunction(m_nKernel),
                        m_warm.hits[static_cast<size_t>(part)],
                        m_warm.pairStart[static_cast<size_t>(part)],
                        m_warm.pairStart[static_cast<size_t>(part) + 1]);
  } catch (...) {
    failed = true;  // the worker computes the block itself
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (failed) m_warm.bFailed = true;
    ++m_warm.parts.nDone;
  }
  m_cv.notify_all();
}

void CPairEngine::ComputeWarmBlock(int32_t block, const SDropBands& bands) {
  const int32_t row0 = m_blockStart[static_cast<size_t>(block)];
  const int32_t rows = m_blockStart[static_cast<size_t>(block) + 1] - row0;
  const int32_t first = (row0 + 1) / 8, end = m_data.nPad / 8;
  // Parts of at least kWarmPartWork: below that, waking a helper costs more than it saves.
  bool banded = false;
  for (int32_t h = 0; h < kHorizonCount; ++h)
    banded = banded || bands.hi[h][0] > 0 || bands.hi[h][1] > 0;
  const int64_t work =
      static_cast<int64_t>(rows) * std::max(0, end - first) * (banded ? 1 : kUnbanded);
  const int32_t parts = static_cast<int32_t>(
      std::max<int64_t>(1, std::min<int64_t>(Threads() + 1, work / kWarmPartWork)));
  // The helpers go on to the first blocks of the working size once they have taken the parts of
  // the last warm block: under the bands of the lists before it, which nearly drop what the
  // full bands do, while the worker finishes and files it.
  const bool last = block == m_nWarmBlocks - 1;
  if (parts == 1) {
    if (last) {
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bBlocksOpen = true;
      }
      m_cv.notify_all();
    }
    ComputeBlock(block, bands, m_inline.hits);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_warm.nBlock = block;
    m_warm.bands = bands;
    m_warm.bFailed = false;
    // The columns cut as the build cut the records (the same cuts with as many parts).
    m_warm.pairStart.resize(static_cast<size_t>(parts) + 1);
    for (int32_t p = 0; p <= parts; ++p)
      m_warm.pairStart[static_cast<size_t>(p)] = std::max(first, Cut(p, parts));
    m_warm.hits.resize(static_cast<size_t>(parts));
    m_warm.parts.Reset(parts);
    if (last) m_bBlocksOpen = true;
  }
  m_cv.notify_all();
  for (;;) {
    int32_t part;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      part = m_warm.parts.Claim(0);
    }
    if (part < 0) break;
    ComputeWarmPart(part);
  }
  bool failed;
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait(lock, [&] { return m_warm.parts.nDone == m_warm.parts.nParts; });
    m_warm.parts.nParts = 0;
    failed = m_warm.bFailed;
  }
  if (failed) {
    ComputeBlock(block, bands, m_inline.hits);
    return;
  }
  // The parts cover ascending column ranges: a row's hits, part after part, stay in (j, h) order.
  m_inline.hits.resize(static_cast<size_t>(rows));
  for (int32_t k = 0; k < rows; ++k) {
    std::vector<SPairHit>& row = m_inline.hits[static_cast<size_t>(k)];
    row.clear();
    size_t count = 0;
    for (const auto& part : m_warm.hits) count += part[static_cast<size_t>(k)].size();
    row.reserve(count);
    for (const auto& part : m_warm.hits)
      row.insert(row.end(), part[static_cast<size_t>(k)].begin(),
                 part[static_cast<size_t>(k)].end());
  }
}

void CPairEngine::HelperLoop() {
  const int32_t slots = static_cast<int32_t>(m_slots.size());
  int32_t self;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    self = ++m_nUp;
  }
  for (;;) {
    int32_t block = -1, warmPart = -1;
    SDropBands bands;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      // Parts of a warm block first; blocks once the warm blocks are filed, within the ring of
      // slots.
      m_cv.wait(lock, [&] {
        return m_bStop || m_build.nClaimed < m_build.nParts ||
               m_warm.parts.nClaimed < m_warm.parts.nParts || m_nNextBlock >= m_nBlocks ||
               ((m_nReleased >= m_nWarmBlocks || m_bBlocksOpen) &&
                m_nNextBlock < m_nReleased + slots);
      });
      if (m_bStop) return;
      if (m_build.nClaimed < m_build.nParts) {
        const int32_t task = m_build.Claim(self);
        lock.unlock();
        BuildTask(task);
        continue;
      }
      if (m_warm.parts.nClaimed < m_warm.parts.nParts) {
        warmPart = m_warm.parts.Claim(self);
      } else {
        if (m_nNextBlock >= m_nBlocks) return;
        block = m_nNextBlock++;
        bands = m_bands;
      }
    }
    if (warmPart >= 0) {
      ComputeWarmPart(warmPart);
      continue;
    }
    SSlot& slot = m_slots[static_cast<size_t>(block % slots)];
    // The slot is this helper's alone until it is marked ready.
    bool failed = false;
    try {
      ComputeBlock(block, bands, slot.hits);
    } catch (...) {
      failed = true;  // the worker computes this block itself
    }
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      slot.nBlock = block;
      slot.bFailed = failed;
      slot.bReady = true;
    }
    m_cv.notify_all();
  }
}

const std::vector<SPairHit>& CPairEngine::Row(int32_t i) {
  if (m_nCurrent < 0 || i >= m_blockStart[static_cast<size_t>(m_nCurrent) + 1]) {
    const int32_t block = m_nCurrent + 1;
    SDropBands bands;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_pCurrent && m_pCurrent != &m_inline) {
        m_pCurrent->bReady = false;
        m_pCurrent->bFailed = false;
        m_pCurrent->nBlock = -1;
      }
      // Every block before this one is filed: helpers may move on.
      m_nReleased = block;
      bands = m_bands;
    }
    m_cv.notify_all();
    if (m_nThreads == 0) {
      ComputeBlock(block, bands, m_inline.hits);
      m_pCurrent = &m_inline;
    } else if (block < m_nWarmBlocks) {
      ComputeWarmBlock(block, bands);
      m_pCurrent = &m_inline;
    } else {
      SSlot& slot = m_slots[static_cast<size_t>(block) % m_slots.size()];
      std::unique_lock<std::mutex> lock(m_mutex);
      m_cv.wait(lock, [&] { return slot.bReady && slot.nBlock == block; });
      m_pCurrent = &slot;
      if (slot.bFailed) {
        lock.unlock();
        ComputeBlock(block, bands, slot.hits);
      }
    }
    m_nCurrent = block;
  }
  return m_pCurrent->hits[static_cast<size_t>(i - m_blockStart[static_cast<size_t>(m_nCurrent)])];
}

void CPairEngine::UpdateBands(const SDropBands& bands) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_bands = bands;
}

void CPairEngine::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bStop = true;
  }
  m_cv.notify_all();
  // Helpers that have not taken the loop yet no longer take it; those in it leave it.
  if (m_pHelpers) m_pHelpers->Finish();
  m_pHelpers = nullptr;
}

}  // namespace tdv
