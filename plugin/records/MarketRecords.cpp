// plugin/records/MarketRecords.cpp
#include "records/MarketRecords.h"

#include <algorithm>
#include <cstring>

#include "util/BinarySearch.h"

// Reads the host's packed records and turns them into plain values. LookupCapitalFlow locks the
// goods' data object, checks the block's header, searches the records by date and passes the match
// to CapitalFlowFiguresOf, which copies the amounts out before the unlock. The loads go through
// memcpy because the fields are not aligned. The trading-day list and the market value are
// independent of that path.
uint32_t ReadRecordU32(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

int64_t ReadRecordI64(const unsigned char* p) {
  int64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::vector<uint32_t> LoadTradingDayList(IDataCatalog* catalog) {
  std::vector<uint32_t> days;
  if (!catalog) return days;
  int32_t n = catalog->GetTradingDayCount();
  // Tested while still signed: a negative count cast to size_t would ask for an enormous vector.
  if (n <= 0) return days;
  days.resize(static_cast<size_t>(n));
  // The call is given no capacity, so the vector must already have its full size.
  catalog->GetTradingDays(0, days.data());
  std::sort(days.begin(), days.end());
  return days;
}

// Two's-complement sums: a host amount pair that overflows wraps instead of being undefined.
static int64_t Add64(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
static int64_t Sub64(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

void CapitalFlowFiguresOf(const unsigned char* r, SCapitalFlowFigures* f) {
  const int64_t a26 = ReadRecordI64(r + kFlowOffsetA26), a46 = ReadRecordI64(r + kFlowOffsetA46);
  const int64_t a66 = ReadRecordI64(r + kFlowOffsetA66), a86 = ReadRecordI64(r + kFlowOffsetA86);
  const int64_t a106 = ReadRecordI64(r + kFlowOffsetA106);
  const int64_t a126 = ReadRecordI64(r + kFlowOffsetA126);
  const int64_t a146 = ReadRecordI64(r + kFlowOffsetA146);
  const int64_t a166 = ReadRecordI64(r + kFlowOffsetA166);
  const int64_t a266 = ReadRecordI64(r + kFlowOffsetA266);
  const int64_t a286 = ReadRecordI64(r + kFlowOffsetA286);
  const int64_t a306 = ReadRecordI64(r + kFlowOffsetA306);
  const int64_t a326 = ReadRecordI64(r + kFlowOffsetA326);
  const int64_t mainBuy = Add64(a26, a66);
  const int64_t mainSell = Add64(a46, a86);
  f->dMainBuy = static_cast<double>(mainBuy);
  f->dMainSell = static_cast<double>(mainSell);
  // Subtracted as integers, before the conversion, because a double holds whole numbers exactly
  // only up to 2^53. With A26 = 100, A66 = 50 and A266 = 30, the main buy is 150 and the private
  // buy 120.
  f->dPrivateBuy = static_cast<double>(Sub64(mainBuy, a266));
  f->dPrivateSell = static_cast<double>(Sub64(mainSell, a286));
  f->dRetailBuy = static_cast<double>(Add64(a106, a146));
  f->dRetailSell = static_cast<double>(Add64(a126, a166));
  f->dDareBuy = static_cast<double>(a306);
  f->dDareSell = static_cast<double>(a326);
}

// Orders a key record and a block record by their dates, compared unsigned.
static int CompareFlowDate(const void* key, const void* element) {
  const uint32_t k = ReadRecordU32(static_cast<const unsigned char*>(key) + kFlowOffsetDate);
  const uint32_t e = ReadRecordU32(static_cast<const unsigned char*>(element) + kFlowOffsetDate);
  if (k == e) return 0;
  // Compared rather than subtracted: for 0xFFFFFFFF against 1 the difference, taken as an int,
  // would be -2 and order the larger date first.
  return k < e ? -1 : 1;
}

ECapitalFlowLookup LookupCapitalFlow(IGoodsDataService* service, IGoods* goods, uint32_t date,
                                     SCapitalFlowFigures* figures) {
  if (!service) return kFlowNoDataObject;
  IGoodsData* data = service->GetGoodsData(kGoodsDataCapitalFlow, goods);
  if (!data) return kFlowNoDataObject;
  // Held from before the header is fetched until the figures are copied out; no branch below
  // returns early, so the one Unlock at the end serves them all.
  data->Lock();
  // Stays the answer when the header passes every check but the search finds no match.
  ECapitalFlowLookup result = kFlowNoRecordForDate;
  const SGoodsDataHeader* header = data->GetBlock();
  if (!header) {
    result = kFlowNoBlock;
  } else if (header->nCount == 0) {
    // Tested before the owner, so an empty block reports no records even when it belongs to
    // another goods.
    result = kFlowNoRecords;
  } else if (header->pGoods != goods) {
    result = kFlowOtherGoods;
  } else if (header->nKind != kGoodsDataCapitalFlow ||
             header->nRecordSize != kCapitalFlowRecordSize) {
    // The offsets and the stride below hold only for this kind and size, so this check must come
    // before any record is read.
    result = kFlowOtherLayout;
  } else if (!header->pRecords) {
    // A header that counts records but points at none cannot be read.
    result = kFlowNoBlock;
  } else {
    // The comparison reads key and element at the same offset, so the key is a whole record, zero
    // except for its date.
    unsigned char key[kCapitalFlowRecordSize] = {};
    std::memcpy(key + kFlowOffsetDate, &date, sizeof date);
    int32_t pos = 0;
    // A binary search relies on the block being in ascending order of unsigned date, the order
    // CompareFlowDate defines.
    if (BinarySearchT(header->pRecords, kCapitalFlowRecordSize,
                      static_cast<int32_t>(header->nCount), key, &pos, CompareFlowDate)) {
      // pos is a record index, not a byte offset: with 334-byte records, position 2 starts at byte
      // 668.
      CapitalFlowFiguresOf(header->pRecords + static_cast<size_t>(pos) * kCapitalFlowRecordSize,
                           figures);
      result = kFlowFound;
    }
  }
  data->Unlock();
  return result;
}

double CirculatingMarketValue(double close, double floatShares) {
  const float c = static_cast<float>(close);
  const float s = static_cast<float>(floatShares);
  // Kept in float so the product is rounded to single precision too; a double product would differ
  // in the low digits. A float has 24 significant bits, so 16777217 shares at a close of 1 give
  // 16777216.
  const float product = c * s;
  return static_cast<double>(product);
}
