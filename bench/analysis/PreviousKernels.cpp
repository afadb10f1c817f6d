// bench/analysis/PreviousKernels.cpp
// The kernels as they stood before the register tiles, kept as the yardstick of the kernel
// benchmark: a broadcast of each row's term per step, the full filter on every tile. The
// 64-bit Windows and the 32-bit builds had no AVX2 form.
#include "PreviousKernels.h"

#include <string.h>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// Finds, for four rows against a range of columns, the pairs whose 20-term dot product passes a
// filter, and writes each as a hit with its sum. Both kernels accumulate the sums, square and
// scale them, test them against the row's bounds, gather the passing lanes as bits and unpack the
// bits into hits. The order of hits differs: the SSE2 form finishes four columns at a time, the
// AVX2 form eight. Neither checks the room in out, which may need 32 hits per step of pb.
#define TDV_X86 1
#include <immintrin.h>
#endif
#if defined(TDV_X86) && defined(__x86_64__) && !defined(_WIN32)
#define TDV_AVX2 1
#endif

namespace before {

namespace {

const int32_t kTerms = 20;
const int32_t kBlock = 4 * kTerms;  // doubles in one block of four columns

#if defined(TDV_X86)

int32_t PreviousKernelSse2(const tdv::SKernelTile& k, tdv::SKernelHit* out) {
  int32_t n = 0;
  // pb counts groups of eight columns and cb blocks of four, so pb = 3 covers cb 6 and 7, whose
  // col0 are 24 and 28.
  const int32_t cb0 = k.pb0 * 2, cb1 = k.pb1 * 2;
  for (int32_t cb = cb0; cb < cb1; ++cb) {
    const double* c = k.cols + static_cast<size_t>(cb) * kBlock;
    __m128d s[4][2];
    for (int32_t r = 0; r < 4; ++r) s[r][0] = s[r][1] = _mm_setzero_pd();
    for (int32_t t = 0; t < kTerms; ++t) {
      const __m128d b0 = _mm_loadu_pd(c + t * 4);
      const __m128d b1 = _mm_loadu_pd(c + t * 4 + 2);
      for (int32_t r = 0; r < 4; ++r) {
        const __m128d a = _mm_set1_pd(k.rows[r][t * 4]);
        s[r][0] = _mm_add_pd(_mm_mul_pd(a, b0), s[r][0]);
        s[r][1] = _mm_add_pd(_mm_mul_pd(a, b1), s[r][1]);
      }
    }
    const int32_t col0 = cb * 4;
    const __m128d inv0 = _mm_loadu_pd(k.inv + col0), inv1 = _mm_loadu_pd(k.inv + col0 + 2);
    __m128d f0, f1;
    // The force masks are copied as raw bits; only the top bit of each lane counts, as movemask
    // reads nothing else.
    memcpy(&f0, k.force + col0, sizeof f0);
    memcpy(&f1, k.force + col0 + 2, sizeof f1);
    int bits = 0;
    const __m128d zero = _mm_setzero_pd();
    for (int32_t r = 0; r < 4; ++r) {
      const __m128d lo = _mm_set1_pd(k.lo[r]);
      const __m128d aPos = _mm_set1_pd(k.a[0][r]), bPos = _mm_set1_pd(k.b[0][r]);
      const __m128d aNeg = _mm_set1_pd(k.a[1][r]), bNeg = _mm_set1_pd(k.b[1][r]);
      __m128d rf;
      const uint64_t rfv[2] = {k.rowForce[r], k.rowForce[r]};
      memcpy(&rf, rfv, sizeof rf);
      for (int32_t h = 0; h < 2; ++h) {
        // Comparing the scaled square spares a square root but loses the sign, so the bounds a and
        // b are picked below by the sign of the sum. SSE2 has no blend, hence the and/andnot
        // pairs.
        const __m128d v = _mm_mul_pd(_mm_mul_pd(s[r][h], s[r][h]), h ? inv1 : inv0);
        const __m128d neg = _mm_cmplt_pd(s[r][h], zero);
        const __m128d a = _mm_or_pd(_mm_and_pd(neg, aNeg), _mm_andnot_pd(neg, aPos));
        const __m128d b = _mm_or_pd(_mm_and_pd(neg, bNeg), _mm_andnot_pd(neg, bPos));
        // A lane passes when v >= lo and v is not strictly between a and b. With lo = 1, a = 2, b
        // = 3, v = 2.5 is dropped while 2 and 3 stay. A force mask overrides the test; a NaN
        // passes only that way.
        const __m128d band = _mm_and_pd(_mm_cmpgt_pd(v, a), _mm_cmplt_pd(v, b));
        __m128d m = _mm_andnot_pd(band, _mm_cmpge_pd(v, lo));
        m = _mm_or_pd(_mm_or_pd(m, h ? f1 : f0), rf);
        bits |= _mm_movemask_pd(m) << (r * 4 + h * 2);
      }
    }
    // Lowest bit first. Bit 11 is r = 2, lane = 3: the sum is the second double of s[2][1] and the
    // column is col0 + 3.
    while (bits) {
      const int bit = __builtin_ctz(bits);
      bits &= bits - 1;
      const int32_t r = bit / 4, lane = bit % 4;
      double sums[2];
      _mm_storeu_pd(sums, s[r][lane / 2]);
      out[n++] = tdv::SKernelHit{r, col0 + lane, sums[lane % 2]};
    }
  }
  return n;
}

#endif

#if defined(TDV_AVX2)

// The target attribute lets this one function use AVX2 in a build without that flag, so it may
// only run on a processor that has it; Avx2Kernel asks before handing it out.
__attribute__((target("avx2"))) int32_t PreviousKernelAvx2(const tdv::SKernelTile& k,
                                                           tdv::SKernelHit* out) {
  int32_t n = 0;
  const double* r0 = k.rows[0];
  const double* r1 = k.rows[1];
  const double* r2 = k.rows[2];
  const double* r3 = k.rows[3];
  for (int32_t pb = k.pb0; pb < k.pb1; ++pb) {
    const double* c0 = k.cols + static_cast<size_t>(pb) * 2 * kBlock;
    const double* c1 = c0 + kBlock;
    __m256d s00 = _mm256_setzero_pd(), s01 = s00, s10 = s00, s11 = s00;
    __m256d s20 = s00, s21 = s00, s30 = s00, s31 = s00;
    for (int32_t t = 0; t < kTerms; ++t) {
      const __m256d b0 = _mm256_loadu_pd(c0 + t * 4);
      const __m256d b1 = _mm256_loadu_pd(c1 + t * 4);
      __m256d a = _mm256_broadcast_sd(r0 + t * 4);
      s00 = _mm256_add_pd(_mm256_mul_pd(a, b0), s00);
      s01 = _mm256_add_pd(_mm256_mul_pd(a, b1), s01);
      a = _mm256_broadcast_sd(r1 + t * 4);
      s10 = _mm256_add_pd(_mm256_mul_pd(a, b0), s10);
      s11 = _mm256_add_pd(_mm256_mul_pd(a, b1), s11);
      a = _mm256_broadcast_sd(r2 + t * 4);
      s20 = _mm256_add_pd(_mm256_mul_pd(a, b0), s20);
      s21 = _mm256_add_pd(_mm256_mul_pd(a, b1), s21);
      a = _mm256_broadcast_sd(r3 + t * 4);
      s30 = _mm256_add_pd(_mm256_mul_pd(a, b0), s30);
      s31 = _mm256_add_pd(_mm256_mul_pd(a, b1), s31);
    }
    const int32_t col0 = pb * 8;
    const __m256d inv0 = _mm256_loadu_pd(k.inv + col0);
    const __m256d inv1 = _mm256_loadu_pd(k.inv + col0 + 4);
    const __m256d f0 =
        _mm256_castsi256_pd(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(k.force + col0)));
    const __m256d f1 = _mm256_castsi256_pd(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(k.force + col0 + 4)));
    const __m256d sums[8] = {s00, s01, s10, s11, s20, s21, s30, s31};
    uint32_t bits = 0;
    for (int32_t q = 0; q < 8; ++q) {
      const int32_t r = q / 2;
      const __m256d s = sums[q];
      const __m256d v = _mm256_mul_pd(_mm256_mul_pd(s, s), (q & 1) ? inv1 : inv0);
      // The bounds of the lane's sign: blendv takes the second where the sign bit of s is set.
      const __m256d a = _mm256_blendv_pd(_mm256_set1_pd(k.a[0][r]), _mm256_set1_pd(k.a[1][r]), s);
      const __m256d b = _mm256_blendv_pd(_mm256_set1_pd(k.b[0][r]), _mm256_set1_pd(k.b[1][r]), s);
      const __m256d band =
          _mm256_and_pd(_mm256_cmp_pd(v, a, _CMP_GT_OQ), _mm256_cmp_pd(v, b, _CMP_LT_OQ));
      __m256d m = _mm256_andnot_pd(band, _mm256_cmp_pd(v, _mm256_set1_pd(k.lo[r]), _CMP_GE_OQ));
      m = _mm256_or_pd(m, (q & 1) ? f1 : f0);
      // The cast matters at q = 7, where the mask lands in bits 28 to 31 and could overflow a
      // signed int.
      bits |= static_cast<uint32_t>(_mm256_movemask_pd(m)) << (q * 4);
    }
    // A forced row sets all eight of its column bits, whatever the filter said.
    if (k.rowForce[0] | k.rowForce[1] | k.rowForce[2] | k.rowForce[3]) {
      for (int32_t r = 0; r < 4; ++r)
        if (k.rowForce[r]) bits |= 0xFFu << (r * 8);
    }
    if (!bits) continue;
    double lanes[32];
    // Stored in q order, the sums line up with the bits: bit 22 is row 2, column col0 + 6, and
    // lanes[22] is lane 2 of sums[5].
    for (int32_t q = 0; q < 8; ++q) _mm256_storeu_pd(lanes + q * 4, sums[q]);
    while (bits) {
      const int32_t bit = __builtin_ctz(bits);
      bits &= bits - 1;
      // bit = row * 8 + half * 4 + lane
      out[n++] = tdv::SKernelHit{bit / 8, col0 + (bit % 8), lanes[bit]};
    }
  }
  return n;
}

#endif

}  // namespace

tdv::PFN_PairKernel Sse2Kernel() {
#if defined(TDV_X86)
  return PreviousKernelSse2;
#else
  return nullptr;
#endif
}

tdv::PFN_PairKernel Avx2Kernel() {
#if defined(TDV_AVX2)
  return __builtin_cpu_supports("avx2") ? PreviousKernelAvx2 : nullptr;
#else
  return nullptr;
#endif
}

}  // namespace before
