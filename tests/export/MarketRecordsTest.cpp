// tests/export/MarketRecordsTest.cpp: trading days, capital-flow lookup and figures, market value.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "FlowBlock.h"
#include "records/MarketRecords.h"

using tdvtest::FakeGoodsData;
using tdvtest::FakeGoodsDataService;
using tdvtest::FlowAmounts;
using tdvtest::MakeFlowRecords;

namespace {

// Checks the record-reading functions against in-memory fakes, with no host involved. Block ties a
// goods, a data object and a service together around hand-made records, and the lookup tests spoil
// or redirect its header before calling LookupCapitalFlow. They then compare the returned code,
// the figures and the lock counts, since each lock must be matched by an unlock on failure paths
// too. The remaining tests cover the sorted day list, the sums taken from one raw record and the
// single-precision market value.
class DummyGoods : public IGoods {
 public:
  const char* GetCode() override { return "SHHQ600000"; }
  const char* GetName() override { return "X"; }
  IDaySeries* GetDaySeries(int32_t, int32_t) override { return nullptr; }
};

// Hands out the days in the order stored, so any sorting seen in a test was done by
// LoadTradingDayList.
class FakeCatalog : public IDataCatalog {
 public:
  std::vector<uint32_t> days;
  int32_t GetTradingDayCount() override { return static_cast<int32_t>(days.size()); }
  void GetTradingDays(int32_t flags, uint32_t* buffer) override {
    EXPECT_EQ(flags, 0);
    // The caller's buffer must have room for GetTradingDayCount() entries; the fake has no size to
    // check against.
    std::memcpy(buffer, days.data(), days.size() * sizeof(uint32_t));
  }
  IDataItemList* GetDataItemList() override { return nullptr; }
};

// A block of the given records for goods, with a valid header unless a test changes it.
struct Block {
  // The header and the service hold pointers into this same struct, so a Block has to be used
  // where it was built: a copy would still point at the original's goods and data.
  DummyGoods goods, other;
  FakeGoodsData data;
  FakeGoodsDataService service;

  explicit Block(const std::vector<FlowAmounts>& rows) {
    data.records = MakeFlowRecords(rows);
    data.header.pGoods = &goods;
    data.header.nKind = kGoodsDataCapitalFlow;
    data.header.nCount = static_cast<uint32_t>(rows.size());
    data.header.nRecordSize = kCapitalFlowRecordSize;
    // Points into the vector's storage. A test that replaces or resizes data.records must set this
    // pointer again.
    data.header.pRecords = data.records.data();
    service.goods = &goods;
    service.data = &data;
  }
  // Asks for the block's own goods, so kFlowOtherGoods can only arise when a test changes
  // header.pGoods.
  ECapitalFlowLookup Lookup(uint32_t date, SCapitalFlowFigures* f) {
    return LookupCapitalFlow(&service, &goods, date, f);
  }
};

// Gives the twelve amounts consecutive values, so a figure shows which record and fields it was
// made from. With base 1000, a26 is 1000 and a66 is 1002, which makes main buying 2002.
FlowAmounts Row(uint32_t date, int64_t base) {
  FlowAmounts r;
  r.date = date;
  for (int k = 0; k < 12; ++k) r.a[k] = base + k;
  return r;
}

}  // namespace

TEST(TradingDayList, SortsUnsignedAscendingAndHandlesNoCatalog) {
  EXPECT_TRUE(LoadTradingDayList(nullptr).empty());
  FakeCatalog empty;
  EXPECT_TRUE(LoadTradingDayList(&empty).empty());

  FakeCatalog cat;
  // 0x80000000 and above sort after ordinary dates when compared unsigned.
  cat.days = {20240105u, 0x80000001u, 20240102u, 20240103u, 20240102u};
  // The repeated 20240102 stays in the list twice: the days are sorted but not made unique.
  const std::vector<uint32_t> expected = {20240102u, 20240102u, 20240103u, 20240105u, 0x80000001u};
  EXPECT_EQ(LoadTradingDayList(&cat), expected);
}

// Main buying is a26 + a66 and private buying subtracts a266 from it; the sell side does the same
// with a46, a86 and a286. The sums have to be made in 64-bit integers and converted to double
// last.
TEST(CapitalFlowFigures, ExactSumsAbove2To53AndNegativeDifferences) {
  const int64_t big = (int64_t(1) << 53) + 1;  // not representable as a double on its own
  FlowAmounts r;
  r.date = 20240102;
  // a26, a46, a66, a86, a106, a126, a146, a166, a266, a286, a306, a326
  const int64_t a[12] = {big, 7, 2, -3, 11, 13, 17, 19, big + 10, 100, -23, 29};
  std::memcpy(r.a, a, sizeof a);
  std::vector<unsigned char> rec = MakeFlowRecords({r});
  SCapitalFlowFigures f;
  CapitalFlowFiguresOf(rec.data(), &f);
  // big + 2 = 2^53 + 3 rounds to 2^53 + 4 only when summed first; adding doubles would give
  // double(2^53 + 1) + 2 = 2^53 + 2.
  EXPECT_EQ(f.dMainBuy, 9007199254740996.0);
  EXPECT_NE(f.dMainBuy, static_cast<double>(big) + 2.0);
  EXPECT_EQ(f.dMainSell, 4.0);
  EXPECT_EQ(f.dPrivateBuy, -8.0);    // big + 2 - (big + 10)
  EXPECT_EQ(f.dPrivateSell, -96.0);  // 4 - 100
  EXPECT_EQ(f.dRetailBuy, 28.0);
  EXPECT_EQ(f.dRetailSell, 32.0);
  // a306 and a326 are passed on as they are, so a negative amount keeps its sign.
  EXPECT_EQ(f.dDareBuy, -23.0);
  EXPECT_EQ(f.dDareSell, 29.0);
}

TEST(CapitalFlowLookup, FindsExactDateOnly) {
  Block b({Row(20240102, 1000), Row(20240103, 2000), Row(20240105, 3000), Row(20240108, 4000)});
  // The misses lie before the first date, in the gap between 20240103 and 20240105, just past the
  // last date and at the largest unsigned value.
  const struct {
    uint32_t date;
    ECapitalFlowLookup result;
    double mainBuy;  // a26 + a66 = 2 * base + 2
  } cases[] = {
      {20240102, kFlowFound, 2002.0},      {20240103, kFlowFound, 4002.0},
      {20240105, kFlowFound, 6002.0},      {20240108, kFlowFound, 8002.0},
      {20240101, kFlowNoRecordForDate, 0}, {20240104, kFlowNoRecordForDate, 0},
      {20240109, kFlowNoRecordForDate, 0}, {0xFFFFFFFFu, kFlowNoRecordForDate, 0},
  };
  int expectedLocks = 0;
  for (const auto& c : cases) {
    SCapitalFlowFigures f{};
    // A marker that none of the found cases can produce, so a write to the figures on a miss would
    // show.
    f.dMainBuy = -1.0;
    EXPECT_EQ(b.Lookup(c.date, &f), c.result) << c.date;
    if (c.result == kFlowFound)
      EXPECT_EQ(f.dMainBuy, c.mainBuy) << c.date;
    else
      EXPECT_EQ(f.dMainBuy, -1.0) << "figures untouched for " << c.date;
    // One Block serves all cases, so the counts keep growing, and a miss must lock and unlock just
    // as a hit does.
    ++expectedLocks;
    EXPECT_EQ(b.data.locks, expectedLocks);
    EXPECT_EQ(b.data.unlocks, expectedLocks);
  }
  EXPECT_EQ(b.service.lastKind, kGoodsDataCapitalFlow);
}

TEST(CapitalFlowLookup, EachFailureStepIsToldAndUnlocks) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture anything and reach the
    // data through the Block argument.
    void (*spoil)(Block&);
    ECapitalFlowLookup result;
  };
  const Case cases[] = {
      {"no block header", [](Block& b) { b.data.hasBlock = false; }, kFlowNoBlock},
      {"count 0", [](Block& b) { b.data.header.nCount = 0; }, kFlowNoRecords},
      {"another goods", [](Block& b) { b.data.header.pGoods = &b.other; }, kFlowOtherGoods},
      {"another kind", [](Block& b) { b.data.header.nKind = 144; }, kFlowOtherLayout},
      {"another size", [](Block& b) { b.data.header.nRecordSize = 333; }, kFlowOtherLayout},
      // Count 0 is tested before the goods, the goods before the layout.
      {"count 0 and another goods",
       [](Block& b) {
         b.data.header.nCount = 0;
         b.data.header.pGoods = &b.other;
       },
       kFlowNoRecords},
      {"another goods and kind",
       [](Block& b) {
         b.data.header.pGoods = &b.other;
         b.data.header.nKind = 1;
       },
       kFlowOtherGoods},
      {"records missing", [](Block& b) { b.data.header.pRecords = nullptr; }, kFlowNoBlock},
  };
  for (const Case& c : cases) {
    // A fresh Block for each case keeps one spoiled header from leaking into the next and lets the
    // lock counts be compared with 1.
    Block b({Row(20240102, 1000)});
    c.spoil(b);
    SCapitalFlowFigures f{};
    EXPECT_EQ(b.Lookup(20240102, &f), c.result) << c.what;
    EXPECT_EQ(b.data.locks, 1) << c.what;
    EXPECT_EQ(b.data.unlocks, 1) << c.what;
    // Among the failures in this table only a layout mismatch does not count as an unusable block.
    // The two checks after the loop show that a hit and a missing date do not count either.
    EXPECT_EQ(IsFlowBlockUnusable(c.result), c.result != kFlowOtherLayout) << c.what;
  }
  EXPECT_FALSE(IsFlowBlockUnusable(kFlowFound));
  EXPECT_FALSE(IsFlowBlockUnusable(kFlowNoRecordForDate));

  // No data object: nothing to unlock. No service at all: the same answer.
  Block b({Row(20240102, 1000)});
  // Has the same code as b.goods but another address. The fake service compares pointers, so it
  // returns no data object.
  DummyGoods stranger;
  SCapitalFlowFigures f{};
  EXPECT_EQ(LookupCapitalFlow(&b.service, &stranger, 20240102, &f), kFlowNoDataObject);
  EXPECT_EQ(LookupCapitalFlow(nullptr, &b.goods, 20240102, &f), kFlowNoDataObject);
  EXPECT_EQ(b.data.locks, 0);
  EXPECT_EQ(b.data.unlocks, 0);
}

// Pins down which of several equal dates wins. The search stops at the first midpoint that matches
// and does not move on to the first or last equal record, which would give 2002 or 10002 for the
// five rows.
TEST(CapitalFlowLookup, EqualDatesGiveTheRecordMetOnTheMidpointPath) {
  // Five records of one date: the first midpoint (2) matches.
  std::vector<FlowAmounts> rows;
  for (int i = 0; i < 5; ++i) rows.push_back(Row(20240102, 1000 * (i + 1)));
  Block b(rows);
  SCapitalFlowFigures f{};
  ASSERT_EQ(b.Lookup(20240102, &f), kFlowFound);
  EXPECT_EQ(f.dMainBuy, 6002.0);  // record 2: base 3000

  // Dates 1, 5, 5, 9: mid 2 (date 5) is met first.
  Block c({Row(1, 100), Row(5, 200), Row(5, 300), Row(9, 400)});
  ASSERT_EQ(c.Lookup(5, &f), kFlowFound);
  // Index 2 has base 300, so 2 * 300 + 2 = 602; index 1 would have given 402.
  EXPECT_EQ(f.dMainBuy, 602.0);
}

TEST(CapitalFlowLookup, ReadsRecordsAtOddAddresses) {
  // The block starts one byte past an aligned address, so every amount sits unaligned.
  Block b({Row(20240102, 1000), Row(20240103, 2000)});
  std::vector<unsigned char> shifted(b.data.records.size() + 1);
  std::memcpy(shifted.data() + 1, b.data.records.data(), b.data.records.size());
  // Only the pointer moves; count and record size stay valid. The shifted vector must outlive the
  // lookup below.
  b.data.header.pRecords = shifted.data() + 1;
  SCapitalFlowFigures f{};
  ASSERT_EQ(b.Lookup(20240103, &f), kFlowFound);
  EXPECT_EQ(f.dMainBuy, 4002.0);   // 2000 + 2002
  EXPECT_EQ(f.dMainSell, 4004.0);  // 2001 + 2003
  EXPECT_EQ(f.dPrivateBuy, 4002.0 - 2008.0);
  EXPECT_EQ(f.dPrivateSell, 4004.0 - 2009.0);
  EXPECT_EQ(f.dRetailBuy, 2004.0 + 2006.0);
  EXPECT_EQ(f.dRetailSell, 2005.0 + 2007.0);
  EXPECT_EQ(f.dDareBuy, 2010.0);
  EXPECT_EQ(f.dDareSell, 2011.0);
}

TEST(CirculatingMarketValue, MultipliesInSinglePrecision) {
  const struct {
    double close, shares;
  } cases[] = {{10.37, 123456789.0}, {3.3333333333, 987654321.123}, {0.0, 5.0}, {12.5, 8.0}};
  for (const auto& c : cases) {
    // Both factors are narrowed to float before multiplying. Narrowing only the finished double
    // product could round differently.
    const float expected = static_cast<float>(c.close) * static_cast<float>(c.shares);
    EXPECT_EQ(CirculatingMarketValue(c.close, c.shares), static_cast<double>(expected));
  }
  // The single-precision product differs from the double one here.
  EXPECT_NE(CirculatingMarketValue(10.37, 123456789.0), 10.37 * 123456789.0);
  // Both factors and the product are exact in single precision, so no rounding enters here.
  EXPECT_EQ(CirculatingMarketValue(12.5, 8.0), 100.0);
}
