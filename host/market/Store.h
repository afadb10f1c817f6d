// host/market/Store.h
// The host's market store: one SQLite database file (POSIX builds only; the Windows host reads
// bundles). The schema is versioned with PRAGMA user_version (kStoreSchemaVersion) and marked
// with PRAGMA application_id, so a foreign or newer file is refused rather than overwritten.
//
// Layout (version 1): goods(seq, code, name, bars, flow, item_values) with each goods' bars,
// capital-flow records and item values packed little-endian into one BLOB apiece (68, 100 and
// 16 bytes a record), so loading is one sequential scan; categories(seq, path) with
// category_entries(category, seq, position, code); trading_days(seq, date); items(seq, name,
// item). seq keeps the market's order.
#pragma once

#include <string>

#include "Market.h"
#include "Progress.h"

namespace tessel {

constexpr int kStoreSchemaVersion = 1;

// Whether path holds a market store. False with error empty when the file does not exist or
// holds no market yet (an empty database); false with error set when it cannot be read, is not
// a market store, or has a schema version this program does not know.
bool StoreHasMarket(const std::string& path, std::string& error);

// Loads the whole market. False with a message when there is no store or it cannot be read.
bool LoadStore(const std::string& path, Market& market, std::string& error,
               Progress* progress = nullptr);

// Replaces the store's whole content with market in one transaction, creating the file when
// missing. On failure the store is as it was (a file this call created is removed again).
// market must satisfy the invariants of Market.h (as ReadBundle and GenerateMarket give it).
bool SaveStore(const Market& market, const std::string& path, std::string& error,
               Progress* progress = nullptr);

}  // namespace tessel
