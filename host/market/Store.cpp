// host/market/Store.cpp
// Reading a store: whether it holds a market, loading it whole, and the reader that answers on
// demand (Store.h).
#include "Store.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "StoreFormat.h"

namespace tessel {

using namespace store;

bool StoreHasMarket(const std::string& path, std::string& error, int* version) {
  error.clear();
  if (!Exists(path)) return false;
  try {
    auto db = OpenExisting(path);
    return Inspect(*db, path, version) == Kind::kMarket;
  } catch (const StoreFailure& e) {
    error = Named(path, e.what());
    return false;
  }
}

bool LoadStore(const std::string& path, Market& market, std::string& error, Progress* progress) {
  market = Market();
  if (!Exists(path)) {
    error = path + ": no market store";
    return false;
  }
  try {
    auto opened = OpenExisting(path);
    Db& db = *opened;
    if (Inspect(db, path) != Kind::kMarket) {
      error = path + ": the store holds no market";
      return false;
    }
    db.Exec("BEGIN");  // one consistent snapshot
    Market m;
    int64_t goodsCount = PragmaInt(db, "SELECT count(*) FROM goods");
    if (progress) progress->Begin("Loading market", (uint64_t)goodsCount);
    m.goods.reserve((size_t)goodsCount);
    {
      Stmt s(db, "SELECT code, name, bars, flow, item_values FROM goods ORDER BY seq");
      while (s.Step()) {
        Goods g;
        g.code = s.ColText(0);
        g.name = s.ColText(1);
        for (int column = 2; column <= 4; ++column)
          if (!s.IsBlob(column))
            throw StoreFailure(Damaged(path, kRecordKindNames[column - 2], g.code,
                                       "cannot be read: the value is not a BLOB"));
        size_t n;
        const unsigned char* p = s.ColBlob(2, n);
        std::string problem = CheckPackedBars(p, n);
        if (!problem.empty()) throw StoreFailure(Damaged(path, "bars", g.code, problem));
        UnpackBars(p, n, g.bars);
        p = s.ColBlob(3, n);
        problem = CheckPackedFlow(p, n);
        if (!problem.empty()) throw StoreFailure(Damaged(path, "capital flow", g.code, problem));
        UnpackFlow(p, n, g.flow);
        p = s.ColBlob(4, n);
        problem = CheckPackedItems(p, n);
        if (!problem.empty()) throw StoreFailure(Damaged(path, "item values", g.code, problem));
        UnpackItems(p, n, g.items);
        m.goods.push_back(std::move(g));
        if (progress && (m.goods.size() & 255) == 0) progress->Step(m.goods.size());
      }
    }
    Market rest;
    std::vector<int64_t> seqs;
    LoadCatalog(db, path, rest, seqs);
    m.categories = std::move(rest.categories);
    m.tradingDays = std::move(rest.tradingDays);
    m.items = std::move(rest.items);
    db.Exec("COMMIT");
    if (progress) {
      progress->Step((uint64_t)goodsCount);
      progress->End();
    }
    market = std::move(m);
    return true;
  } catch (const StoreFailure& e) {
    if (progress) progress->End();
    error = Named(path, e.what());
    return false;
  } catch (const std::bad_alloc&) {
    if (progress) progress->End();
    error = path + ": out of memory while loading the market";
    return false;
  }
}

// --- Reading on demand.

struct StoreReader::Impl {
  std::string path;
  std::unique_ptr<Db> db;
  Market catalog;
  std::vector<int64_t> seqs;          // the goods' rows, by goods number
  std::vector<BarSummary> summaries;  // by goods number; none before kSummaryVersion
  std::vector<char> known;            // whether the goods of that number has its summary
  int version = kStoreSchemaVersion;
  std::mutex mutex;  // over the connection and the BLOB handles
  sqlite3_blob* blobs[kRecordKinds] = {};

  ~Impl() {
    for (sqlite3_blob* b : blobs) sqlite3_blob_close(b);
    if (db) sqlite3_exec(db->get(), "COMMIT", nullptr, nullptr, nullptr);
  }

  // Copies one record BLOB of goods number `goods` and checks it.
  bool Read(RecordKind kind, size_t goods, PackedRecords& out, std::string& error) {
    out = PackedRecords();
    if (goods >= seqs.size()) {
      error = path + ": no goods number " + std::to_string(goods);
      return false;
    }
    if (kind >= kRecentCloseRecords && version < kRecentRecordsVersion)
      return MakeRecent(kind, goods, out, error);
    std::lock_guard<std::mutex> lock(mutex);
    return ReadRecords(*db, blobs[kind], path, kind, seqs[goods], catalog.goods[goods].code, out,
                       error);
  }

  // The recent records of a store without them, made from the whole ones.
  bool MakeRecent(RecordKind kind, size_t goods, PackedRecords& out, std::string& error) {
    Goods g;
    PackedRecords whole;
    if (!Read(kBarRecords, goods, whole, error)) return false;
    UnpackBars(whole.bytes.get(), whole.count * kPackedBarBytes, g.bars);
    if (kind == kRecentFlowRecords) {
      if (!Read(kFlowRecords, goods, whole, error)) return false;
      UnpackFlow(whole.bytes.get(), whole.count * kPackedFlowBytes, g.flow);
    } else if (kind == kRecentItemRecords) {
      if (!Read(kItemRecords, goods, whole, error)) return false;
      UnpackItems(whole.bytes.get(), whole.count * kPackedItemBytes, g.items);
    }
    const std::string packed = PackRecentKind(kind, g);
    out.bytes.reset(new unsigned char[packed.size() ? packed.size() : 1]);
    if (!packed.empty()) std::memcpy(out.bytes.get(), packed.data(), packed.size());
    out.count = RecordCount(kind, packed.size());
    return true;
  }
};

std::unique_ptr<StoreReader> StoreReader::Open(const std::string& path, std::string& error) {
  if (!Exists(path)) {
    error = path + ": no market store";
    return nullptr;
  }
  try {
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    // The reader's own mutex keeps the connection to one thread at a time.
    impl->db = OpenExisting(path, true);
    if (Inspect(*impl->db, path, &impl->version) != Kind::kMarket) {
      error = path + ": the store holds no market";
      return nullptr;
    }
    // One read transaction for the reader's life: every read sees the market as it is now.
    impl->db->Exec("BEGIN");
    LoadCatalog(*impl->db, path, impl->catalog, impl->seqs);
    if (impl->version >= kSummaryVersion)
      LoadSummaries(*impl->db, path, impl->seqs, impl->catalog, impl->summaries, impl->known);
    // Pages enough for every goods' recent records: the export's later passes over the goods
    // find them in memory instead of reading them again.
    impl->db->Exec(ReaderCacheSize(impl->catalog.goods.size()).c_str());
    return std::unique_ptr<StoreReader>(new StoreReader(std::move(impl)));
  } catch (const StoreFailure& e) {
    error = Named(path, e.what());
  } catch (const std::bad_alloc&) {
    error = path + ": out of memory while opening the market";
  }
  return nullptr;
}

StoreReader::StoreReader(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
StoreReader::~StoreReader() = default;

const Market& StoreReader::Catalog() const { return m_impl->catalog; }

bool StoreReader::Summary(size_t goods, BarSummary& out) const {
  if (goods >= m_impl->known.size() || !m_impl->known[goods]) return false;
  out = m_impl->summaries[goods];
  return true;
}

bool StoreReader::Read(RecordKind kind, size_t goods, PackedRecords& out, std::string& error) {
  try {
    return m_impl->Read(kind, goods, out, error);
  } catch (const std::bad_alloc&) {
    // The read's own buffer is allocated without throwing; this is a smaller allocation on the
    // way (a message, the recent records of an old store made from the whole ones).
    out = PackedRecords();
    OutOfMemory(m_impl->path, kind,
                goods < m_impl->catalog.goods.size() ? m_impl->catalog.goods[goods].code
                                                     : std::to_string(goods),
                error);
    return false;
  }
}

}  // namespace tessel
