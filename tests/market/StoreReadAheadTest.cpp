// tests/market/StoreReadAheadTest.cpp
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <system_error>

#include "Generator.h"
#include "MarketTestUtil.h"
#include "Store.h"
#include "StoreFormat.h"
#include "StoreReadAhead.h"

namespace {

using tessel::Market;
using tessel::PackedRecords;
using tessel::store::ReadAhead;

// A saved market with its catalog and rows, read as StoreReader reads them.
struct SavedMarket {
  mtest::TempDir dir;
  std::string path = dir / "market.db";
  Market market;
  Market catalog;
  std::vector<int64_t> seqs;

  SavedMarket() {
    tessel::GeneratorOptions o;
    o.stocks = 60;
    o.days = 30;
    o.seed = 9;
    market = tessel::GenerateMarket(o);
    std::string error;
    EXPECT_TRUE(tessel::SaveStore(market, path, error)) << error;
    tessel::store::Db db(path, SQLITE_OPEN_READONLY);
    db.Exec("BEGIN");
    tessel::store::LoadCatalog(db, path, catalog, seqs);
    db.Exec("COMMIT");
  }
  std::vector<size_t> AllGoods() const {
    std::vector<size_t> all(catalog.goods.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = i;
    return all;
  }
  bool BarsAre(size_t goods, const PackedRecords& r) const {
    const std::string packed = tessel::PackBars(market.goods[goods].bars);
    return r.count * tessel::kPackedBarBytes == packed.size() &&
           std::memcmp(r.bytes.get(), packed.data(), packed.size()) == 0;
  }
};

// Once two asks are neighbours in a noted list, the goods after them come read ahead, with the
// store's bytes; asks off the list read for themselves.
TEST(StoreReadAhead, ReadsAheadAlongAWalkedList) {
  SavedMarket s;
  std::atomic<int> started{0};
  ReadAhead ahead(s.path, s.catalog, s.seqs, 2, [&](std::function<void()> body) {
    ++started;
    return std::thread(std::move(body));
  });
  ahead.NoteList(s.AllGoods());
  PackedRecords r;
  EXPECT_FALSE(ahead.Take(0, 0, r));
  EXPECT_EQ(started.load(), 0);  // no thread before the asks walk the list
  EXPECT_FALSE(ahead.Take(0, 1, r));
  EXPECT_EQ(started.load(), 2);
  for (size_t goods = 2; goods < s.catalog.goods.size(); ++goods) {
    ASSERT_TRUE(ahead.Take(0, goods, r)) << goods;
    EXPECT_TRUE(s.BarsAre(goods, r)) << goods;
  }
  // A kind not asked for the goods before is not read ahead; a jump off the list neither.
  EXPECT_FALSE(ahead.Take(1, s.catalog.goods.size() - 1, r));
  EXPECT_FALSE(ahead.Take(0, 7, r));
  EXPECT_FALSE(ahead.Take(0, 30, r));
}

// Threads that cannot be started: with none at all, every ask reads for itself at once (nothing
// is queued for a reader that does not exist); with some, those read for all.
TEST(StoreReadAhead, AFailedThreadStartFallsBackToReadingOnDemand) {
  struct Case {
    int startable;
    bool readAhead;
  };
  for (const Case c : {Case{0, false}, Case{1, true}}) {
    SavedMarket s;
    int attempts = 0;
    ReadAhead ahead(s.path, s.catalog, s.seqs, 3, [&](std::function<void()> body) {
      if (attempts++ >= c.startable)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      return std::thread(std::move(body));
    });
    ahead.NoteList(s.AllGoods());
    PackedRecords r;
    EXPECT_FALSE(ahead.Take(0, 0, r));
    EXPECT_FALSE(ahead.Take(0, 1, r));
    for (size_t goods = 2; goods < 10; ++goods) {
      ASSERT_EQ(ahead.Take(0, goods, r), c.readAhead) << c.startable << " " << goods;
      if (c.readAhead) {
        EXPECT_TRUE(s.BarsAre(goods, r));
      }
    }
    EXPECT_EQ(attempts, c.startable + 1);  // tried once, not at every ask
  }
}

}  // namespace
