// host/report/PairShape.h
// The shape of one run's pairwise phase: per horizon, how many pairs were tested, how many
// passed the test of each sign, and a histogram of every coefficient. Every coefficient is the
// module's own (the same operations in the same order as CZivivedRun::CalcRelative), so the
// counts agree with the ranked lists; only the sums over pairs, which are integers, are split
// among threads.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/ZivivedRun.h"

namespace tessel {

constexpr int kShapeBins = 40;  // of width 0.05 over [-1, 1]

struct HorizonShape {
  uint64_t tested = 0;             // pairs whose coefficient was computed
  uint64_t passedPlus = 0;         // significant, r > 0
  uint64_t passedMinus = 0;        // significant, r < 0
  uint64_t flat = 0;               // one series without variation: r is 0 by definition
  uint64_t undefined = 0;          // r is not a number (a close of 0 among the 30)
  uint64_t bins[kShapeBins] = {};  // finite r of the other pairs; r = 1 in the last bin
};

// The bin of a finite coefficient in [-1, 1].
int ShapeBin(double r);

// The all-stocks scope: every pair of records (i < j). threads 0: one per processor.
void ShapeOfAllPairs(const std::vector<std::unique_ptr<SStockZDInfo>>& records,
                     HorizonShape shape[kHorizonCount], int threads = 0);

// The single-stock scope: chosen against every record of another stock.
void ShapeOfOneStock(const SStockZDInfo& chosen,
                     const std::vector<std::unique_ptr<SStockZDInfo>>& records,
                     HorizonShape shape[kHorizonCount]);

// The smallest |r| that passes the module's test (about 0.44378).
double SignificanceThreshold();

}  // namespace tessel
