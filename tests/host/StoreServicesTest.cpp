// tests/host/StoreServicesTest.cpp: the host's answers read from the store on demand are the
// answers over the whole market in memory; records damaged behind the host's back are refused.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "../market/MarketTestUtil.h"
#include "market/Generator.h"
#include "market/MarketCli.h"
#include "market/RecordSource.h"
#include "market/Store.h"
#include "records/MarketRecords.h"
#include "services/HostServices.h"
#include "services/TextCodec.h"

namespace {

// A generated market (suspensions, late listings, item values, capital flow) with a goods
// that has no records at all. Its 60 days reach past the newest closes kept apart (40).
tessel::Market TestMarket() {
  tessel::GeneratorOptions o;
  o.stocks = 40;
  o.days = 60;
  o.seed = 7;
  tessel::Market m = tessel::GenerateMarket(o);
  tessel::Goods bare;
  bare.code = "SZHQ009999";
  bare.name = "空白股份";
  m.goods.push_back(bare);
  return m;
}

void RunSql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* msg = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg), SQLITE_OK) << (msg ? msg : "");
  sqlite3_free(msg);
  sqlite3_close(db);
}

int64_t QueryPageSize(const std::string& path) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &s, nullptr), SQLITE_OK);
  const int64_t size = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
  sqlite3_finalize(s);
  sqlite3_close(db);
  return size;
}

struct Host {
  explicit Host(tessel::HostServices& s) : services(s) {
    void* p = nullptr;
    s.Host()->QueryService(kServiceGoodsData, &p);
    data = static_cast<IGoodsDataService*>(p);
  }
  tessel::HostServices& services;
  IGoodsDataService* data = nullptr;
};

// Everything the plug-in can ask of one goods, as text: series answers at every position and
// around every date, every item, and the capital-flow block's header and bytes.
std::string Answers(Host& h, const std::string& code) {
  std::string out;
  IGoods* goods = h.services.FindGoods(code);
  if (!goods) return "no goods";
  if (IDaySeries* s = goods->GetDaySeries(0, -1)) {
    const int32_t n = s->FindDate(0xFFFFFFFFu);
    out += "bars " + std::to_string(n) + "\n";
    for (int32_t p = -1; p <= n; ++p) {
      const uint32_t d = s->GetBarDate(p);
      out += std::to_string(d) + " " + std::to_string(s->FindDate(d)) + " " +
             std::to_string(s->FindDate(d + 1)) + ":";
      for (int32_t item = -1; item <= 10; ++item) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, " %a", s->GetValue(p, item));
        out += buffer;
      }
      out += "\n";
    }
    s->Release();
  } else {
    out += "no series\n";
  }
  if (IGoodsData* d = h.data->GetGoodsData(kGoodsDataCapitalFlow, goods)) {
    d->Lock();
    const SGoodsDataHeader* b = d->GetBlock();
    out += "flow " + std::to_string(b->nCount) + " " + std::to_string(b->nRecordSize) + " " +
           std::to_string(b->nKind) + (b->pGoods == goods ? " own\n" : " other\n");
    out.append(reinterpret_cast<const char*>(b->pRecords), size_t{b->nCount} * b->nRecordSize);
    d->Unlock();
  } else {
    out += "no flow\n";
  }
  return out;
}

ICategoryTree* CategoryTree(tessel::HostServices& services) {
  void* p = nullptr;
  services.Host()->QueryService(kServiceObjectFactory, &p);
  return static_cast<ICategoryTree*>(static_cast<IObjectFactory*>(p)->CreateObject(2, 107));
}

// The codes of a category's entries, from the list the host hands out.
std::vector<std::string> ListCodes(tessel::HostServices& services, const std::string& path) {
  std::vector<std::string> codes;
  ICategory* category = CategoryTree(services)->OpenCategory(tessel::Utf8ToGbk(path).c_str());
  if (!category) return codes;
  IGoods** items = nullptr;
  const int32_t n = category->GetGoodsList(0, &items);
  for (int32_t i = 0; i < n; ++i)
    if (items[i]) codes.push_back(items[i]->GetCode());
  category->FreeGoodsList(items);
  return codes;
}

// Three workers at once, as the host has them, each asking through its own Host; how many of the
// answers differed from those expected (work(t, host) counts them for worker t).
int DifferencesOnThreeWorkers(tessel::HostServices& services,
                              const std::function<int(size_t, Host&)>& work) {
  std::atomic<int> differences{0};
  std::vector<std::thread> threads;
  for (size_t t = 0; t < 3; ++t)
    threads.emplace_back([&, t] {
      Host host(services);
      differences.fetch_add(work(t, host));
    });
  for (std::thread& t : threads) t.join();
  return differences.load();
}

class StoreServices : public ::testing::Test {
 protected:
  void SetUp() override {
    market = TestMarket();
    std::string error;
    ASSERT_TRUE(tessel::SaveStore(market, path, error)) << error;
  }
  std::unique_ptr<tessel::StoreReader> Open() {
    std::string error;
    auto reader = tessel::StoreReader::Open(path, error);
    EXPECT_TRUE(reader) << error;
    return reader;
  }
  // The market saved afresh, then changed behind the store's back by sql.
  void SaveAltered(const std::string& sql) {
    std::remove(path.c_str());
    std::string error;
    ASSERT_TRUE(tessel::SaveStore(market, path, error)) << error;
    RunSql(path, sql);
  }
  mtest::TempDir dir;
  const std::string path = dir / "market.db";
  tessel::Market market;
};

TEST_F(StoreServices, AnswersFromTheStoreAreTheAnswersOverTheWholeMarket) {
  auto reader = Open();
  ASSERT_TRUE(reader);
  const tessel::Market& catalog = reader->Catalog();
  ASSERT_EQ(catalog.goods.size(), market.goods.size());
  for (const tessel::Goods& g : catalog.goods)
    EXPECT_TRUE(g.bars.empty() && g.flow.empty() && g.items.empty()) << g.code;
  EXPECT_EQ(catalog.tradingDays, market.tradingDays);
  EXPECT_EQ(catalog.categories.size(), market.categories.size());

  tessel::HostServices whole(market, "/tmp/");
  tessel::HostServices onDemand(*reader, "/tmp/");
  Host a(whole), b(onDemand);
  for (const tessel::Goods& g : market.goods) EXPECT_EQ(Answers(b, g.code), Answers(a, g.code));
  EXPECT_EQ(onDemand.ReadFailure(), "");
  EXPECT_TRUE(onDemand.Counters().Balanced());
  EXPECT_EQ(onDemand.Counters().seriesCreated, whole.Counters().seriesCreated);
  EXPECT_EQ(onDemand.Counters().dataGiven, whole.Counters().dataGiven);
}

// The plug-in walks the lists it is handed: every way of walking them gives the answers of the
// whole market, on one thread and on several at once.
TEST_F(StoreServices, AsksWalkingTheHandedListsGetTheAnswersOfTheWholeMarket) {
  tessel::HostServices whole(market, "/tmp/");
  Host a(whole);
  std::map<std::string, std::string> expected;
  for (const tessel::Goods& g : market.goods) expected[g.code] = Answers(a, g.code);

  struct Walk {
    const char* name;
    size_t start, step;  // entries start, start + step, ... of each list
    bool backwards;
  } walks[] = {{"in order", 0, 1, false}, {"every other", 1, 2, false}, {"backwards", 0, 1, true}};
  for (const Walk& w : walks) {
    auto reader = Open();
    ASSERT_TRUE(reader);
    tessel::HostServices onDemand(*reader, "/tmp/");
    Host b(onDemand);
    size_t asked = 0;
    for (const tessel::Category& c : market.categories) {
      std::vector<std::string> codes = ListCodes(onDemand, c.path);
      if (w.backwards) std::reverse(codes.begin(), codes.end());
      for (size_t k = w.start; k < codes.size(); k += w.step, ++asked)
        EXPECT_EQ(Answers(b, codes[k]), expected[codes[k]]) << w.name << " " << codes[k];
    }
    EXPECT_GT(asked, market.goods.size()) << w.name;
    EXPECT_EQ(onDemand.ReadFailure(), "") << w.name;
    EXPECT_TRUE(onDemand.Counters().Balanced()) << w.name;
  }

  // Three workers at once, each walking every list from its own one on.
  auto reader = Open();
  ASSERT_TRUE(reader);
  tessel::HostServices onDemand(*reader, "/tmp/");
  EXPECT_EQ(
      DifferencesOnThreeWorkers(onDemand,
                                [&](size_t t, Host& b) {
                                  int differences = 0;
                                  for (size_t k = 0; k < market.categories.size(); ++k) {
                                    const tessel::Category& c =
                                        market.categories[(k + t) % market.categories.size()];
                                    for (const std::string& code : ListCodes(onDemand, c.path))
                                      differences += Answers(b, code) != expected[code];
                                  }
                                  return differences;
                                }),
      0);
  const std::vector<std::string> first = ListCodes(onDemand, market.categories[0].path);
  ASSERT_GE(first.size(), 3u);
  Host b(onDemand);
  Answers(b, first[0]);
  Answers(b, first[1]);
  reader.reset();
}

// The plug-in's capital-flow block of goods, written out by hand: the little-endian date at 4 and
// the twelve amounts at their offsets of each 334-byte record, every other byte zero; zeros
// follow up to size bytes.
std::vector<unsigned char> FlowBlock(const tessel::Goods& goods, size_t size) {
  const int offsets[12] = {26, 46, 66, 86, 106, 126, 146, 166, 266, 286, 306, 326};
  std::vector<unsigned char> block(std::max(size, goods.flow.size() * 334), 0);
  auto put = [&](size_t at, uint64_t v, int width) {
    for (int i = 0; i < width; ++i) block[at + i] = static_cast<unsigned char>(v >> (8 * i));
  };
  for (size_t k = 0; k < goods.flow.size(); ++k) {
    put(k * 334 + 4, goods.flow[k].date, 4);
    for (int i = 0; i < 12; ++i) put(k * 334 + offsets[i], uint64_t(goods.flow[k].a[i]), 8);
  }
  return block;
}

// A block holds its goods' records, every other byte zero, also after a block of a goods with
// more records was handed back; blocks held at once do not share their bytes.
TEST_F(StoreServices, CapitalFlowBlocksShowOnlyTheirOwnGoods) {
  size_t longest = 0, shorter = 0;
  for (size_t i = 0; i < market.goods.size(); ++i)
    if (market.goods[i].flow.size() > market.goods[longest].flow.size()) longest = i;
  for (size_t i = 0; i < market.goods.size(); ++i)
    if (!market.goods[i].flow.empty() &&
        market.goods[i].flow.size() < market.goods[longest].flow.size())
      shorter = i;
  const tessel::Goods& a = market.goods[longest];
  const tessel::Goods& b = market.goods[shorter];
  ASSERT_LT(b.flow.size(), a.flow.size());
  ASSERT_FALSE(b.flow.empty());

  auto reader = Open();
  ASSERT_TRUE(reader);
  tessel::HostServices whole(market, "/tmp/");
  tessel::HostServices onDemand(*reader, "/tmp/");
  for (tessel::HostServices* services : {&whole, &onDemand}) {
    Host h(*services);
    IGoods* goodsA = services->FindGoods(a.code);
    IGoods* goodsB = services->FindGoods(b.code);
    const size_t bytesA = a.flow.size() * 334, bytesB = b.flow.size() * 334;
    const auto bytesOf = [](IGoodsData* data, size_t size) {
      const unsigned char* p = data->GetBlock()->pRecords;
      return std::vector<unsigned char>(p, p + size);
    };

    IGoodsData* first = h.data->GetGoodsData(kGoodsDataCapitalFlow, goodsA);
    ASSERT_NE(first, nullptr);
    first->Lock();
    EXPECT_EQ(bytesOf(first, bytesA), FlowBlock(a, 0));
    first->Unlock();

    IGoodsData* second = h.data->GetGoodsData(kGoodsDataCapitalFlow, goodsB);
    ASSERT_NE(second, nullptr);
    second->Lock();
    EXPECT_EQ(second->GetBlock()->nCount, b.flow.size());
    EXPECT_EQ(bytesOf(second, bytesB), FlowBlock(b, 0));

    IGoodsData* third = h.data->GetGoodsData(kGoodsDataCapitalFlow, goodsA);
    ASSERT_NE(third, nullptr);
    third->Lock();
    EXPECT_NE(third->GetBlock()->pRecords, second->GetBlock()->pRecords);
    EXPECT_EQ(bytesOf(third, bytesA), FlowBlock(a, 0));
    EXPECT_EQ(bytesOf(second, bytesB), FlowBlock(b, 0));
    third->Unlock();
    second->Unlock();
    EXPECT_TRUE(services->Counters().Balanced());
  }
}

// A store made with pages of 4 KiB, as stores were made before, is read and saved into as it
// is: the same answers, its page size kept. A store made from nothing has pages of 32 KiB.
TEST_F(StoreServices, StoresWithSmallerPagesAreReadAndSavedAsTheyAre) {
  EXPECT_EQ(QueryPageSize(path), 32768);
  const std::string older = dir / "older.db";
  RunSql(older, "PRAGMA page_size = 4096; CREATE TABLE t(x); DROP TABLE t;");
  ASSERT_EQ(QueryPageSize(older), 4096);
  std::string error;
  ASSERT_TRUE(tessel::SaveStore(market, older, error)) << error;
  EXPECT_EQ(QueryPageSize(older), 4096);
  auto reader = tessel::StoreReader::Open(older, error);
  ASSERT_TRUE(reader) << error;
  tessel::HostServices whole(market, "/tmp/");
  tessel::HostServices onDemand(*reader, "/tmp/");
  Host a(whole), b(onDemand);
  for (const tessel::Goods& g : market.goods) EXPECT_EQ(Answers(b, g.code), Answers(a, g.code));
  EXPECT_EQ(onDemand.ReadFailure(), "");
}

// The three workers of the host at once, each asking for every goods' records.
TEST_F(StoreServices, ReadsFromSeveralThreadsAtOnceGiveTheSameAnswers) {
  auto reader = Open();
  ASSERT_TRUE(reader);
  tessel::HostServices whole(market, "/tmp/");
  tessel::HostServices onDemand(*reader, "/tmp/");
  Host a(whole);
  std::vector<std::string> expected;
  for (const tessel::Goods& g : market.goods) expected.push_back(Answers(a, g.code));
  EXPECT_EQ(DifferencesOnThreeWorkers(onDemand,
                                      [&](size_t t, Host& b) {
                                        int differences = 0;
                                        for (size_t k = 0; k < market.goods.size(); ++k) {
                                          const size_t i = (k + t * 13) % market.goods.size();
                                          differences +=
                                              Answers(b, market.goods[i].code) != expected[i];
                                        }
                                        return differences;
                                      }),
            0);
  EXPECT_TRUE(onDemand.Counters().Balanced());
}

// A source that counts what is read of each kind.
class CountingRecords final : public tessel::RecordSource {
 public:
  // Without summaries it answers as a store of an earlier version does.
  explicit CountingRecords(tessel::RecordSource& inner, bool summaries = true)
      : m_inner(inner), m_summaries(summaries) {}
  const tessel::Market& Catalog() const override { return m_inner.Catalog(); }
  bool Read(tessel::RecordKind kind, size_t goods, tessel::PackedRecords& out,
            std::string& error) override {
    ++reads[kind];
    return m_inner.Read(kind, goods, out, error);
  }
  bool Summary(size_t goods, tessel::BarSummary& out) const override {
    return m_summaries && m_inner.Summary(goods, out);
  }
  std::map<int, int> reads;

 private:
  tessel::RecordSource& m_inner;
  bool m_summaries;
};

// A series answers as the goods' bars and item values stand in the market, whatever is asked
// first: the newest positions, the oldest, or dates.
TEST_F(StoreServices, SeriesAnswerAsTheMarketsRecordsInAnyOrderOfAsking) {
  auto reader = Open();
  ASSERT_TRUE(reader);
  tessel::HostServices whole(market, "/tmp/");
  tessel::HostServices onDemand(*reader, "/tmp/");
  const int32_t item = market.items.at(0).item;
  for (tessel::HostServices* services : {&whole, &onDemand}) {
    for (const char* order : {"newest first", "oldest first", "dates first"}) {
      for (const tessel::Goods& g : market.goods) {
        SCOPED_TRACE(std::string(order) + " " + g.code);
        IDaySeries* s = services->FindGoods(g.code)->GetDaySeries(0, -1);
        if (g.bars.empty()) {
          EXPECT_EQ(s, nullptr);
          continue;
        }
        ASSERT_NE(s, nullptr);
        const int32_t n = static_cast<int32_t>(g.bars.size());
        if (std::string(order) == "dates first") {
          EXPECT_EQ(s->FindDate(0), 0);
          for (int32_t p = 0; p < n; ++p) {
            EXPECT_EQ(s->FindDate(g.bars[p].date), p);
            EXPECT_EQ(s->FindDate(g.bars[p].date + 1), p + 1);
          }
        }
        for (int32_t k = 0; k < n; ++k) {
          const int32_t p = std::string(order) == "newest first" ? n - 1 - k : k;
          const tessel::Bar& bar = g.bars[p];
          EXPECT_EQ(s->GetBarDate(p), bar.date);
          for (int v = 0; v < 8; ++v) EXPECT_EQ(s->GetValue(p, v), bar.v[v]) << p << " " << v;
          double expected = 0;
          for (const tessel::ItemValue& value : g.items)
            if (value.date == bar.date && value.item == item) expected = value.value;
          EXPECT_EQ(s->GetValue(p, item), expected) << p;
          EXPECT_EQ(s->FindDate(bar.date), p);
        }
        EXPECT_EQ(s->GetBarDate(n), 0u);
        EXPECT_EQ(s->FindDate(0xFFFFFFFFu), n);
        s->Release();
      }
    }
    EXPECT_EQ(services->ReadFailure(), "");
  }
}

// The questions of a recent day read the recent records only, each once: the export's the newest
// bars and item values, the analysis's the newest closes alone (its series made from the bar
// summary); a position or date before them reads the goods' whole history, once. Without
// summaries (a store of an earlier version) each series reads the newest bars first.
TEST_F(StoreServices, ARecentDaysQuestionsReadTheRecentRecordsOnly) {
  auto reader = Open();
  ASSERT_TRUE(reader);
  const int32_t item = market.items.at(0).item;
  using Ask = std::function<void(IDaySeries*, int32_t)>;  // with the bar count
  struct Case {
    const char* name;
    Ask ask;
    std::map<int, int> reads;
  } cases[] = {
      {"the analysis's 31 closes",
       [](IDaySeries* s, int32_t n) {
         const int32_t p = s->FindDate(s->GetBarDate(n - 1));
         for (int32_t j = 0; j < 31; ++j) s->GetValue(p - j, 3);
       },
       {{tessel::kRecentCloseRecords, 1}}},
      {"the export's day and the day before",
       [item](IDaySeries* s, int32_t n) {
         for (int32_t p : {n - 1, n - 2})
           for (int32_t v : {0, 1, 2, 3, 4, 5, 6, 7, item}) s->GetValue(p, v);
       },
       {{tessel::kRecentBarRecords, 1}, {tessel::kRecentItemRecords, 1}}},
      {"an old bar",
       [item](IDaySeries* s, int32_t) {
         for (int32_t v : {0, 3, item}) s->GetValue(2, v);
         s->GetValue(3, 0);
       },
       {{tessel::kRecentCloseRecords, 1}, {tessel::kBarRecords, 1}, {tessel::kItemRecords, 1}}},
      {"an old date",
       [](IDaySeries* s, int32_t) { s->FindDate(1); },
       {{tessel::kRecentCloseRecords, 1}, {tessel::kBarRecords, 1}}},
  };
  const tessel::Goods* longest = &market.goods[0];
  for (const tessel::Goods& g : market.goods)
    if (g.bars.size() > longest->bars.size()) longest = &g;
  ASSERT_GT(longest->bars.size(), tessel::kRecentCloseBars);
  tessel::InMemoryRecords memory(market);
  for (tessel::RecordSource* source : {static_cast<tessel::RecordSource*>(reader.get()),
                                       static_cast<tessel::RecordSource*>(&memory)}) {
    for (const Case& c : cases) {
      for (bool summaries : {true, false}) {
        CountingRecords counting(*source, summaries);
        tessel::HostServices services(counting, "/tmp/");
        IDaySeries* s = services.FindGoods(longest->code)->GetDaySeries(0, -1);
        ASSERT_NE(s, nullptr);
        c.ask(s, static_cast<int32_t>(longest->bars.size()));
        s->Release();
        std::map<int, int> expected = c.reads;
        if (!summaries) expected[tessel::kRecentBarRecords] = 1;
        EXPECT_EQ(counting.reads, expected) << c.name << (summaries ? "" : ", no summaries");
        EXPECT_EQ(services.ReadFailure(), "") << c.name;
      }
    }
  }
}

// With the dates of the capital-flow lookups known to start at a date, every lookup of a date
// from it on finds what it finds without (the plug-in's own lookup), while the blocks of the
// goods with a long history hold their recent records only.
TEST_F(StoreServices, FlowLookupsFromAKnownDateFindWhatTheWholeBlockGives) {
  auto reader = Open();
  ASSERT_TRUE(reader);
  std::vector<uint32_t> days = market.tradingDays;
  std::sort(days.begin(), days.end());
  ASSERT_GT(days.size(), 10u);
  tessel::HostServices plain(market, "/tmp/");
  Host whole(plain);
  tessel::InMemoryRecords memory(market);
  for (uint32_t from : {days.back(), days[days.size() - 3], days[days.size() / 2], days[0] - 1}) {
    for (tessel::RecordSource* source : {static_cast<tessel::RecordSource*>(reader.get()),
                                         static_cast<tessel::RecordSource*>(&memory)}) {
      tessel::HostServices services(*source, "/tmp/");
      services.SetFlowDatesFrom(from);
      Host h(services);
      size_t shorter = 0;
      for (const tessel::Goods& g : market.goods) {
        IGoods* goods = services.FindGoods(g.code);
        IGoods* same = plain.FindGoods(g.code);
        std::vector<uint32_t> asked;
        for (const tessel::FlowRecord& r : g.flow) asked.insert(asked.end(), {r.date, r.date + 1});
        for (uint32_t d : days) asked.push_back(d);
        for (uint32_t d : asked) {
          if (d < from) continue;
          SCapitalFlowFigures f{}, expected{};
          const ECapitalFlowLookup r = LookupCapitalFlow(h.data, goods, d, &f);
          EXPECT_EQ(r, LookupCapitalFlow(whole.data, same, d, &expected)) << g.code << " " << d;
          if (r == kFlowFound) {
            EXPECT_EQ(std::memcmp(&f, &expected, sizeof f), 0) << g.code;
          }
        }
        if (IGoodsData* data = h.data->GetGoodsData(kGoodsDataCapitalFlow, goods)) {
          shorter += data->GetBlock()->nCount < g.flow.size();
          data->Unlock();
        }
      }
      if (from == days.back()) {
        EXPECT_GT(shorter, market.goods.size() / 2);
      }
      if (from < days[0]) {
        EXPECT_EQ(shorter, 0u);
      }
      EXPECT_EQ(services.ReadFailure(), "");
      EXPECT_TRUE(services.Counters().Balanced());
    }
  }
}

// Stores of the earlier versions are read as they are, their recent records made from the whole
// ones (version 1 has none; version 2's table of an earlier layout is not read); a save into one
// writes the current version in its one transaction: the recent tables filled, the old one gone.
TEST_F(StoreServices, StoresOfEarlierVersionsAreReadAsTheyAreAndSavedAsTheCurrentOne) {
  // Before version 4 a category's entries were rows of category_entries.
  std::string entries =
      "DROP TABLE category_members; CREATE TABLE category_entries(category INTEGER NOT NULL,"
      " seq INTEGER NOT NULL, position INTEGER NOT NULL, code TEXT NOT NULL,"
      " PRIMARY KEY(category, seq)) WITHOUT ROWID;";
  for (size_t c = 0; c < market.categories.size(); ++c)
    for (size_t k = 0; k < market.categories[c].codes.size(); ++k)
      entries += "INSERT INTO category_entries VALUES(" + std::to_string(c) + ", " +
                 std::to_string(k) + ", " + std::to_string(market.categories[c].positions[k]) +
                 ", '" + market.categories[c].codes[k] + "');";
  const char* const layouts[] = {
      "DROP TABLE bar_summaries; PRAGMA user_version = 3;",
      "DROP TABLE bar_summaries; DROP TABLE recent_bars; DROP TABLE recent_closes; DROP TABLE "
      "recent_flow;"
      "DROP TABLE recent_items; PRAGMA user_version = 1;",
      "DROP TABLE bar_summaries; DROP TABLE recent_bars; DROP TABLE recent_flow;"
      "DROP TABLE recent_items; CREATE TABLE recent(seq INTEGER PRIMARY KEY, bars BLOB NOT NULL, "
      "flow BLOB NOT NULL,"
      " item_values BLOB NOT NULL);"
      "INSERT INTO recent SELECT seq, x'00', x'00', x'00' FROM goods; PRAGMA user_version = 2;",
  };
  const int versions[] = {3, 1, 2};
  tessel::HostServices whole(market, "/tmp/");
  Host a(whole);
  for (const char* const& layout : layouts) {
    SCOPED_TRACE(layout);
    std::string error;
    ASSERT_TRUE(tessel::SaveStore(market, path, error)) << error;
    RunSql(path, entries + layout);
    for (int round = 0; round < 2; ++round) {
      // market info tells the store's own version, and that a save brings it to the current one.
      const int version = round ? tessel::kStoreSchemaVersion : versions[&layout - layouts];
      std::ostringstream out, err;
      EXPECT_EQ(tessel::RunMarketCommand({"info"}, path, out, err), 0) << err.str();
      EXPECT_NE(
          out.str().find("(schema version " + std::to_string(version) +
                         (round ? ")\n" : "; the next import or generate writes version 4)\n")),
          std::string::npos)
          << out.str();
      auto reader = Open();
      ASSERT_TRUE(reader);
      tessel::HostServices onDemand(*reader, "/tmp/");
      Host b(onDemand);
      for (const tessel::Goods& g : market.goods)
        EXPECT_EQ(Answers(b, g.code), Answers(a, g.code)) << round;
      for (const tessel::Category& c : market.categories)
        EXPECT_EQ(ListCodes(onDemand, c.path), ListCodes(whole, c.path)) << c.path;
      EXPECT_EQ(onDemand.ReadFailure(), "");
      reader.reset();
      ASSERT_TRUE(tessel::SaveStore(market, path, error)) << error;
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
      sqlite3_stmt* st = nullptr;
      ASSERT_EQ(
          sqlite3_prepare_v2(
              db,
              "SELECT (SELECT count(*) FROM recent_bars), (SELECT count(*) FROM "
              "recent_closes), (SELECT count(*) FROM recent_flow), (SELECT count(*) FROM "
              "recent_items), (SELECT count(*) FROM sqlite_schema WHERE name = 'recent'), "
              "(SELECT user_version FROM pragma_user_version), "
              "(SELECT count(*) FROM bar_summaries), (SELECT count(*) FROM category_members), "
              "(SELECT count(*) FROM sqlite_schema WHERE name = 'category_entries')",
              -1, &st, nullptr),
          SQLITE_OK);
      ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
      for (int column = 0; column < 4; ++column)
        EXPECT_EQ(sqlite3_column_int64(st, column), (int64_t)market.goods.size()) << column;
      EXPECT_EQ(sqlite3_column_int64(st, 4), 0);
      EXPECT_EQ(sqlite3_column_int64(st, 5), tessel::kStoreSchemaVersion);
      EXPECT_EQ(sqlite3_column_int64(st, 6), 1);
      EXPECT_EQ(sqlite3_column_int64(st, 7), (int64_t)market.categories.size());
      EXPECT_EQ(sqlite3_column_int64(st, 8), 0);
      sqlite3_finalize(st);
      sqlite3_close(db);
    }
  }
}

// A goods' records larger than the memory left: the read says so naming the goods, the plug-in
// is answered none for them and the host keeps the failure to report; nothing is thrown, the
// process goes on (other goods answered as before). Run in a child whose address space is
// limited to a little more than it uses.
TEST_F(StoreServices, RecordsBeyondTheMemoryLeftAreAFailureNamingTheGoods) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "address-space limits do not mix with a sanitizer's shadow memory";
#endif
  const std::string code = market.goods[5].code, other = market.goods[6].code;
  RunSql(path, "UPDATE goods SET bars = zeroblob(64 * 1024 * 1024) WHERE code = '" + code + "'");
  auto reader = Open();
  ASSERT_TRUE(reader);
  tessel::HostServices whole(market, "/tmp/");
  tessel::HostServices onDemand(*reader, "/tmp/");
  Host a(whole), b(onDemand);
  const std::string expectedOther = Answers(a, other);
  std::fflush(stdout);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The address space in use now and 32 MiB more: the 64 MiB BLOB cannot be had.
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    statm >> pages;
    const rlim_t limit = (rlim_t)pages * (rlim_t)sysconf(_SC_PAGESIZE) + (32u << 20);
    const rlimit r{limit, limit};
    if (setrlimit(RLIMIT_AS, &r) != 0) _exit(10);
    tessel::PackedRecords bars;
    std::string error;
    if (reader->ReadBars(5, bars, error) || bars.count != 0) _exit(11);
    if (error.find("out of memory reading the bars of " + code) == std::string::npos) _exit(12);
    // Through the services: the series stands on its newest closes; its older bars are none.
    const std::string answers = Answers(b, code);
    if (answers.find("\n0 0 0:") == std::string::npos) _exit(13);
    if (onDemand.ReadFailure().find("out of memory reading the bars of " + code) ==
        std::string::npos)
      _exit(14);
    if (Answers(b, other) != expectedOther) _exit(15);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's step that failed (10: the limit, 11: the "
                                       "read, 12: its message, 13: the answers, 14: the failure "
                                       "kept, 15: another goods)";
}

// Records changed behind the host's back: refused by a whole load, and on demand answered as
// none for that goods with the failure kept for the host to report; other goods unharmed.
struct Damage {
  const char* name;
  const char* sql;          // run on the store; ? stands for the damaged goods' code
  const char* what;         // the records damaged
  const char* message;      // what the refusal says of them
  const char* answer;       // what the plug-in is answered for the goods instead
  bool loadRefuses = true;  // a whole load reads them (it reads no recent records)
};

class DamagedStore : public StoreServices, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedStore, IsRefusedNamingTheGoods) {
  const Damage& d = GetParam();
  const std::string code = market.goods[5].code, other = market.goods[6].code;
  std::string sql = d.sql;
  sql.replace(sql.find('?'), 1, "'" + code + "'");
  RunSql(path, sql);

  tessel::Market loaded;
  std::string error;
  const std::string named = std::string("damaged ") + d.what + " of " + code + ": ";
  if (d.loadRefuses) {
    EXPECT_FALSE(tessel::LoadStore(path, loaded, error));
    EXPECT_NE(error.find(named), std::string::npos) << error;
    EXPECT_NE(error.find(d.message), std::string::npos) << error;
    EXPECT_TRUE(loaded.goods.empty());
  }

  auto reader = Open();
  ASSERT_TRUE(reader);  // opening reads no record
  tessel::HostServices whole(market, "/tmp/");
  tessel::HostServices onDemand(*reader, "/tmp/");
  Host a(whole), b(onDemand);
  EXPECT_EQ(Answers(b, other), Answers(a, other));
  EXPECT_EQ(onDemand.ReadFailure(), "");
  const std::string answers = Answers(b, code);
  EXPECT_NE(answers.find(d.answer), std::string::npos) << answers;
  const std::string failure = onDemand.ReadFailure();
  EXPECT_EQ(failure.rfind(path + ": " + named, 0), 0u) << failure;
  EXPECT_NE(failure.find(d.message), std::string::npos) << failure;
  EXPECT_TRUE(onDemand.Counters().Balanced());

  // The same when the asks walk a list holding it.
  auto again = Open();
  ASSERT_TRUE(again);
  tessel::HostServices walked(*again, "/tmp/");
  Host c(walked);
  bool seen = false;
  for (const tessel::Category& category : market.categories) {
    const std::vector<std::string> codes = ListCodes(walked, category.path);
    if (std::find(codes.begin(), codes.end(), code) == codes.end() || codes.size() < 3) continue;
    for (const std::string& entry : codes)
      if (entry != code)
        EXPECT_EQ(Answers(c, entry), Answers(a, entry)) << entry;
      else
        EXPECT_EQ(Answers(c, entry), answers);
    seen = true;
    break;
  }
  EXPECT_TRUE(seen) << "no list holds " << code;
  EXPECT_EQ(walked.ReadFailure(), failure);
}

INSTANTIATE_TEST_SUITE_P(
    Store, DamagedStore,
    ::testing::Values(
        // The whole bars are read once a position before the newest closes is asked for: the
        // series stands, its older bars answered as none (date 0, values 0).
        Damage{"BarsSwapped",
               "UPDATE goods SET bars = substr(bars, 69, 68) || substr(bars, 1, 68) || "
               "substr(bars, 137) WHERE code = ?",
               "bars", " follows date ", "\n0 0 0:"},
        Damage{"BarDateTwice", "UPDATE goods SET bars = bars || substr(bars, -68) WHERE code = ?",
               "bars", " occurs twice", "\n0 0 0:"},
        Damage{"BarsCutShort",
               "UPDATE goods SET bars = substr(bars, 1, length(bars) - 3) WHERE code = ?", "bars",
               "bytes are not whole records of 68", "\n0 0 0:"},
        Damage{"BarsNotABlob", "UPDATE goods SET bars = 5 WHERE code = ?", "bars", "cannot be read",
               "\n0 0 0:"},
        // A series is made from the bar summary; without the recent bars or closes it answers
        // their values from the whole bars.
        Damage{"RecentBarsNotABlob",
               "UPDATE recent_bars SET bars = 5 WHERE seq = (SELECT seq FROM goods WHERE code = ?)",
               "recent bars", "cannot be read", "bars ", false},
        Damage{"RecentBarsCutShort",
               "UPDATE recent_bars SET bars = substr(bars, 1, length(bars) - 3) "
               "WHERE seq = (SELECT seq FROM goods WHERE code = ?)",
               "recent bars", "bytes are not whole records of 68 and a count", "bars ", false},
        Damage{"RecentClosesCutShort",
               "UPDATE recent_closes SET closes = substr(closes, 1, length(closes) - 3) "
               "WHERE seq = (SELECT seq FROM goods WHERE code = ?)",
               "recent closes", "bytes are not whole records of 12 and a count", "bars ", false},
        Damage{"RecentClosesSwapped",
               "UPDATE recent_closes SET closes = substr(closes, 13, 12) || substr(closes, 1, 12) "
               "|| substr(closes, 25) WHERE seq = (SELECT seq FROM goods WHERE code = ?)",
               "recent closes", " follows date ", "bars ", false},
        // Values no import writes: each named with its goods and date, wherever it is read.
        Damage{"BarCloseNotANumber",
               "UPDATE goods SET bars = substr(bars, 1, 28) || x'000000000000F87F' || "
               "substr(bars, 37) WHERE code = ?",
               "bars", "close nan at date ", "\n0 0 0:"},
        Damage{"BarDateNotADay",
               "UPDATE goods SET bars = x'FFFFFFFF' || substr(bars, 5) WHERE code = ?", "bars",
               "date 4294967295 is not a calendar day", "\n0 0 0:"},
        Damage{"RecentCloseInfinite",
               "UPDATE recent_closes SET closes = substr(closes, 1, 4) || x'000000000000F07F' || "
               "substr(closes, 13) WHERE seq = (SELECT seq FROM goods WHERE code = ?)",
               "recent closes", "close inf at date ", "bars ", false},
        Damage{"FlowDateNotADay",
               "UPDATE goods SET flow = x'00000000' || substr(flow, 5) WHERE code = ?",
               "capital flow", "date 0 is not a calendar day", "no flow"},
        Damage{"ItemValueNotANumber",
               "UPDATE goods SET item_values = substr(item_values, 1, 8) || x'000000000000F87F' || "
               "substr(item_values, 17) WHERE code = ?",
               "item values", "the value nan at date ", "bars "},
        Damage{"FlowDateTwice",
               "UPDATE goods SET flow = substr(flow, 1, 100) || flow WHERE code = ?",
               "capital flow", " occurs twice", "no flow"},
        Damage{"FlowCutShort", "UPDATE goods SET flow = flow || x'00' WHERE code = ?",
               "capital flow", "bytes are not whole records of 100", "no flow"},
        // Item values are read when an extra item is first asked for; until then the series
        // stands, and the item's value is 0 as for a bar without one.
        Damage{"ItemValuesSwapped",
               "UPDATE goods SET item_values = substr(item_values, 17, 16) || "
               "substr(item_values, 1, 16) || substr(item_values, 33) WHERE code = ?",
               "item values", " follows item 8 at date ", "bars "}),
    [](const ::testing::TestParamInfo<Damage>& i) { return std::string(i.param.name); });

// A catalog changed behind the host's back (two goods under one code, a trading day that is no
// calendar day, a category's entries that are not whole, entries of no category): the store is
// refused at opening, by a whole load and on demand alike, naming what is wrong.
TEST_F(StoreServices, ADamagedCatalogIsRefusedAtOpening) {
  struct Case {
    const char* sql;
    std::string message;
  };
  const Case cases[] = {
      {"ALTER TABLE goods RENAME TO old_goods;"
       "CREATE TABLE goods(seq INTEGER PRIMARY KEY, code TEXT NOT NULL, name TEXT NOT NULL,"
       " bars BLOB NOT NULL, flow BLOB NOT NULL, item_values BLOB NOT NULL);"
       "INSERT INTO goods SELECT * FROM old_goods; DROP TABLE old_goods;"
       "UPDATE goods SET code = (SELECT code FROM goods WHERE seq = 5) WHERE seq = 6;",
       "damaged goods list: the code " + market.goods[5].code + " is given to two goods"},
      {"UPDATE trading_days SET date = 4294967295 WHERE seq = (SELECT min(seq) FROM trading_days)",
       "damaged trading days: 4294967295 is not a calendar day"},
      {"UPDATE trading_days SET date = 20230230 WHERE seq = (SELECT max(seq) FROM trading_days)",
       "damaged trading days: 20230230 is not a calendar day"},
      {"UPDATE category_members SET entries = substr(entries, 1, length(entries) - 1)"
       " WHERE category = 0",
       "damaged category entries of " + market.categories[0].path + ": the code of entry " +
           std::to_string(market.categories[0].codes.size() - 1) + " is cut short"},
      {"UPDATE category_members SET entries = x'FFFFFFFF' || substr(entries, 5)"
       " WHERE category = 0",
       "damaged category entries of " + market.categories[0].path +
           ": 4294967295 entries cannot fit in "},
      {"UPDATE category_members SET entries = entries || x'00' WHERE category = 1",
       "damaged category entries of " + market.categories[1].path +
           ": 1 bytes follow the last entry"},
      {"UPDATE category_members SET entries = 5 WHERE category = 1",
       "damaged category entries of " + market.categories[1].path + ": the value is not a BLOB"},
      {"INSERT INTO category_members VALUES(1000, x'00000000')", "damaged category entries"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ASSERT_NO_FATAL_FAILURE(SaveAltered(c.sql));
    std::string error;
    tessel::Market loaded;
    EXPECT_FALSE(tessel::LoadStore(path, loaded, error));
    EXPECT_EQ(error.rfind(path + ": " + c.message, 0), 0u) << error;
    error.clear();
    EXPECT_FALSE(tessel::StoreReader::Open(path, error));
    EXPECT_EQ(error.rfind(path + ": " + c.message, 0), 0u) << error;
  }
}

// Bar summaries changed behind the host's back: a summary that is unsound in itself refuses the
// store at opening, naming the goods (a whole load reads none and is not refused); a goods
// without one (a row added by other means) is answered from its recent bars; a sound one
// that disagrees with the goods' records is found when they are read, the goods answered none
// for them and the failure kept naming the goods, while the other goods answer as before.
TEST_F(StoreServices, DamagedBarSummariesAreRefused) {
  const std::string code = market.goods[5].code;
  ASSERT_GE(market.goods[5].bars.size(), 2u);
  // Goods 5's summary: the count at byte 61 (SQL counts from 1), its two dates at 65 and 69.
  const std::string first = "substr(summaries, 65, 4)", second = "substr(summaries, 69, 4)";
  struct Case {
    std::string sql, message;
  };
  const Case cases[] = {
      {"UPDATE bar_summaries SET summaries = substr(summaries, 1, 64) || x'00000000' || "
       "substr(summaries, 69)",
       "damaged bar summary of " + code + ": date 0 is not a calendar day"},
      {"UPDATE bar_summaries SET summaries = substr(summaries, 1, 64) || " + second + " || " +
           first + " || substr(summaries, 73)",
       "damaged bar summary of " + code + ": date " +
           std::to_string(market.goods[5].bars[market.goods[5].bars.size() - 2].date) +
           " follows date " + std::to_string(market.goods[5].bars.back().date)},
      {"UPDATE bar_summaries SET summaries = substr(summaries, 1, length(summaries) - 3)",
       "damaged bar summaries: " + std::to_string(market.goods.size() * 12 - 3) +
           " bytes are not whole summaries of 12"},
      {"INSERT INTO bar_summaries SELECT summaries FROM bar_summaries",
       "damaged bar summaries: 2 rows instead of one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ASSERT_NO_FATAL_FAILURE(SaveAltered(c.sql));
    std::string error;
    EXPECT_FALSE(tessel::StoreReader::Open(path, error));
    EXPECT_EQ(error.rfind(path + ": " + c.message, 0), 0u) << error;
    tessel::Market loaded;
    EXPECT_TRUE(tessel::LoadStore(path, loaded, error)) << error;
  }

  // One bar more than the goods has: every step of its bars disagrees.
  char more[16];
  const uint32_t n = static_cast<uint32_t>(market.goods[5].bars.size()) + 1;
  std::snprintf(more, sizeof more, "%02X%02X%02X%02X", n & 0xFF, (n >> 8) & 0xFF, (n >> 16) & 0xFF,
                n >> 24);
  ASSERT_NO_FATAL_FAILURE(
      SaveAltered("UPDATE bar_summaries SET summaries = substr(summaries, 1, 60) || x'" +
                  std::string(more) + "' || substr(summaries, 65)"));
  auto reader = Open();
  ASSERT_TRUE(reader);
  tessel::HostServices whole(market, "/tmp/");
  tessel::HostServices onDemand(*reader, "/tmp/");
  Host a(whole), b(onDemand);
  EXPECT_EQ(Answers(b, market.goods[6].code), Answers(a, market.goods[6].code));
  EXPECT_EQ(onDemand.ReadFailure(), "");
  IGoods* goods = onDemand.FindGoods(code);
  ASSERT_NE(goods, nullptr);
  IDaySeries* series = goods->GetDaySeries(0, -1);
  ASSERT_NE(series, nullptr);
  for (int32_t p : {0, static_cast<int32_t>(n) - 1, static_cast<int32_t>(n) - 20})
    for (int32_t item : {0, 3}) EXPECT_EQ(series->GetValue(p, item), 0.0) << p << " " << item;
  series->Release();
  const std::string failure = onDemand.ReadFailure();
  EXPECT_EQ(failure.rfind(code + ": its ", 0), 0u) << failure;
  EXPECT_NE(failure.find(" disagree with its bar summary (" + std::to_string(n) + " bars)"),
            std::string::npos)
      << failure;
  EXPECT_TRUE(onDemand.Counters().Balanced());
}

}  // namespace
