// plugin/analysis/PairKernels.cpp
// Scalar, SSE2, AVX2 and AVX-512 forms of the same loops. No fused multiply-add anywhere: the
// AVX2 form is compiled for "avx2" only, and the build turns contraction off (the AVX-512
// processors all have FMA; the intrinsics' separate multiply and add stay separate).
//
// The vector forms keep a tile of sums in registers: NR rows by NV column vectors, every term
// loaded once. A row's term reaches every lane by a load alone: AVX2 and AVX-512 broadcast it
// from memory, SSE2 (which has no broadcast load) reads the tile's copy of it in every lane. The
// 64-bit builds have 16 vector registers for AVX2 (four rows by two vectors: eight sums, two
// columns, a row term, a product), the 32-bit build 8 (two rows by two vectors: four sums, two
// columns, a row term, a product), so that nothing spills in the inner loop. AVX-512 has 32 on
// 64-bit builds (four rows by four blocks of eight columns: sixteen sums, four columns, a row
// term, a product) and 8 on 32-bit builds (four rows by one block).
#include "analysis/PairKernels.h"

#include <stddef.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/Relative.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TDV_X86 1
#include <cpuid.h>
// GCC 12's AVX-512 broadcasts start from _mm512_undefined_pd, which it then warns is used
// uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#endif

namespace tdv {

namespace {

const int32_t kBlock = 8 * kTermCount;  // doubles in one block of eight columns

// Rows and column vectors of a register tile; AVX-512: blocks of eight columns.
#if defined(__x86_64__)
const int kTileRows = 4, kTileVectors = 2;
const int kAvx512Blocks = 4;
#else
const int kTileRows = 2, kTileVectors = 2;
const int kAvx512Blocks = 1;
#endif

inline bool Keep(double v, double lo, double a, double b) { return v >= lo && !(v > a && v < b); }

}  // namespace

int32_t PairKernelScalar(const SKernelTile& k, SKernelHit* out) {
  int32_t n = 0;
  for (int32_t pb = k.pb0; pb < k.pb1; ++pb) {
    for (int32_t c = 0; c < 8; ++c) {
      const int32_t col = pb * 8 + c;
      const double* block = k.cols + static_cast<size_t>(pb) * kBlock + c;
      for (int32_t r = 0; r < 4; ++r) {
        double sxy = 0;
        for (int32_t t = 0; t < kTermCount; ++t) sxy = k.rows[r][t * 8] * block[t * 8] + sxy;
        const double v = sxy * sxy * k.inv[col];
        const int32_t sign = sxy < 0 ? 1 : 0;
        if (k.rowForce[r] | k.force[col] || Keep(v, k.lo[r], k.a[sign][r], k.b[sign][r]))
          out[n++] = SKernelHit{r, col, sxy};
      }
    }
  }
  return n;
}

namespace {

// The screen's margin on r: three times the float sums' bound of 1.32e-6, far above the
// rounding of the bounds themselves to float (6e-8).
const double kScreenMargin = 4e-6;

}  // namespace

void PrepareScreen(SKernelTile& k, const double sxx[4]) {
  const double inf = std::numeric_limits<double>::infinity();
  for (int32_t r = 0; r < 4; ++r) {
    float* screen = k.screen[r];
    k.screenOff[r] = 0;
    const double lo = k.lo[r], sx = sxx[r];
    if (k.rowForce[r] || !(lo > 0) || !(sx > 0) || !(sx < inf)) {
      // lo of -inf (every pair kept) or of no use: the exact path for every pair, which for a
      // row of lo = +inf keeps the forced columns alone.
      k.screenOff[r] = lo < inf ? 1 : 0;
      screen[0] = screen[1] = static_cast<float>(inf);
      screen[2] = 0;
      screen[3] = -1;
      continue;
    }
    // In r: kept are |r| >= sqrt(L) outside (sqrt(A), sqrt(B)) for the band of each sign.
    const double rl = std::sqrt(lo / sx);
    double top[2], sliver = -1;
    for (int32_t sign = 0; sign < 2; ++sign) {
      const double a = k.a[sign][r] / sx, b = k.b[sign][r] / sx;
      if (!(a < b)) {
        top[sign] = rl;  // no band: every significant pair of the sign
        continue;
      }
      top[sign] = std::sqrt(std::max(lo / sx, b));
      if (a >= lo / sx) sliver = std::max(sliver, std::sqrt(a));
    }
    screen[0] = static_cast<float>(top[0] - kScreenMargin);
    screen[1] = static_cast<float>(top[1] - kScreenMargin);
    if (sliver < 0) {
      screen[2] = 0;
      screen[3] = -1;
    } else {
      const double low = rl - kScreenMargin, high = sliver + kScreenMargin;
      screen[2] = static_cast<float>((low + high) / 2);
      screen[3] = static_cast<float>((high - low) / 2);
    }
  }
}

#if defined(TDV_X86)

bool PairKernelSse2Supported() { return true; }

namespace {

// The full test of a tile that had a candidate, from its sums stored row by row (lanes
// lanes of each row, from column col0); hits of rows g.. in ascending column order per row.
int32_t FullTest(const SKernelTile& k, int32_t g, int32_t rows, int32_t lanes, int32_t col0,
                 const double* sums, SKernelHit* out) {
  int32_t n = 0;
  for (int32_t r = 0; r < rows; ++r) {
    const int32_t row = g + r;
    for (int32_t lane = 0; lane < lanes; ++lane) {
      const double sxy = sums[r * lanes + lane];
      const double v = sxy * sxy * k.inv[col0 + lane];
      const int32_t sign = sxy < 0 ? 1 : 0;
      // v >= lo, or NaN: a forced column.
      if (!(v < k.lo[row]) && !(v > k.a[sign][row] && v < k.b[sign][row]))
        out[n++] = SKernelHit{row, col0 + lane, sxy};
    }
  }
  return n;
}

// Column vectors of two: vector cv holds columns 2 cv and 2 cv + 1. Rows in groups of NR. NV
// divides 4, so that a tile's vectors lie in one block.
template <int NR, int NV>
int32_t Sse2Tiles(const SKernelTile& k, SKernelHit* out) {
  int32_t n = 0;
  const double* rb = k.bcast;
  const __m128d zero = _mm_setzero_pd();
  for (int32_t cv = k.pb0 * 4; cv < k.pb1 * 4; cv += NV) {
    const double* c = k.cols + static_cast<size_t>(cv / 4) * kBlock + (cv % 4) * 2;
    const int32_t col0 = cv * 2;
    for (int32_t g = 0; g < 4; g += NR) {
      __m128d s[NR][NV];
      for (int32_t r = 0; r < NR; ++r)
        for (int32_t v = 0; v < NV; ++v) s[r][v] = zero;
#pragma GCC unroll 1
      for (int32_t t = 0; t < kTermCount; ++t) {
        __m128d col[NV];
        for (int32_t v = 0; v < NV; ++v) col[v] = _mm_load_pd(c + t * 8 + v * 2);
        for (int32_t r = 0; r < NR; ++r) {
          const __m128d a = _mm_load_pd(rb + (t * 4 + g + r) * 4);
          for (int32_t v = 0; v < NV; ++v) s[r][v] = _mm_add_pd(_mm_mul_pd(a, col[v]), s[r][v]);
        }
      }
      // Most tiles end here: every v below its row's lower bound or in the band of its sign.
      __m128d any = zero;
      for (int32_t r = 0; r < NR; ++r) {
        const __m128d lo = _mm_set1_pd(k.lo[g + r]);
        const __m128d aPos = _mm_set1_pd(k.a[0][g + r]), bPos = _mm_set1_pd(k.b[0][g + r]);
        const __m128d aNeg = _mm_set1_pd(k.a[1][g + r]), bNeg = _mm_set1_pd(k.b[1][g + r]);
        for (int32_t v = 0; v < NV; ++v) {
          const __m128d inv = _mm_loadu_pd(k.inv + col0 + v * 2);
          const __m128d q = _mm_mul_pd(_mm_mul_pd(s[r][v], s[r][v]), inv);
          const __m128d neg = _mm_cmplt_pd(s[r][v], zero);
          const __m128d a = _mm_or_pd(_mm_and_pd(neg, aNeg), _mm_andnot_pd(neg, aPos));
          const __m128d b = _mm_or_pd(_mm_and_pd(neg, bNeg), _mm_andnot_pd(neg, bPos));
          const __m128d band = _mm_and_pd(_mm_cmpgt_pd(q, a), _mm_cmplt_pd(q, b));
          any = _mm_or_pd(any, _mm_andnot_pd(band, _mm_cmpnlt_pd(q, lo)));  // NaN: forced
        }
      }
      if (_mm_movemask_pd(any)) {
        double sums[NR * NV * 2];
        for (int32_t r = 0; r < NR; ++r)
          for (int32_t v = 0; v < NV; ++v) _mm_storeu_pd(sums + (r * NV + v) * 2, s[r][v]);
        n += FullTest(k, g, NR, NV * 2, col0, sums, out + n);
      }
    }
  }
  return n;
}

// The exact path of the AVX2 kernel: row r with the NB blocks from b0 in double, each sum
// from 0 term by term as the scalar kernel adds it, and the full filter.
template <int NB>
__attribute__((target("avx2"))) int32_t Avx2ExactRow(const SKernelTile& k, int32_t r, int32_t b0,
                                                     SKernelHit* out) {
  const double* c = k.cols + static_cast<size_t>(b0) * kBlock;
  const double* row = k.rows[r];
  const int32_t col0 = b0 * 8;
  __m256d s[NB * 2];
  for (int32_t v = 0; v < NB * 2; ++v) s[v] = _mm256_setzero_pd();
#pragma GCC unroll 1
  for (int32_t t = 0; t < kTermCount; ++t) {
    const __m256d a = _mm256_broadcast_sd(row + t * 8);
    for (int32_t v = 0; v < NB * 2; ++v)
      s[v] = _mm256_add_pd(
          _mm256_mul_pd(a, _mm256_load_pd(c + (v / 2) * kBlock + t * 8 + (v % 2) * 4)), s[v]);
  }
  const __m256d lo = _mm256_broadcast_sd(&k.lo[r]);
  const __m256d aPos = _mm256_broadcast_sd(&k.a[0][r]), aNeg = _mm256_broadcast_sd(&k.a[1][r]);
  const __m256d bPos = _mm256_broadcast_sd(&k.b[0][r]), bNeg = _mm256_broadcast_sd(&k.b[1][r]);
  uint32_t bits = 0;
  for (int32_t v = 0; v < NB * 2; ++v) {
    const __m256d inv = _mm256_loadu_pd(k.inv + col0 + v * 4);
    const __m256d q = _mm256_mul_pd(_mm256_mul_pd(s[v], s[v]), inv);
    // The bounds of the sum's sign: blendv takes the second where its sign bit is set (a sum
    // of -0 or NaN has v below lo, or belongs to a row whose bounds agree).
    const __m256d a = _mm256_blendv_pd(aPos, aNeg, s[v]);
    const __m256d b = _mm256_blendv_pd(bPos, bNeg, s[v]);
    const __m256d band =
        _mm256_and_pd(_mm256_cmp_pd(q, a, _CMP_GT_OQ), _mm256_cmp_pd(q, b, _CMP_LT_OQ));
    // NaN passes: a forced column.
    const __m256d m = _mm256_andnot_pd(band, _mm256_cmp_pd(q, lo, _CMP_NLT_UQ));
    bits |= static_cast<uint32_t>(_mm256_movemask_pd(m)) << (v * 4);
  }
  if (!bits) return 0;
  double sums[NB * 8];
  for (int32_t v = 0; v < NB * 2; ++v) _mm256_storeu_pd(sums + v * 4, s[v]);
  int32_t n = 0;
  for (; bits; bits &= bits - 1) {
    const int32_t bit = __builtin_ctz(bits);
    out[n++] = SKernelHit{r, col0 + bit, sums[bit]};
  }
  return n;
}

// Blocks of the exact path at a time: four (eight sums, a row term, a product and the filter's
// bounds in sixteen registers), one on the 32-bit build.
#if defined(__x86_64__)
const int kExactBlocks = 4;
#else
const int kExactBlocks = 1;
#endif

__attribute__((target("avx2"))) int32_t Avx2ExactRun(const SKernelTile& k, int32_t r, int32_t b0,
                                                     int32_t b1, SKernelHit* out) {
  int32_t n = 0;
  int32_t b = b0;
  for (; b + kExactBlocks <= b1; b += kExactBlocks)
    n += Avx2ExactRow<kExactBlocks>(k, r, b, out + n);
  for (; b < b1; ++b) n += Avx2ExactRow<1>(k, r, b, out + n);
  return n;
}

// The float sums of row r with the NB blocks from b0: one vector of eight a block, all in
// registers (NB + a row term + a product), each sum from its first product.
template <int NB>
__attribute__((target("avx2"), always_inline)) inline void Avx2UnitSums(const SKernelTile& k,
                                                                        int32_t r, int32_t b0,
                                                                        __m256 s[NB]) {
  const float* c = k.unitCols + static_cast<size_t>(b0) * kBlock;
  const float* row = k.unitRows[r];
  {
    const __m256 a = _mm256_broadcast_ss(row);
    for (int32_t v = 0; v < NB; ++v) s[v] = _mm256_mul_ps(a, _mm256_load_ps(c + v * kBlock));
  }
#pragma GCC unroll 1
  for (int32_t t = 1; t < kTermCount; ++t) {
    const __m256 a = _mm256_broadcast_ss(row + t * 8);
    for (int32_t v = 0; v < NB; ++v)
      s[v] = _mm256_add_ps(_mm256_mul_ps(a, _mm256_load_ps(c + v * kBlock + t * 8)), s[v]);
  }
}

// The screen of row r with the NB blocks from b0: bit v set when block b0 + v holds a sum that
// reaches the screen's bounds (r >= [0], r <= -[1], or |r| within [3] of [2]). Each sum is
// tested in its block at once: a pass that only told whether the run reached a bound would take
// less where none does, but twice the sums where many do (the bands of early lists: the phase on
// all threads took longer, on one thread 2 % less).
template <int NB>
__attribute__((target("avx2"))) uint32_t Avx2ScreenBlocks(const SKernelTile& k, int32_t r,
                                                          int32_t b0) {
  __m256 s[NB];
  Avx2UnitSums<NB>(k, r, b0, s);
  const __m256 sign = _mm256_set1_ps(-0.0f);
  const __m256 centre = _mm256_broadcast_ss(&k.screen[r][2]);
  const __m256 top = _mm256_broadcast_ss(&k.screen[r][0]);
  const __m256 bottom = _mm256_broadcast_ss(&k.screen[r][1]);
  const __m256 width = _mm256_broadcast_ss(&k.screen[r][3]);
  uint32_t bits = 0;
  for (int32_t v = 0; v < NB; ++v) {
    const __m256 near = _mm256_andnot_ps(sign, _mm256_sub_ps(_mm256_andnot_ps(sign, s[v]), centre));
    const __m256 pass =
        _mm256_or_ps(_mm256_or_ps(_mm256_cmp_ps(s[v], top, _CMP_GE_OQ),
                                  _mm256_cmp_ps(_mm256_xor_ps(s[v], sign), bottom, _CMP_GE_OQ)),
                     _mm256_cmp_ps(near, width, _CMP_LE_OQ));
    if (_mm256_movemask_ps(pass)) bits |= 1u << v;
  }
  return bits;
}

// Screen blocks at a time: as many sums as the registers hold beside a row term and a product.
#if defined(__x86_64__)
const int kScreenBlocks = 14;
#else
const int kScreenBlocks = 6;
#endif

typedef uint32_t (*PFN_ScreenBlocks)(const SKernelTile& k, int32_t r, int32_t b0);

template <int... NB>
struct SScreens {
  static constexpr PFN_ScreenBlocks blocks[sizeof...(NB)] = {Avx2ScreenBlocks<NB>...};
};
template <int... NB>
constexpr PFN_ScreenBlocks SScreens<NB...>::blocks[sizeof...(NB)];

#if defined(__x86_64__)
typedef SScreens<1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14> CScreens;
#else
typedef SScreens<1, 2, 3, 4, 5, 6> CScreens;
#endif

__attribute__((target("avx2"))) int32_t Avx2Kernel(const SKernelTile& k, SKernelHit* out) {
  int32_t n = 0;
  for (int32_t r = 0; r < 4; ++r) {
    if (k.screenOff[r]) {
      n += Avx2ExactRun(k, r, k.pb0, k.pb1, out + n);
      continue;
    }
    for (int32_t b = k.pb0; b < k.pb1; b += kScreenBlocks) {
      const int32_t e = std::min(k.pb1, b + kScreenBlocks);
      // The blocks whose sums reach the bounds, and those with a forced column whatever their
      // sums, take the exact path.
      const bool forced = k.exactBefore[e] != k.exactBefore[b];
      const uint32_t pass = CScreens::blocks[e - b - 1](k, r, b);
      if (!forced && !pass) continue;
      for (int32_t q = b; q < e; ++q)
        if ((pass >> (q - b) & 1) || k.exactBefore[q + 1] != k.exactBefore[q])
          n += Avx2ExactRow<1>(k, r, q, out + n);
    }
  }
  return n;
}

}  // namespace

int32_t PairKernelSse2(const SKernelTile& k, SKernelHit* out) {
  return Sse2Tiles<kTileRows, kTileVectors>(k, out);
}

namespace {

// What the processor has and the system saves across switches (XCR0): YMM state for AVX2, and
// the opmask and both halves of the ZMM state for AVX-512.
struct SVectorSupport {
  bool bAvx2 = false;
  bool bAvx512 = false;
};

SVectorSupport DetectVectorSupport() {
  SVectorSupport s;
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return s;
  if (!(c & bit_OSXSAVE) || !(c & bit_AVX)) return s;
  unsigned lo = 0, hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  const bool ymm = (lo & 0x6) == 0x6;    // SSE and AVX state
  const bool zmm = (lo & 0xe6) == 0xe6;  // and opmask, ZMM0-15 upper halves, ZMM16-31
  if (__get_cpuid_max(0, nullptr) < 7) return s;
  __cpuid_count(7, 0, a, b, c, d);
  s.bAvx2 = ymm && (b & bit_AVX2);
  s.bAvx512 = s.bAvx2 && zmm && (b & bit_AVX512F);
  return s;
}

const SVectorSupport& VectorSupport() {
  static const SVectorSupport s = DetectVectorSupport();
  return s;
}

// Sums of the four rows with NB blocks of eight columns from block b0, into the hits of the
// columns that pass the filter.
template <int NB>
__attribute__((target("avx512f"), always_inline)) inline int32_t Avx512Tile(const SKernelTile& k,
                                                                            int32_t b0,
                                                                            SKernelHit* out) {
  const double* c = k.cols + static_cast<size_t>(b0) * kBlock;
  const int32_t col0 = b0 * 8;
  __m512d s[4][NB];
  for (int32_t r = 0; r < 4; ++r)
    for (int32_t v = 0; v < NB; ++v) s[r][v] = _mm512_setzero_pd();
#pragma GCC unroll 1
  for (int32_t t = 0; t < kTermCount; ++t) {
    __m512d col[NB];
    for (int32_t v = 0; v < NB; ++v) col[v] = _mm512_loadu_pd(c + v * kBlock + t * 8);
    for (int32_t r = 0; r < 4; ++r) {
      const __m512d a = _mm512_set1_pd(k.rows[r][t * 8]);
      for (int32_t v = 0; v < NB; ++v) s[r][v] = _mm512_add_pd(_mm512_mul_pd(a, col[v]), s[r][v]);
    }
  }
  // Most tiles end here: every v below its row's lower bound or in the band of its sign.
  uint32_t bits[4];
  uint32_t any = 0;
  for (int32_t r = 0; r < 4; ++r) {
    const __m512d lo = _mm512_set1_pd(k.lo[r]);
    const __m512d aPos = _mm512_set1_pd(k.a[0][r]), aNeg = _mm512_set1_pd(k.a[1][r]);
    const __m512d bPos = _mm512_set1_pd(k.b[0][r]), bNeg = _mm512_set1_pd(k.b[1][r]);
    bits[r] = 0;
    for (int32_t v = 0; v < NB; ++v) {
      const __m512d inv = _mm512_loadu_pd(k.inv + col0 + v * 8);
      const __m512d q = _mm512_mul_pd(_mm512_mul_pd(s[r][v], s[r][v]), inv);
      const __mmask8 neg = _mm512_cmp_pd_mask(s[r][v], _mm512_setzero_pd(), _CMP_LT_OQ);
      const __m512d a = _mm512_mask_blend_pd(neg, aPos, aNeg);
      const __m512d b = _mm512_mask_blend_pd(neg, bPos, bNeg);
      // NaN passes: a forced column.
      const __mmask8 above = _mm512_cmp_pd_mask(q, lo, _CMP_NLT_UQ);
      const __mmask8 band =
          _mm512_mask_cmp_pd_mask(_mm512_cmp_pd_mask(q, a, _CMP_GT_OQ), q, b, _CMP_LT_OQ);
      bits[r] |= static_cast<uint32_t>(static_cast<__mmask8>(above & ~band)) << (v * 8);
    }
    any |= bits[r];
  }
  if (!any) return 0;
  int32_t n = 0;
  for (int32_t r = 0; r < 4; ++r) {
    if (!bits[r]) continue;
    double sums[NB * 8];
    for (int32_t v = 0; v < NB; ++v) _mm512_storeu_pd(sums + v * 8, s[r][v]);
    for (uint32_t m = bits[r]; m; m &= m - 1) {
      const int32_t bit = __builtin_ctz(m);
      out[n++] = SKernelHit{r, col0 + bit, sums[bit]};
    }
  }
  return n;
}

__attribute__((target("avx512f"))) int32_t Avx512Tiles(const SKernelTile& k, SKernelHit* out) {
  int32_t n = 0;
  int32_t b = k.pb0;
  for (; b + kAvx512Blocks <= k.pb1; b += kAvx512Blocks)
    n += Avx512Tile<kAvx512Blocks>(k, b, out + n);
  for (; b < k.pb1; ++b) n += Avx512Tile<1>(k, b, out + n);
  return n;
}

}  // namespace

bool PairKernelAvx2Supported() { return VectorSupport().bAvx2; }

bool PairKernelAvx512Supported() { return VectorSupport().bAvx512; }

int32_t PairKernelAvx512(const SKernelTile& k, SKernelHit* out) { return Avx512Tiles(k, out); }

int32_t PairKernelAvx2(const SKernelTile& k, SKernelHit* out) { return Avx2Kernel(k, out); }

#else

bool PairKernelSse2Supported() { return false; }
bool PairKernelAvx2Supported() { return false; }
bool PairKernelAvx512Supported() { return false; }
int32_t PairKernelAvx512(const SKernelTile& k, SKernelHit* out) { return PairKernelScalar(k, out); }
int32_t PairKernelSse2(const SKernelTile& k, SKernelHit* out) { return PairKernelScalar(k, out); }
int32_t PairKernelAvx2(const SKernelTile& k, SKernelHit* out) { return PairKernelScalar(k, out); }

#endif

}  // namespace tdv
