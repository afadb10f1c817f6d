// host/market/Store.cpp
#include "Store.h"

#include <fcntl.h>
#include <sched.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace tessel {

namespace {

constexpr int kApplicationId = 0x54534D4B;  // "TSMK"

struct StoreFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// --- Little-endian packing of the per-goods records (PackedRecords.h).
std::string PackBars(const std::vector<Bar>& bars) {
  std::string out(bars.size() * kPackedBarBytes, '\0');
  auto* p = reinterpret_cast<unsigned char*>(&out[0]);
  for (const Bar& b : bars) {
    PutPacked32(p, b.date);
    for (int k = 0; k < 8; ++k) PutPackedDouble(p + 4 + 8 * k, b.v[k]);
    p += kPackedBarBytes;
  }
  return out;
}

std::string PackFlow(const std::vector<FlowRecord>& flow) {
  std::string out(flow.size() * kPackedFlowBytes, '\0');
  auto* p = reinterpret_cast<unsigned char*>(&out[0]);
  for (const FlowRecord& r : flow) {
    PutPacked32(p, r.date);
    for (int k = 0; k < 12; ++k) PutPacked64(p + 4 + 8 * k, (uint64_t)r.a[k]);
    p += kPackedFlowBytes;
  }
  return out;
}

std::string PackItems(const std::vector<ItemValue>& items) {
  std::string out(items.size() * kPackedItemBytes, '\0');
  auto* p = reinterpret_cast<unsigned char*>(&out[0]);
  for (const ItemValue& v : items) {
    PutPacked32(p, v.date);
    PutPacked32(p + 4, (uint32_t)v.item);
    PutPackedDouble(p + 8, v.value);
    p += kPackedItemBytes;
  }
  return out;
}

// The goods' three kinds of records, in the order of their columns.
const char* const kRecordNames[3] = {"bars", "capital flow", "item values"};

// The message for a goods whose records fail their check or cannot be read.
std::string Damaged(const std::string& path, const char* what, const std::string& code,
                    const std::string& problem) {
  return path + ": damaged " + what + " of " + code + ": " + problem +
         " (the store was changed by other means than this program; import the market again)";
}

// Decodes checked packed records into the market's form, straight into their final size.
void UnpackBars(const unsigned char* p, size_t n, std::vector<Bar>& bars) {
  bars.reserve(n / kPackedBarBytes);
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
    v.item = (int32_t)GetPacked32(p + 4);
    v.value = GetPackedDouble(p + 8);
    items.push_back(v);
  }
}

// --- A thin wrapper over the C interface; failures become StoreFailure.
class Db {
 public:
  Db(const std::string& path, int flags) {
    // No memory statistics: they take one lock over every allocation of every connection, which
    // the read-ahead threads' connections would otherwise wait for in turn. A call once SQLite is
    // set up is refused and changes nothing.
    static const bool configured = [] {
      sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
      return true;
    }();
    (void)configured;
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
  // A BLOB, or bytes stored as text (as the BLOB reading on demand also takes them).
  bool IsBlob(int i) {
    const int type = sqlite3_column_type(s_, i);
    return type == SQLITE_BLOB || type == SQLITE_TEXT;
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

std::string PragmaText(Db& db, const char* sql) {
  Stmt s(db, sql);
  return s.Step() ? s.ColText(0) : std::string();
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

// The page size of a store created from nothing. A goods' row (about 45 KB on the default
// market) then spans its leaf page and one overflow page instead of a dozen pages of 4 KiB, so
// reading its bars, capital flow or item values takes one or two reads instead of a dozen.
const char* const kNewStorePageSize = "PRAGMA page_size = 32768";

// The goods' codes and names without their records, for opening the market without reading
// any record: added to every store a save writes (older stores work without it).
const char* const kCatalogIndex = "CREATE INDEX IF NOT EXISTS goods_names ON goods(code, name)";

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

// A new empty file beside path for a first-time store; its name in temp. -1 when none can be made.
int CreateTempBeside(const std::string& path, std::string& temp) {
  std::string name = path + ".new-XXXXXX";
  int fd = ::mkstemp(&name[0]);
  if (fd >= 0) temp = name;
  return fd;
}

// The goods' codes and names (records left empty) with their seq, the categories, the trading
// days and the items: everything but the goods' records. Inside the caller's transaction.
void LoadCatalog(Db& db, const std::string& path, Market& m, std::vector<int64_t>& seqs) {
  {
    // The goods_names index covers this query, so it reads no record BLOB; stores written
    // before the index existed scan the table instead.
    Stmt s(db, "SELECT seq, code, name FROM goods");
    // The rows come in code order; the goods are placed in seq order once all are read.
    struct Row {
      int64_t seq;
      std::string code, name;
    };
    std::vector<Row> rows;
    int64_t least = INT64_MAX, most = INT64_MIN;
    while (s.Step()) {
      rows.push_back(Row{s.ColInt(0), s.ColText(1), s.ColText(2)});
      least = std::min(least, rows.back().seq);
      most = std::max(most, rows.back().seq);
    }
    if (!rows.empty() && most - least == (int64_t)rows.size() - 1) {
      // Unique seqs (the primary key) filling a range, as every save writes them: each row's
      // place is its seq.
      for (size_t i = 0; i < rows.size();) {
        const size_t place = (size_t)(rows[i].seq - least);
        if (place == i)
          ++i;
        else
          std::swap(rows[i], rows[place]);
      }
    } else {
      std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.seq < b.seq; });
    }
    m.goods.resize(rows.size());
    seqs.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      seqs.push_back(rows[i].seq);
      m.goods[i].code = std::move(rows[i].code);
      m.goods[i].name = std::move(rows[i].name);
    }
  }
  {
    Stmt s(db, "SELECT seq, path FROM categories ORDER BY seq");
    std::vector<int64_t> categorySeqs;
    while (s.Step()) {
      categorySeqs.push_back(s.ColInt(0));
      Category c;
      c.path = s.ColText(1);
      m.categories.push_back(std::move(c));
    }
    Stmt e(db, "SELECT category, position, code FROM category_entries ORDER BY category, seq");
    size_t ci = 0;
    while (e.Step()) {
      int64_t cat = e.ColInt(0);
      while (ci < categorySeqs.size() && categorySeqs[ci] < cat) ++ci;
      if (ci == categorySeqs.size() || categorySeqs[ci] != cat)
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
        for (int column = 2; column <= 4; ++column)
          if (!s.IsBlob(column))
            throw StoreFailure(Damaged(path, kRecordNames[column - 2], g.code,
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

namespace {

// One copy of a goods' record BLOB through connection db and its handle for the column (opened
// on first use, moved to the goods' row after), checked. Callers keep db to one thread at a time.
bool ReadRecords(Db& db, sqlite3_blob*& blob, const std::string& path, int column, int64_t seq,
                 const std::string& code, PackedRecords& out, std::string& error) {
  static const char* const kColumns[3] = {"bars", "flow", "item_values"};
  static std::string (*const kChecks[3])(const unsigned char*, size_t) = {
      CheckPackedBars, CheckPackedFlow, CheckPackedItems};
  static const size_t kSizes[3] = {kPackedBarBytes, kPackedFlowBytes, kPackedItemBytes};
  out = PackedRecords();
  size_t size = 0;
  int rc = blob ? sqlite3_blob_reopen(blob, seq)
                : sqlite3_blob_open(db.get(), "main", "goods", kColumns[column], seq, 0, &blob);
  if (rc == SQLITE_OK) {
    size = (size_t)sqlite3_blob_bytes(blob);
    // Read straight into the records' final place: no zero-filling first.
    out.bytes.reset(new (std::nothrow) unsigned char[size ? size : 1]);
    if (!out.bytes) {
      error = path + ": out of memory reading the " + kRecordNames[column] + " of " + code + " (" +
              std::to_string(size) + " bytes)";
      return false;
    }
    rc = size ? sqlite3_blob_read(blob, out.bytes.get(), (int)size, 0) : SQLITE_OK;
  }
  if (rc != SQLITE_OK) {
    error = Damaged(path, kRecordNames[column], code, "cannot be read: " + db.Error());
    // A handle that failed is of no further use.
    sqlite3_blob_close(blob);
    blob = nullptr;
    out = PackedRecords();
    return false;
  }
  std::string problem = kChecks[column](out.bytes.get(), size);
  if (!problem.empty()) {
    error = Damaged(path, kRecordNames[column], code, problem);
    out = PackedRecords();
    return false;
  }
  out.count = size / kSizes[column];
  return true;
}

// Reading ahead. The plug-in walks the goods lists it was handed and asks for each goods' records
// in turn, each ask waiting on the store. Once two asks in a row are neighbours in a list, the
// next goods of that list are read on a few threads of their own (each with its own connection)
// while the plug-in works, as far as kAheadGoods goods ahead, the kinds of record the last goods
// was asked for. An ask takes its records from there, or reads them itself as before when they
// are not there. Reads ahead that fail are dropped: the ask then reads and reports as before.
//
// Every connection sees the market as at Open: the reader's own read transaction keeps any
// writer from committing for its whole life, so later connections find the same content. A
// store in write-ahead-log mode gives no such guarantee and is not read ahead.
class ReadAhead {
 public:
  ReadAhead(const std::string& path, const Market& catalog, const std::vector<int64_t>& seqs,
            int threads)
      : m_path(path), m_catalog(catalog), m_seqs(seqs), m_threads(threads) {}
  ~ReadAhead() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
    }
    m_work.notify_all();
    for (std::thread& t : m_readers) t.join();
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  void NoteList(const std::vector<size_t>& goods) {
    if (goods.size() < 2) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& list : m_lists)
      if (list == goods) return;
    if (m_lists.size() == kLists) {
      m_lists.erase(m_lists.begin());
      m_list = -1;  // the list followed may have gone; found again at the next ask
    }
    m_lists.push_back(goods);
  }

  // The records asked for, when read ahead: true with out set. False when the ask must read them
  // itself. Follows the asks either way.
  bool Take(int column, size_t goods, PackedRecords& out) {
    std::unique_lock<std::mutex> lock(m_mutex);
    Follow(column, goods);
    for (auto it = m_slots.begin(); it != m_slots.end(); ++it) {
      if (it->goods != goods || it->column != column || it->claimed) continue;
      // Claimed, the slot stays while this ask waits, whatever other asks drop meanwhile.
      it->claimed = true;
      if (it->state != Slot::kDone) {
        ++m_waiting;
        m_done.wait(lock, [&] { return it->state == Slot::kDone; });
        --m_waiting;
      }
      const bool ok = it->ok;
      if (ok) out = std::move(it->records);
      Erase(it);
      return ok;
    }
    return false;
  }

 private:
  static constexpr size_t kAheadGoods = 48;
  static constexpr size_t kLists = 64;

  struct Slot {
    enum State { kQueued, kReading, kDone } state = kQueued;
    int column = 0;
    size_t goods = 0;
    size_t place = 0;      // in the list followed
    bool claimed = false;  // by an ask that takes it
    bool ok = false;
    PackedRecords records;
  };

  // Moves along the list the asks follow and queues the next goods of it (m_mutex held).
  void Follow(int column, size_t goods) {
    if (goods == m_lastGoods) {
      m_columns |= 1u << column;
      return;
    }
    const unsigned wanted = m_columns;
    m_columns = 1u << column;
    const size_t previous = m_lastGoods;
    m_lastGoods = goods;
    if (m_list >= 0 && m_place + 1 < m_lists[(size_t)m_list].size() &&
        m_lists[(size_t)m_list][m_place + 1] == goods) {
      ++m_place;
    } else {
      // Another list, or none: what was read ahead for the old one goes.
      m_list = -1;
      Drop(SIZE_MAX);
      for (size_t i = m_lists.size(); i-- > 0 && m_list < 0;) {
        const std::vector<size_t>& list = m_lists[i];
        for (size_t k = 1; k < list.size(); ++k)
          if (list[k] == goods && list[k - 1] == previous) {
            m_list = (int)i;
            m_place = k;
            m_queued = k;
            break;
          }
      }
      if (m_list < 0) return;
    }
    Drop(m_place);
    // Queued in batches, once half the goods ahead are asked for: a reader woken for a batch
    // reads on without sleeping in between.
    if (m_queued > m_place + kAheadGoods / 2 || !StartReaders()) return;
    const std::vector<size_t>& list = m_lists[(size_t)m_list];
    const size_t end = std::min(list.size(), m_place + 1 + kAheadGoods);
    size_t queued = 0;
    for (size_t k = std::max(m_queued, m_place) + 1; k < end; ++k) {
      for (int c = 0; c < 3; ++c)
        if (wanted & (1u << c)) {
          Slot slot;
          slot.column = c;
          slot.goods = list[k];
          slot.place = k;
          m_queue.push_back(m_slots.insert(m_slots.end(), std::move(slot)));
          ++queued;
        }
      m_queued = k;
    }
    if (queued == 0) return;
    if (queued < (size_t)m_threads)
      for (size_t k = 0; k < queued; ++k) m_work.notify_one();
    else
      m_work.notify_all();
  }

  void Erase(std::list<Slot>::iterator it) {
    if (it->state == Slot::kQueued) m_queue.erase(std::find(m_queue.begin(), m_queue.end(), it));
    m_slots.erase(it);
  }

  // Drops what was read ahead for places before `place` of the list (all for SIZE_MAX), except
  // what a reader still reads (it is dropped once read, as nobody asks for it any more) and what
  // an ask is taking. The slots lie in ascending places, so only the first ones are looked at.
  void Drop(size_t place) {
    for (auto it = m_slots.begin();
         it != m_slots.end() && (place == SIZE_MAX || it->place < place);) {
      if (it->state != Slot::kReading && !it->claimed)
        Erase(it++);
      else
        ++it;
    }
    if (place == SIZE_MAX)
      for (Slot& slot : m_slots) slot.place = 0;
  }

  // Whether there are readers, started at the first call. Without any (no thread to be had),
  // nothing is queued and the asks read for themselves.
  bool StartReaders() {
    if (m_readers.empty() && !m_failedStart) {
      try {
        for (int t = 0; t < m_threads; ++t) m_readers.emplace_back(&ReadAhead::Reader, this);
      } catch (...) {
        m_failedStart = true;  // those that started read for all
      }
    }
    return !m_readers.empty();
  }

  void Reader() {
    std::unique_ptr<Db> db;
    sqlite3_blob* blobs[3] = {};
    try {
      db = std::make_unique<Db>(m_path, SQLITE_OPEN_READONLY);
      // A writer waiting to commit makes these reads fail at once rather than wait: the asks
      // then read through the reader's own connection, which holds its lock.
      sqlite3_busy_timeout(db->get(), 0);
      db->Exec("BEGIN");
    } catch (const StoreFailure&) {
      db.reset();
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_work.wait(lock, [&] { return m_stop || !m_queue.empty(); });
      if (m_stop) break;
      // The kinds queued for one goods are read together through this connection: the row's
      // pages it reads for the first are in its cache for the others.
      Slot* slots[3];
      size_t taken = 0;
      const size_t goods = m_queue.front()->goods;
      while (taken < 3 && !m_queue.empty() && m_queue.front()->goods == goods) {
        slots[taken] = &*m_queue.front();
        slots[taken++]->state = Slot::kReading;
        m_queue.pop_front();
      }
      for (size_t i = 0; i < taken; ++i) {
        Slot* slot = slots[i];
        const int column = slot->column;
        lock.unlock();
        PackedRecords records;
        std::string error;
        const bool ok = db && ReadRecords(*db, blobs[column], m_path, column, m_seqs[goods],
                                          m_catalog.goods[goods].code, records, error);
        lock.lock();
        slot->ok = ok;
        slot->records = std::move(records);
        slot->state = Slot::kDone;
        if (m_waiting > 0) m_done.notify_all();
      }
    }
    lock.unlock();
    for (sqlite3_blob* b : blobs) sqlite3_blob_close(b);
    if (db) sqlite3_exec(db->get(), "COMMIT", nullptr, nullptr, nullptr);
  }

  const std::string m_path;
  const Market& m_catalog;
  const std::vector<int64_t>& m_seqs;
  const int m_threads;

  std::mutex m_mutex;
  std::condition_variable m_work;  // slots were queued, or the readers are to stop
  std::condition_variable m_done;  // a slot was read
  std::list<Slot> m_slots;         // in the order queued; readers keep pointers into it
  std::deque<std::list<Slot>::iterator> m_queue;  // the slots no reader has taken yet
  int m_waiting = 0;                              // asks waiting for a slot to be read
  std::vector<std::thread> m_readers;
  bool m_stop = false;
  bool m_failedStart = false;

  std::vector<std::vector<size_t>> m_lists;  // lists handed out, the newest last
  int m_list = -1;                           // the list the asks follow, or none
  size_t m_place = 0;                        // its place of the last goods asked
  size_t m_queued = 0;                       // its places queued up to here
  size_t m_lastGoods = SIZE_MAX;
  unsigned m_columns = 0;  // the kinds asked for the last goods
};

// Readers besides the asking thread: a few are enough to keep ahead of the plug-in.
int ReadAheadThreads() {
  unsigned cpus = std::thread::hardware_concurrency();
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = (unsigned)CPU_COUNT(&set);
#endif
  return (int)std::min(4u, cpus > 1 ? cpus - 1 : 0u);
}

}  // namespace

// --- Reading on demand.

struct StoreReader::Impl {
  std::string path;
  std::unique_ptr<Db> db;
  Market catalog;
  std::vector<int64_t> seqs;  // the goods' rows, by goods number
  std::mutex mutex;           // over the connection and the three BLOB handles
  sqlite3_blob* blobs[3] = {};
  std::unique_ptr<ReadAhead> ahead;  // none for a store in write-ahead-log mode, or one core

  ~Impl() {
    ahead.reset();
    for (sqlite3_blob* b : blobs) sqlite3_blob_close(b);
    if (db) sqlite3_exec(db->get(), "COMMIT", nullptr, nullptr, nullptr);
  }

  // Copies one record BLOB of goods number `goods` and checks it.
  bool Read(int column, size_t goods, PackedRecords& out, std::string& error) {
    out = PackedRecords();
    if (goods >= seqs.size()) {
      error = path + ": no goods number " + std::to_string(goods);
      return false;
    }
    if (ahead && ahead->Take(column, goods, out)) return true;
    std::lock_guard<std::mutex> lock(mutex);
    return ReadRecords(*db, blobs[column], path, column, seqs[goods], catalog.goods[goods].code,
                       out, error);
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
    impl->db = OpenExisting(path);
    if (Inspect(*impl->db, path) != Kind::kMarket) {
      error = path + ": the store holds no market";
      return nullptr;
    }
    // One read transaction for the reader's life: every read sees the market as it is now.
    impl->db->Exec("BEGIN");
    LoadCatalog(*impl->db, path, impl->catalog, impl->seqs);
    const int threads = ReadAheadThreads();
    if (threads > 0 && PragmaText(*impl->db, "PRAGMA journal_mode") != "wal")
      impl->ahead = std::make_unique<ReadAhead>(path, impl->catalog, impl->seqs, threads);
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

void StoreReader::NoteList(const std::vector<size_t>& goods) {
  if (m_impl->ahead) m_impl->ahead->NoteList(goods);
}

bool StoreReader::ReadBars(size_t goods, PackedRecords& out, std::string& error) {
  return m_impl->Read(0, goods, out, error);
}
bool StoreReader::ReadFlow(size_t goods, PackedRecords& out, std::string& error) {
  return m_impl->Read(1, goods, out, error);
}
bool StoreReader::ReadItemValues(size_t goods, PackedRecords& out, std::string& error) {
  return m_impl->Read(2, goods, out, error);
}

// --- Saving.

namespace {

// True when the file db has open is no longer the one at its path: removed or replaced.
bool HasMoved(Db& db) {
  int moved = 0;
  return sqlite3_file_control(db.get(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK &&
         moved != 0;
}

// One attempt of SaveStore into file (messages name shown). retry is set when the attempt failed
// because the file it opened was removed or replaced meanwhile.
bool SaveOnce(const Market& m, const std::string& file, const std::string& shown,
              std::string& error, Progress* progress, bool& retry) {
  bool ok = false;
  retry = false;
  std::unique_ptr<Db> db;
  try {
    db = std::make_unique<Db>(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // Takes effect only in a file that holds no database yet; an existing store keeps its own.
    db->Exec(kNewStorePageSize);
    // Taken by a new store only (a store with tables keeps its mode). It keeps pointer-map pages,
    // through which a read in the middle of a BLOB, or of a later BLOB of the row, finds the
    // overflow page it needs without reading every page before it. No page is ever moved at
    // commit: the pages freed by a save are given back explicitly below.
    db->Exec("PRAGMA auto_vacuum = INCREMENTAL");
    db->Exec("BEGIN IMMEDIATE");
    try {
      if (Inspect(*db, shown) == Kind::kEmpty) {
        db->Exec(kSchema);
        db->Exec(("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str());
        db->Exec(("PRAGMA user_version = " + std::to_string(kStoreSchemaVersion)).c_str());
      } else {
        db->Exec(
            "DELETE FROM goods; DELETE FROM categories; DELETE FROM category_entries;"
            "DELETE FROM trading_days; DELETE FROM items;");
        // The old content's pages leave the file, so the new rows are written at its end, each
        // BLOB on consecutive pages (which the pointer-map lookups rely on to skip pages).
        db->Exec("PRAGMA incremental_vacuum");
      }
      db->Exec(kCatalogIndex);
      if (progress) progress->Begin("Saving store", m.goods.size());
      {
        Stmt s(*db,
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
        Stmt c(*db, "INSERT INTO categories(seq, path) VALUES(?,?)");
        Stmt e(*db, "INSERT INTO category_entries(category, seq, position, code) VALUES(?,?,?,?)");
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
        Stmt s(*db, "INSERT INTO trading_days(seq, date) VALUES(?,?)");
        for (size_t i = 0; i < m.tradingDays.size(); ++i) {
          s.Int(1, (int64_t)i);
          s.Int(2, m.tradingDays[i]);
          s.Run();
        }
      }
      {
        Stmt s(*db, "INSERT INTO items(seq, name, item) VALUES(?,?,?)");
        for (size_t i = 0; i < m.items.size(); ++i) {
          s.Int(1, (int64_t)i);
          s.Text(2, m.items[i].name);
          s.Int(3, m.items[i].item);
          s.Run();
        }
      }
      db->Exec("COMMIT");
      ok = true;
      if (progress) progress->Step(m.goods.size());
    } catch (...) {
      sqlite3_exec(db->get(), "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  } catch (const StoreFailure& e) {
    error = Named(shown, e.what());
  } catch (const std::bad_alloc&) {
    error = shown + ": out of memory while saving the market";
  }
  if (progress) progress->End();
  if (!ok && db && HasMoved(*db)) retry = true;
  return ok;
}

}  // namespace

bool SaveStore(const Market& m, const std::string& path, std::string& error, Progress* progress) {
  bool retry = false;
  if (!Exists(path)) {
    // A first-time store is written whole under a name of its own beside path, then linked into
    // place only if no store appeared there meanwhile. So no process ever removes a store (another
    // one may have saved into it), and none sees one half made.
    std::string temp;
    const int fd = CreateTempBeside(path, temp);
    if (fd < 0) {
      error = Named(path, std::string("cannot create the store: ") + std::strerror(errno));
      return false;
    }
    {
      ::close(fd);
      error.clear();
      const bool ok = SaveOnce(m, temp, path, error, progress, retry);
      int linkError = 0;
      if (ok && ::link(temp.c_str(), path.c_str()) != 0) linkError = errno;
      RemoveStoreFiles(temp);
      if (!ok) return false;
      if (linkError == 0) return true;
      if (linkError != EEXIST) {
        error = Named(path, std::string("cannot create the store: ") + std::strerror(linkError));
        return false;
      }
      // Another process created the store meanwhile: replace its content like any store's.
    }
  }
  for (int attempt = 0; attempt < 3; ++attempt) {
    error.clear();
    if (SaveOnce(m, path, path, error, progress, retry)) return true;
    if (!retry) break;
  }
  return false;
}

}  // namespace tessel
