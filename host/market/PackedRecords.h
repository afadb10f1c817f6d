// host/market/PackedRecords.h
// A goods' records as the store keeps them, one BLOB apiece, little-endian:
//   bar          68 bytes: date (u32), items 0..7 (double each)
//   capital flow 100 bytes: date (u32), the twelve amounts a26 .. a326 (i64 each)
//   item value   16 bytes: date (u32), item (i32), value (double)
// the packing and unpacking between them and the market's records, and what the host reads on
// demand: a copy of one BLOB with its record count, read from the store straight into its final
// size (RecordSource.h).
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Market.h"

namespace tessel {

constexpr size_t kPackedBarBytes = 4 + 8 * 8;
constexpr size_t kPackedFlowBytes = 4 + 12 * 8;
constexpr size_t kPackedItemBytes = 4 + 4 + 8;

inline void PutPacked32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (unsigned char)(v >> (8 * i));
}
inline void PutPacked64(unsigned char* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = (unsigned char)(v >> (8 * i));
}
inline void PutPackedDouble(unsigned char* p, double d) {
  uint64_t v;
  std::memcpy(&v, &d, 8);
  PutPacked64(p, v);
}
inline uint32_t GetPacked32(const unsigned char* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
inline uint64_t GetPacked64(const unsigned char* p) {
  return (uint64_t)GetPacked32(p) | (uint64_t)GetPacked32(p + 4) << 32;
}
inline double GetPackedDouble(const unsigned char* p) {
  uint64_t v = GetPacked64(p);
  double d;
  std::memcpy(&d, &v, 8);
  return d;
}

// The records kept beside each goods' whole history (store version 3 on), so that the questions of
// a day are answered without reading the history: its newest kRecentBars bars whole with its
// capital flow and item values from the first of those bars' date on (all an export of the
// newest day reads), and the closes of its newest kRecentCloseBars bars (what an analysis reads
// besides).
//   recent bars    the newest bars (at most kRecentBars), as bars, then the goods' whole bar
//                  count (u32)
//   recent closes  the newest closes as 12-byte records, date (u32) and close (double), ascending,
//                  then the goods' whole bar count (u32)
//   recent flow    the capital-flow records dated RecentFrom(bars) or later, as flow
//   recent items   the item values dated RecentFrom(bars) or later, as item values
constexpr size_t kRecentCloseBars = 40;
constexpr size_t kRecentBars = 2;
constexpr size_t kPackedCloseBytes = 4 + 8;

// The first date of the recent records: the date of the first of the newest kRecentBars bars,
// or 0 (everything) for a goods with no more bars than that.
inline uint32_t RecentFrom(const std::vector<Bar>& bars) {
  return bars.size() > kRecentBars ? bars[bars.size() - kRecentBars].date : 0;
}

// What a goods' day series is made from without reading any of its records (kept in the store's
// catalog from version 4 on): its bar count and the dates of its newest bars (at most
// kRecentBars, ascending; those beyond the count 0). Packed as count (u32) then the dates (u32
// each), one goods after another in the market's order.
struct BarSummary {
  uint32_t count = 0;
  uint32_t dates[kRecentBars] = {};
  // How many of the newest bars the dates give.
  size_t Newest() const { return count < kRecentBars ? count : kRecentBars; }
};
constexpr size_t kPackedSummaryBytes = 4 + 4 * kRecentBars;
BarSummary SummaryOf(const std::vector<Bar>& bars);
// The summaries of every goods of market, packed.
std::string PackSummaries(const Market& market);
// Decodes the summary at p (kPackedSummaryBytes); "" when it is sound, else what is wrong: a date
// that is no calendar day, dates not ascending and unique, a date beyond the count.
std::string UnpackSummary(const unsigned char* p, BarSummary& summary);

// A category's entries packed into one BLOB (store version 4): their number (u32), then each
// entry's position (i64), its code's length (u32) and the code's bytes.
std::string PackCategoryEntries(const Category& category);
// Decodes them into category's positions and codes; "" when they are sound, else what is wrong.
std::string UnpackCategoryEntries(const unsigned char* p, size_t size, Category& category);

// One goods' records of one kind, as read from the store.
struct PackedRecords {
  std::unique_ptr<unsigned char[]> bytes;  // count records of the kind's size
  size_t count = 0;
  const unsigned char* Record(size_t i, size_t size) const { return bytes.get() + i * size; }
};

// One record packed at p.
inline void PackBar(const Bar& b, unsigned char* p) {
  PutPacked32(p, b.date);
  for (int k = 0; k < 8; ++k) PutPackedDouble(p + 4 + 8 * k, b.v[k]);
}
inline void PackFlowRecord(const FlowRecord& r, unsigned char* p) {
  PutPacked32(p, r.date);
  for (int k = 0; k < 12; ++k) PutPacked64(p + 4 + 8 * k, (uint64_t)r.a[k]);
}
inline void PackItemValue(const ItemValue& v, unsigned char* p) {
  PutPacked32(p, v.date);
  PutPacked32(p + 4, (uint32_t)v.item);
  PutPackedDouble(p + 8, v.value);
}

// A goods' records of one kind packed into one BLOB's bytes.
std::string PackBars(const std::vector<Bar>& bars);
std::string PackFlow(const std::vector<FlowRecord>& flow);
std::string PackItems(const std::vector<ItemValue>& items);

// The recent records of a goods (above), packed.
std::string PackRecentCloses(const std::vector<Bar>& bars);
std::string PackRecentBars(const std::vector<Bar>& bars);
std::string PackRecentFlow(const std::vector<FlowRecord>& flow, uint32_t from);
std::string PackRecentItems(const std::vector<ItemValue>& items, uint32_t from);

// Decodes packed records that passed their check (below) into the market's form, straight into
// their final size. A trailing part record is ignored.
void UnpackBars(const unsigned char* p, size_t n, std::vector<Bar>& bars);
void UnpackFlow(const unsigned char* p, size_t n, std::vector<FlowRecord>& flow);
void UnpackItems(const unsigned char* p, size_t n, std::vector<ItemValue>& items);

// The checks a goods' packed records pass before anyone reads them: whole records, and dates
// ascending and unique (item values: (date, item) ascending and unique). Each returns "" when
// the records are sound, else what is wrong, e.g. "date 20240105 follows 20240108".
std::string CheckPackedBars(const unsigned char* bytes, size_t size);
std::string CheckPackedFlow(const unsigned char* bytes, size_t size);
std::string CheckPackedItems(const unsigned char* bytes, size_t size);
// Recent closes and recent bars: whole records followed by a bar count that is at least their
// number.
std::string CheckPackedCloses(const unsigned char* bytes, size_t size);
std::string CheckPackedRecentBars(const unsigned char* bytes, size_t size);

// The kinds of a goods' records a RecordSource reads: its whole history, and the recent records
// kept beside it.
enum RecordKind : int {
  kBarRecords,
  kFlowRecords,
  kItemRecords,
  kRecentCloseRecords,
  kRecentBarRecords,
  kRecentFlowRecords,
  kRecentItemRecords,
  kRecordKinds
};
// The names of the kinds, for messages.
extern const char* const kRecordKindNames[kRecordKinds];
// The size of one record of kind.
size_t RecordBytes(RecordKind kind);
// Whether records of kind are followed by the goods' bar count (u32).
inline bool HasBarCount(RecordKind kind) {
  return kind == kRecentCloseRecords || kind == kRecentBarRecords;
}
// The number of records in size bytes of kind that passed CheckPackedKind.
inline size_t RecordCount(RecordKind kind, size_t size) {
  return (HasBarCount(kind) ? size - 4 : size) / RecordBytes(kind);
}
// CheckPacked* for kind.
std::string CheckPackedKind(RecordKind kind, const unsigned char* bytes, size_t size);
// The recent records of kind (kRecent*) made from the goods' whole records.
std::string PackRecentKind(RecordKind kind, const Goods& goods);

}  // namespace tessel
