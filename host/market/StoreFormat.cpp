// host/market/StoreFormat.cpp
#include "StoreFormat.h"

#include <algorithm>
#include <filesystem>
#include <new>
#include <system_error>
#include <unordered_set>

#include "Dates.h"
#include "Store.h"

namespace tessel::store {

namespace {

// Recognises a store file, holds the SQL that lays out its tables, and reads the packed contents
// back while checking them. A connection from OpenExisting goes through Inspect before its market
// is read. LoadCatalog then fills the goods list and the vector of seqs in step, and LoadSummaries
// and ReadRecords use those seqs to get from a goods number to its stored data. SQLite errors and
// damaged content are thrown as StoreFailure, except in ReadRecords, which returns false with a
// message.
const char* const kChangedByOthers =
    " (the store was changed by other means than this program; import the market again)";

}  // namespace

// The text starts with path and a colon, so Named passes it on without putting the path in front a
// second time.
std::string Damaged(const std::string& path, const char* what, const std::string& code,
                    const std::string& problem) {
  return path + ": damaged " + what + " of " + code + ": " + problem + kChangedByOthers;
}

// versionOut is written only when kMarket is returned, so the caller's initial value survives an
// empty database or a throw.
Kind Inspect(Db& db, const std::string& path, int* versionOut) {
  int64_t app = PragmaInt(db, "PRAGMA application_id");
  int64_t version = PragmaInt(db, "PRAGMA user_version");
  // Both numbers read 0 in a database where nobody set them, so the schema decides: no entries at
  // all means empty, anything else belongs to another program.
  if (app == 0 && version == 0) {
    if (PragmaInt(db, "SELECT count(*) FROM sqlite_master") == 0) return Kind::kEmpty;
    throw StoreFailure(path + ": not a market store (the database holds other tables)");
  }
  // Checked before the version, because another program's user_version says nothing about this
  // schema.
  if (app != kApplicationId) throw StoreFailure(path + ": not a market store");
  if (version < kOldestStoreVersion || version > kStoreSchemaVersion)
    throw StoreFailure(path + ": store schema version " + std::to_string(version) +
                       " is not supported (this program reads versions " +
                       std::to_string(kOldestStoreVersion) + " to " +
                       std::to_string(kStoreSchemaVersion) + ")");
  if (versionOut) *versionOut = (int)version;
  return Kind::kMarket;
}

// Plain CREATE TABLE fails when the table exists, so this suits only a database without these
// tables. An INTEGER PRIMARY KEY is the rowid itself, which is what lets ReadRecords open a BLOB
// directly by seq.
const char* const kSchema =
    "CREATE TABLE goods(seq INTEGER PRIMARY KEY, code TEXT NOT NULL UNIQUE, name TEXT NOT NULL,"
    " bars BLOB NOT NULL, flow BLOB NOT NULL, item_values BLOB NOT NULL);"
    "CREATE TABLE categories(seq INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE);"
    "CREATE TABLE trading_days(seq INTEGER PRIMARY KEY, date INTEGER NOT NULL);"
    "CREATE TABLE items(seq INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, item INTEGER NOT NULL "
    "UNIQUE);";

// Works on older layouts and on the current one: tables that only older layouts use are dropped,
// missing ones are made, and existing ones keep their rows until kRecentClear deletes them.
const char* const kRecentSchema =
    "DROP TABLE IF EXISTS recent;"
    "DROP TABLE IF EXISTS category_entries;"
    "CREATE TABLE IF NOT EXISTS category_members(category INTEGER PRIMARY KEY, entries BLOB NOT "
    "NULL);"
    "CREATE TABLE IF NOT EXISTS recent_bars(seq INTEGER PRIMARY KEY, bars BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS recent_closes(seq INTEGER PRIMARY KEY, closes BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS recent_flow(seq INTEGER PRIMARY KEY, flow BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS recent_items(seq INTEGER PRIMARY KEY, item_values BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS bar_summaries(summaries BLOB NOT NULL);";

// Run it after kRecentSchema, since a DELETE from a table that does not exist is an error.
const char* const kRecentClear =
    "DELETE FROM recent_bars; DELETE FROM recent_closes; DELETE FROM recent_flow;"
    "DELETE FROM recent_items; DELETE FROM bar_summaries; DELETE FROM category_members;";

// A negative cache_size counts KiB instead of pages, so the budget does not depend on the store's
// page size. It is half a KiB a goods, at least 16 MiB: 5,000 goods give 2,500 and so 16384, while
// 100,000 goods give 50000.
std::string ReaderCacheSize(size_t goods) {
  const size_t kib = std::max<size_t>(16384, goods / 2);
  return "PRAGMA cache_size = -" + std::to_string(kib);
}

// SQLite fixes the page size when the database is first written, so this must run before any table
// is created.
const char* const kNewStorePageSize = "PRAGMA page_size = 32768";

const char* const kCatalogIndex = "CREATE INDEX IF NOT EXISTS goods_names ON goods(code, name)";

// Without SQLITE_OPEN_CREATE a missing file is an error and is not created. ownLock turns off
// SQLite's own mutex on the connection, so the caller must then keep it to one thread at a time.
std::unique_ptr<Db> OpenExisting(const std::string& path, bool ownLock) {
  const int locking = ownLock ? SQLITE_OPEN_NOMUTEX : 0;
  try {
    return std::make_unique<Db>(path, SQLITE_OPEN_READWRITE | locking);
  } catch (const StoreFailure&) {
    // A store that cannot be opened for writing may still be readable. If this attempt fails too,
    // its error is the one the caller sees.
    return std::make_unique<Db>(path, SQLITE_OPEN_READONLY | locking);
  }
}

// Searching back from position 0 tests the prefix only. For path a.db, "a.db: not a market store"
// stays as it is and "disk I/O error" becomes "a.db: disk I/O error".
std::string Named(const std::string& path, const std::string& message) {
  return message.rfind(path + ":", 0) == 0 ? message : path + ": " + message;
}

// The error_code form returns false when the path cannot be examined, where the other form would
// throw an exception that callers catching StoreFailure do not expect.
bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

// Expects m and seqs empty, as most lists are appended to. Afterwards goods[i] and seqs[i]
// describe the same row, in ascending seq. The queries must see one snapshot, so callers begin a
// transaction first.
void LoadCatalog(Db& db, const std::string& path, Market& m, std::vector<int64_t>& seqs) {
  {
    // Each goods is placed by its seq straight away where the seqs span a sensible range (as
    // every save writes them: 0, 1, 2 ...), gaps closed afterwards; else the rows are sorted.
    const int64_t least = PragmaInt(db, "SELECT min(seq) FROM goods");
    // On an empty table both aggregates are NULL and read as 0. That gives one slot that no row
    // fills, and closing the gaps leaves an empty list.
    const int64_t most = PragmaInt(db, "SELECT max(seq) FROM goods");
    // The span in unsigned arithmetic: seqs at both ends of the range (a store changed by other
    // means) overflow a signed difference.
    const uint64_t span = (uint64_t)most - (uint64_t)least;
    // Bounds the slots allocated at 1,048,576: two goods with seqs 0 and 1,000,000,000 would
    // otherwise ask for a billion.
    const bool placed = span < (uint64_t{1} << 20);
    struct Row {
      int64_t seq;
      std::string code, name;
    };
    std::vector<Row> rows;  // when not placed
    // Kept apart from seqs because 0 is a real seq and cannot mark an empty slot.
    std::vector<char> filled;
    if (placed) {
      m.goods.resize((size_t)span + 1);
      seqs.assign((size_t)span + 1, 0);
      filled.assign((size_t)span + 1, 0);
    }
    // The goods_names index covers this query in code order, so it reads no record BLOB and two
    // goods under one code come one after the other; stores written before the index existed
    // sort the table instead. Unique codes, as every save writes them (the table's constraint),
    // are checked all the same: a store changed by other means would otherwise answer two goods
    // under one code.
    Stmt s(db, "SELECT seq, code, name FROM goods ORDER BY code");
    std::string previous;
    size_t count = 0;
    while (s.Step()) {
      const int64_t seq = s.ColInt(0);
      const std::string_view code = s.ColView(1);
      if (code.empty())
        throw StoreFailure(path + ": damaged goods list: the goods of row " + std::to_string(seq) +
                           " has no code" + kChangedByOthers);
      if (count > 0 && code == previous)
        throw StoreFailure(path + ": damaged goods list: the code " + previous +
                           " is given to two goods" + kChangedByOthers);
      previous.assign(code);
      ++count;
      if (!placed) {
        rows.push_back(Row{seq, previous, std::string(s.ColView(2))});
        continue;
      }
      // In range only because least and most come from the same snapshot as the rows.
      const size_t place = (size_t)((uint64_t)seq - (uint64_t)least);
      m.goods[place].code.assign(code);
      m.goods[place].name.assign(s.ColView(2));
      seqs[place] = seq;
      filled[place] = 1;
    }
    if (placed) {
      // seq is unique, so as many rows as slots means no gaps. Seqs 3, 4 and 7 make five slots
      // with 0, 1 and 4 filled; slot 4 moves to 2 and both lists are cut to three.
      if (count != m.goods.size()) {
        size_t kept = 0;
        for (size_t i = 0; i < m.goods.size(); ++i) {
          if (!filled[i]) continue;
          // Skips moving an element onto itself, which could lose its strings.
          if (kept != i) {
            m.goods[kept] = std::move(m.goods[i]);
            seqs[kept] = seqs[i];
          }
          ++kept;
        }
        m.goods.resize(kept);
        seqs.resize(kept);
      }
    } else {
      // The rows came in code order; sorting by seq restores the market's order.
      std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.seq < b.seq; });
      m.goods.resize(rows.size());
      seqs.reserve(rows.size());
      for (size_t i = 0; i < rows.size(); ++i) {
        seqs.push_back(rows[i].seq);
        m.goods[i].code = std::move(rows[i].code);
        m.goods[i].name = std::move(rows[i].name);
      }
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
    // Each category's entries in one BLOB from version 4 on, a row apiece before.
    const bool packed =
        PragmaInt(db, "SELECT count(*) FROM sqlite_schema WHERE name = 'category_members'") > 0;
    Stmt e(db,
           packed ? "SELECT category, entries FROM category_members ORDER BY category"
                  : "SELECT category, position, code FROM category_entries ORDER BY category, seq");
    // Both queries ascend by category seq, so ci only moves forward. With categories 0, 1, 2 and
    // entries for 0 and 2, category 1 is passed over and stays empty; entries for an unknown
    // category throw.
    size_t ci = 0;
    while (e.Step()) {
      int64_t cat = e.ColInt(0);
      while (ci < categorySeqs.size() && categorySeqs[ci] < cat) ++ci;
      if (ci == categorySeqs.size() || categorySeqs[ci] != cat)
        throw StoreFailure(path + ": damaged category entries");
      Category& c = m.categories[ci];
      if (!packed) {
        c.positions.push_back(e.ColInt(1));
        c.codes.push_back(e.ColText(2));
        continue;
      }
      // Stands unless the column holds bytes; the unpacking then replaces it, with an empty string
      // meaning success.
      std::string problem = "the value is not a BLOB";
      if (e.IsBlob(1)) {
        size_t size = 0;
        const unsigned char* p = e.ColBlob(1, size);
        problem = UnpackCategoryEntries(p, size, c);
      }
      if (!problem.empty())
        throw StoreFailure(path + ": damaged category entries of " + c.path + ": " + problem +
                           kChangedByOthers);
    }
  }
  {
    Stmt s(db, "SELECT date FROM trading_days ORDER BY seq");
    while (s.Step()) {
      const int64_t date = s.ColInt(0);
      // The range is tested before the cast, which would otherwise cut 4315207398 down to the
      // valid-looking 20240102.
      if (date < 0 || date > UINT32_MAX || !IsValidDate((uint32_t)date))
        throw StoreFailure(path + ": damaged trading days: " + std::to_string(date) +
                           " is not a calendar day" + kChangedByOthers);
      m.tradingDays.push_back((uint32_t)date);
    }
  }
  {
    Stmt s(db, "SELECT name, item FROM items ORDER BY seq");
    while (s.Step()) m.items.push_back(DataItem{s.ColText(0), (int32_t)s.ColInt(1)});
  }
}

// The BLOB is ordered by seq but the results by goods number: if goods number 2 has seq 5, it
// takes the sixth summary. seqs and m must come from the same LoadCatalog call.
void LoadSummaries(Db& db, const std::string& path, const std::vector<int64_t>& seqs,
                   const Market& m, std::vector<BarSummary>& summaries, std::vector<char>& known) {
  // One row: the summaries of the goods of seq 0, 1, ... as a save writes them. A goods whose
  // seq has none (a store changed by other means) is left unknown.
  Stmt s(db, "SELECT summaries, (SELECT count(*) FROM bar_summaries) FROM bar_summaries");
  const bool found = s.Step();
  size_t size = 0;
  // When p is null, size is 0, so kept is 0 as well and p is never read through.
  const unsigned char* p = found && s.IsBlob(0) ? s.ColBlob(0, size) : nullptr;
  const int64_t rows = found ? s.ColInt(1) : 0;
  if (rows != 1 || size % kPackedSummaryBytes != 0)
    throw StoreFailure(path + ": damaged bar summaries: " +
                       (rows == 1 ? std::to_string(size) + " bytes are not whole summaries of " +
                                        std::to_string(kPackedSummaryBytes)
                                  : std::to_string(rows) + " rows instead of one") +
                       kChangedByOthers);
  const size_t kept = size / kPackedSummaryBytes;
  summaries.assign(m.goods.size(), BarSummary());
  known.assign(m.goods.size(), 0);
  for (size_t i = 0; i < summaries.size(); ++i) {
    if (seqs[i] < 0 || (uint64_t)seqs[i] >= kept) continue;
    const std::string problem =
        UnpackSummary(p + (size_t)seqs[i] * kPackedSummaryBytes, summaries[i]);
    if (!problem.empty())
      throw StoreFailure(Damaged(path, "bar summary", m.goods[i].code, problem));
    known[i] = 1;
  }
}

// blob is the caller's handle, null at first and then moved from row to row. It is tied to one
// table and column, so each kind needs its own. The caller serialises the calls and finally closes
// the handle.
bool ReadRecords(Db& db, sqlite3_blob*& blob, const std::string& path, RecordKind kind, int64_t seq,
                 const std::string& code, PackedRecords& out, std::string& error) {
  // Both arrays are indexed by RecordKind and must follow its order; a new kind needs an entry in
  // each.
  static const char* const kTables[kRecordKinds] = {
      "goods", "goods", "goods", "recent_closes", "recent_bars", "recent_flow", "recent_items"};
  static const char* const kColumns[kRecordKinds] = {"bars", "flow", "item_values", "closes",
                                                     "bars", "flow", "item_values"};
  const int column = (int)kind;
  out = PackedRecords();
  size_t size = 0;
  int rc =
      blob ? sqlite3_blob_reopen(blob, seq)
           : sqlite3_blob_open(db.get(), "main", kTables[column], kColumns[column], seq, 0, &blob);
  if (rc == SQLITE_OK) {
    size = (size_t)sqlite3_blob_bytes(blob);
    // Read straight into the records' final place: no zero-filling first.
    out.bytes.reset(new (std::nothrow) unsigned char[size ? size : 1]);
    // The handle is left open here, since only the buffer failed and the next call can reopen it
    // on another row.
    if (!out.bytes) {
      error = path + ": out of memory reading the " + kRecordKindNames[column] + " of " + code +
              " (" + std::to_string(size) + " bytes)";
      return false;
    }
    rc = size ? sqlite3_blob_read(blob, out.bytes.get(), (int)size, 0) : SQLITE_OK;
  }
  if (rc != SQLITE_OK) {
    // The message is taken before the handle is closed, as closing may change the connection's
    // last error.
    error = Damaged(path, kRecordKindNames[column], code, "cannot be read: " + db.Error());
    // A handle that failed is of no further use.
    sqlite3_blob_close(blob);
    // Null makes the next call open a new handle; SQLite refuses to reopen one that has failed.
    blob = nullptr;
    out = PackedRecords();
    return false;
  }
  std::string problem = CheckPackedKind(kind, out.bytes.get(), size);
  if (!problem.empty()) {
    error = Damaged(path, kRecordKindNames[column], code, problem);
    out = PackedRecords();
    return false;
  }
  // Set only after the check, so a nonzero count implies checked records.
  out.count = RecordCount(kind, size);
  return true;
}

}  // namespace tessel::store
