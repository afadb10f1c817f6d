// host/market/StoreReadAhead.h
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
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Market.h"
#include "PackedRecords.h"

namespace tessel::store {

class ReadAhead {
 public:
  // Starts one reading thread running body; throws (std::system_error) when none can be had.
  using StartThread = std::function<std::thread(std::function<void()> body)>;

  // Reads the store at path, whose goods' rows are seqs (by goods number), on up to `threads`
  // threads, started at the first read ahead (by start, std::thread when empty). catalog and
  // seqs outlive the object.
  ReadAhead(const std::string& path, const Market& catalog, const std::vector<int64_t>& seqs,
            int threads, StartThread start = nullptr);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // A goods list the plug-in was handed (goods numbers in its order).
  void NoteList(const std::vector<size_t>& goods);

  // The records asked for (column 0 bars, 1 flow, 2 item values), when read ahead: true with out
  // set. False when the ask must read them itself. Follows the asks either way.
  bool Take(int column, size_t goods, PackedRecords& out);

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

  void Follow(int column, size_t goods);
  void Erase(std::list<Slot>::iterator it);
  void Drop(size_t place);
  bool StartReaders();
  void Reader();

  const std::string m_path;
  const Market& m_catalog;
  const std::vector<int64_t>& m_seqs;
  const int m_threads;
  const StartThread m_start;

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
int ReadAheadThreads();

}  // namespace tessel::store
