// bench/analysis/LiteralAnalysis.cpp
#include "LiteralAnalysis.h"

#include <cmath>
#include <cstring>

#include "util/BinarySearch.h"
#include "util/Format.h"

namespace literal {

namespace {

// Correlates stocks pairwise over four horizons and checks the outcome against another run.
// ChangePhase has the run build its per-stock records; PairwisePhase takes such records, files
// each significant coefficient in a positive or negative list per horizon, then gathers the pairs
// common to all four horizons. Each list holds at most 100 entries, two halves of 50, and this
// layout links the filing step to the gathering step. SameResult then demands equality in content
// and order.
const CZDSeries* Series(const SStockZDInfo& r, int h) {
  const CZDSeries* s[4] = {&r.pZD1, &r.pZD3, &r.pZD5, &r.pZD10};
  return s[h];
}

int IsSignificant(double r) {
  // 20 samples leave 18 degrees of freedom. The threshold amounts to |r| above about 0.444: 0.44
  // gives t = 2.08 and fails, 0.45 gives 2.14 and passes.
  double t = std::sqrt(18.0) * r / std::sqrt(1 - r * r);
  return std::fabs(t) > 2.101;
}

int CalcRelative(const CZDSeries& x, const CZDSeries& y, double& r) {
  if (x.size() < 21 || y.size() < 21) return 0;
  // The last element is the centre for the first 20, so r is a Pearson coefficient only if that
  // element holds their mean.
  double cx = x[x.size() - 1];
  double cy = y[y.size() - 1];
  double sxy = 0, sxx = 0, syy = 0;
  for (int i = 0; i < 20; i++) {
    double dx = x[i] - cx;
    double dy = y[i] - cy;
    // Keep the summation order: SameResult compares coefficients bit for bit, and another order
    // may round differently.
    sxy = dx * dy + sxy;
    sxx = dx * dx + sxx;
    syy = dy * dy + syy;
  }
  r = 0;
  if (sxx != 0 && syy != 0) r = sxy / std::sqrt(sxx * syy);
  return IsSignificant(r);
}

int CompareRelative(const void* key, const void* entry) {
  const SRelativeInfo* k = static_cast<const SRelativeInfo*>(key);
  const SRelativeInfo* e = static_cast<const SRelativeInfo*>(entry);
  // A larger entry returns 1, so by bsearch's sign convention larger coefficients come first.
  if (e->dRelative > k->dRelative) return 1;
  if (k->dRelative > e->dRelative) return -1;
  return 0;
}

void InsertRelative(const SRelativeInfo& info, CRelativeArray& list) {
  int32_t pos = 0;
  int found = BinarySearch(list.data(), sizeof(SRelativeInfo), static_cast<int32_t>(list.size()),
                           &info, &pos, CompareRelative);
  // An equal coefficient goes in after the match found.
  int32_t q = found ? pos + 1 : pos;
  if (list.size() < 100) {
    // Up to 100 entries nothing is dropped, so both ends of the order fill up.
    list.insert(list.begin() + q, info);
  } else if (q != 50) {
    // A full list loses the entry nearest the middle: with q = 10 the old entry 49 moves to 50 and
    // is erased, with q = 70 the old entry 50 goes. At q = 50 the new entry itself would be
    // erased, hence the skip.
    list.insert(list.begin() + q, info);
    list.erase(list.begin() + 50);
  }
}

void CompareStocks(const SStockZDInfo& a, const SStockZDInfo& b, SResult& out) {
  for (int h = 0; h < 4; h++) {
    double r = 0;
    if (CalcRelative(*Series(a, h), *Series(b, h), r)) {
      SRelativeInfo info = {a.pGoods, b.pGoods, r};
      // A significant r is never zero, so the else side is strictly negative.
      InsertRelative(info, r > 0 ? out.plus[h] : out.minus[h]);
    }
  }
}

void CollectCommonAll(CRelativeArray* l, int positive, CRelativeTypeArray& out) {
  // One list short of 100 entries leaves the halves undefined, so nothing is collected.
  for (int h = 0; h < 4; h++)
    if (l[h].size() != 100) return;
  for (int part = 0; part < 2; part++) {
    int from = part * 50, to = from + 50;
    int type = positive ? (part ? 3 : 1) : (part ? 4 : 2);
    for (int i = from; i < to; i++)
      for (int j = from; j < to; j++) {
        // A pair must sit in the same half at every horizon. Comparing A with A and B with B
        // suffices because PairwisePhase presents each pair in one orientation.
        if (l[1][j].pGoodsA != l[0][i].pGoodsA || l[1][j].pGoodsB != l[0][i].pGoodsB) continue;
        for (int k = from; k < to; k++) {
          if (l[2][k].pGoodsA != l[0][i].pGoodsA || l[2][k].pGoodsB != l[0][i].pGoodsB) continue;
          for (int m = from; m < to; m++) {
            if (l[3][m].pGoodsA != l[0][i].pGoodsA || l[3][m].pGoodsB != l[0][i].pGoodsB) continue;
            out.push_back({l[0][i].pGoodsA, l[0][i].pGoodsB, type});
          }
        }
      }
  }
}

}  // namespace

void ChangePhase(CZivivedRun& run, IZivivedView& view, ICategoryTree* tree) {
  ICategory* category = tree->OpenCategory(kCategoryAShares);
  if (!category) return;
  IGoods** items = nullptr;
  int32_t n0 = category->GetGoodsList(0, &items);
  view.SetProgressRange(0, n0);
  for (int32_t i = 0; i < n0; i++) {
    // Leaves by break, not return, so that the goods list is still freed below.
    if (run.StopRequested()) break;
    view.SetProgressPos(i);
    run.Status() = tdv::Format("涨跌幅%d/%d", i, n0);
    view.ShowStatus(run.Status());
    if (!items[i]) continue;
    IDaySeries* series = items[i]->GetDaySeries(0, -1);
    if (!series) continue;
    run.BuildStockZD(series, items[i], 0);
    series->Release();
  }
  category->FreeGoodsList(items);
}

void PairwisePhase(const std::vector<std::unique_ptr<SStockZDInfo>>& records, IZivivedView& view,
                   const std::atomic<int32_t>& cancel, std::string& status, SResult& out) {
  int32_t n = static_cast<int32_t>(records.size());
  // Multiplied as double because n * n can overflow int32_t: 50000 squared is 2.5 billion, though
  // half of it fits.
  int32_t total = static_cast<int32_t>(static_cast<double>(n) * static_cast<double>(n) / 2);
  view.SetProgressRange(0, total);
  int32_t base = 0;
  for (int32_t i = 0; i < n; i++) {
    if (cancel) break;
    base += n - i;
    // Shows the text left by the previous row; the texts formatted per pair below don't each reach
    // the view.
    view.ShowStatus(status);
    for (int32_t j = i; j < n; j++) {
      view.SetProgressPos(base + j);
      status = tdv::Format("相关性%d/%d", base + j, total);
      if (cancel) break;
      if (j == i) continue;
      CompareStocks(*records[i], *records[j], out);
    }
  }
  // Also runs after a cancel, on whatever the lists hold by then.
  CollectCommonAll(out.plus, 1, out.types);
  CollectCommonAll(out.minus, 0, out.types);
}

bool SameResult(const SResult& a, const CZivivedRun& b, std::string* why) {
  for (int h = 0; h < 4; h++) {
    for (int sign = 0; sign < 2; sign++) {
      const CRelativeArray& x = sign ? a.minus[h] : a.plus[h];
      const CRelativeArray& y = sign ? b.MinusLists()[h] : b.PlusLists()[h];
      if (x.size() != y.size()) {
        *why = tdv::Format("list %d/%d: %d entries against %d", h, sign, static_cast<int>(x.size()),
                           static_cast<int>(y.size()));
        return false;
      }
      for (size_t i = 0; i < x.size(); i++) {
        // memcmp makes the test exact to the bit: 0.0 and -0.0 count as different.
        if (x[i].pGoodsA != y[i].pGoodsA || x[i].pGoodsB != y[i].pGoodsB ||
            std::memcmp(&x[i].dRelative, &y[i].dRelative, sizeof(double)) != 0) {
          *why = tdv::Format("list %d/%d differs at %d", h, sign, static_cast<int>(i));
          return false;
        }
      }
    }
  }
  if (a.types.size() != b.Combined().size()) {
    *why = "combined lists differ in length";
    return false;
  }
  for (size_t k = 0; k < a.types.size(); k++) {
    if (a.types[k].pGoodsA != b.Combined()[k].pGoodsA ||
        a.types[k].pGoodsB != b.Combined()[k].pGoodsB ||
        a.types[k].nType != b.Combined()[k].nType) {
      *why = "combined lists differ";
      return false;
    }
  }
  return true;
}

}  // namespace literal
