// plugin/analysis/HelperThreads.cpp
#include "analysis/HelperThreads.h"

#include <utility>

namespace tdv {

CHelperThreads::CHelperThreads(int32_t count) {
  if (count <= 0) return;
  m_nCapacity = count;
  try {
    m_starter = std::thread(&CHelperThreads::StarterLoop, this, count - 1);
  } catch (...) {
    m_nCapacity = 0;  // no thread to be had: the caller works alone
  }
}

CHelperThreads::~CHelperThreads() {
  Finish();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bStop = true;
  }
  m_cv.notify_all();
  // The starter first: once it is joined, it starts no more, and its list is complete.
  if (m_starter.joinable()) m_starter.join();
  for (auto& t : m_more)
    if (t.joinable()) t.join();
}

void CHelperThreads::StarterLoop(int32_t more) {
  int32_t started = 0;
  try {
    for (; started < more; ++started) {
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bStop) break;
      }
      m_more.emplace_back(&CHelperThreads::Loop, this);
    }
  } catch (...) {
    // No more threads to be had: those that started carry the work.
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nSettled += more - started;  // those that will not come
  }
  Loop();
}

void CHelperThreads::Loop() {
  std::unique_lock<std::mutex> lock(m_mutex);
  ++m_nSettled;
  m_cv.notify_all();
  uint64_t done = 0;
  for (;;) {
    m_cv.wait(lock, [&] { return m_bStop || (m_nJob != done && m_nSeats > 0); });
    if (m_bStop) return;
    done = m_nJob;
    --m_nSeats;
    ++m_nRunning;
    lock.unlock();
    m_job();
    lock.lock();
    --m_nRunning;
    m_cv.notify_all();
  }
}

void CHelperThreads::Run(int32_t seats, std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_job = std::move(job);
    ++m_nJob;
    m_nSeats = seats;
  }
  m_cv.notify_all();
}

void CHelperThreads::Finish() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_nSeats = 0;
  m_cv.wait(lock, [&] { return m_nRunning == 0; });
}

void CHelperThreads::Wait() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_cv.wait(lock, [&] { return m_nSeats == 0 && m_nRunning == 0; });
}

void CHelperThreads::WaitUp() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_cv.wait(lock, [&] { return m_nSettled >= m_nCapacity; });
}

}  // namespace tdv
