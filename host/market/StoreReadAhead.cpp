// host/market/StoreReadAhead.cpp
#include "StoreReadAhead.h"

#include <sched.h>

#include <algorithm>
#include <memory>

#include "StoreFormat.h"

namespace tessel::store {

ReadAhead::ReadAhead(const std::string& path, const Market& catalog,
                     const std::vector<int64_t>& seqs, int threads, StartThread start)
    : m_path(path),
      m_catalog(catalog),
      m_seqs(seqs),
      m_threads(threads),
      m_start(std::move(start)) {}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_work.notify_all();
  for (std::thread& t : m_readers) t.join();
}

void ReadAhead::NoteList(const std::vector<size_t>& goods) {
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

bool ReadAhead::Take(int column, size_t goods, PackedRecords& out) {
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

// Moves along the list the asks follow and queues the next goods of it (m_mutex held).
void ReadAhead::Follow(int column, size_t goods) {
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
    for (int c = 0; c < kRecordKinds; ++c)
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

void ReadAhead::Erase(std::list<Slot>::iterator it) {
  if (it->state == Slot::kQueued) m_queue.erase(std::find(m_queue.begin(), m_queue.end(), it));
  m_slots.erase(it);
}

// Drops what was read ahead for places before `place` of the list (all for SIZE_MAX), except
// what a reader still reads (it is dropped once read, as nobody asks for it any more) and what
// an ask is taking. The slots lie in ascending places, so only the first ones are looked at.
void ReadAhead::Drop(size_t place) {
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
bool ReadAhead::StartReaders() {
  if (m_readers.empty() && !m_failedStart) {
    try {
      m_readers.reserve((size_t)m_threads);
      for (int t = 0; t < m_threads; ++t)
        m_readers.push_back(m_start ? m_start([this] { Reader(); })
                                    : std::thread(&ReadAhead::Reader, this));
    } catch (...) {
      m_failedStart = true;  // those that started read for all
    }
  }
  return !m_readers.empty();
}

void ReadAhead::Reader() {
  std::unique_ptr<Db> db;
  sqlite3_blob* blobs[kRecordKinds] = {};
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
    Slot* slots[kRecordKinds];
    size_t taken = 0;
    const size_t goods = m_queue.front()->goods;
    while (taken < (size_t)kRecordKinds && !m_queue.empty() && m_queue.front()->goods == goods) {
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
      const bool ok = db && ReadRecords(*db, blobs[column], m_path, (RecordKind)column,
                                        m_seqs[goods], m_catalog.goods[goods].code, records, error);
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

int ReadAheadThreads() {
  unsigned cpus = std::thread::hardware_concurrency();
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = (unsigned)CPU_COUNT(&set);
#endif
  return (int)std::min(4u, cpus > 1 ? cpus - 1 : 0u);
}

}  // namespace tessel::store
