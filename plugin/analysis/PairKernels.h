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
  // The AVX2 kernel's single-precision screen. Every series divided by the square root of its
  // sum of squares and rounded to float has unit length, so the float sums of a row with its
  // columns come within 1.4e-6 of each pair's r (twenty terms, each rounded twice, summed with
  // nineteen rounded adds: a bound of 1.32e-6 whatever the data). A row's run of columns whose
  // float sums all lie outside the screen's bounds, widened by far more than that, holds no pair
  // the filter above keeps; every other run is computed again in double, as the scalar kernel
  // computes it, and filtered exactly.
  const float* unitRows[4];    // term t at unitRows[r][8 t]
  const float* unitCols;       // as cols; 32-byte aligned
  const int32_t* exactBefore;  // per block, the blocks before it holding a column that always
                               // takes the exact path (its force); read at pb0 .. pb1
  float screen[4][4];          // per row: r >= [0], or r <= -[1], or ||r| - [2]| <= [3]
  uint32_t screenOff[4];       // nonzero: every pair of the row computed in double
};

// The screen of each row from lo, a, b, rowForce and the rows' sums of squares.
void PrepareScreen(SKernelTile& tile, const double sxx[4]);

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
