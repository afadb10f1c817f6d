// bench/analysis/PreviousKernels.h
// The pairwise kernels before the register tiles, for comparison (null where a build had none).
#pragma once

#include "analysis/PairKernels.h"

namespace before {

// The SSE2 kernel (x86) and the AVX2 kernel (64-bit Linux with AVX2); null when absent.
tdv::PFN_PairKernel Sse2Kernel();
tdv::PFN_PairKernel Avx2Kernel();

}  // namespace before
