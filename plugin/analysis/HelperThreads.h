// plugin/analysis/HelperThreads.h
// Threads for the pairwise phase, started before it is needed (a run starts them as its change
// phase begins, so that they are up by the time the records are read) and given one job at a
// time: each thread that takes the job runs it once, then waits for the next.
#pragma once

#include <stdint.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tdv {

class CHelperThreads {
 public:
  // Starts up to count threads in the background: the first starts the others, so that the
  // caller goes on at once (a thread start costs milliseconds under some Windows layers).
  explicit CHelperThreads(int32_t count);
  ~CHelperThreads();  // ends the job in progress (Finish), then stops and joins every thread
  CHelperThreads(const CHelperThreads&) = delete;
  CHelperThreads& operator=(const CHelperThreads&) = delete;

  // Threads asked for; 0 when not even the first could be started.
  int32_t Capacity() const { return m_nCapacity; }
  // Has up to seats of the threads, those up and those still starting, run job once each.
  // Returns at once. The previous job must be finished.
  void Run(int32_t seats, std::function<void()> job);
  // No thread takes the job from now on; returns once every thread that took it has returned.
  void Finish();
  // Returns once the job has been run on all its seats (some thread must be up or coming).
  void Wait();
  // Returns once every thread has started or could not be started.
  void WaitUp();

 private:
  void StarterLoop(int32_t more);
  void Loop();

  int32_t m_nCapacity = 0;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::function<void()> m_job;      // guarded; the threads that took it read it unlocked
  uint64_t m_nJob = 0;              // the job's number, for a thread to take each job once; guarded
  int32_t m_nSeats = 0;             // threads that may still take it; guarded
  int32_t m_nRunning = 0;           // threads running it; guarded
  int32_t m_nSettled = 0;           // threads up, or that could not be started; guarded
  bool m_bStop = false;             // guarded
  std::thread m_starter;            // the first thread, which starts the others
  std::vector<std::thread> m_more;  // the starter's alone until it is joined
};

}  // namespace tdv
