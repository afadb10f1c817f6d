// host/market/StoreDb.cpp
#include "StoreDb.h"

#include <cstring>

namespace tessel::store {

Db::Db(const std::string& path, int flags) {
  // No memory statistics: they take one lock over every allocation of every connection, which
  // the plug-in's threads asking at once would otherwise wait for in turn. A call once SQLite is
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

namespace {

// SQLite's message, with advice when the store was kept busy past the wait and the system's
// own error behind a failed read or write (a file-size limit, a device error).
std::string Explained(sqlite3* db, int rc, const char* message) {
  std::string text = message ? message : sqlite3_errstr(rc);
  if ((rc & 0xff) == SQLITE_BUSY)
    text +=
        " (another program is writing or reading the store: an import, or a running analysis "
        "or export; try again when it has finished)";
  if ((rc & 0xff) == SQLITE_IOERR)
    if (const int e = sqlite3_system_errno(db)) text += std::string(": ") + std::strerror(e);
  return text;
}

}  // namespace

std::string Db::Error() const {
  return Explained(db_, sqlite3_extended_errcode(db_), sqlite3_errmsg(db_));
}

void Db::Exec(const char* sql) {
  char* msg = nullptr;
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &msg);
  if (rc != SQLITE_OK) {
    std::string text = Explained(db_, rc, msg ? msg : sqlite3_errmsg(db_));
    sqlite3_free(msg);
    throw StoreFailure(text);
  }
}

int64_t PragmaInt(Db& db, const char* sql) {
  Stmt s(db, sql);
  return s.Step() ? s.ColInt(0) : 0;
}

std::string PragmaText(Db& db, const char* sql) {
  Stmt s(db, sql);
  return s.Step() ? s.ColText(0) : std::string();
}

}  // namespace tessel::store
