// plugin/analysis/Correlation.cpp
// Correlation of two change records per horizon, the eight ranked lists and the combined list.
#include <algorithm>

#include "analysis/Relative.h"
#include "analysis/ZivivedRun.h"
#include "util/BinarySearch.h"

namespace {

// Compares by object address and in order: (A, B) and (B, A) count as different pairs, so the
// lists must have been filled with the two stocks in the same order.
bool SamePair(const SRelativeInfo& x, const SRelativeInfo& y) {
  return x.pGoodsA == y.pGoodsA && x.pGoodsB == y.pGoodsB;
}

// Appends {A, B, type} for every entry of l1[b1, e1) that also stands in l2, l3 and l4 within
// their ranges. Each search descends only on a match and never stops at the first one.
void MatchRanges(const CRelativeArray& l1, size_t b1, size_t e1, const CRelativeArray& l2,
                 size_t b2, size_t e2, const CRelativeArray& l3, size_t b3, size_t e3,
                 const CRelativeArray& l4, size_t b4, size_t e4, int32_t type,
                 CRelativeTypeArray& out) {
  // The first list sets the output order. A pair standing twice in one of the other ranges is
  // written twice.
  for (size_t i = b1; i < e1; ++i) {
    const SRelativeInfo& a = l1[i];
    for (size_t j = b2; j < e2; ++j) {
      if (!SamePair(a, l2[j])) continue;
      for (size_t k = b3; k < e3; ++k) {
        if (!SamePair(a, l3[k])) continue;
        for (size_t l = b4; l < e4; ++l) {
          if (!SamePair(a, l4[l])) continue;
          out.push_back(SRelativeType{a.pGoodsA, a.pGoodsB, type});
        }
      }
    }
  }
}

}  // namespace

// Files the pair under each horizon on its own: it may enter one horizon's list and miss
// another's. The first argument becomes pGoodsA.
void CZivivedRun::CompareStocks(const SStockZDInfo& a, const SStockZDInfo& b) {
  for (int32_t h = 0; h < kHorizonCount; ++h) {
    double r = 0;
    if (!CalcRelative(HorizonSeries(a, h), HorizonSeries(b, h), &r)) continue;
    const SRelativeInfo info = {a.pGoods, b.pGoods, r};
    // A coefficient of 0 never passes the significance test, so the minus lists receive no zeros.
    InsertRelative(info, r > 0 ? m_arrPlusRelative[h] : m_arrMinusRelative[h]);
  }
}

int32_t CZivivedRun::CalcRelative(const CZDSeries* x, const CZDSeries* y, double* r) {
  *r = 0;
  // The extra element is the stored mean. The 10-bar series is the tightest case: 30 closes give
  // 20 changes, 21 values with the mean, just enough for 20 terms.
  if (!x || !y || x->size() < tdv::kTermCount + 1 || y->size() < tdv::kTermCount + 1) return 0;
  // This mean spans more than the terms summed below: the 1-bar series has 29 changes, its mean
  // covers 28 of them, and the loop takes the newest 20.
  const double cx = x->back();
  const double cy = y->back();
  double sxy = 0, sxx = 0, syy = 0;
  for (int32_t i = 0; i < tdv::kTermCount; ++i) {
    const double dx = (*x)[i] - cx;
    const double dy = (*y)[i] - cy;
    sxy = dx * dy + sxy;
    sxx = dx * dx + sxx;
    syy = dy * dy + syy;
  }
  *r = tdv::RelativeFromSums(sxy, sxx, syy);
  return IsSignificant(*r);
}

int32_t CZivivedRun::IsSignificant(double r) { return tdv::RelativeIsSignificant(r); }

// Returns 1 when the entry is larger, which sends the key further back: the lists run from the
// largest coefficient down to the smallest.
int CZivivedRun::CompareRelative(const void* key, const void* entry) {
  const double k = static_cast<const SRelativeInfo*>(key)->dRelative;
  const double e = static_cast<const SRelativeInfo*>(entry)->dRelative;
  if (e > k) return 1;
  if (k > e) return -1;
  return 0;
}

void CZivivedRun::InsertRelative(const SRelativeInfo& info, CRelativeArray& list) {
  const int32_t count = static_cast<int32_t>(list.size());
  // A full list drops whatever lies strictly between its halves; no search needed for that.
  if (count == kRelativeListMax && info.dRelative < list[kRelativeListHalf - 1].dRelative &&
      info.dRelative > list[kRelativeListHalf].dRelative)
    return;
  int32_t pos = 0;
  const bool found =
      BinarySearchT(list.data(), sizeof(SRelativeInfo), count, &info, &pos,
                    [](const void* key, const void* entry) { return CompareRelative(key, entry); });
  // On a tie the new entry goes right behind the equal one that was found.
  const int32_t q = found ? pos + 1 : pos;
  if (count < kRelativeListMax) {
    list.insert(list.begin() + q, info);
    return;
  }
  // Inserted here, the new entry would itself be the one removed.
  if (q == kRelativeListHalf) return;
  // The insertion at q and the removal of entry 50 that follows it, in one move: only the
  // entries between the two shift by one.
  if (q < kRelativeListHalf) {
    // With q = 3, entries 3 to 48 move to 4 to 49 and the old entry 49 is lost.
    std::move_backward(list.begin() + q, list.begin() + (kRelativeListHalf - 1),
                       list.begin() + kRelativeListHalf);
    list[static_cast<size_t>(q)] = info;
  } else {
    // With q = 53, entries 51 and 52 move to 50 and 51, the old entry 50 is lost, and the new one
    // lands at 52, hence q - 1.
    std::move(list.begin() + (kRelativeListHalf + 1), list.begin() + q,
              list.begin() + kRelativeListHalf);
    list[static_cast<size_t>(q) - 1] = info;
  }
}

void CZivivedRun::CollectCommonAll(const CRelativeArray& list1, const CRelativeArray& list2,
                                   const CRelativeArray& list3, const CRelativeArray& list4,
                                   int32_t positive, CRelativeTypeArray& out) {
  const size_t full = kRelativeListMax, half = kRelativeListHalf;
  // One list short of full yields nothing at all; out keeps what it held.
  if (list1.size() != full || list2.size() != full || list3.size() != full || list4.size() != full)
    return;
  MatchRanges(list1, 0, half, list2, 0, half, list3, 0, half, list4, 0, half, positive ? 1 : 2,
              out);
  // In descending order the second half holds the weakest positive coefficients, but the strongest
  // negative ones.
  MatchRanges(list1, half, full, list2, half, full, list3, half, full, list4, half, full,
              positive ? 3 : 4, out);
}

void CZivivedRun::ExtractTopLow(CRelativeArray& top, CRelativeArray& low,
                                const CRelativeArray& list) {
  top.clear();
  low.clear();
  const size_t n = list.size();
  if (n >= static_cast<size_t>(kSinglePartSize)) {
    top.assign(list.begin(), list.begin() + kSinglePartSize);
    low.assign(list.end() - kSinglePartSize, list.end());
  } else {
    // A list shorter than one part serves as both ends, so a pair common to four such lists is
    // reported under both types.
    top = list;
    low = list;
  }
}

void CZivivedRun::MatchCommon(const CRelativeArray& list1, const CRelativeArray& list2,
                              const CRelativeArray& list3, const CRelativeArray& list4,
                              int32_t type, CRelativeTypeArray& out) {
  MatchRanges(list1, 0, list1.size(), list2, 0, list2.size(), list3, 0, list3.size(), list4, 0,
              list4.size(), type, out);
}

void CZivivedRun::CollectCommonSingle(const CHorizonLists& plus, const CHorizonLists& minus,
                                      CRelativeTypeArray& out) {
  CRelativeArray top[kHorizonCount], low[kHorizonCount];
  for (int32_t h = 0; h < kHorizonCount; ++h) ExtractTopLow(top[h], low[h], plus[h]);
  MatchCommon(top[0], top[1], top[2], top[3], 1, out);
  MatchCommon(low[0], low[1], low[2], low[3], 3, out);
  // ExtractTopLow replaces the contents, so the plus matches must be written out before the arrays
  // are reused here.
  for (int32_t h = 0; h < kHorizonCount; ++h) ExtractTopLow(top[h], low[h], minus[h]);
  MatchCommon(top[0], top[1], top[2], top[3], 2, out);
  MatchCommon(low[0], low[1], low[2], low[3], 4, out);
}
