// plugin/analysis/PairKernels.cpp
// Scalar, SSE2 and AVX2 forms of the same loops. No fused multiply-add anywhere: the AVX2 form
// is compiled for "avx2" only, and the build turns contraction off.
//
// The vector forms keep a tile of sums in registers: NR rows by NV column vectors, every term
// loaded once. A row's term reaches every lane by a load alone: AVX2 broadcasts it from memory,
// SSE2 (which has no broadcast load) reads the tile's copy of it in every lane. The 64-bit
// builds have 16 vector registers (four rows by two vectors: eight sums, two columns, a row
// term, a product), the 32-bit build 8 (two rows by two vectors: four sums, two columns, a row
// term, a product), so that nothing spills in the inner loop.
#include "analysis/PairKernels.h"

#include <stddef.h>

#include "analysis/Relative.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TDV_X86 1
#include <immintrin.h>
#endif

namespace tdv {

namespace {

const int32_t kBlock = 4 * kTermCount;  // doubles in one block of four columns

// Rows and column vectors of a register tile.
#if defined(__x86_64__)
const int kTileRows = 4, kTileVectors = 2;
#else
const int kTileRows = 2, kTileVectors = 2;
#endif

inline bool Keep(double v, double lo, double a, double b) { return v >= lo && !(v > a && v < b); }

}  // namespace

int32_t PairKernelScalar(const SKernelTile& k, SKernelHit* out) {
  int32_t n = 0;
  for (int32_t pb = k.pb0; pb < k.pb1; ++pb) {
    for (int32_t c = 0; c < 8; ++c) {
      const int32_t col = pb * 8 + c;
      const double* block = k.cols + static_cast<size_t>(col / 4) * kBlock + (col % 4);
      for (int32_t r = 0; r < 4; ++r) {
        double sxy = 0;
        for (int32_t t = 0; t < kTermCount; ++t) sxy = k.rows[r][t * 4] * block[t * 4] + sxy;
        const double v = sxy * sxy * k.inv[col];
        const int32_t sign = sxy < 0 ? 1 : 0;
        if (k.rowForce[r] | k.force[col] || Keep(v, k.lo[r], k.a[sign][r], k.b[sign][r]))
          out[n++] = SKernelHit{r, col, sxy};
      }
    }
  }
  return n;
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

// Column vectors of two: vector cv holds columns 2 cv and 2 cv + 1. Rows in groups of NR.
template <int NR, int NV>
int32_t Sse2Tiles(const SKernelTile& k, SKernelHit* out) {
  int32_t n = 0;
  const double* rb = k.bcast;
  const __m128d zero = _mm_setzero_pd();
  for (int32_t cv = k.pb0 * 4; cv < k.pb1 * 4; cv += NV) {
    const double* c = k.cols + static_cast<size_t>(cv / 2) * kBlock + (cv % 2) * 2;
    const int32_t col0 = cv * 2;
    for (int32_t g = 0; g < 4; g += NR) {
      __m128d s[NR][NV];
      for (int32_t r = 0; r < NR; ++r)
        for (int32_t v = 0; v < NV; ++v) s[r][v] = zero;
#pragma GCC unroll 1
      for (int32_t t = 0; t < kTermCount; ++t) {
        __m128d col[NV];
        for (int32_t v = 0; v < NV; ++v) col[v] = _mm_load_pd(c + t * 4 + v * 2);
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

// Column vectors of four: vector cb is the block of columns 4 cb .. 4 cb + 3.
template <int NR, int NV>
__attribute__((target("avx2"))) int32_t Avx2Tiles(const SKernelTile& k, SKernelHit* out) {
  int32_t n = 0;
  const __m256d zero = _mm256_setzero_pd();
  for (int32_t cb = k.pb0 * 2; cb < k.pb1 * 2; cb += NV) {
    const double* c = k.cols + static_cast<size_t>(cb) * kBlock;
    const int32_t col0 = cb * 4;
    for (int32_t g = 0; g < 4; g += NR) {
      __m256d s[NR][NV];
      for (int32_t r = 0; r < NR; ++r)
        for (int32_t v = 0; v < NV; ++v) s[r][v] = zero;
#pragma GCC unroll 1
      for (int32_t t = 0; t < kTermCount; ++t) {
        __m256d col[NV];
        for (int32_t v = 0; v < NV; ++v) col[v] = _mm256_load_pd(c + v * kBlock + t * 4);
        for (int32_t r = 0; r < NR; ++r) {
          const __m256d a = _mm256_broadcast_sd(k.rows[g + r] + t * 4);
          for (int32_t v = 0; v < NV; ++v)
            s[r][v] = _mm256_add_pd(_mm256_mul_pd(a, col[v]), s[r][v]);
        }
      }
      // Most tiles end here: every v below its row's lower bound or in the band of its sign.
      uint32_t bits = 0;
      for (int32_t r = 0; r < NR; ++r) {
        const __m256d lo = _mm256_broadcast_sd(&k.lo[g + r]);
        const __m256d aPos = _mm256_broadcast_sd(&k.a[0][g + r]);
        const __m256d aNeg = _mm256_broadcast_sd(&k.a[1][g + r]);
        const __m256d bPos = _mm256_broadcast_sd(&k.b[0][g + r]);
        const __m256d bNeg = _mm256_broadcast_sd(&k.b[1][g + r]);
        for (int32_t v = 0; v < NV; ++v) {
          const __m256d inv = _mm256_loadu_pd(k.inv + col0 + v * 4);
          const __m256d q = _mm256_mul_pd(_mm256_mul_pd(s[r][v], s[r][v]), inv);
          // The bounds of the sum's sign: blendv takes the second where its sign bit is set
          // (a sum of -0 or NaN has v below lo, or belongs to a row whose bounds agree).
          const __m256d a = _mm256_blendv_pd(aPos, aNeg, s[r][v]);
          const __m256d b = _mm256_blendv_pd(bPos, bNeg, s[r][v]);
          const __m256d band =
              _mm256_and_pd(_mm256_cmp_pd(q, a, _CMP_GT_OQ), _mm256_cmp_pd(q, b, _CMP_LT_OQ));
          // NaN passes: a forced column.
          const __m256d m = _mm256_andnot_pd(band, _mm256_cmp_pd(q, lo, _CMP_NLT_UQ));
          bits |= static_cast<uint32_t>(_mm256_movemask_pd(m)) << ((r * NV + v) * 4);
        }
      }
      if (!bits) continue;
      double sums[NR * NV * 4];
      for (int32_t r = 0; r < NR; ++r)
        for (int32_t v = 0; v < NV; ++v) _mm256_storeu_pd(sums + (r * NV + v) * 4, s[r][v]);
      while (bits) {
        const int32_t bit = __builtin_ctz(bits);
        bits &= bits - 1;
        out[n++] = SKernelHit{g + bit / (NV * 4), col0 + bit % (NV * 4), sums[bit]};
      }
    }
  }
  return n;
}

}  // namespace

int32_t PairKernelSse2(const SKernelTile& k, SKernelHit* out) {
  return Sse2Tiles<kTileRows, kTileVectors>(k, out);
}

bool PairKernelAvx2Supported() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

int32_t PairKernelAvx2(const SKernelTile& k, SKernelHit* out) {
  return Avx2Tiles<kTileRows, kTileVectors>(k, out);
}

#else

bool PairKernelSse2Supported() { return false; }
bool PairKernelAvx2Supported() { return false; }
int32_t PairKernelSse2(const SKernelTile& k, SKernelHit* out) { return PairKernelScalar(k, out); }
int32_t PairKernelAvx2(const SKernelTile& k, SKernelHit* out) { return PairKernelScalar(k, out); }

#endif

}  // namespace tdv
