// tests/posix/MessagingTest.cpp: message queues, sent messages across threads, waits.
#include <windows.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "ui/WorkerThread.h"

namespace {

// A window of the test's (user-interface) thread that records what reaches it.
struct Record {
  UINT msg;
  WPARAM wParam;
  std::thread::id thread;  // the thread that handled it
};
// Each window of the recorder class writes here. SetUp points it at the fixture's vector, and
// while it is null messages are answered but not recorded. The vector has no lock, so two threads
// must never be handling recorded messages at the same moment.
std::vector<Record>* g_records = nullptr;
HWND g_replyTarget = NULL;  // when set, WM_APP + 1 sends WM_APP + 2 there before answering

// Answers WM_APP to WM_APP + 99 with twice the wParam, so a sender can tell that the answer
// belongs to its own message. Everything else goes to DefWindowProcA unrecorded, which keeps
// creation and destruction messages out of the counts the tests check.
LRESULT CALLBACK RecorderProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg >= WM_APP && msg < WM_APP + 100) {
    // Recorded before the nested send below, so WM_APP + 1 stands ahead of the WM_APP + 2 it
    // causes.
    if (g_records) g_records->push_back(Record{msg, wParam, std::this_thread::get_id()});
    // The answer is built from the nested one: wParam 3 is answered with 6 by the other window,
    // and 6 + 1 = 7 goes back to the first sender.
    if (msg == WM_APP + 1 && g_replyTarget)
      return SendMessageA(g_replyTarget, WM_APP + 2, wParam, 0) + 1;
    return static_cast<LRESULT>(wParam * 2);
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// The window belongs to the calling thread, and only that thread can handle its messages or
// destroy it. The flag is not guarded for a first call from two threads at once; SetUp's call on
// the test thread has registered the class before a worker gets here.
HWND CreateRecorder() {
  static bool registered = false;
  if (!registered) {
    WNDCLASSA wc = WNDCLASSA();
    wc.lpfnWndProc = RecorderProc;
    wc.lpszClassName = "TwTestRecorder";
    // Stays false when registration fails, so the next call tries again.
    registered = RegisterClassA(&wc) != 0;
  }
  return CreateWindowExA(0, "TwTestRecorder", "recorder", WS_OVERLAPPED, 0, 0, 10, 10, NULL, NULL,
                         NULL, NULL);
}

class MessagingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_records = &m_records;
    m_window = CreateRecorder();
    ASSERT_NE(m_window, nullptr);
  }
  void TearDown() override {
    // Cleared before anything is destroyed or pumped, so that no late WM_APP + 1 is forwarded to a
    // window that has gone.
    g_replyTarget = NULL;
    DestroyWindow(m_window);
    twtest::Pump();
    // Comes last, because messages handled by the pump above are still recorded. Left set, it
    // would point into a fixture that is about to be destroyed.
    g_records = nullptr;
  }
  std::vector<Record> m_records;
  HWND m_window = NULL;
};

// Lives on the stack of the test, which must therefore see the thread end before it returns. Only
// stage may be read while the worker runs; result is plain and is read after the thread has ended.
struct SendJob {
  HWND target;
  UINT msg;
  WPARAM wParam;
  std::atomic<int> stage{0};  // 1 about to send, 2 answered
  LRESULT result = 0;
};

// SendMessageA returns only once the window's thread has answered, so stage stays 1 for as long as
// the send is blocked, and 2 means that result has been stored.
DWORD WINAPI SendFromWorker(LPVOID p) {
  SendJob* job = static_cast<SendJob*>(p);
  job->stage = 1;
  job->result = SendMessageA(job->target, job->msg, job->wParam, 0);
  job->stage = 2;
  return 0;
}

DWORD SendFromWorkerFn(void* p) { return SendFromWorker(p); }

TEST_F(MessagingTest, PostedMessagesArriveInOrder) {
  struct Job {
    HWND target;
  } job = {m_window};
  HANDLE t = CreateThread(
      NULL, 0,
      [](LPVOID p) -> DWORD {
        HWND target = static_cast<Job*>(p)->target;
        for (WPARAM i = 0; i < 50; ++i) PostMessageA(target, WM_APP, i, 0);
        // Blocks until the test thread handles it, so posts 50 to 99 are made only afterwards. A
        // sent message may overtake posts still in the queue, which is why the test counts it but
        // does not check its place.
        SendMessageA(target, WM_APP + 3, 99, 0);
        for (WPARAM i = 50; i < 100; ++i) PostMessageA(target, WM_APP, i, 0);
        return 0;
      },
      &job, 0, NULL);
  ASSERT_NE(t, nullptr);
  for (;;) {
    // With one handle, WAIT_OBJECT_0 + 1 means input has arrived and WAIT_OBJECT_0 that the thread
    // has ended. A timeout or failure also leaves the loop, through the assertion.
    DWORD r = MsgWaitForMultipleObjects(1, &t, FALSE, 10000, QS_ALLINPUT);
    twtest::Pump();
    if (r != WAIT_OBJECT_0 + 1) {
      ASSERT_EQ(r, WAIT_OBJECT_0);
      break;
    }
  }
  twtest::Pump();
  CloseHandle(t);
  std::vector<WPARAM> posted;
  int sent = 0;
  for (const Record& r : m_records) {
    if (r.msg == WM_APP) posted.push_back(r.wParam);
    if (r.msg == WM_APP + 3) ++sent;
  }
  ASSERT_EQ(posted.size(), 100u);
  for (WPARAM i = 0; i < 100; ++i) EXPECT_EQ(posted[i], i);
  EXPECT_EQ(sent, 1);
}

TEST_F(MessagingTest, SentMessageIsHandledFirstByTheReceiversNextLook) {
  PostMessageA(m_window, WM_APP, 1, 0);
  SendJob job;
  job.target = m_window;
  job.msg = WM_APP + 3;
  job.wParam = 5;
  HANDLE t = CreateThread(NULL, 0, SendFromWorker, &job, 0, NULL);
  ASSERT_NE(t, nullptr);
  // Wait until the sent message is queued (the wait returns for it), then take one message.
  ASSERT_EQ(MsgWaitForMultipleObjects(0, NULL, FALSE, 5000, QS_SENDMESSAGE), WAIT_OBJECT_0);
  MSG msg;
  // One call does two things: it runs the window procedure for the waiting sent message, then
  // returns the older posted one. The sent message never appears in msg, so only the post needs
  // dispatching.
  ASSERT_TRUE(PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE));
  DispatchMessageA(&msg);
  ASSERT_EQ(m_records.size(), 2u);
  EXPECT_EQ(m_records[0].msg, static_cast<UINT>(WM_APP + 3));
  EXPECT_EQ(m_records[1].msg, static_cast<UINT>(WM_APP));
  EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(job.result, 10);
  CloseHandle(t);
}

TEST_F(MessagingTest, WorkerSendCompletesWhileTheUiThreadWaitsPumping) {
  SendJob job;
  job.target = m_window;
  job.msg = WM_APP;
  job.wParam = 21;
  CWorkerThread worker;
  ASSERT_TRUE(worker.Start(SendFromWorkerFn, &job));
  EXPECT_TRUE(worker.WaitPumping(10000));
  EXPECT_FALSE(worker.IsRunning());
  EXPECT_EQ(job.stage.load(), 2);
  EXPECT_EQ(job.result, 42);
  ASSERT_EQ(m_records.size(), 1u);
  // carried out by the window's thread
  EXPECT_EQ(m_records[0].thread, std::this_thread::get_id());
}

// Each worker gets its own thousand: base is k * 1000 and i stays below 500, so wParam / 1000
// gives the worker back. 2003 is the post or send number 3 of worker 2.
struct ManyJob {
  HWND target;
  WPARAM base;
  std::atomic<int> wrong{0};
};

DWORD SendMany(void* p) {
  ManyJob* job = static_cast<ManyJob*>(p);
  for (WPARAM i = 0; i < 500; ++i) {
    // The ranges do not overlap once doubled either, so an answer meant for another worker is
    // counted as wrong.
    if (SendMessageA(job->target, WM_APP, job->base + i, 0) !=
        static_cast<LRESULT>((job->base + i) * 2))
      ++job->wrong;
    PostMessageA(job->target, WM_APP + 4, job->base + i, 0);
  }
  return 0;
}

TEST_F(MessagingTest, SeveralWorkersSendAtOnce) {
  ManyJob jobs[4];
  CWorkerThread workers[4];
  for (int k = 0; k < 4; ++k) {
    jobs[k].target = m_window;
    jobs[k].base = static_cast<WPARAM>(k) * 1000;
    ASSERT_TRUE(workers[k].Start(SendMany, &jobs[k]));
  }
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(workers[k].WaitPumping(30000, m_window));
  // A worker can end with its last posts still queued, so they are collected before counting.
  twtest::Pump();
  size_t sent = 0, posted = 0;
  // Holds the last number seen plus one, so that 0 can mean nothing seen yet. After post 7 the
  // entry is 8; another 7 gives 8 <= 8 and fails just as an earlier number would.
  std::vector<WPARAM> last(4, 0);
  bool inOrder = true;
  for (const Record& r : m_records) {
    if (r.msg == WM_APP) ++sent;
    if (r.msg != WM_APP + 4) continue;
    ++posted;
    size_t k = r.wParam / 1000;
    // Each worker's posts arrive in the order it made them.
    if (r.wParam % 1000 + 1 <= last[k]) inOrder = false;
    last[k] = r.wParam % 1000 + 1;
  }
  EXPECT_EQ(sent, 2000u);
  EXPECT_EQ(posted, 2000u);
  EXPECT_TRUE(inOrder);
  for (const ManyJob& j : jobs) EXPECT_EQ(j.wrong.load(), 0);
}

TEST_F(MessagingTest, WaitWithoutPumpingTimesOutWhileTheWorkerSends) {
  SendJob job;
  job.target = m_window;
  job.msg = WM_APP;
  job.wParam = 4;
  HANDLE t = CreateThread(NULL, 0, SendFromWorker, &job, 0, NULL);
  ASSERT_NE(t, nullptr);
  // The worker is stuck in SendMessage until this thread handles the message: the deadlock
  // a dialog that waits for its worker without pumping runs into.
  EXPECT_EQ(WaitForSingleObject(t, 300), static_cast<DWORD>(WAIT_TIMEOUT));
  // Shows that the worker did reach its send, and that the timeout does not come from a thread
  // that never started.
  EXPECT_EQ(job.stage.load(), 1);
  EXPECT_TRUE(m_records.empty());
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  // Pumping lets it through.
  for (;;) {
    DWORD r = MsgWaitForMultipleObjects(1, &t, FALSE, 10000, QS_SENDMESSAGE);
    if (r != WAIT_OBJECT_0 + 1) {
      EXPECT_EQ(r, WAIT_OBJECT_0);
      break;
    }
    MSG msg;
    // Called for its side effect: looking at the queue runs the pending sent message. The flags
    // limit the look to sent messages and remove nothing, so msg is not used.
    PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
  EXPECT_EQ(job.result, 8);
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 0u);
  CloseHandle(t);
}

struct NestedJob {
  HWND uiWindow;
  LRESULT result = 0;
  // Atomic because the worker publishes it while the test thread spins on it.
  std::atomic<HWND> own{NULL};
};

TEST_F(MessagingTest, BlockedSenderHandlesWhatIsSentToItsOwnWindows) {
  NestedJob job;
  job.uiWindow = m_window;
  HANDLE t = CreateThread(
      NULL, 0,
      [](LPVOID p) -> DWORD {
        NestedJob* j = static_cast<NestedJob*>(p);
        HWND own = CreateRecorder();
        j->own = own;
        // The UI thread answers this only after sending back to `own`, which this thread
        // handles while it waits here.
        j->result = SendMessageA(j->uiWindow, WM_APP + 1, 3, 0);
        DestroyWindow(own);
        return 0;
      },
      &job, 0, NULL);
  ASSERT_NE(t, nullptr);
  while (!job.own.load()) std::this_thread::yield();
  // The worker may already have sent WM_APP + 1, but this thread handles no messages until the
  // loop below, so the target is in place before RecorderProc looks at it.
  g_replyTarget = job.own.load();
  for (;;) {
    DWORD r = MsgWaitForMultipleObjects(1, &t, FALSE, 10000, QS_SENDMESSAGE);
    if (r != WAIT_OBJECT_0 + 1) {
      ASSERT_EQ(r, WAIT_OBJECT_0);
      break;
    }
    MSG msg;
    // RecorderProc runs inside this call and blocks there until the worker has answered the nested
    // send.
    PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE);
  }
  CloseHandle(t);
  EXPECT_EQ(job.result, 3 * 2 + 1);
  ASSERT_EQ(m_records.size(), 2u);  // g_records is shared by both recorders
  EXPECT_EQ(m_records[0].msg, static_cast<UINT>(WM_APP + 1));
  EXPECT_EQ(m_records[1].msg, static_cast<UINT>(WM_APP + 2));
  EXPECT_NE(m_records[1].thread, std::this_thread::get_id());
}

TEST_F(MessagingTest, DestroyedWindowsAnswerZeroAtOnce) {
  HWND gone = CreateRecorder();
  ASSERT_TRUE(DestroyWindow(gone));
  EXPECT_FALSE(IsWindow(gone));
  // A live recorder would answer 2 here, so 0 shows that no window procedure ran.
  EXPECT_EQ(SendMessageA(gone, WM_APP, 1, 0), 0);
  EXPECT_FALSE(PostMessageA(gone, WM_APP, 1, 0));
  SendJob job;
  job.target = gone;
  job.msg = WM_APP;
  job.wParam = 1;
  HANDLE t = CreateThread(NULL, 0, SendFromWorker, &job, 0, NULL);
  // No pumping here: a send to a window that no longer exists does not wait for anyone.
  EXPECT_EQ(WaitForSingleObject(t, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(job.result, 0);
  CloseHandle(t);
  EXPECT_TRUE(m_records.empty());
}

TEST_F(MessagingTest, WindowsOfAnEndedThreadAreGone) {
  std::atomic<HWND> created{NULL};
  HANDLE t = CreateThread(
      NULL, 0,
      [](LPVOID p) -> DWORD {
        // The thread returns without destroying its window, so it is the thread's end that must
        // remove it.
        static_cast<std::atomic<HWND>*>(p)->store(CreateRecorder());
        return 7;
      },
      &created, 0, NULL);
  ASSERT_EQ(WaitForSingleObject(t, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 7u);
  CloseHandle(t);
  ASSERT_NE(created.load(), nullptr);
  EXPECT_FALSE(IsWindow(created.load()));
  EXPECT_EQ(SendMessageA(created.load(), WM_APP, 1, 0), 0);
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_FAILED);  // closed handle
}

TEST_F(MessagingTest, DestroyingAnotherThreadsWindowIsRefused) {
  // Starts as TRUE so that the FALSE expected below can only come from DestroyWindow.
  std::atomic<BOOL> result{TRUE};
  struct Job {
    HWND target;
    std::atomic<BOOL>* result;
  } job = {m_window, &result};
  HANDLE t = CreateThread(
      NULL, 0,
      [](LPVOID p) -> DWORD {
        Job* j = static_cast<Job*>(p);
        j->result->store(DestroyWindow(j->target));
        return 0;
      },
      &job, 0, NULL);
  // Nothing is pumped during this wait, so the refusal must not need the help of the window's own
  // thread.
  ASSERT_EQ(WaitForSingleObject(t, 10000), WAIT_OBJECT_0);
  CloseHandle(t);
  EXPECT_FALSE(result.load());
  EXPECT_TRUE(IsWindow(m_window));
}

// Registered numbers lie in 0xC000 to 0xFFFF. The same name gives the same number in any letter
// case and on another thread, and an empty name gives 0.
TEST_F(MessagingTest, RegisteredMessagesAreSharedByName) {
  UINT a = RegisterWindowMessageA("TW_TEST_SHOW");
  UINT b = RegisterWindowMessageA("TW_TEST_OTHER");
  EXPECT_GE(a, 0xC000u);
  EXPECT_LE(a, 0xFFFFu);
  EXPECT_NE(a, b);
  EXPECT_EQ(RegisterWindowMessageA("tw_test_show"), a);
  EXPECT_EQ(RegisterWindowMessageA(""), 0u);
  std::atomic<UINT> fromWorker{0};
  HANDLE t = CreateThread(
      NULL, 0,
      [](LPVOID p) -> DWORD {
        static_cast<std::atomic<UINT>*>(p)->store(RegisterWindowMessageA("TW_TEST_SHOW"));
        return 0;
      },
      &fromWorker, 0, NULL);
  WaitForSingleObject(t, 10000);
  CloseHandle(t);
  EXPECT_EQ(fromWorker.load(), a);
}

TEST_F(MessagingTest, OnlyNewInputWakesAWait) {
  HWND other = CreateRecorder();
  PostMessageA(m_window, WM_APP, 1, 0);
  EXPECT_EQ(MsgWaitForMultipleObjects(0, NULL, FALSE, 0, QS_POSTMESSAGE), WAIT_OBJECT_0);
  // A look at the queue that leaves the message there makes it old news, as on Windows.
  MSG msg;
  // The filter asks for the other window, so the message for m_window is not returned, yet the
  // look still marks it as seen.
  EXPECT_FALSE(PeekMessageA(&msg, other, 0, 0, PM_REMOVE));
  EXPECT_EQ(MsgWaitForMultipleObjects(0, NULL, FALSE, 30, QS_POSTMESSAGE),
            static_cast<DWORD>(WAIT_TIMEOUT));
  // Unlike QS_POSTMESSAGE, this bit survives a look that was filtered by window, so the wait
  // returns at once for the message still in the queue.
  EXPECT_EQ(MsgWaitForMultipleObjects(0, NULL, FALSE, 0, QS_ALLPOSTMESSAGE), WAIT_OBJECT_0);
  EXPECT_EQ(MsgWaitForMultipleObjects(0, NULL, FALSE, 0, QS_SENDMESSAGE),
            static_cast<DWORD>(WAIT_TIMEOUT));
  twtest::Pump();
  ASSERT_EQ(m_records.size(), 1u);
  EXPECT_EQ(MsgWaitForMultipleObjects(0, NULL, FALSE, 0, QS_ALLPOSTMESSAGE),
            static_cast<DWORD>(WAIT_TIMEOUT));
  DestroyWindow(other);
}

TEST_F(MessagingTest, WaitForAnUnknownHandleFails) {
  HANDLE bogus = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7FFF0000));
  EXPECT_EQ(WaitForSingleObject(bogus, 0), WAIT_FAILED);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &bogus, FALSE, 0, QS_ALLINPUT), WAIT_FAILED);
  EXPECT_FALSE(CloseHandle(bogus));
}

}  // namespace
