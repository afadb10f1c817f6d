// host/report/PairShape.cpp
#include "report/PairShape.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "analysis/Relative.h"

namespace tessel {

namespace {

constexpr int32_t kTerms = tdv::kTermCount;

// One horizon's centred changes, term-major (terms[t * n + j]), and each record's sum of squares,
// in CalcRelative's order.
struct Centred {
  int32_t n = 0;
  std::vector<double> terms;
  std::vector<double> squares;
};

void Centre(const std::vector<std::unique_ptr<SStockZDInfo>>& records, int32_t h, Centred& c) {
  c.n = static_cast<int32_t>(records.size());
  c.terms.assign(static_cast<size_t>(c.n) * kTerms, 0);
  c.squares.assign(c.n, 0);
  for (int32_t j = 0; j < c.n; ++j) {
    const CZDSeries& x = *HorizonSeries(*records[j], h);
    const double cx = x.back();
    double sxx = 0;
    for (int32_t t = 0; t < kTerms; ++t) {
      const double dx = x[t] - cx;
      c.terms[static_cast<size_t>(t) * c.n + j] = dx;
      sxx = dx * dx + sxx;
    }
    c.squares[j] = sxx;
  }
}

void Count(double r, bool flat, HorizonShape& s) {
  ++s.tested;
  if (flat) {
    ++s.flat;
    return;
  }
  if (std::isnan(r)) {
    ++s.undefined;
    return;
  }
  // Far from the threshold the test's answer is plain; near it, the module's own test decides.
  const double a = std::fabs(r);
  const bool passed = a > 0.445 || (a > 0.443 && tdv::RelativeIsSignificant(r));
  if (passed) ++(r > 0 ? s.passedPlus : s.passedMinus);
  if (std::isfinite(r)) ++s.bins[ShapeBin(r)];
}

void Add(HorizonShape& into, const HorizonShape& from) {
  into.tested += from.tested;
  into.passedPlus += from.passedPlus;
  into.passedMinus += from.passedMinus;
  into.flat += from.flat;
  into.undefined += from.undefined;
  for (int b = 0; b < kShapeBins; ++b) into.bins[b] += from.bins[b];
}

// Rows [row, row + 1) against every later column: the sums of products term by term, each
// column's sum in CalcRelative's order (dx * dy + sum, from t = 0).
void Row(const Centred& c, int32_t i, std::vector<double>& sums, HorizonShape& s) {
  const int32_t n = c.n;
  std::fill(sums.begin() + i + 1, sums.begin() + n, 0.0);
  for (int32_t t = 0; t < kTerms; ++t) {
    const double* column = c.terms.data() + static_cast<size_t>(t) * n;
    const double dx = column[i];
    double* sum = sums.data();
    for (int32_t j = i + 1; j < n; ++j) sum[j] = dx * column[j] + sum[j];
  }
  const double sxx = c.squares[i];
  for (int32_t j = i + 1; j < n; ++j) {
    const double syy = c.squares[j];
    Count(tdv::RelativeFromSums(sums[j], sxx, syy), sxx == 0 || syy == 0, s);
  }
}

}  // namespace

int ShapeBin(double r) {
  const int b = static_cast<int>(std::floor((r + 1) * (kShapeBins / 2.0)));
  return std::clamp(b, 0, kShapeBins - 1);
}

void ShapeOfAllPairs(const std::vector<std::unique_ptr<SStockZDInfo>>& records,
                     HorizonShape shape[kHorizonCount], int threads) {
  if (threads <= 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  for (int32_t h = 0; h < kHorizonCount; ++h) {
    shape[h] = HorizonShape();
    Centred c;
    Centre(records, h, c);
    if (c.n < 2) continue;
    // Rows are taken one at a time: the first rows are the longest.
    std::atomic<int32_t> next{0};
    std::vector<HorizonShape> parts(threads);
    auto work = [&](int part) {
      std::vector<double> sums(c.n);
      for (int32_t i = next++; i < c.n - 1; i = next++) Row(c, i, sums, parts[part]);
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads && t < c.n; ++t) {
      try {
        helpers.emplace_back(work, t);
      } catch (const std::exception&) {
        break;  // the ones started and this thread do the rest
      }
    }
    work(0);
    for (std::thread& t : helpers) t.join();
    for (const HorizonShape& p : parts) Add(shape[h], p);
  }
}

void ShapeOfOneStock(const SStockZDInfo& chosen,
                     const std::vector<std::unique_ptr<SStockZDInfo>>& records,
                     HorizonShape shape[kHorizonCount]) {
  for (int32_t h = 0; h < kHorizonCount; ++h) {
    shape[h] = HorizonShape();
    for (const auto& record : records) {
      if (record->pGoods == chosen.pGoods) continue;
      double r = 0;
      CZivivedRun::CalcRelative(HorizonSeries(chosen, h), HorizonSeries(*record, h), &r);
      // CalcRelative gives 0 for a series without variation; tell those apart as Row does.
      const CZDSeries& x = *HorizonSeries(chosen, h);
      const CZDSeries& y = *HorizonSeries(*record, h);
      double sxx = 0, syy = 0;
      for (int32_t t = 0; t < kTerms; ++t) {
        const double dx = x[t] - x.back(), dy = y[t] - y.back();
        sxx = dx * dx + sxx;
        syy = dy * dy + syy;
      }
      Count(r, sxx == 0 || syy == 0, shape[h]);
    }
  }
}

double SignificanceThreshold() {
  double lo = 0.4, hi = 0.5;  // lo fails, hi passes
  for (int i = 0; i < 200 && std::nextafter(lo, hi) < hi; ++i) {
    const double mid = lo + (hi - lo) / 2;
    (tdv::RelativeIsSignificant(mid) ? hi : lo) = mid;
  }
  return hi;
}

}  // namespace tessel
