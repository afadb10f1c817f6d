// plugin/records/MarketRecords.h
// Readers for the market records the host hands over: the trading-day list, the capital-flow
// block of a goods with its eight figures, and the circulating market value of a bar. The host
// owns all storage; these functions only read it and hand back what they obtained.
#pragma once

#include <stdint.h>

#include <vector>

#include "shell/HostApi.h"

// Layout of one capital-flow record (little-endian, packed, fields not aligned).
enum {
  kFlowOffsetDate = 4,
  kFlowOffsetA26 = 26,
  kFlowOffsetA46 = 46,
  kFlowOffsetA66 = 66,
  kFlowOffsetA86 = 86,
  kFlowOffsetA106 = 106,
  kFlowOffsetA126 = 126,
  kFlowOffsetA146 = 146,
  kFlowOffsetA166 = 166,
  kFlowOffsetA266 = 266,
  kFlowOffsetA286 = 286,
  kFlowOffsetA306 = 306,
  kFlowOffsetA326 = 326,
};

// The eight figures derived from one record, in their fixed order.
struct SCapitalFlowFigures {
  double dMainBuy;      // A26 + A66
  double dMainSell;     // A46 + A86
  double dPrivateBuy;   // A26 + A66 - A266
  double dPrivateSell;  // A46 + A86 - A286
  double dRetailBuy;    // A106 + A146
  double dRetailSell;   // A126 + A166
  double dDareBuy;      // A306
  double dDareSell;     // A326
};

// How a capital-flow lookup ended. The first four failures mean the host has no usable block
// for the goods; the last two mean the block is there but gives no figures for the date.
enum ECapitalFlowLookup {
  kFlowFound = 0,
  kFlowNoDataObject,     // GetGoodsData gave none
  kFlowNoBlock,          // GetBlock gave no header (or a header without records)
  kFlowNoRecords,        // the header counts 0 records
  kFlowOtherGoods,       // the block belongs to another goods
  kFlowOtherLayout,      // another data kind or another record size
  kFlowNoRecordForDate,  // no record carries the date
};

// True for the failures that leave the goods without a usable block at all.
inline bool IsFlowBlockUnusable(ECapitalFlowLookup result) {
  return result >= kFlowNoDataObject && result <= kFlowOtherGoods;
}

// Unaligned little-endian loads from host memory.
uint32_t ReadRecordU32(const unsigned char* p);
int64_t ReadRecordI64(const unsigned char* p);

// The host's trading days, sorted ascending as unsigned dates; empty without a catalog or days.
std::vector<uint32_t> LoadTradingDayList(IDataCatalog* catalog);

// The eight figures of one 334-byte record: sums and differences in 64-bit integers, each
// converted to double once.
void CapitalFlowFiguresOf(const unsigned char* record, SCapitalFlowFigures* figures);

// Finds the record of date in the goods' capital-flow block (kind 143) and derives its figures.
// figures is written only when the result is kFlowFound. The data object obtained is unlocked on
// every path. A null service gives kFlowNoDataObject.
ECapitalFlowLookup LookupCapitalFlow(IGoodsDataService* service, IGoods* goods, uint32_t date,
                                     SCapitalFlowFigures* figures);

// Close times circulating shares, both rounded to single precision and multiplied there.
double CirculatingMarketValue(double close, double floatShares);
