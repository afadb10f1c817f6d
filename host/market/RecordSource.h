// host/market/RecordSource.h
// Where the host's services read a goods' records when the plug-in asks for them: the store, on
// demand (StoreReader, Store.h), or a whole market in memory (InMemoryRecords). The services hold
// the rest of the market (codes, names, categories, trading days, items) in memory.
#pragma once

#include <string>
#include <vector>

#include "Market.h"
#include "PackedRecords.h"

namespace tessel {

class RecordSource {
 public:
  virtual ~RecordSource() = default;
  // The market without the goods' records: codes, names, categories, trading days and items.
  virtual const Market& Catalog() const = 0;
  // The records of kind of goods number `goods` (its place in the market's goods list), checked
  // as CheckPackedKind checks them. False with a message naming the store and the goods when
  // they cannot be read, are damaged or there is no memory for them; never throws (the message
  // is empty only when there was not even memory for it). Callable from several threads at once.
  virtual bool Read(RecordKind kind, size_t goods, PackedRecords& out, std::string& error) = 0;
  // The bar summary of goods number `goods`, known without reading any record. False when the
  // source keeps none (a store before version 4): a series is then made from the recent bars.
  virtual bool Summary(size_t goods, BarSummary& out) const {
    (void)goods;
    (void)out;
    return false;
  }

  bool ReadBars(size_t goods, PackedRecords& out, std::string& error) {
    return Read(kBarRecords, goods, out, error);
  }
  bool ReadFlow(size_t goods, PackedRecords& out, std::string& error) {
    return Read(kFlowRecords, goods, out, error);
  }
  bool ReadItemValues(size_t goods, PackedRecords& out, std::string& error) {
    return Read(kItemRecords, goods, out, error);
  }
};

// error = "where: out of memory reading the <kind> of <code>", or empty when even that fails.
void OutOfMemory(const std::string& where, RecordKind kind, const std::string& code,
                 std::string& error) noexcept;

// A whole market in memory answering as the store does: each ask gets its goods' records packed
// as the store keeps them. The market is only read and must outlive the object.
class InMemoryRecords final : public RecordSource {
 public:
  explicit InMemoryRecords(const Market& market) : m_market(market) {}
  const Market& Catalog() const override { return m_market; }
  bool Read(RecordKind kind, size_t goods, PackedRecords& out, std::string& error) override;
  bool Summary(size_t goods, BarSummary& out) const override {
    if (goods >= m_market.goods.size()) return false;
    out = SummaryOf(m_market.goods[goods].bars);
    return true;
  }

 private:
  bool ReadRecords(RecordKind kind, size_t goods, PackedRecords& out, std::string& error);
  const Market& m_market;
};

}  // namespace tessel
