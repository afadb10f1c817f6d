// host/market/RecordSource.cpp
#include "RecordSource.h"

#include <new>

namespace tessel {

namespace {

// Packs records[0..n) of recordBytes each into out with pack(record, bytes); false when there
// is no memory for them.
template <typename Record, typename Pack>
bool PackInto(const std::vector<Record>& records, size_t recordBytes, Pack pack, PackedRecords& out,
              std::string& error) {
  out = PackedRecords();
  const size_t size = records.size() * recordBytes;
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

bool NoGoods(size_t goods, std::string& error) {
  error = "no goods number " + std::to_string(goods);
  return false;
}

}  // namespace

bool InMemoryRecords::ReadBars(size_t goods, PackedRecords& out, std::string& error) {
  if (goods >= m_market.goods.size()) return NoGoods(goods, error);
  return PackInto(m_market.goods[goods].bars, kPackedBarBytes, PackBar, out, error);
}

bool InMemoryRecords::ReadFlow(size_t goods, PackedRecords& out, std::string& error) {
  if (goods >= m_market.goods.size()) return NoGoods(goods, error);
  return PackInto(m_market.goods[goods].flow, kPackedFlowBytes, PackFlowRecord, out, error);
}

bool InMemoryRecords::ReadItemValues(size_t goods, PackedRecords& out, std::string& error) {
  if (goods >= m_market.goods.size()) return NoGoods(goods, error);
  return PackInto(m_market.goods[goods].items, kPackedItemBytes, PackItemValue, out, error);
}

}  // namespace tessel
