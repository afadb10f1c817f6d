// tests/analysis/CorrelationTest.cpp: the coefficient and its test, filing into the ranked
// lists, and the combined list of both scopes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>

#include "FakeHost.h"

namespace {

// Distinct goods identities; the lists never look inside them.
IGoods* G(int k) { return reinterpret_cast<IGoods*>(static_cast<uintptr_t>(0x1000 + 16 * k)); }

CZDSeries Series21(const CZDSeries& first20, double mean) {
  CZDSeries v = first20;
  v.push_back(mean);
  return v;
}

TEST(CalcRelative, IdenticalSeriesGiveExactlyOne) {
  CZDSeries x;
  for (int i = 0; i < 20; ++i) x.push_back(std::sin(i * 0.7) * 3.1 + 0.25 * i);
  const CZDSeries a = Series21(x, 0.3), b = Series21(x, 0.3);
  double r = 0;
  EXPECT_EQ(CZivivedRun::CalcRelative(&a, &b, &r), 1);
  EXPECT_EQ(r, 1.0);
  // Mirror image: -1, significant as well.
  CZDSeries neg;
  for (double v : x) neg.push_back(-v);
  const CZDSeries c = Series21(neg, -0.3);
  EXPECT_EQ(CZivivedRun::CalcRelative(&a, &c, &r), 1);
  EXPECT_EQ(r, -1.0);
}

TEST(CalcRelative, CentredOnTheStoredMeanOverTwentyTerms) {
  // Only the first 20 values count, centred on the last value of the whole series.
  CZDSeries x = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  CZDSeries y = {2, 1, 4, 3, 6, 5, 8, 7, 10, 9, 2, 1, 4, 3, 6, 5, 8, 7, 10, 9};
  CZDSeries xs = x, ys = y;
  for (int k = 0; k < 7; ++k) xs.push_back(1000);  // ignored values
  for (int k = 0; k < 7; ++k) ys.push_back(-1000);
  xs.push_back(4.0);
  ys.push_back(6.5);
  double sxy = 0, sxx = 0, syy = 0;
  for (int i = 0; i < 20; ++i) {
    const double dx = x[i] - 4.0, dy = y[i] - 6.5;
    sxy = dx * dy + sxy;
    sxx = dx * dx + sxx;
    syy = dy * dy + syy;
  }
  double r = 0;
  CZivivedRun::CalcRelative(&xs, &ys, &r);
  EXPECT_EQ(r, sxy / std::sqrt(sxx * syy));
}

TEST(CalcRelative, NoVariationOrTooShortIsNotSignificant) {
  CZDSeries flat(20, 2.5);
  const CZDSeries a = Series21(flat, 2.5);  // every term equals the stored mean
  CZDSeries x;
  for (int i = 0; i < 20; ++i) x.push_back(i);
  const CZDSeries b = Series21(x, 9.5);
  double r = 7;
  EXPECT_EQ(CZivivedRun::CalcRelative(&a, &b, &r), 0);
  EXPECT_EQ(r, 0.0);
  EXPECT_EQ(CZivivedRun::CalcRelative(&b, &a, &r), 0);
  EXPECT_EQ(r, 0.0);
  const CZDSeries shortSeries(x.begin(), x.end());  // 20 values, no mean
  EXPECT_EQ(CZivivedRun::CalcRelative(&shortSeries, &b, &r), 0);
  EXPECT_EQ(CZivivedRun::CalcRelative(&b, &shortSeries, &r), 0);
}

TEST(IsSignificant, Threshold) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double r;
    int32_t significant;
  } cases[] = {{0.443, 0}, {0.444, 1}, {-0.443, 0}, {-0.444, 1}, {0.4437, 0}, {0.4438, 1},
               {1.0, 1},   {-1.0, 1},  {0.0, 0},    {0.99, 1},   {nan, 0}};
  for (const Case& c : cases) EXPECT_EQ(CZivivedRun::IsSignificant(c.r), c.significant) << c.r;
}

CRelativeArray List(const CZDSeries& values, int firstId = 0) {
  CRelativeArray list;
  for (size_t i = 0; i < values.size(); ++i)
    list.push_back(SRelativeInfo{G(firstId + static_cast<int>(i)), G(999), values[i]});
  return list;
}

TEST(InsertRelative, TieGoesDirectlyAfterTheEntryTheSearchMeets) {
  CRelativeArray list = List({0.9, 0.8, 0.8, 0.8, 0.5});
  CZivivedRun::InsertRelative(SRelativeInfo{G(50), G(999), 0.8}, list);
  ASSERT_EQ(list.size(), 6u);
  const IGoods* order[] = {G(0), G(1), G(2), G(50), G(3), G(4)};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(list[i].pGoodsA, order[i]) << i;
}

// A full list: 50 values from 0.99 down and 50 from 0.5 down, steps of 1/256.
CRelativeArray FullList() {
  CZDSeries v;
  for (int i = 0; i < 50; ++i) v.push_back(0.99 - i / 256.0);
  for (int i = 0; i < 50; ++i) v.push_back(0.5 - i / 256.0);
  return List(v);
}

TEST(InsertRelative, NinetyNineThenFullThenDropsAtFifty) {
  CZDSeries v;
  for (int i = 0; i < 99; ++i) v.push_back(0.99 - 0.004 * i);
  CRelativeArray list = List(v);
  // The 100th entry is taken wherever it falls, here in the middle.
  CZivivedRun::InsertRelative(SRelativeInfo{G(500), G(999), 0.791}, list);
  ASSERT_EQ(list.size(), 100u);
  EXPECT_EQ(list[50].pGoodsA, G(500));

  struct Case {
    double r;
    int32_t at;  // position of the new entry, -1 when dropped
    const char* why;
  } cases[] = {
      {0.70, -1, "between the halves: position 50"},
      {0.99 - 49 / 256.0, -1, "equal to entry 49: met at 49, inserted at 50, dropped"},
      {0.995, 0, "new highest"},
      {0.95, 11, "first half: pushes entry 49 out"},
      {0.45, 62, "second half: the highest of the second half goes"},
      {0.10, 99, "new lowest"},
  };
  for (const Case& c : cases) {
    CRelativeArray full = FullList();
    const CRelativeArray before = full;
    CZivivedRun::InsertRelative(SRelativeInfo{G(777), G(999), c.r}, full);
    SCOPED_TRACE(c.why);
    ASSERT_EQ(full.size(), 100u);
    int32_t at = -1;
    for (int32_t i = 0; i < 100; ++i)
      if (full[i].pGoodsA == G(777)) at = i;
    EXPECT_EQ(at, c.at);
    if (c.at < 0) {
      for (int32_t i = 0; i < 100; ++i) EXPECT_EQ(full[i].pGoodsA, before[i].pGoodsA);
    } else if (c.at < 50) {
      // The old entry 49 is gone; everything else keeps its order.
      for (int32_t i = 0; i < 100; ++i) EXPECT_NE(full[i].pGoodsA, before[49].pGoodsA);
      EXPECT_EQ(full[50].pGoodsA, before[50].pGoodsA);
    } else {
      EXPECT_EQ(full[49].pGoodsA, before[49].pGoodsA);
      for (int32_t i = 0; i < 100; ++i) EXPECT_NE(full[i].pGoodsA, before[50].pGoodsA);
    }
    for (int32_t i = 1; i < 100; ++i) EXPECT_GE(full[i - 1].dRelative, full[i].dRelative);
  }
}

// The filing, shortcut included, against the rule spelt out on a plain array: search, insert
// after a match, drop at 50, else insert and remove entry 50. Many ties on purpose.
TEST(InsertRelative, MatchesThePlainRuleOnRandomOffers) {
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> pick(0, 60);
  CRelativeArray list, plain;
  for (int k = 0; k < 5000; ++k) {
    const SRelativeInfo info = {G(k), G(999), 0.44 + 0.009 * pick(rng)};
    CZivivedRun::InsertRelative(info, list);
    int32_t lo = 0, hi = static_cast<int32_t>(plain.size()), pos = 0;
    bool found = false;
    while (lo != hi) {
      const int32_t mid = (lo + hi) / 2;
      pos = mid;
      const double e = plain[mid].dRelative;
      if (e == info.dRelative) {
        found = true;
        break;
      }
      if (info.dRelative > e)
        hi = mid;
      else
        lo = mid + 1;
    }
    if (!found) pos = lo;
    const int32_t q = found ? pos + 1 : pos;
    if (plain.size() < 100) {
      plain.insert(plain.begin() + q, info);
    } else if (q != 50) {
      plain.insert(plain.begin() + q, info);
      plain.erase(plain.begin() + 50);
    }
    ASSERT_EQ(list.size(), plain.size()) << k;
    for (size_t i = 0; i < list.size(); ++i) ASSERT_EQ(list[i].pGoodsA, plain[i].pGoodsA) << k;
  }
}

// Four lists of one sign with pair (A, B) placed at the given positions.
struct FourLists {
  CRelativeArray l[4];
};

FourLists Place(size_t size, const std::vector<std::array<int, 4>>& pairs, bool negative) {
  FourLists f;
  for (int h = 0; h < 4; ++h) {
    CZDSeries v;
    for (size_t i = 0; i < size; ++i) v.push_back((negative ? -0.45 : 0.99) - 0.005 * i);
    f.l[h] = List(v, 1000 * (h + 1));  // fillers never match across lists
    for (size_t p = 0; p < pairs.size(); ++p) {
      const int pos = pairs[p][h];
      if (pos < 0) continue;
      f.l[h][pos].pGoodsA = G(static_cast<int>(p));
      f.l[h][pos].pGoodsB = G(static_cast<int>(p) + 100);
    }
  }
  return f;
}

TEST(CollectCommonAll, HalvesOfFullLists) {
  const std::vector<std::array<int, 4>> pairs = {
      {3, 0, 49, 10},    // pair 0: first half everywhere -> group 1 (or 2)
      {50, 99, 77, 60},  // pair 1: second half everywhere -> group 3 (or 4)
      {5, 6, 7, 50},     // pair 2: one list in the other half -> nothing
      {1, 2, -1, 4},     // pair 3: missing from one list -> nothing
      {20, 21, 22, 23},  // pair 4: first half -> after pair 0, in the order of list 1
  };
  for (int positive = 1; positive >= 0; --positive) {
    FourLists f = Place(100, pairs, !positive);
    CRelativeTypeArray combined;
    CZivivedRun::CollectCommonAll(f.l[0], f.l[1], f.l[2], f.l[3], positive, combined);
    ASSERT_EQ(combined.size(), 3u);
    const int32_t first = positive ? 1 : 2, second = positive ? 3 : 4;
    EXPECT_EQ(combined[0].pGoodsA, G(0));
    EXPECT_EQ(combined[0].pGoodsB, G(100));
    EXPECT_EQ(combined[0].nType, first);
    EXPECT_EQ(combined[1].pGoodsA, G(4));
    EXPECT_EQ(combined[1].nType, first);
    EXPECT_EQ(combined[2].pGoodsA, G(1));
    EXPECT_EQ(combined[2].nType, second);
  }
}

TEST(CollectCommonAll, NothingUnlessAllFourAreFull) {
  FourLists f = Place(100, {{3, 0, 49, 10}}, false);
  f.l[2].pop_back();
  CRelativeTypeArray combined;
  CZivivedRun::CollectCommonAll(f.l[0], f.l[1], f.l[2], f.l[3], 1, combined);
  EXPECT_TRUE(combined.empty());
}

TEST(CollectCommonAll, PairsMatchOnlyInTheSameOrder) {
  FourLists f = Place(100, {{3, 0, 49, 10}}, false);
  std::swap(f.l[3][10].pGoodsA, f.l[3][10].pGoodsB);
  CRelativeTypeArray combined;
  CZivivedRun::CollectCommonAll(f.l[0], f.l[1], f.l[2], f.l[3], 1, combined);
  EXPECT_TRUE(combined.empty());
}

TEST(CollectCommonSingle, ShortListsAreBothPartsAndLongListsSplit) {
  // Plus lists of 12 entries: a pair in all four is in group 1 and again in group 3.
  FourLists plus = Place(12, {{0, 11, 5, 7}}, false);
  // Minus lists of 30 entries: top = 0..19, low = 10..29.
  FourLists minus = Place(30,
                          {{2, 3, 4, 5},      // G(0): top only
                           {25, 29, 20, 21},  // G(1): low only
                           {12, 15, 19, 10},  // G(2): both (10..19 overlap)
                           {0, 1, 2, 22}},    // G(3): neither (mixed)
                          true);
  CRelativeTypeArray combined;
  CZivivedRun::CollectCommonSingle(plus.l, minus.l, combined);
  struct Expect {
    int a;
    int32_t type;
  } expected[] = {{0, 1}, {0, 3}, {0, 2}, {2, 2}, {2, 4}, {1, 4}};
  ASSERT_EQ(combined.size(), 6u);
  for (size_t k = 0; k < 6; ++k) {
    EXPECT_EQ(combined[k].pGoodsA, G(expected[k].a)) << k;
    EXPECT_EQ(combined[k].pGoodsB, G(expected[k].a + 100)) << k;
    EXPECT_EQ(combined[k].nType, expected[k].type) << k;
  }
}

TEST(ExtractTopLow, Parts) {
  CRelativeArray top = List({0.1}), low = List({0.2});
  const CRelativeArray list = List({0.9, 0.8, 0.7});
  CZivivedRun::ExtractTopLow(top, low, list);
  EXPECT_EQ(top.size(), 3u);
  EXPECT_EQ(low.size(), 3u);
  CZDSeries v;
  for (int i = 0; i < 25; ++i) v.push_back(0.99 - 0.01 * i);
  CZivivedRun::ExtractTopLow(top, low, List(v));
  ASSERT_EQ(top.size(), 20u);
  ASSERT_EQ(low.size(), 20u);
  EXPECT_EQ(top.front().pGoodsA, G(0));
  EXPECT_EQ(top.back().pGoodsA, G(19));
  EXPECT_EQ(low.front().pGoodsA, G(5));
  EXPECT_EQ(low.back().pGoodsA, G(24));
}

}  // namespace
