// tests/market/StoreTest.cpp
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "Bundle.h"
#include "Generator.h"
#include "MarketTestUtil.h"
#include "Store.h"

namespace {

using tessel::Market;

// Saves markets into SQLite stores, loads them back and checks the content, the layout of the file
// and the refusals. Markets come from the small bundle or the generator, pass through SaveStore
// and LoadStore, and are compared with MarketsEqual. RunSql and QueryInt work on the same file
// through short connections of their own, to change or inspect it without the store's functions.
// The failure tests check that the earlier content, or the absence of a file, outlasts the failed
// call. This helper's market is in memory, so it outlives the folder it was read from.
Market SmallMarket() {
  mtest::TempDir dir;
  mtest::WriteFiles(dir.Path(), mtest::SmallBundle());
  Market m;
  tessel::BundleError e;
  EXPECT_TRUE(tessel::ReadBundle(dir.Path(), m, e)) << e.Text();
  return m;
}

// Options other than these three keep the defaults of GeneratorOptions.
Market GeneratedMarket(int stocks, int days, uint64_t seed) {
  tessel::GeneratorOptions o;
  o.stocks = stocks;
  o.days = days;
  o.seed = seed;
  return tessel::GenerateMarket(o);
}

// sqlite3_open creates a missing file, which the refusal tests use to build foreign databases. The
// ASSERT leaves only this helper, not the test that called it.
void RunSql(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* msg = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &msg), SQLITE_OK) << (msg ? msg : "");
  sqlite3_free(msg);
  sqlite3_close(db);
}

// Gives the first column of the first row, or -1 without a row. It returns a value, so it can use
// EXPECT but not ASSERT, which needs a void function.
int64_t QueryInt(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), SQLITE_OK);
  int64_t v = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
  sqlite3_finalize(s);
  sqlite3_close(db);
  return v;
}

TEST(Store, SavedMarketLoadsBackExactly) {
  // The small market brings the odd values, such as -0 and the largest amounts, and the generated
  // one brings volume.
  for (const Market& m : {SmallMarket(), GeneratedMarket(80, 40, 5)}) {
    mtest::TempDir dir;
    std::string error;
    ASSERT_TRUE(tessel::SaveStore(m, dir / "market.db", error)) << error;
    EXPECT_TRUE(tessel::StoreHasMarket(dir / "market.db", error)) << error;
    Market back;
    ASSERT_TRUE(tessel::LoadStore(dir / "market.db", back, error)) << error;
    std::string why;
    EXPECT_TRUE(mtest::MarketsEqual(m, back, &why)) << why;
  }
}

TEST(Store, SavingReplacesTheWholeContentAndMarksTheSchemaVersion) {
  mtest::TempDir dir;
  const std::string path = dir / "market.db";
  std::string error;
  // The first market is the larger one, so rows that the second save failed to remove would still
  // be there to find.
  ASSERT_TRUE(tessel::SaveStore(GeneratedMarket(50, 30, 1), path, error)) << error;
  const Market small = SmallMarket();
  ASSERT_TRUE(tessel::SaveStore(small, path, error)) << error;
  Market back;
  ASSERT_TRUE(tessel::LoadStore(path, back, error)) << error;
  std::string why;
  EXPECT_TRUE(mtest::MarketsEqual(small, back, &why)) << why;
  EXPECT_EQ(QueryInt(path, "PRAGMA user_version"), tessel::kStoreSchemaVersion);
  // Counted in the table itself, because leftovers could also be hidden by the loading code;
  // SmallBundle has five goods.
  EXPECT_EQ(QueryInt(path, "SELECT count(*) FROM goods"), 5);
}

// Stores keep pointer-map pages and no free pages after a save, so that each BLOB lies on
// consecutive pages; an older store without them is read as before and keeps its mode.
TEST(Store, SavesKeepPointerMapsAndNoFreePages) {
  mtest::TempDir dir;
  const std::string path = dir / "market.db";
  std::string error;
  ASSERT_TRUE(tessel::SaveStore(GeneratedMarket(120, 60, 3), path, error)) << error;
  // Mode 2 is SQLite's incremental vacuum, which leaves freed pages in the file until they are
  // asked for. A free list of 0 therefore shows that the save gave them back itself.
  EXPECT_EQ(QueryInt(path, "PRAGMA auto_vacuum"), 2);
  EXPECT_EQ(QueryInt(path, "PRAGMA freelist_count"), 0);
  const int64_t pages = QueryInt(path, "PRAGMA page_count");
  // Replacing the content with a smaller market gives the old pages back to the file.
  const Market small = GeneratedMarket(20, 60, 4);
  ASSERT_TRUE(tessel::SaveStore(small, path, error)) << error;
  EXPECT_EQ(QueryInt(path, "PRAGMA freelist_count"), 0);
  const std::string fresh = dir / "fresh.db";
  ASSERT_TRUE(tessel::SaveStore(small, fresh, error)) << error;
  EXPECT_LT(QueryInt(path, "PRAGMA page_count"), pages);
  // The same size as a store that never held anything else, so nothing of the larger market takes
  // up room.
  EXPECT_EQ(QueryInt(path, "PRAGMA page_count"), QueryInt(fresh, "PRAGMA page_count"));
  Market back;
  ASSERT_TRUE(tessel::LoadStore(path, back, error)) << error;
  std::string why;
  EXPECT_TRUE(mtest::MarketsEqual(small, back, &why)) << why;

  // A store as earlier versions wrote it: no pointer maps.
  const std::string old = dir / "old.db";
  ASSERT_TRUE(tessel::SaveStore(GeneratedMarket(40, 60, 5), old, error)) << error;
  RunSql(old, "PRAGMA auto_vacuum = NONE; VACUUM;");
  ASSERT_EQ(QueryInt(old, "PRAGMA auto_vacuum"), 0);
  // Saving into such a store has to work without converting it, which is why the mode is read
  // again afterwards.
  ASSERT_TRUE(tessel::SaveStore(small, old, error)) << error;
  EXPECT_EQ(QueryInt(old, "PRAGMA auto_vacuum"), 0);
  ASSERT_TRUE(tessel::LoadStore(old, back, error)) << error;
  EXPECT_TRUE(mtest::MarketsEqual(small, back, &why)) << why;
}

// The catalog keeps the market's order whether the rows' seqs fill a range (as saves write
// them) or not (a row removed by other means, seqs at both ends of the 64-bit range), and each
// goods reads its own records.
TEST(Store, TheCatalogKeepsTheMarketsOrder) {
  mtest::TempDir dir;
  const std::string path = dir / "market.db";
  std::string error;
  const Market m = GeneratedMarket(30, 20, 6);
  const struct {
    const char* sql;
    size_t first, last;  // goods moved to the front and to the end (none: 99)
    bool removed4;
  } cases[] = {
      {"", 99, 99, false},
      {"DELETE FROM goods WHERE seq = 4; UPDATE goods SET seq = 100 WHERE seq = 7", 99, 7, true},
      {"UPDATE goods SET seq = -9223372036854775808 WHERE seq = 4;"
       "UPDATE goods SET seq = 9223372036854775807 WHERE seq = 7",
       4, 7, false},
      {"UPDATE goods SET seq = -9223372036854775808 WHERE seq = 0;"
       "UPDATE goods SET seq = 9223372036854775807 WHERE seq = 29",
       0, 29, false},
  };
  for (const auto& c : cases) {
    const char* sql = c.sql;
    ASSERT_TRUE(tessel::SaveStore(m, path, error)) << error;
    if (*sql) RunSql(path, sql);
    auto reader = tessel::StoreReader::Open(path, error);
    ASSERT_TRUE(reader) << error;
    std::vector<size_t> expected;  // market places in seq order
    if (c.first != 99) expected.push_back(c.first);
    for (size_t i = 0; i < m.goods.size(); ++i)
      if (i != c.first && i != c.last && !(c.removed4 && i == 4)) expected.push_back(i);
    if (c.last != 99) expected.push_back(c.last);
    const Market& catalog = reader->Catalog();
    ASSERT_EQ(catalog.goods.size(), expected.size()) << sql;
    for (size_t k = 0; k < expected.size(); ++k) {
      const tessel::Goods& g = m.goods[expected[k]];
      EXPECT_EQ(catalog.goods[k].code, g.code) << sql;
      EXPECT_EQ(catalog.goods[k].name, g.name) << sql;
      // The bar summary follows its goods, or there is none for a goods moved beyond them.
      tessel::BarSummary summary;
      if (reader->Summary(k, summary)) {
        const tessel::BarSummary expected = tessel::SummaryOf(g.bars);
        EXPECT_EQ(summary.count, expected.count) << g.code;
        EXPECT_EQ(summary.dates[0], expected.dates[0]) << g.code;
        EXPECT_EQ(summary.dates[1], expected.dates[1]) << g.code;
      } else {
        EXPECT_TRUE(expected[k] == c.last || expected[k] == c.first) << sql << " " << g.code;
      }
      tessel::PackedRecords bars;
      ASSERT_TRUE(reader->ReadBars(k, bars, error)) << error;
      ASSERT_EQ(bars.count, g.bars.size()) << g.code;
      if (bars.count) {
        EXPECT_EQ(tessel::GetPacked32(bars.Record(0, tessel::kPackedBarBytes)), g.bars[0].date);
      }
    }
  }
}

TEST(Store, AFailedSaveLeavesTheStoreAsItWas) {
  mtest::TempDir dir;
  const std::string path = dir / "market.db";
  std::string error;
  const Market before = SmallMarket();
  ASSERT_TRUE(tessel::SaveStore(before, path, error)) << error;
  Market broken = GeneratedMarket(30, 10, 2);
  broken.goods.push_back(broken.goods[5]);  // a duplicate code the schema refuses
  EXPECT_FALSE(tessel::SaveStore(broken, path, error));
  // The text comes from SQLite's own constraint error, which shows that the save failed on the
  // duplicate and not on something earlier.
  EXPECT_NE(error.find("UNIQUE"), std::string::npos) << error;
  Market back;
  ASSERT_TRUE(tessel::LoadStore(path, back, error)) << error;
  std::string why;
  EXPECT_TRUE(mtest::MarketsEqual(before, back, &why)) << why;

  // A store this save would have created is not left behind.
  EXPECT_FALSE(tessel::SaveStore(broken, dir / "new.db", error));
  EXPECT_FALSE(std::filesystem::exists(dir / "new.db"));
  // A save does not create missing parent folders; it fails and leaves no part of the path behind.
  EXPECT_FALSE(tessel::SaveStore(before, dir / "no/such/folder/market.db", error));
  EXPECT_FALSE(std::filesystem::exists(dir / "no"));
}

TEST(Store, MissingOrEmptyFileHoldsNoMarket) {
  mtest::TempDir dir;
  // Starts non-empty so that the check below proves the call cleared it. False with an empty error
  // means there is no market yet, while false with a text means the file was refused.
  std::string error = "x";
  EXPECT_FALSE(tessel::StoreHasMarket(dir / "none.db", error));
  EXPECT_EQ(error, "");
  Market m;
  EXPECT_FALSE(tessel::LoadStore(dir / "none.db", m, error));
  // Loading, unlike looking, treats a missing store as an error and has to name the file.
  EXPECT_NE(error.find("none.db"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "none.db"));  // looking does not create it

  // SQLite takes a file of zero bytes for a new database, so it counts as holding no market and
  // may be filled by a save.
  mtest::WriteFile(dir / "empty.db", "");
  EXPECT_FALSE(tessel::StoreHasMarket(dir / "empty.db", error));
  EXPECT_EQ(error, "");
  ASSERT_TRUE(tessel::SaveStore(SmallMarket(), dir / "empty.db", error)) << error;
  EXPECT_TRUE(tessel::StoreHasMarket(dir / "empty.db", error));
}

// Files that are not a store of this version are refused and never overwritten.
struct ForeignCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  const char* sql;  // run on a new database; nullptr: plain text file
  // Expected from looking, loading and saving alike.
  const char* message;
};

class StoreRefusal : public ::testing::TestWithParam<ForeignCase> {};

TEST_P(StoreRefusal, IsReportedAndLeftUntouched) {
  const ForeignCase& c = GetParam();
  mtest::TempDir dir;
  const std::string path = dir / "market.db";
  if (c.sql)
    RunSql(path, c.sql);
  else
    mtest::WriteFile(path, std::string(4096, 'x'));
  // Taken after RunSql has closed its connection, so a difference at the end can only come from
  // the three calls below.
  const std::string bytes = mtest::ReadFile(path);
  std::string error;
  EXPECT_FALSE(tessel::StoreHasMarket(path, error));
  EXPECT_NE(error.find(c.message), std::string::npos) << error;
  Market m;
  EXPECT_FALSE(tessel::LoadStore(path, m, error));
  EXPECT_NE(error.find(c.message), std::string::npos) << error;
  // The market offered is a good one, so the refusal has to come from the file already there.
  EXPECT_FALSE(tessel::SaveStore(SmallMarket(), path, error));
  EXPECT_NE(error.find(c.message), std::string::npos) << error;
  EXPECT_EQ(mtest::ReadFile(path), bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoreRefusal,
    ::testing::Values(
        ForeignCase{
            "NewerVersion",
            "PRAGMA application_id = 1414745419; PRAGMA user_version = 5; CREATE TABLE goods(x);",
            "store schema version 5 is not supported (this program reads versions 1 to 4)"},
        ForeignCase{"OtherTables", "CREATE TABLE notes(text);", "not a market store"},
        ForeignCase{"OtherApplication",
                    "PRAGMA application_id = 7; PRAGMA user_version = 1; CREATE TABLE goods(x);",
                    "not a market store"},
        ForeignCase{"NotADatabase", nullptr, "market.db"}),
    [](const ::testing::TestParamInfo<ForeignCase>& i) { return std::string(i.param.name); });

TEST(Store, DamagedRecordsAreReportedNotLoaded) {
  mtest::TempDir dir;
  const std::string path = dir / "market.db";
  std::string error;
  ASSERT_TRUE(tessel::SaveStore(SmallMarket(), path, error)) << error;
  // Three bytes are less than the 32-bit date a packed bar begins with, so the BLOB cannot be a
  // whole number of records.
  RunSql(path, "UPDATE goods SET bars = x'010203' WHERE code = 'SHHQ600000'");
  Market m;
  EXPECT_FALSE(tessel::LoadStore(path, m, error));
  EXPECT_NE(error.find("damaged bars of SHHQ600000"), std::string::npos) << error;
  // A failed load hands over nothing, not even the goods whose records were sound.
  EXPECT_TRUE(m.goods.empty());
}

// Two processes creating the store at once, as two connections: one saves a market, the other a
// market the schema refuses (a duplicate code). Whatever the order, the failing one never
// removes the store the other made, and the good market is there afterwards.
TEST(Store, AFailedFirstCreationLeavesAnotherSavesStore) {
  const Market good = SmallMarket();
  Market broken = GeneratedMarket(30, 10, 2);
  broken.goods.push_back(broken.goods[5]);
  // How the two saves interleave is up to the scheduler, so one round proves little. A new folder
  // in each round means that both threads start without a store.
  for (int round = 0; round < 40; ++round) {
    mtest::TempDir dir;
    const std::string path = dir / "market.db";
    // Both threads count themselves in and spin until the count is 2, so neither save gets a head
    // start from its thread being created first.
    std::atomic<int> ready{0};
    std::string goodError, brokenError;
    // Both start at the opposite of the expected result, so a flag that was not set fails its
    // check.
    bool goodSaved = false, brokenSaved = true;
    auto start = [&ready] {
      ready.fetch_add(1);
      while (ready.load() < 2) std::this_thread::yield();
    };
    // The threads only read the shared markets and write to separate variables, which are read
    // after the joins, so no lock is needed.
    std::thread a([&] {
      start();
      goodSaved = tessel::SaveStore(good, path, goodError);
    });
    std::thread b([&] {
      start();
      brokenSaved = tessel::SaveStore(broken, path, brokenError);
    });
    a.join();
    b.join();
    EXPECT_FALSE(brokenSaved);
    // The good save must succeed even when it meets the other connection in the middle of its
    // transaction.
    ASSERT_TRUE(goodSaved) << "round " << round << ": " << goodError;
    Market back;
    std::string error;
    ASSERT_TRUE(tessel::LoadStore(path, back, error)) << "round " << round << ": " << error;
    std::string why;
    EXPECT_TRUE(mtest::MarketsEqual(good, back, &why)) << why;
  }
}

// A store held for writing (the lock a merge takes from before it reads until it saves): another
// save waits, then fails with what to do, and the store keeps its content; the lock's own save
// lands, and once it has, saves go on as before. A lock dropped without a save changes nothing.
TEST(Store, AWriteLockKeepsOtherSavesOutUntilItsOwnSave) {
  mtest::TempDir dir;
  const std::string path = dir / "market.db";
  std::string error;
  const Market small = SmallMarket(), other = GeneratedMarket(30, 10, 2);
  ASSERT_TRUE(tessel::SaveStore(small, path, error)) << error;
  {
    tessel::StoreWriteLock dropped;
    ASSERT_TRUE(dropped.Take(path, error)) << error;
  }
  tessel::StoreWriteLock lock;
  ASSERT_TRUE(lock.Take(path, error)) << error;
  EXPECT_TRUE(lock.HasMarket());
  Market read;
  ASSERT_TRUE(tessel::LoadStore(path, read, error)) << error;  // readers go on
  EXPECT_FALSE(tessel::SaveStore(other, path, error));
  EXPECT_NE(error.find("database is locked"), std::string::npos) << error;
  EXPECT_NE(error.find("try again when it has finished"), std::string::npos) << error;
  tessel::StoreWriteLock second;
  EXPECT_FALSE(second.Take(path, error));
  EXPECT_NE(error.find("try again when it has finished"), std::string::npos) << error;
  read.goods[0].name = "改名";
  ASSERT_TRUE(tessel::SaveStore(read, path, error, nullptr, &lock)) << error;
  EXPECT_FALSE(tessel::SaveStore(other, path, error, nullptr, &lock));  // the lock is spent
  Market back;
  ASSERT_TRUE(tessel::LoadStore(path, back, error)) << error;
  std::string why;
  EXPECT_TRUE(mtest::MarketsEqual(read, back, &why)) << why;
  ASSERT_TRUE(tessel::SaveStore(other, path, error)) << error;
  // A store that is missing is not created by a lock; CreateStore makes it, and only once.
  tessel::StoreWriteLock none;
  EXPECT_FALSE(none.Take(dir / "new.db", error));
  EXPECT_FALSE(std::filesystem::exists(dir / "new.db"));
  bool existed = true;
  EXPECT_TRUE(tessel::CreateStore(small, dir / "new.db", error, existed)) << error;
  EXPECT_FALSE(existed);
  EXPECT_FALSE(tessel::CreateStore(other, dir / "new.db", error, existed));
  EXPECT_TRUE(existed);
  ASSERT_TRUE(tessel::LoadStore(dir / "new.db", back, error)) << error;
  EXPECT_TRUE(mtest::MarketsEqual(small, back, &why)) << why;
}

// What a first-time save killed before it linked its store into place leaves ("<store>.new-" and
// six characters, with its journal) is removed by the next save beside it; a live writer's file
// (held) and names of other forms are left alone.
TEST(Store, ASaveRemovesTheFirstTimeStoresThatKilledWritersLeft) {
  mtest::TempDir dir;
  const std::string path = dir / "market.db";
  auto plant = [&](const std::string& name) { mtest::WriteFile(dir / name, "left"); };
  const char* removed[] = {"market.db.new-a1B2c3", "market.db.new-a1B2c3-journal",
                           "market.db.new-zzzzzz"};
  const char* kept[] = {"market.db.new-held00", "market.db.new-abc1234", "other.db.new-a1B2c3",
                        "market.db.new-"};
  for (const char* name : removed) plant(name);
  for (const char* name : kept) plant(name);
  const int held = ::open((dir / "market.db.new-held00").c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  std::string error;
  ASSERT_TRUE(tessel::SaveStore(SmallMarket(), path, error)) << error;
  for (const char* name : removed) EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
  for (const char* name : kept) EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
  ::close(held);
  // Once its writer is gone, the next save removes it too, also a save into an existing store.
  plant("market.db.new-q9q9q9");
  ASSERT_TRUE(tessel::SaveStore(SmallMarket(), path, error)) << error;
  EXPECT_FALSE(std::filesystem::exists(dir / "market.db.new-held00"));
  EXPECT_FALSE(std::filesystem::exists(dir / "market.db.new-q9q9q9"));
}

}  // namespace
