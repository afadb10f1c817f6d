// host/market/StoreDb.h
// A thin wrapper over SQLite's C interface for the market store: connections, statements and
// pragmas, every failure thrown as StoreFailure. Used by the store's units only.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tessel::store {

struct StoreFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Db {
 public:
  // Opens path with sqlite3_open_v2's flags; a busy store is waited for up to 5 s.
  Db(const std::string& path, int flags);
  ~Db() { sqlite3_close(db_); }
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  sqlite3* get() const { return db_; }
  void Exec(const char* sql);
  // The last failure's message; a store kept busy by another process says what to do.
  std::string Error() const;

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
  // The text of column i, valid until the next step.
  std::string_view ColView(int i) {
    const unsigned char* t = sqlite3_column_text(s_, i);
    return t ? std::string_view(reinterpret_cast<const char*>(t),
                                (size_t)sqlite3_column_bytes(s_, i))
             : std::string_view();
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

int64_t PragmaInt(Db& db, const char* sql);
std::string PragmaText(Db& db, const char* sql);

}  // namespace tessel::store
