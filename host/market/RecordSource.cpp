// host/market/RecordSource.cpp
#include "RecordSource.h"

#include <cstring>
#include <new>

namespace tessel {

namespace {

// Packs records[0..n) of recordBytes each into out with pack(record, bytes); false when there
// is no memory for them.
template <typename Record, typename Pack>
bool PackInto(const std::vector<Record>& records, size_t recordBytes, Pack pack, PackedRecords& out,
              std::string& error) {
  // Cleared first, so a failed allocation leaves no records of an earlier read in out.
  out = PackedRecords();
  const size_t size = records.size() * recordBytes;
  // At least one byte is allocated, so bytes is set even for a goods without records. A null
  // pointer then means only that memory ran out.
  out.bytes.reset(new (std::nothrow) unsigned char[size ? size : 1]);
  if (!out.bytes) {
    error = "out of memory packing " + std::to_string(size) + " bytes of records";
    return false;
  }
  unsigned char* p = out.bytes.get();
  for (const Record& r : records) {
    pack(r, p);
    p += recordBytes;
  }
  out.count = records.size();
  return true;
}

}  // namespace

void OutOfMemory(const std::string& where, RecordKind kind, const std::string& code,
                 std::string& error) noexcept {
  // Building the message needs memory too and may throw in turn. As the function is noexcept, that
  // would end the process, so error is left empty instead and the caller's false alone tells of
  // the failure.
  try {
    error = where + ": out of memory reading the " + kRecordKindNames[kind] + " of " + code;
  } catch (...) {
    error.clear();
  }
}

bool InMemoryRecords::Read(RecordKind kind, size_t goods, PackedRecords& out, std::string& error) {
  try {
    // PackInto reports a failed buffer itself, but the strings and vectors behind the recent
    // records throw bad_alloc, which is turned into false here.
    return ReadRecords(kind, goods, out, error);
  } catch (const std::bad_alloc&) {
    out = PackedRecords();
    OutOfMemory("the market", kind,
                goods < m_market.goods.size() ? m_market.goods[goods].code : std::string(), error);
    return false;
  }
}

bool InMemoryRecords::ReadRecords(RecordKind kind, size_t goods, PackedRecords& out,
                                  std::string& error) {
  out = PackedRecords();
  if (goods >= m_market.goods.size()) {
    error = "no goods number " + std::to_string(goods);
    return false;
  }
  const Goods& g = m_market.goods[goods];
  switch (kind) {
    case kBarRecords:
      return PackInto(g.bars, kPackedBarBytes, PackBar, out, error);
    case kFlowRecords:
      return PackInto(g.flow, kPackedFlowBytes, PackFlowRecord, out, error);
    case kItemRecords:
      return PackInto(g.items, kPackedItemBytes, PackItemValue, out, error);
    default:
      break;
  }
  // The recent records are small: packed whole, then copied.
  const std::string packed = PackRecentKind(kind, g);
  out.bytes.reset(new (std::nothrow) unsigned char[packed.size() ? packed.size() : 1]);
  if (!out.bytes) {
    error = "out of memory packing " + std::to_string(packed.size()) + " bytes of records";
    return false;
  }
  if (!packed.empty()) std::memcpy(out.bytes.get(), packed.data(), packed.size());
  // RecordCount leaves out the bar count behind recent bars and closes: 140 bytes of recent bars
  // give (140 - 4) / 68 = 2. Those two kinds hold at least the 4-byte count, so the subtraction
  // cannot wrap.
  out.count = RecordCount(kind, packed.size());
  return true;
}

}  // namespace tessel
