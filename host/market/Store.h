// host/market/Store.h
// The host's market store: one SQLite database file (POSIX builds only; the Windows host reads
// bundles). The schema is versioned with PRAGMA user_version (kStoreSchemaVersion) and marked
// with PRAGMA application_id, so a foreign or newer file is refused rather than overwritten.
//
// Layout (version 4): goods(seq, code, name, bars, flow, item_values) with each goods' bars,
// capital-flow records and item values packed little-endian into one BLOB apiece (68, 100 and
// 16 bytes a record), so loading is one sequential scan; beside them each goods' recent records
// (PackedRecords.h), one table a kind so that a command reads only the kinds it asks for:
// recent_bars(seq, bars) with its newest 2 bars and its bar count, recent_closes(seq, closes)
// with the closes of its newest 40 bars, recent_flow(seq, flow) and recent_items(seq,
// item_values) with its flow and item values from the first of those 2 bars' date on; so the
// questions of a recent day read a few hundred bytes a goods instead of its history;
// bar_summaries(summaries), one row holding each goods' bar summary (its bar count and the dates
// of its newest 2 bars, PackedRecords.h) by seq, read with the catalog, so that a series is made
// without reading any record; categories(seq, path) with category_members(category, entries), each
// category's entries (position and code) in one BLOB (PackedRecords.h); trading_days(seq, date);
// items(seq, name, item). seq keeps the market's order. The index goods_names(code, name) lets the
// goods list be read without touching any record. Stores of versions 1 (no recent tables) and 2
// (recent_closes, and recent(seq, bars, flow, item_values) with 4 bars) are read as they are, the
// recent records then made from the whole ones, and stores of version 3 (no bar summaries) as they
// are, each series then made from its recent bars; stores before version 4 keep
// category_entries(category, seq, position, code), a row an entry; a save into any of them writes
// version 4 in its one transaction. Stores are created with pages of 32 KiB and written with
// incremental auto-vacuum (pointer-map pages) and no free pages, so a read inside a BLOB, or of the
// row's flow or item values behind its bars, skips the overflow pages before it unread; stores
// written before (pages of 4 KiB, no pointer maps) read as they are.
#pragma once

#include <memory>
#include <string>

#include "Market.h"
#include "Progress.h"
#include "RecordSource.h"

namespace tessel {

constexpr int kStoreSchemaVersion = 4;

// Whether path holds a market store. False with error empty when the file does not exist or
// holds no market yet (an empty database); false with error set when it cannot be read, is not
// a market store, or has a schema version this program does not know. With version, a store's
// schema version is put there (an older one stays so until a save writes the current one).
bool StoreHasMarket(const std::string& path, std::string& error, int* version = nullptr);

// Loads the whole market. False with a message when there is no store, it cannot be read, or a
// goods' records are damaged (not whole records, dates not ascending and unique; the message
// names the goods).
bool LoadStore(const std::string& path, Market& market, std::string& error,
               Progress* progress = nullptr);

class StoreWriteLock;

// Replaces the store's whole content with market in one transaction, creating the file when
// missing: a new store is written beside path and linked into place only when complete and only
// if no other process made one meanwhile. On failure the store is as it was (or still absent).
// market must satisfy the invariants of Market.h (as ReadBundle and GenerateMarket give it).
// With lock (taken on path) the content is written in the lock's transaction, which commits and
// ends the lock; a store created meanwhile by another process is then never replaced.
bool SaveStore(const Market& market, const std::string& path, std::string& error,
               Progress* progress = nullptr, StoreWriteLock* lock = nullptr);

// A write transaction taken on an existing store before it is read and held until the change
// made from what was read is saved (SaveStore with the lock) or the lock is dropped: no other
// process writes the store meanwhile, so no change of theirs is overwritten unseen. Readers go on
// reading; other writers wait for it (5 s), then fail with a message.
class StoreWriteLock {
 public:
  StoreWriteLock();
  ~StoreWriteLock();  // drops the lock; the store is as it was unless a save committed
  StoreWriteLock(const StoreWriteLock&) = delete;
  StoreWriteLock& operator=(const StoreWriteLock&) = delete;

  // Takes the lock on the existing store at path. False with error set when it cannot be
  // opened for writing, is not a market store (an empty database is taken), or another
  // process keeps writing it.
  bool Take(const std::string& path, std::string& error);
  // Whether the store held a market when the lock was taken.
  bool HasMarket() const { return m_hasMarket; }

 private:
  friend bool SaveStore(const Market&, const std::string&, std::string&, Progress*,
                        StoreWriteLock*);
  struct Impl;
  std::unique_ptr<Impl> m_impl;
  bool m_hasMarket = false;
};

// Writes market as a new store at path only if none is there, as SaveStore creates one. False
// with existed set (error empty, nothing written) when a store is there or appeared meanwhile;
// false with error set when it cannot be written.
bool CreateStore(const Market& market, const std::string& path, std::string& error, bool& existed,
                 Progress* progress = nullptr);

// The store opened for the host to answer from on demand. Open reads everything but the goods'
// records: codes and names (each goods' bars, flow and items left empty), categories, trading
// days and items. The records of one goods are read when asked for (RecordSource), checked as
// LoadStore checks them. One read transaction spans the reader's life, so every read sees the
// market as it was at Open (a save by another process waits until the reader is gone). The
// reads may come from several threads at once; each is read where it is asked, through the
// reader's one connection, whose page cache keeps the pages read (ReaderCacheSize).
class StoreReader final : public RecordSource {
 public:
  // None with error set when there is no store, it holds no market or cannot be read.
  static std::unique_ptr<StoreReader> Open(const std::string& path, std::string& error);
  ~StoreReader() override;
  StoreReader(const StoreReader&) = delete;
  StoreReader& operator=(const StoreReader&) = delete;

  // The market without the goods' records; goods numbers are places in its goods list.
  const Market& Catalog() const override;

  bool Read(RecordKind kind, size_t goods, PackedRecords& out, std::string& error) override;
  bool Summary(size_t goods, BarSummary& out) const override;

 private:
  struct Impl;
  explicit StoreReader(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

}  // namespace tessel
