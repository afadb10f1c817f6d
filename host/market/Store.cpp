// host/market/Store.cpp
#include "Store.h"

#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace tessel {

namespace {

constexpr int kApplicationId = 0x54534D4B;  // "TSMK"
constexpr size_t kBarBytes = 4 + 8 * 8;
constexpr size_t kFlowBytes = 4 + 12 * 8;
constexpr size_t kItemBytes = 4 + 4 + 8;

struct StoreFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// --- Little-endian packing of the per-goods records.
inline void Put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (unsigned char)(v >> (8 * i));
}
inline void Put64(unsigned char* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = (unsigned char)(v >> (8 * i));
}
inline void PutDouble(unsigned char* p, double d) {
  uint64_t v;
  std::memcpy(&v, &d, 8);
  Put64(p, v);
}
inline uint32_t Get32(const unsigned char* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
inline uint64_t Get64(const unsigned char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
inline double GetDouble(const unsigned char* p) {
  uint64_t v = Get64(p);
  double d;
  std::memcpy(&d, &v, 8);
  return d;
}

std::string PackBars(const std::vector<Bar>& bars) {
  std::string out(bars.size() * kBarBytes, '\0');
  auto* p = reinterpret_cast<unsigned char*>(&out[0]);
  for (const Bar& b : bars) {
    Put32(p, b.date);
    for (int k = 0; k < 8; ++k) PutDouble(p + 4 + 8 * k, b.v[k]);
    p += kBarBytes;
  }
  return out;
}

std::string PackFlow(const std::vector<FlowRecord>& flow) {
  std::string out(flow.size() * kFlowBytes, '\0');
  auto* p = reinterpret_cast<unsigned char*>(&out[0]);
  for (const FlowRecord& r : flow) {
    Put32(p, r.date);
    for (int k = 0; k < 12; ++k) Put64(p + 4 + 8 * k, (uint64_t)r.a[k]);
    p += kFlowBytes;
  }
  return out;
}

std::string PackItems(const std::vector<ItemValue>& items) {
  std::string out(items.size() * kItemBytes, '\0');
  auto* p = reinterpret_cast<unsigned char*>(&out[0]);
  for (const ItemValue& v : items) {
    Put32(p, v.date);
    Put32(p + 4, (uint32_t)v.item);
    PutDouble(p + 8, v.value);
    p += kItemBytes;
  }
  return out;
}

// --- A thin wrapper over the C interface; failures become StoreFailure.
class Db {
 public:
  Db(const std::string& path, int flags) {
    int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
      std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
      sqlite3_close(db_);
      db_ = nullptr;
      throw StoreFailure(path + ": cannot open the store: " + msg);
    }
    sqlite3_busy_timeout(db_, 5000);
    sqlite3_extended_result_codes(db_, 1);
  }
  ~Db() { sqlite3_close(db_); }
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  sqlite3* get() const { return db_; }
  void Exec(const char* sql) {
    char* msg = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
      std::string text = msg ? msg : sqlite3_errmsg(db_);
      sqlite3_free(msg);
      throw StoreFailure(text);
    }
  }
  std::string Error() const { return sqlite3_errmsg(db_); }

 private:
  sqlite3* db_ = nullptr;
};

class Stmt {
 public:
  Stmt(Db& db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db.get(), sql, -1, &s_, nullptr) != SQLITE_OK)
      throw StoreFailure(db.Error());
  }
  ~Stmt() { sqlite3_finalize(s_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  void Int(int i, int64_t v) { Check(sqlite3_bind_int64(s_, i, v)); }
  void Text(int i, const std::string& v) {
    Check(sqlite3_bind_text(s_, i, v.data(), (int)v.size(), SQLITE_TRANSIENT));
  }
  void Blob(int i, const std::string& v) {
    Check(sqlite3_bind_blob(s_, i, v.empty() ? "" : v.data(), (int)v.size(), SQLITE_STATIC));
  }
  // True while there is a row.
  bool Step() {
    int rc = sqlite3_step(s_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw StoreFailure(db_.Error());
  }
  void Run() {
    Step();
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }
  int64_t ColInt(int i) { return sqlite3_column_int64(s_, i); }
  std::string ColText(int i) {
    const unsigned char* t = sqlite3_column_text(s_, i);
    return t ? std::string(reinterpret_cast<const char*>(t), (size_t)sqlite3_column_bytes(s_, i))
             : std::string();
  }
  const unsigned char* ColBlob(int i, size_t& size) {
    const void* p = sqlite3_column_blob(s_, i);
    size = (size_t)sqlite3_column_bytes(s_, i);
    return static_cast<const unsigned char*>(p);
  }

 private:
  void Check(int rc) {
    if (rc != SQLITE_OK) throw StoreFailure(db_.Error());
  }
  Db& db_;
  sqlite3_stmt* s_ = nullptr;
};

int64_t PragmaInt(Db& db, const char* sql) {
  Stmt s(db, sql);
  return s.Step() ? s.ColInt(0) : 0;
}

enum class Kind { kEmpty, kMarket };

// What the open database holds; throws for a foreign or unsupported one.
Kind Inspect(Db& db, const std::string& path) {
  int64_t app = PragmaInt(db, "PRAGMA application_id");
  int64_t version = PragmaInt(db, "PRAGMA user_version");
  if (app == 0 && version == 0) {
    if (PragmaInt(db, "SELECT count(*) FROM sqlite_master") == 0) return Kind::kEmpty;
    throw StoreFailure(path + ": not a market store (the database holds other tables)");
  }
  if (app != kApplicationId) throw StoreFailure(path + ": not a market store");
  if (version != kStoreSchemaVersion)
    throw StoreFailure(path + ": store schema version " + std::to_string(version) +
                       " is not supported (this program reads version " +
                       std::to_string(kStoreSchemaVersion) + ")");
  return Kind::kMarket;
}

const char* const kSchema =
    "CREATE TABLE goods(seq INTEGER PRIMARY KEY, code TEXT NOT NULL UNIQUE, name TEXT NOT NULL,"
    " bars BLOB NOT NULL, flow BLOB NOT NULL, item_values BLOB NOT NULL);"
    "CREATE TABLE categories(seq INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE);"
    "CREATE TABLE category_entries(category INTEGER NOT NULL, seq INTEGER NOT NULL,"
    " position INTEGER NOT NULL, code TEXT NOT NULL, PRIMARY KEY(category, seq)) WITHOUT ROWID;"
    "CREATE TABLE trading_days(seq INTEGER PRIMARY KEY, date INTEGER NOT NULL);"
    "CREATE TABLE items(seq INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, item INTEGER NOT NULL "
    "UNIQUE);";

// Opens an existing store for reading. Read-write when the file allows it, so that a
// transaction cut short by a crash is rolled back first; read-only otherwise.
std::unique_ptr<Db> OpenExisting(const std::string& path) {
  try {
    return std::make_unique<Db>(path, SQLITE_OPEN_READWRITE);
  } catch (const StoreFailure&) {
    return std::make_unique<Db>(path, SQLITE_OPEN_READONLY);
  }
}

// Every message names the store.
std::string Named(const std::string& path, const std::string& message) {
  return message.rfind(path + ":", 0) == 0 ? message : path + ": " + message;
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

// Removes a database file and its rollback journal.
void RemoveStoreFiles(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
  std::filesystem::remove(path + "-journal", ec);
}

}  // namespace

bool StoreHasMarket(const std::string& path, std::string& error) {
  error.clear();
  if (!Exists(path)) return false;
  try {
    auto db = OpenExisting(path);
    return Inspect(*db, path) == Kind::kMarket;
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
        size_t n;
        const unsigned char* p = s.ColBlob(2, n);
        if (n % kBarBytes) throw StoreFailure(path + ": damaged bars of " + g.code);
        g.bars.resize(n / kBarBytes);
        for (Bar& b : g.bars) {
          b.date = Get32(p);
          for (int k = 0; k < 8; ++k) b.v[k] = GetDouble(p + 4 + 8 * k);
          p += kBarBytes;
        }
        p = s.ColBlob(3, n);
        if (n % kFlowBytes) throw StoreFailure(path + ": damaged capital flow of " + g.code);
        g.flow.resize(n / kFlowBytes);
        for (FlowRecord& r : g.flow) {
          r.date = Get32(p);
          for (int k = 0; k < 12; ++k) r.a[k] = (int64_t)Get64(p + 4 + 8 * k);
          p += kFlowBytes;
        }
        p = s.ColBlob(4, n);
        if (n % kItemBytes) throw StoreFailure(path + ": damaged item values of " + g.code);
        g.items.resize(n / kItemBytes);
        for (ItemValue& v : g.items) {
          v.date = Get32(p);
          v.item = (int32_t)Get32(p + 4);
          v.value = GetDouble(p + 8);
          p += kItemBytes;
        }
        m.goods.push_back(std::move(g));
        if (progress && (m.goods.size() & 255) == 0) progress->Step(m.goods.size());
      }
    }
    {
      Stmt s(db, "SELECT seq, path FROM categories ORDER BY seq");
      std::vector<int64_t> seqs;
      while (s.Step()) {
        seqs.push_back(s.ColInt(0));
        Category c;
        c.path = s.ColText(1);
        m.categories.push_back(std::move(c));
      }
      Stmt e(db, "SELECT category, position, code FROM category_entries ORDER BY category, seq");
      size_t ci = 0;
      while (e.Step()) {
        int64_t cat = e.ColInt(0);
        while (ci < seqs.size() && seqs[ci] < cat) ++ci;
        if (ci == seqs.size() || seqs[ci] != cat)
          throw StoreFailure(path + ": damaged category entries");
        m.categories[ci].positions.push_back(e.ColInt(1));
        m.categories[ci].codes.push_back(e.ColText(2));
      }
    }
    {
      Stmt s(db, "SELECT date FROM trading_days ORDER BY seq");
      while (s.Step()) m.tradingDays.push_back((uint32_t)s.ColInt(0));
    }
    {
      Stmt s(db, "SELECT name, item FROM items ORDER BY seq");
      while (s.Step()) m.items.push_back(DataItem{s.ColText(0), (int32_t)s.ColInt(1)});
    }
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

bool SaveStore(const Market& m, const std::string& path, std::string& error, Progress* progress) {
  const bool existed = Exists(path);
  bool ok = false;
  try {
    Db db(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    db.Exec("BEGIN IMMEDIATE");
    try {
      if (Inspect(db, path) == Kind::kEmpty) {
        db.Exec(kSchema);
        db.Exec(("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str());
        db.Exec(("PRAGMA user_version = " + std::to_string(kStoreSchemaVersion)).c_str());
      } else {
        db.Exec(
            "DELETE FROM goods; DELETE FROM categories; DELETE FROM category_entries;"
            "DELETE FROM trading_days; DELETE FROM items;");
      }
      if (progress) progress->Begin("Saving store", m.goods.size());
      {
        Stmt s(db,
               "INSERT INTO goods(seq, code, name, bars, flow, item_values) VALUES(?,?,?,?,?,?)");
        for (size_t i = 0; i < m.goods.size(); ++i) {
          const Goods& g = m.goods[i];
          std::string bars = PackBars(g.bars), flow = PackFlow(g.flow), items = PackItems(g.items);
          s.Int(1, (int64_t)i);
          s.Text(2, g.code);
          s.Text(3, g.name);
          s.Blob(4, bars);
          s.Blob(5, flow);
          s.Blob(6, items);
          s.Run();
          if (progress && (i & 255) == 0) progress->Step(i);
        }
      }
      {
        Stmt c(db, "INSERT INTO categories(seq, path) VALUES(?,?)");
        Stmt e(db, "INSERT INTO category_entries(category, seq, position, code) VALUES(?,?,?,?)");
        for (size_t i = 0; i < m.categories.size(); ++i) {
          const Category& cat = m.categories[i];
          c.Int(1, (int64_t)i);
          c.Text(2, cat.path);
          c.Run();
          for (size_t k = 0; k < cat.codes.size(); ++k) {
            e.Int(1, (int64_t)i);
            e.Int(2, (int64_t)k);
            e.Int(3, cat.positions[k]);
            e.Text(4, cat.codes[k]);
            e.Run();
          }
        }
      }
      {
        Stmt s(db, "INSERT INTO trading_days(seq, date) VALUES(?,?)");
        for (size_t i = 0; i < m.tradingDays.size(); ++i) {
          s.Int(1, (int64_t)i);
          s.Int(2, m.tradingDays[i]);
          s.Run();
        }
      }
      {
        Stmt s(db, "INSERT INTO items(seq, name, item) VALUES(?,?,?)");
        for (size_t i = 0; i < m.items.size(); ++i) {
          s.Int(1, (int64_t)i);
          s.Text(2, m.items[i].name);
          s.Int(3, m.items[i].item);
          s.Run();
        }
      }
      db.Exec("COMMIT");
      ok = true;
      if (progress) progress->Step(m.goods.size());
    } catch (...) {
      sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  } catch (const StoreFailure& e) {
    error = Named(path, e.what());
  } catch (const std::bad_alloc&) {
    error = path + ": out of memory while saving the market";
  }
  if (progress) progress->End();
  if (!ok && !existed) RemoveStoreFiles(path);
  return ok;
}

}  // namespace tessel
