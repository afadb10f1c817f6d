// plugin/analysis/Relative.h
// The coefficient of a pair from its three sums, and the test it must pass. Shared by the
// pair-by-pair comparison and the pairwise engine, so both round exactly alike.
#pragma once

#include <stdint.h>

#include <cmath>

namespace tdv {

// The most recent changes of each series that take part in a coefficient.
enum { kTermCount = 20 };

// r = sxy / sqrt(sxx * syy), or 0 when either series does not vary.
inline double RelativeFromSums(double sxy, double sxx, double syy) {
  double r = 0;
  if (sxx != 0 && syy != 0) r = sxy / std::sqrt(sxx * syy);
  return r;
}

// Student's t over kTermCount (20) samples, 18 degrees of freedom, two-sided 5 %: |t| > 2.101.
inline int32_t RelativeIsSignificant(double r) {
  const double t = std::sqrt(18.0) * r / std::sqrt(1 - r * r);
  return std::fabs(t) > 2.101 ? 1 : 0;
}

}  // namespace tdv
