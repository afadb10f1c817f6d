// bench/analysis/LiteralAnalysis.h
// The straightforward form of the comparison, kept as the yardstick: every pair through the
// three-sum loop, the square root and the t test, a status text formatted and a progress
// position set for every pair, each coefficient filed with the generic search.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "analysis/ZivivedRun.h"

namespace literal {

struct SResult {
  CRelativeArray plus[kHorizonCount];
  CRelativeArray minus[kHorizonCount];
  CRelativeTypeArray types;
};

// The change phase: every goods of the category, a status text and a position per goods.
void ChangePhase(CZivivedRun& run, IZivivedView& view, ICategoryTree* tree);

// The all-pairs phase and the combined list over the records.
void PairwisePhase(const std::vector<std::unique_ptr<SStockZDInfo>>& records, IZivivedView& view,
                   const std::atomic<int32_t>& cancel, std::string& status, SResult& out);

bool SameResult(const SResult& a, const CZivivedRun& b, std::string* why);

}  // namespace literal
