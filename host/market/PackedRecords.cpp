// host/market/PackedRecords.cpp
#include "PackedRecords.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Dates.h"

namespace tessel {

namespace {

// Whole records of recordBytes each, keyed ascending and unique by key(record), each dated with
// a calendar day and whose values pass values(record) (a problem's text, or none); fine(record)
// tells the same as values without its text, for the first pass over sound records, which builds
// no text.
template <typename Key, typename Show, typename Fine, typename Values>
std::string CheckRecords(const unsigned char* bytes, size_t size, size_t recordBytes, Key key,
                         Show show, Fine fine, Values values) {
  // Zero bytes pass: they are zero whole records, so both loops are skipped and the result is "".
  if (size % recordBytes != 0)
    return std::to_string(size) + " bytes are not whole records of " + std::to_string(recordBytes);
  const size_t n = size / recordBytes;
  bool sound = true;
  for (size_t i = 0; i < n && sound; ++i) {
    const unsigned char* record = bytes + i * recordBytes;
    // The date is the first field of every record kind, so it is read at offset 0. The test i == 0
    // comes before the key comparison because the first record has no predecessor, and reading one
    // would leave the buffer.
    sound = IsValidDate(GetPacked32(record)) && fine(record) &&
            (i == 0 || key(record - recordBytes) < key(record));
  }
  if (sound) return std::string();
  // Something failed, so the records are gone through again from the first to word the earliest
  // problem. This relies on fine and values accepting the same records: if only fine refused one,
  // this pass would find nothing and return "", which means sound.
  for (size_t i = 0; i < n; ++i) {
    const unsigned char* record = bytes + i * recordBytes;
    if (!IsValidDate(GetPacked32(record)))
      return "date " + std::to_string(GetPacked32(record)) + " is not a calendar day";
    std::string problem = values(record);
    if (!problem.empty()) return problem;
    if (i == 0) continue;
    const unsigned char* previous = record - recordBytes;
    // The keys must rise strictly. With dates 20240108 then 20240105 the answer is "date 20240105
    // follows 20240108" in substance, with show naming both records; equal keys give "occurs
    // twice".
    if (key(previous) < key(record)) continue;
    return show(record) +
           (key(previous) == key(record) ? " occurs twice" : " follows " + show(previous));
  }
  return std::string();
}

// The problem of a value that is not a finite number, named by what and the record's date.
std::string NotFinite(double value, const char* what, const unsigned char* record) {
  // A finite value gives "", so a caller can return this result directly as the outcome of its
  // values check.
  if (std::isfinite(value)) return std::string();
  char shown[32];
  std::snprintf(shown, sizeof shown, "%g", value);
  return std::string(what) + " " + shown + " at date " + std::to_string(GetPacked32(record)) +
         " is not a finite number";
}

std::string BarValues(const unsigned char* record) {
  static const char* const kNames[8] = {"open",   "high",   "low",    "close",
                                        "change", "volume", "amount", "float shares"};
  // The names stand in the order of Bar's v, and value k lies at byte 4 + 8 * k behind the date:
  // the close, k = 3, is at byte 28. The first value that is not finite is the one named.
  for (int k = 0; k < 8; ++k) {
    const double v = GetPackedDouble(record + 4 + 8 * k);
    if (!std::isfinite(v)) return NotFinite(v, kNames[k], record);
  }
  return std::string();
}

// Must accept exactly the bars BarValues finds no problem in, since CheckRecords takes the verdict
// from here and the wording from there.
bool BarFine(const unsigned char* record) {
  bool fine = true;
  for (int k = 0; k < 8; ++k) fine = fine && std::isfinite(GetPackedDouble(record + 4 + 8 * k));
  return fine;
}

std::string NoValues(const unsigned char*) { return std::string(); }
bool AllFine(const unsigned char*) { return true; }

std::string DateText(const unsigned char* record) {
  return "date " + std::to_string(GetPacked32(record));
}

uint64_t DateKey(const unsigned char* record) { return GetPacked32(record); }

}  // namespace

std::string PackBars(const std::vector<Bar>& bars) {
  // The string gets its final size at once and is then written through p, which moves on one
  // record per bar. Without bars the loop writes nothing and the result is empty.
  std::string out(bars.size() * kPackedBarBytes, '\0');
  auto* p = reinterpret_cast<unsigned char*>(&out[0]);
  for (const Bar& b : bars) {
    PackBar(b, p);
    p += kPackedBarBytes;
  }
  return out;
}

std::string PackFlow(const std::vector<FlowRecord>& flow) {
  std::string out(flow.size() * kPackedFlowBytes, '\0');
  auto* p = reinterpret_cast<unsigned char*>(&out[0]);
  for (const FlowRecord& r : flow) {
    PackFlowRecord(r, p);
    p += kPackedFlowBytes;
  }
  return out;
}

std::string PackItems(const std::vector<ItemValue>& items) {
  std::string out(items.size() * kPackedItemBytes, '\0');
  auto* p = reinterpret_cast<unsigned char*>(&out[0]);
  for (const ItemValue& v : items) {
    PackItemValue(v, p);
    p += kPackedItemBytes;
  }
  return out;
}

std::string PackRecentCloses(const std::vector<Bar>& bars) {
  // With 50 bars n is 40: the closes of bars 10 to 49 are packed oldest first, in 40 * 12 + 4 =
  // 484 bytes. With fewer than 40 bars all of them are taken.
  const size_t n = std::min(bars.size(), kRecentCloseBars);
  std::string out(n * kPackedCloseBytes + 4, '\0');
  auto* p = reinterpret_cast<unsigned char*>(&out[0]);
  for (size_t i = bars.size() - n; i < bars.size(); ++i, p += kPackedCloseBytes) {
    PutPacked32(p, bars[i].date);
    PutPackedDouble(p + 4, bars[i].v[3]);
  }
  // After the loop p stands on the last four bytes. The count written is that of the whole
  // history, 50 in a goods with 50 bars, not the number of closes kept.
  PutPacked32(p, (uint32_t)bars.size());
  return out;
}

std::string PackRecentBars(const std::vector<Bar>& bars) {
  const size_t n = std::min(bars.size(), kRecentBars);
  // n never exceeds the number of bars, so the start iterator stays within the vector. A goods
  // without bars gives an empty copy, and the result is the 4-byte count alone.
  std::string out = PackBars(std::vector<Bar>(bars.end() - (ptrdiff_t)n, bars.end()));
  unsigned char count[4];
  PutPacked32(count, (uint32_t)bars.size());
  out.append(reinterpret_cast<const char*>(count), 4);
  return out;
}

std::string PackRecentFlow(const std::vector<FlowRecord>& flow, uint32_t from) {
  // The binary search needs flow ascending by date. A record dated exactly from is kept, and from
  // = 0 keeps them all.
  auto first = std::lower_bound(flow.begin(), flow.end(), from,
                                [](const FlowRecord& r, uint32_t d) { return r.date < d; });
  return PackFlow(std::vector<FlowRecord>(first, flow.end()));
}

std::string PackRecentItems(const std::vector<ItemValue>& items, uint32_t from) {
  // Several items can share a date. lower_bound stops at the first of them, so the day from is
  // kept with all its items.
  auto first = std::lower_bound(items.begin(), items.end(), from,
                                [](const ItemValue& v, uint32_t d) { return v.date < d; });
  return PackItems(std::vector<ItemValue>(first, items.end()));
}

void UnpackBars(const unsigned char* p, size_t n, std::vector<Bar>& bars) {
  // n is a size in bytes, not a number of records. The records are appended, so a caller that
  // wants only these passes an empty vector.
  bars.reserve(n / kPackedBarBytes);
  // Running only while a whole record is left also steps over the bar count behind recent bars:
  // 140 bytes give two bars, and the remaining 4 end the loop.
  for (; n >= kPackedBarBytes; n -= kPackedBarBytes, p += kPackedBarBytes) {
    Bar b;
    b.date = GetPacked32(p);
    for (int k = 0; k < 8; ++k) b.v[k] = GetPackedDouble(p + 4 + 8 * k);
    bars.push_back(b);
  }
}

void UnpackFlow(const unsigned char* p, size_t n, std::vector<FlowRecord>& flow) {
  flow.reserve(n / kPackedFlowBytes);
  for (; n >= kPackedFlowBytes; n -= kPackedFlowBytes, p += kPackedFlowBytes) {
    FlowRecord r;
    r.date = GetPacked32(p);
    for (int k = 0; k < 12; ++k) r.a[k] = (int64_t)GetPacked64(p + 4 + 8 * k);
    flow.push_back(r);
  }
}

void UnpackItems(const unsigned char* p, size_t n, std::vector<ItemValue>& items) {
  items.reserve(n / kPackedItemBytes);
  for (; n >= kPackedItemBytes; n -= kPackedItemBytes, p += kPackedItemBytes) {
    ItemValue v;
    v.date = GetPacked32(p);
    // The cast back to a signed number restores an item that was negative when PackItemValue
    // stored its bits as unsigned.
    v.item = (int32_t)GetPacked32(p + 4);
    v.value = GetPackedDouble(p + 8);
    items.push_back(v);
  }
}

std::string CheckPackedBars(const unsigned char* bytes, size_t size) {
  return CheckRecords(bytes, size, kPackedBarBytes, DateKey, DateText, BarFine, BarValues);
}

std::string CheckPackedFlow(const unsigned char* bytes, size_t size) {
  // The amounts are integers: every bit pattern is one.
  return CheckRecords(bytes, size, kPackedFlowBytes, DateKey, DateText, AllFine, NoValues);
}

std::string CheckPackedItems(const unsigned char* bytes, size_t size) {
  // (date, item) as one key: the item as signed, offset into the unsigned range.
  auto key = [](const unsigned char* r) {
    // Flipping the sign bit makes unsigned order match signed order: item -1 becomes 0x7FFFFFFF
    // and item 0 becomes 0x80000000, so -1 sorts first. The cast to uint32_t keeps a negative
    // result from being sign-extended over the date in the upper half.
    return (uint64_t)GetPacked32(r) << 32 | (uint32_t)((int32_t)GetPacked32(r + 4) ^ INT32_MIN);
  };
  auto show = [](const unsigned char* r) {
    return "item " + std::to_string((int32_t)GetPacked32(r + 4)) + " at date " +
           std::to_string(GetPacked32(r));
  };
  auto fine = [](const unsigned char* r) { return std::isfinite(GetPackedDouble(r + 8)); };
  auto value = [](const unsigned char* r) {
    return NotFinite(GetPackedDouble(r + 8), "the value", r);
  };
  return CheckRecords(bytes, size, kPackedItemBytes, key, show, fine, value);
}

namespace {

// Whole records of recordBytes and a bar count at least their number; what of them.
std::string CheckCounted(const unsigned char* bytes, size_t size, size_t recordBytes,
                         const char* what) {
  // The size is tested against 4 first because size - 4 is unsigned and would wrap to a huge
  // number. Two recent bars take 2 * 68 + 4 = 140 bytes and pass.
  if (size < 4 || (size - 4) % recordBytes != 0)
    return std::to_string(size) + " bytes are not whole records of " + std::to_string(recordBytes) +
           " and a count";
  const size_t n = (size - 4) / recordBytes;
  // The count tells the length of the whole history, so it may exceed the records present, as 500
  // with two bars, but never fall below their number.
  if (GetPacked32(bytes + size - 4) < n)
    return "a count of " + std::to_string(GetPacked32(bytes + size - 4)) + " bars for " +
           std::to_string(n) + " " + what;
  return std::string();
}

}  // namespace

std::string CheckPackedRecentBars(const unsigned char* bytes, size_t size) {
  std::string problem = CheckCounted(bytes, size, kPackedBarBytes, "bars");
  // The count is cut off before the records are checked; left in, its 4 bytes would fail the test
  // for whole records.
  return problem.empty() ? CheckPackedBars(bytes, size - 4) : problem;
}

std::string CheckPackedCloses(const unsigned char* bytes, size_t size) {
  std::string problem = CheckCounted(bytes, size, kPackedCloseBytes, "closes");
  if (!problem.empty()) return problem;
  auto fine = [](const unsigned char* r) { return std::isfinite(GetPackedDouble(r + 4)); };
  auto close = [](const unsigned char* r) { return NotFinite(GetPackedDouble(r + 4), "close", r); };
  return CheckRecords(bytes, size - 4, kPackedCloseBytes, DateKey, DateText, fine, close);
}

BarSummary SummaryOf(const std::vector<Bar>& bars) {
  BarSummary summary;
  summary.count = (uint32_t)bars.size();
  const size_t n = summary.Newest();
  // The dates are filled oldest first from index 0. A goods with one bar sets dates[0] and leaves
  // dates[1] at 0, the form UnpackSummary demands.
  for (size_t i = 0; i < n; ++i) summary.dates[i] = bars[bars.size() - n + i].date;
  return summary;
}

std::string PackSummaries(const Market& market) {
  std::string packed(market.goods.size() * kPackedSummaryBytes, '\0');
  unsigned char* p = reinterpret_cast<unsigned char*>(&packed[0]);
  for (const Goods& g : market.goods) {
    const BarSummary summary = SummaryOf(g.bars);
    PutPacked32(p, summary.count);
    // Every slot is written, unused ones as 0, so each summary has the same size and a goods'
    // summary can be found by its position in the market.
    for (size_t i = 0; i < kRecentBars; ++i) PutPacked32(p + 4 + 4 * i, summary.dates[i]);
    p += kPackedSummaryBytes;
  }
  return packed;
}

std::string UnpackSummary(const unsigned char* p, BarSummary& summary) {
  // The count must be set before Newest is called, which derives from it how many dates to expect.
  // When a problem is returned, summary is already partly filled.
  summary.count = GetPacked32(p);
  const size_t n = summary.Newest();
  for (size_t i = 0; i < kRecentBars; ++i) {
    const uint32_t date = GetPacked32(p + 4 + 4 * i);
    summary.dates[i] = date;
    // Slots past the count must be 0. With a count of 1, a second date is reported as given beyond
    // its 1 bars.
    if (i >= n) {
      if (date != 0)
        return "date " + std::to_string(date) + " given beyond its " + std::to_string(n) + " bars";
      continue;
    }
    if (!IsValidDate(date)) return "date " + std::to_string(date) + " is not a calendar day";
    if (i > 0 && summary.dates[i - 1] >= date)
      return "date " + std::to_string(date) +
             (summary.dates[i - 1] == date
                  ? " occurs twice"
                  : " follows date " + std::to_string(summary.dates[i - 1]));
  }
  return std::string();
}

std::string PackCategoryEntries(const Category& category) {
  size_t size = 4;
  // The 12 bytes are the position (8) and the code's length (4). One entry with a 10-byte code
  // makes 4 + 12 + 10 = 26 bytes. This sum must match what the loop below writes, or it would run
  // past the string.
  for (const std::string& code : category.codes) size += 12 + code.size();
  std::string packed(size, '\0');
  unsigned char* p = reinterpret_cast<unsigned char*>(&packed[0]);
  PutPacked32(p, (uint32_t)category.codes.size());
  p += 4;
  for (size_t i = 0; i < category.codes.size(); ++i) {
    const std::string& code = category.codes[i];
    // An entry without a position of its own gets its index in codes, so positions may be shorter
    // than codes.
    PutPacked64(p, (uint64_t)(i < category.positions.size() ? category.positions[i] : (int64_t)i));
    PutPacked32(p + 8, (uint32_t)code.size());
    std::memcpy(p + 12, code.data(), code.size());
    p += 12 + code.size();
  }
  return packed;
}

std::string UnpackCategoryEntries(const unsigned char* p, size_t size, Category& category) {
  if (size < 4) return std::to_string(size) + " bytes hold no entry count";
  const size_t n = GetPacked32(p);
  // Each entry takes at least 12 bytes: a count beyond them is damage, not a size to reserve.
  if (n > (size - 4) / 12)
    return std::to_string(n) + " entries cannot fit in " + std::to_string(size) + " bytes";
  category.positions.resize(n);
  category.codes.resize(n);
  size_t at = 4;
  for (size_t i = 0; i < n; ++i) {
    // at never passes size, so size - at cannot wrap. Both tests compare with the bytes left
    // instead of adding to at, where a damaged length could overflow the sum.
    if (size - at < 12) return "entry " + std::to_string(i) + " is cut short";
    category.positions[i] = (int64_t)GetPacked64(p + at);
    const size_t length = GetPacked32(p + at + 8);
    at += 12;
    if (size - at < length) return "the code of entry " + std::to_string(i) + " is cut short";
    category.codes[i].assign(reinterpret_cast<const char*>(p + at), length);
    at += length;
  }
  // The entries must use up the bytes exactly. As with the other problems found after the resize,
  // category then holds what was decoded so far.
  if (at != size) return std::to_string(size - at) + " bytes follow the last entry";
  return std::string();
}

// Indexed by RecordKind, so the names must stay in the order of its enumerators.
const char* const kRecordKindNames[kRecordKinds] = {
    "bars",        "capital flow",        "item values",       "recent closes",
    "recent bars", "recent capital flow", "recent item values"};

size_t RecordBytes(RecordKind kind) {
  switch (kind) {
    case kBarRecords:
    case kRecentBarRecords:
      return kPackedBarBytes;
    case kFlowRecords:
    case kRecentFlowRecords:
      return kPackedFlowBytes;
    case kRecentCloseRecords:
      return kPackedCloseBytes;
    // Both item kinds come here. So would a kind added later without a case of its own, and it
    // would be sized as item values.
    default:
      return kPackedItemBytes;
  }
}

std::string CheckPackedKind(RecordKind kind, const unsigned char* bytes, size_t size) {
  switch (kind) {
    case kBarRecords:
      return CheckPackedBars(bytes, size);
    case kRecentBarRecords:
      return CheckPackedRecentBars(bytes, size);
    // Recent flow has no bar count behind it, so it is checked just as the whole history is; the
    // same holds for recent items below.
    case kFlowRecords:
    case kRecentFlowRecords:
      return CheckPackedFlow(bytes, size);
    case kRecentCloseRecords:
      return CheckPackedCloses(bytes, size);
    default:
      return CheckPackedItems(bytes, size);
  }
}

std::string PackRecentKind(RecordKind kind, const Goods& goods) {
  switch (kind) {
    case kRecentCloseRecords:
      return PackRecentCloses(goods.bars);
    case kRecentBarRecords:
      return PackRecentBars(goods.bars);
    case kRecentFlowRecords:
      // The start date comes from the bars, not from the flow: with bars on 20240104, 20240105 and
      // 20240108 it is 20240105, and the flow from that day on is kept.
      return PackRecentFlow(goods.flow, RecentFrom(goods.bars));
    case kRecentItemRecords:
      return PackRecentItems(goods.items, RecentFrom(goods.bars));
    // The whole-history kinds are not made here and give an empty string;
    // InMemoryRecords::ReadRecords packs those itself.
    default:
      return std::string();
  }
}

}  // namespace tessel
