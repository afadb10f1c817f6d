// plugin/analysis/PairKernels.h
// The inner loops of the pairwise engine: sums of products of four rows with a run of columns,
// each accumulated term by term in the order t = 0..19 (a separate multiply, then an add,
// starting from 0), and a conservative filter that keeps every pair the exact test might
// accept. Internal to the engine.
#pragma once

#include <stdint.h>

namespace tdv {

struct SKernelTile {
  const double* rows[4];  // centred changes of four rows, term t at rows[r][8 t] (a missing
                          // row repeats one)
  const double* bcast;    // the same terms, each in four lanes: bcast[(t * 4 + r) * 4 + lane];
                          // 16-byte aligned
  double lo[4];           // keep v >= lo (-inf for a row that always takes the exact path) ...
  double a[2][4];         // ... unless a < v < b, where v = sxy^2 / syy (all scaled by sxx_i),
  double b[2][4];         // with the bounds of the sign of sxy: [0] positive, [1] negative
  uint64_t rowForce[4];   // all ones: every pair of the row takes the exact path
  const double* cols;     // columns in blocks of eight: (block * 20 + t) * 8 + lane; 64-byte
                          // aligned
  const double* inv;      // 1 / syy per column, 0 outside the safe range; NaN for a column
                          // that always takes the exact path
  const uint64_t* force;  // all ones per column that always takes the exact path
  int32_t pb0, pb1;       // column blocks [pb0, pb1): columns [8 pb0, 8 pb1)
};

struct SKernelHit {
  int32_t row;  // 0..3
  int32_t col;  // column index
  double sxy;
};

// Each returns the number of hits written, in ascending column order for each row; out holds
// at least 32 * (pb1 - pb0). All forms report the same hits with the same sums.
typedef int32_t (*PFN_PairKernel)(const SKernelTile& tile, SKernelHit* out);
int32_t PairKernelScalar(const SKernelTile& tile, SKernelHit* out);
int32_t PairKernelSse2(const SKernelTile& tile, SKernelHit* out);    // x86 only
int32_t PairKernelAvx2(const SKernelTile& tile, SKernelHit* out);    // x86 with AVX2 only
int32_t PairKernelAvx512(const SKernelTile& tile, SKernelHit* out);  // x86 with AVX-512F only
bool PairKernelSse2Supported();
// The processor has the instructions and the system keeps their registers (XCR0).
bool PairKernelAvx2Supported();
bool PairKernelAvx512Supported();

}  // namespace tdv
