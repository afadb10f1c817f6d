// host/market/StoreFormat.h
// What a market store holds and how its parts are read (the layout is described in Store.h):
// the schema and its marks, the check of a database's kind, the catalog (everything but the
// goods' records) and one goods' record BLOB. Shared by the store's units (Store.cpp,
// StoreSave.cpp).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Market.h"
#include "PackedRecords.h"
#include "StoreDb.h"

namespace tessel::store {

constexpr int kApplicationId = 0x54534D4B;  // "TSMK"

// The schema of a new store.
extern const char* const kSchema;
// The page size of a store created from nothing. A goods' row (about 45 KB on the default
// market) then spans its leaf page and one overflow page instead of a dozen pages of 4 KiB, so
// reading its bars, capital flow or item values takes one or two reads instead of a dozen.
extern const char* const kNewStorePageSize;
// The goods' codes and names, for opening the market without reading any record: added to
// every store a save writes (older stores work without it).
extern const char* const kCatalogIndex;

// The page cache of the reader that answers on demand (StoreReader) of a market of `goods`
// goods: 512 bytes a goods and at least 16 MiB, more than its recent bars, flow and item values
// take (some 400 bytes a goods), so that a command asking for each goods several times (the
// export: three times, in the lists' order rather than the store's) reads each page once. Pages
// are kept only once read: a command that reads less holds less.
std::string ReaderCacheSize(size_t goods);

// The oldest store version this program reads: versions 1 and 2 are read without recent records
// (version 1 has none, version 2 the table `recent` of an earlier layout); they are then made
// from the whole ones as they are read.
constexpr int kOldestStoreVersion = 1;
// The first version whose recent records are read.
constexpr int kRecentRecordsVersion = 3;
// The first version with the goods' bar summaries (bar_summaries, Store.h).
constexpr int kSummaryVersion = 4;
// The tables of the recent records (this version), made by a save where missing; the table of
// version 2's layout dropped.
extern const char* const kRecentSchema;
// Empties them.
extern const char* const kRecentClear;

enum class Kind { kEmpty, kMarket };

// What the open database holds, with the version of a market store; throws for a foreign or
// unsupported one.
Kind Inspect(Db& db, const std::string& path, int* version = nullptr);

// Opens an existing store for reading. Read-write when the file allows it, so that a
// transaction cut short by a crash is rolled back first; read-only otherwise. With ownLock the
// connection takes none of SQLite's own locks: its user keeps it to one thread at a time.
std::unique_ptr<Db> OpenExisting(const std::string& path, bool ownLock = false);

// Every message names the store.
std::string Named(const std::string& path, const std::string& message);

bool Exists(const std::string& path);

// The message for a goods whose records fail their check or cannot be read.
std::string Damaged(const std::string& path, const char* what, const std::string& code,
                    const std::string& problem);

// The goods' codes and names (records left empty) with their seq, the categories, the trading
// days and the items: everything but the goods' records. Inside the caller's transaction.
void LoadCatalog(Db& db, const std::string& path, Market& m, std::vector<int64_t>& seqs);

// The bar summaries of the goods of m with their seqs (LoadCatalog's, in its order), checked, and
// which goods have one; a store of version kSummaryVersion or later. Throws naming the goods
// whose summary is damaged.
void LoadSummaries(Db& db, const std::string& path, const std::vector<int64_t>& seqs,
                   const Market& m, std::vector<BarSummary>& summaries, std::vector<char>& known);

// One copy of a goods' record BLOB of kind through connection db and its handle for the column
// (opened on first use, moved to the goods' row after), checked. Callers keep db to one thread at a
// time.
bool ReadRecords(Db& db, sqlite3_blob*& blob, const std::string& path, RecordKind kind, int64_t seq,
                 const std::string& code, PackedRecords& out, std::string& error);

}  // namespace tessel::store
