// host/market/StoreSave.cpp
// Saving a market into a store (SaveStore, Store.h).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>
#include <vector>

#include "Store.h"
#include "StoreFormat.h"

namespace tessel {

using namespace store;

namespace {

// Removes a database file and its rollback journal.
void RemoveStoreFiles(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
  std::filesystem::remove(path + "-journal", ec);
}

const char kNewMark[] = ".new-";
const size_t kNewTag = 6;  // mkstemp's XXXXXX

// Whether fd (open on name) is still the file at name.
bool StillNamed(int fd, const std::string& name) {
  struct stat held, named;
  return ::fstat(fd, &held) == 0 && ::lstat(name.c_str(), &named) == 0 &&
         held.st_ino == named.st_ino && held.st_dev == named.st_dev && S_ISREG(named.st_mode);
}

// A new empty file beside path for a first-time store, "<path>.new-XXXXXX" created exclusively
// and held (flock) for as long as fd is open, which tells a live writer's file from a killed
// one's; its name in temp. -1 when none can be made.
int CreateTempBeside(const std::string& path, std::string& temp) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::string name = path + kNewMark + std::string(kNewTag, 'X');
    const int fd = ::mkstemp(&name[0]);
    if (fd < 0) return -1;
    // Another run's clean-up may have taken it in the moment before the lock: made again.
    if (::flock(fd, LOCK_EX) == 0 && StillNamed(fd, name)) {
      temp = name;
      return fd;
    }
    ::close(fd);
  }
  errno = EAGAIN;
  return -1;
}

// Removes the first-time stores beside path (and their journals) that no live writer holds:
// what a writer killed before it linked its store into place leaves.
void RemoveLeftovers(const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path target(path);
  const std::string prefix = target.filename().string() + kNewMark;
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  std::vector<std::string> found;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() == prefix.size() + kNewTag && name.compare(0, prefix.size(), prefix) == 0)
      found.push_back((folder / name).string());
  }
  for (const std::string& name : found) {
    const int fd = ::open(name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && StillNamed(fd, name)) {
      ::unlink((name + "-journal").c_str());
      ::unlink(name.c_str());
    }
    ::close(fd);
  }
}

// True when the file db has open is no longer the one at its path: removed or replaced.
bool HasMoved(Db& db) {
  int moved = 0;
  return sqlite3_file_control(db.get(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK &&
         moved != 0;
}

// One attempt of SaveStore into file (messages name shown). retry is set when the attempt failed
// because the file it opened was removed or replaced meanwhile. With held (a connection to file
// inside its write transaction) the content is written in that transaction.
bool SaveOnce(const Market& m, const std::string& file, const std::string& shown,
              std::string& error, Progress* progress, bool& retry,
              std::unique_ptr<Db> held = nullptr) {
  bool ok = false;
  retry = false;
  std::unique_ptr<Db> db = std::move(held);
  try {
    if (!db) {
      db = std::make_unique<Db>(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
      // Takes effect only in a file that holds no database yet; an existing store keeps its own.
      db->Exec(kNewStorePageSize);
      // Taken by a new store only (a store with tables keeps its mode). It keeps pointer-map
      // pages, through which a read in the middle of a BLOB, or of a later BLOB of the row, finds
      // the overflow page it needs without reading every page before it. No page is ever moved
      // at commit: the pages freed by a save are given back explicitly below.
      db->Exec("PRAGMA auto_vacuum = INCREMENTAL");
      db->Exec("BEGIN IMMEDIATE");
    }
    try {
      if (Inspect(*db, shown) == Kind::kEmpty) {
        db->Exec(kSchema);
        db->Exec(kRecentSchema);
        db->Exec(("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str());
        db->Exec(("PRAGMA user_version = " + std::to_string(kStoreSchemaVersion)).c_str());
      } else {
        // A store of an earlier version gets the tables of this one, in the same transaction.
        db->Exec(kRecentSchema);
        db->Exec(
            "DELETE FROM goods; DELETE FROM categories; DELETE FROM trading_days;"
            "DELETE FROM items;");
        db->Exec(kRecentClear);
        db->Exec(("PRAGMA user_version = " + std::to_string(kStoreSchemaVersion)).c_str());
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
        // Each table's rows together, so that the recent records of neighbouring goods share
        // pages and a command reads only the tables of the kinds it asks for.
        static const char* const kInserts[] = {
            "INSERT INTO recent_bars(seq, bars) VALUES(?,?)",
            "INSERT INTO recent_closes(seq, closes) VALUES(?,?)",
            "INSERT INTO recent_flow(seq, flow) VALUES(?,?)",
            "INSERT INTO recent_items(seq, item_values) VALUES(?,?)"};
        static const RecordKind kKinds[] = {kRecentBarRecords, kRecentCloseRecords,
                                            kRecentFlowRecords, kRecentItemRecords};
        for (size_t t = 0; t < 4; ++t) {
          Stmt r(*db, kInserts[t]);
          for (size_t i = 0; i < m.goods.size(); ++i) {
            const std::string records = PackRecentKind(kKinds[t], m.goods[i]);
            r.Int(1, (int64_t)i);
            r.Blob(2, records);
            r.Run();
          }
        }
      }
      {
        const std::string summaries = PackSummaries(m);
        Stmt s(*db, "INSERT INTO bar_summaries(summaries) VALUES(?)");
        s.Blob(1, summaries);
        s.Run();
      }
      {
        Stmt c(*db, "INSERT INTO categories(seq, path) VALUES(?,?)");
        Stmt e(*db, "INSERT INTO category_members(category, entries) VALUES(?,?)");
        for (size_t i = 0; i < m.categories.size(); ++i) {
          const Category& cat = m.categories[i];
          c.Int(1, (int64_t)i);
          c.Text(2, cat.path);
          c.Run();
          const std::string entries = PackCategoryEntries(cat);
          e.Int(1, (int64_t)i);
          e.Blob(2, entries);
          e.Run();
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

struct StoreWriteLock::Impl {
  std::string path;
  std::unique_ptr<Db> db;  // inside its write transaction; ended when the lock is dropped

  ~Impl() {
    if (db) sqlite3_exec(db->get(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
};

StoreWriteLock::StoreWriteLock() = default;
StoreWriteLock::~StoreWriteLock() = default;

bool StoreWriteLock::Take(const std::string& path, std::string& error) {
  m_impl.reset();
  m_hasMarket = false;
  error.clear();
  try {
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    // Never created here: a store that is missing is made by CreateStore, whole or not at all.
    impl->db = std::make_unique<Db>(path, SQLITE_OPEN_READWRITE);
    impl->db->Exec("BEGIN IMMEDIATE");
    m_hasMarket = Inspect(*impl->db, path) == Kind::kMarket;
    m_impl = std::move(impl);
    return true;
  } catch (const StoreFailure& e) {
    error = Named(path, e.what());
  } catch (const std::bad_alloc&) {
    error = path + ": out of memory while opening the store";
  }
  m_hasMarket = false;
  return false;
}

bool CreateStore(const Market& m, const std::string& path, std::string& error, bool& existed,
                 Progress* progress) {
  existed = false;
  error.clear();
  RemoveLeftovers(path);
  if (Exists(path)) {
    existed = true;
    return false;
  }
  // Written whole under a name of its own beside path, then linked into place only if no store
  // appeared there meanwhile. So no process ever removes a store (another one may have saved
  // into it), and none sees one half made.
  std::string temp;
  const int fd = CreateTempBeside(path, temp);
  if (fd < 0) {
    error = Named(path, std::string("cannot create the store: ") + std::strerror(errno));
    return false;
  }
  bool retry = false;
  const bool ok = SaveOnce(m, temp, path, error, progress, retry);
  int linkError = 0;
  if (ok && ::link(temp.c_str(), path.c_str()) != 0) linkError = errno;
  RemoveStoreFiles(temp);
  ::close(fd);  // held until its files are gone
  if (!ok) return false;
  if (linkError == 0) return true;
  if (linkError == EEXIST) {
    existed = true;
    return false;
  }
  error = Named(path, std::string("cannot create the store: ") + std::strerror(linkError));
  return false;
}

bool SaveStore(const Market& m, const std::string& path, std::string& error, Progress* progress,
               StoreWriteLock* lock) {
  bool retry = false;
  if (lock) {
    error.clear();
    if (!lock->m_impl || lock->m_impl->path != path) {
      error = path + ": the store is not locked for writing";
      return false;
    }
    std::unique_ptr<Db> db = std::move(lock->m_impl->db);
    lock->m_impl.reset();
    RemoveLeftovers(path);
    if (HasMoved(*db)) {
      error = path +
              ": the store was removed or replaced while it was being changed; nothing was "
              "saved: run the command again";
      return false;
    }
    return SaveOnce(m, path, path, error, progress, retry, std::move(db));
  }
  bool existed = false;
  if (CreateStore(m, path, error, existed, progress)) return true;
  if (!existed) return false;
  // A store is there (or another process created it meanwhile): its content is replaced.
  for (int attempt = 0; attempt < 3; ++attempt) {
    error.clear();
    if (SaveOnce(m, path, path, error, progress, retry)) return true;
    if (!retry) break;
  }
  return false;
}

}  // namespace tessel
